// The "Jobs" app: the player's current job as the server knows it, the freight market read from the
// game, its filters and the table of offers with their "Aannemen" buttons.
#include "core/tablet/jobs_page.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/tablet/tablet_internal.h"
#include "core/ui/colours.h"
#include "core/ui/format.h"
#include "imgui.h"

namespace vorlan {

namespace {

const ImVec4& StatusColour(JobStatusKind kind) {
    return kind == JobStatusKind::Success ? kMessageGreen : kind == JobStatusKind::Error ? kMessageRed : kMessageGrey;
}

void OwnJob(const WebStand& stand, IsOwnName is_me, Translator tr) {
    auto own =
        std::find_if(stand.players.begin(), stand.players.end(), [&](const WebPlayer& p) { return is_me(p.name); });
    if (own == stand.players.end() || !own->has_job) {
        ImGui::TextDisabled("%s", tr("Je rijdt nu zonder job."));
        return;
    }
    ImGui::TextColored(kMessageOrange, "%s", tr("Jouw job"));
    ImGui::Text(tr("%s  van %s (%s)  naar %s (%s)"), own->cargo.c_str(), own->source_company.c_str(),
                own->source_city.c_str(), own->destination_company.c_str(), own->destination_city.c_str());
    ImGui::Text(tr("%u km  ·  %s  ·  %s"), static_cast<unsigned>(std::max(own->planned_km, 0)),
                FormatMoney(own->income).c_str(), tr(own->loaded ? "geladen, onderweg" : "nog ophalen"));
}

void Filters(JobsPageState& page, Translator tr) {
    JobsState& s = page.jobs;
    ImGui::SetNextItemWidth(220);
    std::string preview = s.city.empty() ? tr("Alle steden") : FirstUpper(s.city);
    if (ImGui::BeginCombo("##van", preview.c_str())) {
        if (ImGui::Selectable(tr("Alle steden"), s.city.empty())) s.city.clear();
        for (const std::string& city : s.cities) {
            ImGui::PushID(city.c_str());
            if (ImGui::Selectable(FirstUpper(city).c_str(), city == s.city)) s.city = city;
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    ImGui::SameLine();
    ImGui::SetNextItemWidth(260);
    if (ImGui::InputTextWithHint("##zoek", tr("Zoek lading, bedrijf of stad"), page.search, sizeof page.search))
        s.search.assign(page.search, strnlen(page.search, sizeof page.search - 1));
    ImGui::SameLine();
    ImGui::SetNextItemWidth(160);
    const char* sorts[] = {tr("Kortste rit"), tr("Hoogste beloning")};
    s.sort = std::clamp(s.sort, 0, 1);
    if (ImGui::BeginCombo("##sort", sorts[s.sort])) {
        for (int i = 0; i < 2; ++i)
            if (ImGui::Selectable(sorts[i], s.sort == i)) s.sort = i;
        ImGui::EndCombo();
    }
}

void MakeRowText(const JobsState& s, const JobOffer& o, JobRowText* t) {
    t->cargo = FirstUpper(s.cargos[o.cargo].name);
    if (o.adr) t->cargo += "  (ADR)";
    char km[32];
    std::snprintf(km, sizeof km, "%.0f km", static_cast<double>(o.km));
    t->km = km;
    t->money = FormatMoney(o.reward);
    t->made = true;
}

void Cell(const std::string& text) {
    ImGui::TableNextColumn();
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
}

// The button's job is taken after the table is drawn, so the list does not change under the rows.
void OfferRow(const JobsState& s, uint32_t index, const JobRowText& text, bool can_take, Translator tr,
              int64_t* clicked) {
    const JobOffer& o = s.offers[index];
    const JobPlace& from = s.places[o.source];
    ImGui::TableNextRow();
    Cell(from.display.empty() ? from.id : from.display);
    Cell(text.cargo);
    Cell(s.places[o.destination].display);
    Cell(text.km);
    Cell(text.money);
    ImGui::TableNextColumn();
    ImGui::PushID(static_cast<int>(index));
    const bool disabled = !o.takeable || !can_take;
    if (disabled) ImGui::BeginDisabled();
    if (ImGui::SmallButton(tr("Aannemen"))) *clicked = index;
    if (disabled) ImGui::EndDisabled();
    ImGui::PopID();
}

}  // namespace

void DrawJobsPage(JobsPageState& page, JobsGame& game, const WebStand& stand, IsOwnName is_me, Translator tr,
                  JobsPageWork work) {
    const bool cached = work == JobsPageWork::OnChange;
    JobsState& s = page.jobs;
    OwnJob(stand, is_me, tr);
    ImGui::Spacing();
    ImGui::TextUnformatted(tr("Vrachtmarkt"));
    ImGui::SameLine();
    if (ImGui::Button(s.offers.empty() ? tr("Jobs ophalen") : tr("Vernieuwen"))) FetchJobs(s, game, tr);
    if (!s.status.shown.empty()) {
        ImGui::SameLine();
        ImGui::TextColored(StatusColour(s.status.kind), "%s", s.status.shown.c_str());
    }
    if (s.offers.empty()) {
        ImGui::TextUnformatted(tr("Haalt alle vracht op die de game nu aanbiedt, in heel Europa."));
        ImGui::TextUnformatted(tr("Kies er een en de tablet neemt hem voor je aan, zoals de Vrachtmarkt:"));
        ImGui::TextUnformatted(tr("met je eigen truck, en de navigatie wijst de weg naar de trailer."));
        return;
    }
    if (s.has_job == 1) {
        ImGui::TextColored(kMessageGrey, "%s",
                           tr("Je hebt al een job. Lever die eerst af of annuleer hem in de game."));
        ImGui::SameLine();
        if (ImGui::SmallButton(tr("Route opnieuw plannen"))) PlanRouteButton(s, game, tr);
    } else if (!s.first_job_done) {
        ImGui::TextColored(kMessageGrey, "%s",
                           tr("Rond eerst je allereerste job af; daarna kun je hier jobs aannemen."));
    }
    Filters(page, tr);

    std::vector<uint32_t> fresh;
    const std::vector<uint32_t>& rows = cached ? page.cache.Get(s) : (fresh = VisibleOffers(s));
    ImGui::Text(tr("%zu van %zu"), rows.size(), s.offers.size());

    ImGuiTableFlags flags = ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInnerV | ImGuiTableFlags_SizingStretchProp |
                            ImGuiTableFlags_ScrollY;
    if (!ImGui::BeginTable("aanbod", 6, flags)) return;
    ImGui::TableSetupScrollFreeze(0, 1);
    ImGui::TableSetupColumn(tr("Ophalen"), ImGuiTableColumnFlags_WidthStretch, 2.2f);
    ImGui::TableSetupColumn(tr("Lading"), ImGuiTableColumnFlags_WidthStretch, 1.6f);
    ImGui::TableSetupColumn(tr("Afleveren"), ImGuiTableColumnFlags_WidthStretch, 2.2f);
    ImGui::TableSetupColumn(tr("Afstand"), ImGuiTableColumnFlags_WidthFixed, 80);
    ImGui::TableSetupColumn(tr("Beloning"), ImGuiTableColumnFlags_WidthFixed, 100);
    ImGui::TableSetupColumn("", ImGuiTableColumnFlags_WidthFixed, 110);
    ImGui::TableHeadersRow();
    const bool can_take = CanTakeNewJob(s, game);
    int64_t clicked = -1;
    if (cached && page.texts_of != page.cache.recomputed()) {
        page.row_texts.assign(rows.size(), JobRowText{});
        page.texts_of = page.cache.recomputed();
    }
    JobRowText fresh_text;
    auto row_at = [&](int row) {
        const uint32_t index = rows[static_cast<size_t>(row)];
        JobRowText& text = cached ? page.row_texts[static_cast<size_t>(row)] : fresh_text;
        if (!cached || !text.made) MakeRowText(s, s.offers[index], &text);
        OfferRow(s, index, text, can_take, tr, &clicked);
    };
    if (work == JobsPageWork::EverythingEveryFrame) {
        for (int row = 0; row < static_cast<int>(rows.size()); ++row) row_at(row);
    } else {
        ImGuiListClipper clipper;
        clipper.Begin(static_cast<int>(rows.size()));
        while (clipper.Step())
            for (int row = clipper.DisplayStart; row < clipper.DisplayEnd; ++row) row_at(row);
    }
    ImGui::EndTable();
    if (clicked >= 0) {
        const JobOffer o = s.offers[static_cast<size_t>(clicked)];
        TakeJobRequest r{s.cargos[o.cargo].id, s.places[o.source].id, s.places[o.destination].id,
                         OfferDescription(s, o, tr), static_cast<double>(o.km)};
        TakeJob(s, game, r, tr);
    }
}

}  // namespace vorlan
