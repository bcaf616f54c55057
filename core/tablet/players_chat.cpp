// The players page, the chat page and the notices over the game, drawn with Dear ImGui from the
// plug-in's server block and the web status. The rules are in players_chat_logic.h.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <string>
#include <vector>

#include "core/runtime/services.h"
#include "core/tablet/players_chat_logic.h"
#include "core/tablet/tablet_internal.h"
#include "core/tablet/web_data.h"
#include "core/ui/colours.h"
#include "core/ui/hud_layout.h"
#include "core/ui/format.h"
#include "foundation/format.h"
#include "foundation/lang/lang.h"
#include "foundation/log.h"
#include "imgui.h"
#include "imgui_internal.h"
#include "platform/platform.h"
#include "protocol/blocks.h"

namespace vorlan {

namespace {

const ImVec4& kOrange = kMessageOrange;
const ImVec4& kGreen = kMessageGreen;
const ImVec4& kRed = kMessageRed;
const ImVec4& kGrey = kMessageGrey;
const ImVec4& kLightBlue = kMessageLightBlue;
const ImVec4& kWhite = kMessageWhite;

ImVec4 ColourOf(NoticeColour c, float opacity) {
    ImVec4 v = kWhite;
    switch (c) {
        case NoticeColour::Orange:
            v = kOrange;
            break;
        case NoticeColour::Green:
            v = kGreen;
            break;
        case NoticeColour::Red:
            v = kRed;
            break;
        case NoticeColour::Grey:
            v = kGrey;
            break;
        case NoticeColour::LightBlue:
            v = kLightBlue;
            break;
        case NoticeColour::White:
            break;
    }
    v.w *= opacity;
    return v;
}

// The block while the plug-in's version word is right.
ServerBlock* ServerBlockView() {
    ServerBlock* block = SharedServerBlock();
    if (!block) return nullptr;
    TabletContext& t = TheTablet();
    if (!t.server_seen) {
        t.server_seen = true;
        Log("[chat] gedeeld geheugen van de plugin gevonden");
    }
    return IsServerBlockValid(*block) ? block : nullptr;
}

void TextWrappedColoured(const ImVec4& colour, const std::string& text) {
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    ImGui::TextWrapped("%s", text.c_str());
    ImGui::PopStyleColor();
}

void DrawChatLine(const ChatLine& line, float opacity, int32_t own_id) {
    if (line.kind == kChatAnnouncement) {
        TextWrappedColoured(ColourOf(NoticeColour::Orange, opacity), std::string(T("Mededeling: ")) + line.text);
    } else if (line.kind == kChatSystem) {
        TextWrappedColoured(ColourOf(NoticeColour::Grey, opacity), line.text);
    } else {
        ImGui::TextColored(ColourOf(SenderColour(line, own_id), opacity), "%s:", line.name.c_str());
        ImGui::SameLine();
        TextWrappedColoured(ColourOf(NoticeColour::White, opacity), line.text);
    }
}

const ImGuiWindowFlags kNoticeFlags =
    ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoScrollbar |
    ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoInputs |
    ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav | ImGuiWindowFlags_AlwaysAutoResize;

void NoticeWindow(const Notice& n) {
    ImVec2 display = ImGui::GetIO().DisplaySize;
    ImGui::SetNextWindowPos(ImVec2(display.x / 2, n.y), ImGuiCond_Always, ImVec2(0.5f, 0));
    ImGui::SetNextWindowSizeConstraints(ImVec2(0, 0), ImVec2(std::min(display.x * 0.8f, 760.0f), FLT_MAX));
    ImGui::SetNextWindowBgAlpha(0.85f * n.opacity);
    if (ImGui::Begin(n.id, nullptr, kNoticeFlags)) {
        // Above the tablet too: a notice shown while the tablet is open is read over it.
        ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
        ImGui::PushTextWrapPos(std::min(display.x * 0.78f, 740.0f));
        ImGui::TextColored(ColourOf(n.colour, n.opacity), "%s", n.title.c_str());
        if (!n.body.empty()) TextWrappedColoured(ColourOf(NoticeColour::White, n.opacity), n.body);
        ImGui::PopTextWrapPos();
    }
    ImGui::End();
}

void ChatPopup(const NoticePlan& plan, int32_t own_id, const HudBox& place) {
    ImVec2 display = ImGui::GetIO().DisplaySize;
    ImGui::SetNextWindowPos(ImVec2(place.x, place.Bottom()), ImGuiCond_Always, ImVec2(0, 1));
    ImGui::SetNextWindowSizeConstraints(ImVec2(0, 0), ImVec2(std::min(display.x * 0.45f, 560.0f), FLT_MAX));
    ImGui::SetNextWindowBgAlpha(0.45f);
    if (ImGui::Begin("##vorlan_chat", nullptr, kNoticeFlags)) {
        ImGui::PushTextWrapPos(std::min(display.x * 0.43f, 540.0f));
        for (const PopupLine& p : plan.popup) DrawChatLine(*p.line, p.opacity, own_id);
        ImGui::PopTextWrapPos();
    }
    ImGui::End();
}

std::string Format(const char* format, const std::wstring& value) {
    return platform::Utf8FromWide(FormatWide(platform::WideFromUtf8(format).c_str(), value.c_str()));
}

// One row of the players table; `index` is the player's place in the web list (its ID scope).
void PlayerRow(const WebPlayer& p, size_t index, const OwnPosition& own, float row_height) {
    bool is_me = IsOwnListedName(p.name);
    ImGui::PushID(static_cast<int>(index));
    ImGui::TableNextRow(ImGuiTableRowFlags_None, row_height);

    // Names and jobs wrap inside their cells: on a small tablet the stretching columns are narrow,
    // and a cut name or destination says nothing.
    ImGui::TableNextColumn();
    ImGui::PushTextWrapPos(0.0f);
    uint8_t rgb[3];
    if (!p.tag.empty()) {
        ImVec4 colour =
            ParseTagColour(p.tag_colour, rgb) ? ImVec4(rgb[0] / 255.0f, rgb[1] / 255.0f, rgb[2] / 255.0f, 1) : kWhite;
        ImGui::TextColored(colour, "[%s]", p.tag.c_str());
        ImGui::SameLine();
    }
    if (is_me)
        ImGui::Text(T("%s (jij)"), p.name.c_str());
    else
        ImGui::TextUnformatted(p.name.c_str());
    ImGui::PopTextWrapPos();

    ImGui::TableNextColumn();
    if (!is_me) {
        if (!p.in_world)
            ImGui::TextDisabled("%s", T("in het menu"));
        else if (double distance = PlayerDistance(p, own); distance < kUnknownDistance)
            ImGui::TextUnformatted(FormatDistance(distance).c_str());
    }

    ImGui::TableNextColumn();
    if (p.in_world) ImGui::TextUnformatted(SpeedText(p.speed, T).c_str());

    ImGui::TableNextColumn();
    ImGui::PushTextWrapPos(0.0f);
    if (p.has_job) {
        ImGui::Text(T("%s naar %s"), p.cargo.c_str(), p.destination_city.c_str());
        ImGui::TextDisabled(T("van %s (%s)%s"), p.source_city.c_str(), p.source_company.c_str(),
                            p.loaded ? T(", geladen") : "");
    } else {
        ImGui::TextDisabled("%s", T("geen job"));
    }
    ImGui::PopTextWrapPos();

    ImGui::TableNextColumn();
    switch (PingColourOf(p.ping)) {
        case PingColour::None:
            ImGui::TextUnformatted("-");
            break;
        case PingColour::Green:
            ImGui::TextColored(kGreen, "%s", PingText(p.ping).c_str());
            break;
        case PingColour::Orange:
            ImGui::TextColored(kOrange, "%s", PingText(p.ping).c_str());
            break;
        case PingColour::Red:
            ImGui::TextColored(kRed, "%s", PingText(p.ping).c_str());
            break;
    }

    ImGui::TableNextColumn();
    if (OffersRideAlong(p, is_me)) {
        ImGui::BeginDisabled(!JobsCanTakeNewJob());
        if (ImGui::Button(T("Rij mee"))) JobsTakeJob(RideAlongJobOf(p, T));
        ImGui::EndDisabled();
    }
    ImGui::PopID();
}

}  // namespace

void ChatPage(const TabletPageInput&) {
    TabletContext& t = TheTablet();
    ServerBlock* block = ServerBlockView();
    uint32_t block_state = block ? LoadField(block->connection_state) : kConnectionNone;
    const ConnectionView& view = t.reader.connection;
    switch (ChatStatusOf(block != nullptr, block_state, view.state)) {
        case ChatStatus::NoPlugin:
            TextWrappedColoured(kGrey,
                                T("Geen verbinding met de telemetry-plugin: start de game via de Vorlan-launcher."));
            break;
        case ChatStatus::Refused:
            TextWrappedColoured(kRed, view.reason);
            break;
        case ChatStatus::Welcomed:
            ImGui::TextColored(kGreen, "%s", view.server_name.c_str());
            if (!view.welcome_text.empty()) {
                ImGui::SameLine();
                ImGui::TextWrapped("  %s", view.welcome_text.c_str());
            }
            break;
        case ChatStatus::Waiting:
            TextWrappedColoured(kGrey, T("Nog geen antwoord van de server. Chat werkt vanaf serverversie 24."));
            break;
    }

    int32_t own_id = block ? LoadField(block->own_id) : 0;
    float history_height = ImGui::GetContentRegionAvail().y - ImGui::GetFrameHeightWithSpacing() - 6;
    if (ImGui::BeginChild("chatregels", ImVec2(0, std::max(1.0f, history_height)), true)) {
        for (const ChatLine& line : t.reader.history.lines) {
            ImGui::TextDisabled("%s", line.time_of_day);
            ImGui::SameLine();
            DrawChatLine(line, 1.0f, own_id);
        }
        if (t.reader.history.new_lines) {
            ImGui::SetScrollHereY(1.0f);
            t.reader.history.new_lines = false;
        }
    }
    ImGui::EndChild();

    bool enabled = block && block_state == kConnectionWelcomed;
    ImGui::BeginDisabled(!enabled);
    // The input keeps the keyboard: typing goes on after Enter or the button.
    if (enabled && t.refocus_input) ImGui::SetKeyboardFocusHere();
    t.refocus_input = false;
    ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x - 100);
    bool entered = ImGui::InputTextWithHint("##chat", enabled ? T("Typ een bericht en druk op Enter") : "",
                                            t.chat_input, sizeof t.chat_input, ImGuiInputTextFlags_EnterReturnsTrue);
    ImGui::SameLine();
    bool pressed = ImGui::Button(T("Stuur"), ImVec2(90, 0));
    if (enabled && (entered || pressed)) {
        SendChatInput(block, t.chat_input, sizeof t.chat_input);
        t.refocus_input = true;
    }
    ImGui::EndDisabled();
}

void PlayersPage(const TabletPageInput& input) {
    const WebStand& stand = input.stand;
    const StateBlock* state = input.state;
    if (!stand.valid) {
        ImGui::TextColored(kRed, "%s", Format(T("De Vorlan-server is niet bereikbaar (%ls)."), WebAddress()).c_str());
        return;
    }
    ImGui::Text(T("%u online"), static_cast<unsigned>(std::max(0, stand.online)));
    ImGui::Separator();

    OwnPosition own;
    if (state) {
        own.known = true;
        own.x = state->x;
        own.z = state->z;
    }
    if (!ImGui::BeginTable("spelers", 6, ImGuiTableFlags_RowBg | ImGuiTableFlags_ScrollY)) return;
    ImGui::TableSetupScrollFreeze(0, 1);
    ImGui::TableSetupColumn(T("Naam"), ImGuiTableColumnFlags_WidthStretch, 1.2f);
    // The fixed columns at least as wide as their translated heads, which are cut at the edge.
    auto fixed = [](const char* head, float least) { return std::max(least, ImGui::CalcTextSize(head).x); };
    ImGui::TableSetupColumn(T("Afstand"), ImGuiTableColumnFlags_WidthFixed, fixed(T("Afstand"), 90));
    ImGui::TableSetupColumn(T("Snelheid"), ImGuiTableColumnFlags_WidthFixed, fixed(T("Snelheid"), 90));
    ImGui::TableSetupColumn(T("Job"), ImGuiTableColumnFlags_WidthStretch, 3);
    ImGui::TableSetupColumn(T("Ping"), ImGuiTableColumnFlags_WidthFixed, fixed(T("Ping"), 70));
    // At least 90 px, and as wide as the translated button needs: a label cut at the table's edge
    // cannot be read.
    const float ride_width =
        std::max(90.0f, ImGui::CalcTextSize(T("Rij mee")).x + 2 * ImGui::GetStyle().FramePadding.x);
    ImGui::TableSetupColumn("", ImGuiTableColumnFlags_WidthFixed, ride_width);
    ImGui::TableHeadersRow();
    // Every row at least as tall as one with a job (two lines), so that the rows are alike and only
    // those in view are laid out, however many players the server has.
    const float row_height = 2 * ImGui::GetTextLineHeight() + ImGui::GetStyle().ItemSpacing.y;
    const std::vector<size_t> order = PlayersByDistance(stand.players, own);
    ImGuiListClipper clipper;
    clipper.Begin(static_cast<int>(order.size()));
    while (clipper.Step()) {
        for (int row = clipper.DisplayStart; row < clipper.DisplayEnd; ++row) {
            const size_t index = order[static_cast<size_t>(row)];
            PlayerRow(stand.players[index], index, own, row_height);
        }
    }
    ImGui::EndTable();
}

void Notices(bool chat_popups, bool tablet_open) {
    TabletContext& t = TheTablet();
    ServerBlock* block = ServerBlockView();
    if (!block) return;
    platform::LocalTime now_local = platform::LocalNow();
    uint64_t now = platform::TickMs();
    ReadServerBlock(*block, t.reader, now, now_local.hour, now_local.minute);
    if (!ImGui::GetCurrentContext()) return;
    // Below the panels over the game, whatever their size this frame.
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    const HudLayout layout = CurrentHudLayout(display.x, display.y);
    NoticePlan plan = PlanNotices(t.reader, now, tablet_open, T, layout.notices.y);
    for (const Notice& n : plan.notices) NoticeWindow(n);
    if (chat_popups && !plan.popup.empty()) ChatPopup(plan, LoadField(block->own_id), layout.chat);
}

}  // namespace vorlan
