// The delivery log page: the server's last deliveries and cancellations, newest first.
#include <algorithm>
#include <cstdint>
#include <ctime>
#include <string>

#include "core/tablet/tablet_internal.h"
#include "core/tablet/web_data.h"
#include "core/ui/colours.h"
#include "core/ui/format.h"
#include "imgui.h"

namespace vorlan {

namespace {

std::string DeliveryTime(int64_t ms) {
    std::time_t seconds = static_cast<std::time_t>(ms / 1000);
    std::tm local{};
#ifdef _WIN32
    if (localtime_s(&local, &seconds) != 0) return "";
#else
    if (!localtime_r(&seconds, &local)) return "";
#endif
    char text[32];
    std::strftime(text, sizeof text, "%d-%m %H:%M", &local);
    return text;
}

void DeliveryRow(const WebDelivery& d) {
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    ImGui::TextUnformatted(DeliveryTime(d.time).c_str());
    ImGui::TableNextColumn();
    ImGui::TextUnformatted(d.who.c_str());
    ImGui::TableNextColumn();
    if (d.kind == "afgeleverd") {
        ImGui::Text(T("%s van %s naar %s"), d.cargo.c_str(), d.from.c_str(), d.to.c_str());
        double damage = DamageNotePercent(d.damage);
        if (damage >= 0) {
            ImGui::SameLine();
            ImGui::Text(T("(%.0f%% schade)"), damage);
        }
    } else {
        ImGui::TextColored(kMessageRed, T("geannuleerd: %s naar %s"), d.cargo.c_str(), d.to.c_str());
    }
    ImGui::TableNextColumn();
    if (d.km > 0) ImGui::Text("%d", d.km);
    ImGui::TableNextColumn();
    ImGui::TextColored(d.revenue < 0 ? kMessageRed : kMessageGreen, "%s", FormatMoney(d.revenue).c_str());
}

}  // namespace

void DeliveryLogPage(const TabletPageInput& input) {
    const WebStand& stand = input.stand;
    if (stand.deliveries.empty()) {
        ImGui::TextUnformatted(T("Nog niets afgeleverd."));
        return;
    }
    ImGuiTableFlags flags = ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingStretchProp | ImGuiTableFlags_ScrollY;
    if (!ImGui::BeginTable("vracht", 5, flags)) return;
    ImGui::TableSetupScrollFreeze(0, 1);
    // The fixed columns at least as wide as their translated heads, which are cut at the edge.
    auto fixed = [](const char* head, float least) { return std::max(least, ImGui::CalcTextSize(head).x); };
    ImGui::TableSetupColumn(T("Wanneer"), ImGuiTableColumnFlags_WidthFixed, fixed(T("Wanneer"), 110));
    ImGui::TableSetupColumn(T("Wie"), ImGuiTableColumnFlags_WidthStretch, 1);
    ImGui::TableSetupColumn(T("Wat"), ImGuiTableColumnFlags_WidthStretch, 3);
    ImGui::TableSetupColumn(T("Km"), ImGuiTableColumnFlags_WidthFixed, fixed(T("Km"), 70));
    ImGui::TableSetupColumn(T("Opbrengst"), ImGuiTableColumnFlags_WidthFixed, fixed(T("Opbrengst"), 110));
    ImGui::TableHeadersRow();
    // One line a row: only the rows in view are laid out, however long the log.
    const int count = static_cast<int>(stand.deliveries.size());
    ImGuiListClipper clipper;
    clipper.Begin(count);
    while (clipper.Step()) {
        for (int row = clipper.DisplayStart; row < clipper.DisplayEnd; ++row)
            DeliveryRow(stand.deliveries[static_cast<size_t>(count - 1 - row)]);
    }
    ImGui::EndTable();
}

}  // namespace vorlan
