// The VDO drawn: the panel over the game, the tablet's "VDO" page and its tile's picture.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <string>

#include "core/tacho/vdo_internal.h"
#include "core/ui/colours.h"
#include "core/ui/format.h"
#include "core/ui/hud_layout.h"
#include "core/ui/hud_placement.h"
#include "core/ui/tile_icon.h"
#include "foundation/lang/lang.h"
#include "foundation/log.h"
#include "foundation/settings.h"
#include "imgui.h"
#include "platform/platform.h"
#include "protocol/blocks.h"

namespace vorlan {

namespace {

const char* Tr(const char* text) { return lang::core::Tr(text); }

constexpr ImU32 kInk = IM_COL32(15, 40, 15, 255);
constexpr ImU32 kInkFaded = IM_COL32(15, 40, 15, 150);
constexpr float kLeft = 16;
constexpr float kRight = 314;

// Draws in the panel's base units; the caller scales the result about the panel's corner.
class PanelPen : public HudPen {
public:
    using HudPen::HudPen;
    std::string Fit(std::string_view text, float size, float max_width) const {
        return FitWidth(text, max_width, [&](std::string_view t) { return Width(t, size); });
    }
};

void Bar(const PanelPen& pen, float row, int value, int maximum) {
    ImVec2 a = pen.At(86, row + 6), b = pen.At(214, row + 12);
    float fraction = maximum > 0 ? std::clamp(static_cast<float>(value) / static_cast<float>(maximum), 0.0f, 1.0f) : 1;
    if (fraction > 0) pen.Draw()->AddRectFilled(a, ImVec2(a.x + (b.x - a.x) * fraction, b.y), kInkFaded);
    pen.Draw()->AddRect(a, b, kInk, 0, 0, 1.0f);
}

void CounterRow(const PanelPen& pen, float row, const char* label, int value, int maximum, std::string text) {
    pen.Text(kLeft, row, 13, kInk, Tr(label));
    Bar(pen, row, value, maximum);
    pen.TextRight(kRight, row, 13, kInk, text);
}

void SteeringWheel(ImDrawList* d, ImVec2 c) {
    d->AddCircle(c, 6, kInk, 16, 1.5f);
    d->AddCircleFilled(c, 1.5f, kInk);
    d->AddLine(ImVec2(c.x - 6, c.y), ImVec2(c.x + 6, c.y), kInk, 1.2f);
    d->AddLine(c, ImVec2(c.x, c.y + 6), kInk, 1.2f);
}

void Bed(ImDrawList* d, ImVec2 c) {
    d->AddRectFilled(ImVec2(c.x - 7, c.y), ImVec2(c.x + 7, c.y + 3), kInk);
    d->AddRectFilled(ImVec2(c.x - 7, c.y - 5), ImVec2(c.x - 5, c.y + 5), kInk);
    d->AddRectFilled(ImVec2(c.x - 4, c.y - 3), ImVec2(c.x - 1, c.y), kInk, 1);
    d->AddLine(ImVec2(c.x + 7, c.y), ImVec2(c.x + 7, c.y + 5), kInk, 1.5f);
}

void DrawBody(const PanelPen& pen, float height, const TachoStand& stand, bool blink_on) {
    ImDrawList* d = pen.Draw();
    d->AddRectFilledMultiColor(pen.At(0, 0), pen.At(kVdoWidth, height), IM_COL32(58, 60, 64, 245),
                               IM_COL32(58, 60, 64, 245), IM_COL32(24, 25, 28, 245), IM_COL32(24, 25, 28, 245));
    d->AddRect(pen.At(0, 0), pen.At(kVdoWidth, height), IM_COL32(115, 118, 124, 255), 6, 0, 2);

    d->AddRectFilled(pen.At(10, 7), pen.At(46, 23), IM_COL32(20, 60, 140, 255), 3);
    pen.Text(14, 8, 14, IM_COL32(255, 255, 255, 255), "VDO");
    pen.Text(54, 10, 11, IM_COL32(160, 162, 168, 255), "DTCO");
    d->AddRectFilled(pen.At(92, 12), pen.At(178, 17), IM_COL32(8, 8, 9, 255), 2);
    for (int k = 0; k < 2; ++k) {
        float x = 28.0f * static_cast<float>(k);
        d->AddRectFilled(pen.At(266 + x, 7), pen.At(288 + x, 22), IM_COL32(40, 41, 45, 255), 3);
        d->AddRect(pen.At(266 + x, 7), pen.At(288 + x, 22), IM_COL32(130, 132, 138, 255), 3);
        pen.Text(274 + x, 8, 11, IM_COL32(200, 200, 205, 255), k == 0 ? "1" : "2");
    }

    ImU32 light = IM_COL32(40, 90, 40, 255);
    if (stand.warning_level == 2)
        light = blink_on ? IM_COL32(255, 40, 30, 255) : IM_COL32(90, 15, 10, 255);
    else if (stand.warning_level == 1)
        light = IM_COL32(255, 160, 30, 255);
    d->AddCircleFilled(pen.At(196, 15), 4, light);

    bool orange = stand.warning_level == 2 && blink_on;
    d->AddRectFilled(pen.At(10, 30), pen.At(320, height - 10),
                     orange ? IM_COL32(235, 150, 60, 255) : IM_COL32(120, 200, 110, 255), 3);
    d->AddRect(pen.At(10, 30), pen.At(320, height - 10), IM_COL32(10, 12, 10, 255), 3, 0, 2);
}

}  // namespace

void DrawVdoPanel(const TachoStand& stand, VdoSettings& settings, std::string_view player_name, bool tablet_open,
                  const VdoWeb* web, const StateBlock* state) {
    ImGuiIO& io = ImGui::GetIO();
    std::vector<VdoBuur> buren;
    if (settings.toon[kRowBuurt] && web)
        buren = NearbyPlayers(*web, player_name, state != nullptr, state ? state->x : 0, state ? state->z : 0);
    int rows = VdoPanelRows(settings.toon, buren.size(), stand.warning_level > 0);
    VdoGeometry g = PlaceVdoPanel(io.DisplaySize.x, io.DisplaySize.y, settings, rows);

    if (tablet_open) {
        int percent = settings.grootte;
        if (HudPlacement("VDO", g.x, g.y, g.width, g.height, g.width / static_cast<float>(settings.grootte), percent,
                         settings.x, settings.y)) {
            ConfigWriteInt(L"vdo_x", settings.x);
            ConfigWriteInt(L"vdo_y", settings.y);
            ConfigWriteInt(L"vdo_grootte", percent);
        }
        settings.grootte = percent;
    }

    float height = VdoPanelHeight(rows);
    bool blink_on = (platform::TickMs() / 500) % 2 == 0;
    ReportHudPanelSize(true, g.width, g.height);
    // Under every window, as the CB panel: the notices and the tablet lie over it.
    ImDrawList* draw = ImGui::GetBackgroundDrawList();
    ImVec2 origin(g.x, g.y);
    float reach = std::max(g.scale, 1.0f);
    // Wide enough for the panel before and after scaling, so no glyph is clipped on the way.
    draw->PushClipRect(origin, ImVec2(origin.x + kVdoWidth * reach, origin.y + height * reach), false);
    int first_vertex = draw->VtxBuffer.Size;
    PanelPen pen(draw, origin);
    DrawBody(pen, height, stand, blink_on);

    float row = 33;
    auto next = [&] { row += kVdoRowHeight; };
    if (settings.toon[kRowKlok]) {
        if (stand.driving)
            SteeringWheel(draw, pen.At(23, row + 8));
        else
            Bed(draw, pen.At(23, row + 8));
        std::string name = settings.chauffeur.empty() ? std::string(player_name) : settings.chauffeur;
        pen.Text(36, row, 14, kInk, pen.Fit(name, 14, 228));
        char clock[16] = "--:--";
        if (stand.time_known && stand.clock >= 0)
            std::snprintf(clock, sizeof clock, "%02d:%02d", stand.clock / 60 % 24, stand.clock % 60);
        pen.TextRight(kRight, row, 14, kInk, clock);
        next();
    }
    bool any_counter =
        settings.toon[kRowRijtijd] || settings.toon[kRowPauze] || settings.toon[kRowDag] || settings.toon[kRowWeek];
    if (!stand.time_known) {
        if (any_counter) {
            pen.Text(kLeft, row, 13, kInkFaded, Tr("wacht op de speltijd..."));
            next();
        }
    } else {
        if (settings.toon[kRowRijtijd]) {
            CounterRow(pen, row, "RIJTIJD", stand.rij, kRijMax, FormatMinutes(stand.rij) + " / 4:30");
            next();
        }
        if (settings.toon[kRowPauze]) {
            bool rust = stand.pauze >= kPauzeVol;
            int maximum = rust ? kDagRust : stand.deel15 ? kDeel30 : kPauzeVol;
            int shown = stand.driving ? 0 : stand.pauze;
            CounterRow(pen, row, rust ? "RUST" : "PAUZE", shown, maximum,
                       FormatMinutes(shown) + " / " + FormatMinutes(maximum));
            next();
        }
        if (settings.toon[kRowDag]) {
            int threshold = DayThreshold(stand);
            CounterRow(pen, row, "DAG", stand.dag, threshold,
                       FormatMinutes(stand.dag) + " / " + FormatMinutes(threshold));
            next();
        }
        if (settings.toon[kRowWeek]) {
            CounterRow(pen, row, "WEEK", stand.week, stand.week_limit,
                       FormatMinutes(stand.week) + " / " + FormatMinutes(stand.week_limit));
            next();
        }
    }
    if (settings.toon[kRowOnline]) {
        char text[64];
        if (web)
            std::snprintf(text, sizeof text, Tr("ONLINE  %u"), static_cast<unsigned>(std::max(web->online, 0)));
        else
            std::snprintf(text, sizeof text, "%s", Tr("GEEN SERVER"));
        pen.Text(kLeft, row, 13, kInk, text);
        next();
    }
    if (settings.toon[kRowBuurt]) {
        if (buren.empty()) {
            pen.Text(kLeft, row, 13, kInkFaded, web ? Tr("niemand in de buurt") : "--");
            next();
        }
        for (const VdoBuur& b : buren) {
            pen.Text(kLeft, row, 13, kInk, pen.Fit(b.name, 13, 168));
            if (b.distance_known)
                pen.Text(189, row, 13, kInk, FormatDistance(b.distance));
            else
                pen.Text(189, row, 13, kInkFaded, Tr("menu"));
            char ping[32] = "-";
            if (b.ping >= 0) std::snprintf(ping, sizeof ping, "%d ms", b.ping);
            pen.TextRight(kRight, row, 13, kInk, ping);
            next();
        }
    }
    if (stand.warning_level == 1 || (stand.warning_level == 2 && blink_on))
        pen.Text(kLeft, row, 14, kInk, std::string("! ") + Tr(stand.warning_text.c_str()));

    HudScaleAndFade(draw, first_vertex, origin, g.scale, static_cast<float>(settings.zichtbaar) / 100.0f);
    draw->PopClipRect();
    if (tablet_open) DrawResizeHandle(g.x, g.y, g.width, g.height);
}

// ---- The tablet page ----------------------------------------------------------------------------

namespace {

// A touch warmer than the tablet's own headers.
const ImVec4 kOrange(1.0f, 0.62f, 0.2f, 1.0f);

// A greyed note, wrapped at the page's edge: a translation may be longer than the Dutch.
void Hint(const char* text) {
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
    ImGui::TextWrapped("%s", Tr(text));
    ImGui::PopStyleColor();
}

void SliderRow(const char* label, const char* id, int& value, int low, int high, const wchar_t* key) {
    ImGui::TextUnformatted(Tr(label));
    ImGui::SameLine(160);
    ImGui::SetNextItemWidth(260);
    ImGui::SliderInt(id, &value, low, high, "%d%%", ImGuiSliderFlags_AlwaysClamp);
    if (ImGui::IsItemDeactivatedAfterEdit()) ConfigWriteInt(key, value);
}

void ToonBox(VdoSettings& settings, VdoRow row, const char* label) {
    bool shown = settings.toon[row];
    if (ImGui::Checkbox(Tr(label), &shown)) {
        settings.toon[row] = shown;
        ConfigWrite(L"vdo_toon", platform::WideFromUtf8(FormatVdoToon(settings.toon)));
    }
}

}  // namespace

void VdoPage() {
    VdoPageMemory& memory = VdoPageMemoryNow();
    bool& confirm_reset = memory.confirm_reset;
    char(&chauffeur)[kVdoChauffeurMax + 1] = memory.chauffeur;
    bool& chauffeur_loaded = memory.chauffeur_loaded;
    VdoSettings& settings = VdoPanelSettings();
    TachoCard& card = VdoCard();
    if (!chauffeur_loaded) {
        chauffeur_loaded = true;
        std::snprintf(chauffeur, sizeof chauffeur, "%s", settings.chauffeur.c_str());
    }

    ImGui::Separator();
    bool aan = settings.aan;
    if (ImGui::Checkbox(Tr("VDO in beeld"), &aan)) SetVdoShown(aan);
    Hint(
        "Met de tablet open kun je de VDO verslepen, en met het oranje hoekje groter of kleiner "
        "maken.");
    SliderRow("Grootte", "##vdogrootte", settings.grootte, 50, 200, L"vdo_grootte");
    SliderRow("Zichtbaar", "##vdozichtbaar", settings.zichtbaar, 20, 100, L"vdo_zichtbaar");
    ImGui::SameLine();
    if (ImGui::SmallButton(Tr("VDO terug naar boven"))) {
        settings.x = settings.y = -1;
        ConfigWriteInt(L"vdo_x", -1);
        ConfigWriteInt(L"vdo_y", -1);
    }

    ImGui::Spacing();
    ImGui::TextColored(kOrange, "%s", Tr("Chauffeurskaart"));
    ImGui::TextUnformatted(Tr("Naam"));
    ImGui::SameLine(160);
    ImGui::SetNextItemWidth(260);
    ImGui::InputTextWithHint("##chauffeur", Tr("je Vorlan-naam"), chauffeur, sizeof chauffeur);
    if (ImGui::IsItemDeactivatedAfterEdit()) {
        settings.chauffeur = std::string(CutUtf8(chauffeur, kVdoChauffeurMax));
        ConfigWrite(L"vdo_chauffeur", platform::WideFromUtf8(settings.chauffeur));
    }
    ImGui::TextUnformatted(Tr("Op het schermpje"));
    ToonBox(settings, kRowKlok, "Klok en chauffeur");
    ToonBox(settings, kRowRijtijd, "Rijtijd sinds pauze");
    ImGui::SameLine(330);
    ToonBox(settings, kRowPauze, "Pauze / rust nu");
    ToonBox(settings, kRowDag, "Dagrijtijd");
    ImGui::SameLine(330);
    ToonBox(settings, kRowWeek, "Weekrijtijd");
    ToonBox(settings, kRowOnline, "Aantal online");
    ImGui::SameLine(330);
    ToonBox(settings, kRowBuurt, "Spelers in de buurt");

    ImGui::Spacing();
    ImGui::TextColored(kOrange, "%s", Tr("Tachograaf (Europese regels)"));
    bool piep = card.piep;
    if (ImGui::Checkbox(Tr("Waarschuwingspiepjes"), &piep)) SetVdoPiep(piep);
    ImGui::SameLine(330);
    bool echt = card.tijd == TachoTijd::Echt;
    if (ImGui::Checkbox(Tr("Echte tijd in plaats van speltijd"), &echt))
        SetVdoTijd(echt ? TachoTijd::Echt : TachoTijd::Spel);
    Hint("Speltijd loopt gelijk met de klok en de vermoeidheid van ETS2; slapen telt als rust.");
    Hint(
        "Na 4:30 rijden 45 min pauze (of 15 + 30). Dag: 9 uur (2x per week 10). Dagrust: 9 "
        "uur stilstaan.");
    Hint(
        "Week: 56 uur, twee weken samen 90. Weekrust: 24 uur. 15 min voor een grens krijg je "
        "een piepje.");
    const TachoStand& s = card.stand;
    ImGui::Text(Tr("Nu: rijtijd %s, dag %s, week %s, vorige week %s, 10-uursdagen %d/2"), FormatMinutes(s.rij).c_str(),
                FormatMinutes(s.dag).c_str(), FormatMinutes(s.week).c_str(), FormatMinutes(s.vorigeweek).c_str(),
                s.verlengd);

    if (!confirm_reset) {
        if (ImGui::Button(Tr("Tachograaf wissen"))) confirm_reset = true;
    } else {
        ImGui::TextColored(kMessageRed, "%s", Tr("Alle rij- en rusttijden op nul?"));
        if (ImGui::Button(Tr("Ja, wissen"))) {
            VdoManualReset();
            confirm_reset = false;
        }
        ImGui::SameLine();
        if (ImGui::Button(Tr("Nee"))) confirm_reset = false;
    }
}

void VdoIcon(ImDrawList* draw, float left, float top, float size) {
    TileIcon pen(draw, left, top, size);
    pen.dl->AddCircle(pen.at(0.5f, 0.5f), 0.26f * pen.s, pen.white, 32, pen.lw);
    pen.dl->AddLine(pen.at(0.5f, 0.5f), pen.at(0.5f, 0.32f), pen.white, pen.lw);
    pen.dl->AddLine(pen.at(0.5f, 0.5f), pen.at(0.63f, 0.56f), pen.white, pen.lw);
}

}  // namespace vorlan
