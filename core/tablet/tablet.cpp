// The tablet window with Dear ImGui: shell (status bar, lock and home screens, app pages, home bar),
// fonts, backgrounds, the settings page and the delivery log. The rules it follows are in
// tablet_logic.h; everything here runs on the render thread inside the overlay frame.
#include "core/tablet/tablet.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "core/runtime/console.h"
#include "core/runtime/input.h"
#include "core/runtime/lifecycle.h"
#include "core/tablet/players_chat_logic.h"
#include "core/tablet/tablet_links.h"
#include "core/tablet/tablet_logic.h"
#include "core/tablet/tablet_platform.h"
#include "core/tablet/web_data.h"
#include "foundation/lang/lang.h"
#include "foundation/log.h"
#include "foundation/settings.h"
#include "imgui.h"
#include "platform/platform.h"

namespace vorlan {

namespace {

const char* T(const char* text) { return lang::core::Tr(text); }

constexpr int kEscapeKey = 0x1B;

struct BackgroundSlot {
    std::string chosen;  // empty: the built-in background
    std::string loaded;
    Plaatje plaatje;
};

TabletShell g_shell;
int g_tablet_key = 9;
void* g_window = nullptr;
std::string g_player_name = "Trucker";
SavedGeometry g_geometry;
bool g_geometry_read = false;
bool g_backgrounds_read = false;
BackgroundSlot g_lock_slot;
BackgroundSlot g_home_slot;
std::vector<std::string> g_pictures;
ImFont* g_font_default = nullptr;
ImFont* g_font_tablet = nullptr;
ImFont* g_font_large = nullptr;
int g_script = 0;
bool g_close_clicked = false;

const ImVec4 kOrange(1.00f, 0.62f, 0.16f, 1);
const ImVec4 kGreen(0.45f, 0.85f, 0.45f, 1);
const ImVec4 kRed(1.00f, 0.42f, 0.38f, 1);
const ImVec4 kGrey(0.62f, 0.66f, 0.72f, 1);

std::filesystem::path PictureFolder() { return DataFolder() / "tablet"; }

// ---- Fonts ---------------------------------------------------------------------------------------

const ImWchar kBaseRanges[] = {0x0020, 0x024F, 0x0300, 0x036F, 0x0370, 0x03FF, 0x0400, 0x052F, 0x1E00, 0x1EFF, 0x2000,
                               0x206F, 0x20AC, 0x20AC, 0x2190, 0x21FF, 0x2500, 0x25FF, 0x2700, 0x27BF, 0};
// The atlas keeps pointers to its glyph ranges until it is built.
ImVector<ImWchar> g_extra_ranges;
ImVector<ImWchar> g_name_ranges[kNameFontSlots];

void BuildExtraRanges(int language) {
    ImFontGlyphRangesBuilder builder;
    for (int k = 0; k < lang::core::SourceTextCount(); ++k)
        if (const char* text = lang::core::TranslationAt(language, k)) builder.AddText(text);
    for (int i = 0; i < lang::core::LanguageCount(); ++i) builder.AddText(lang::core::LanguageName(i));
    builder.BuildRanges(&g_extra_ranges);
}

void BuildNameRanges(int slot) {
    ImFontGlyphRangesBuilder builder;
    std::span<const int> scripts = NameFontScripts(slot);
    for (int i = 0; i < lang::core::LanguageCount(); ++i)
        if (std::find(scripts.begin(), scripts.end(), lang::core::LanguageScript(i)) != scripts.end())
            builder.AddText(lang::core::LanguageName(i));
    builder.BuildRanges(&g_name_ranges[slot]);
}

ImFont* AddFontSize(const FontPlan& plan, const std::filesystem::path& folder, float size, bool with_names) {
    ImGuiIO& io = ImGui::GetIO();
    switch (FontSourceFor(plan, size)) {
        case FontSource::None:
            return nullptr;
        case FontSource::BuiltIn: {
            ImFontConfig config;
            config.SizePixels = size;
            return io.Fonts->AddFontDefault(&config);
        }
        case FontSource::Files:
            break;
    }
    ImFont* font =
        io.Fonts->AddFontFromFileTTF(platform::PathUtf8(folder / "segoeui.ttf").c_str(), size, nullptr, kBaseRanges);
    if (!font) return nullptr;
    ImFontConfig merge;
    merge.MergeMode = true;
    if (!plan.extra.empty())
        io.Fonts->AddFontFromFileTTF(platform::PathUtf8(folder / plan.extra).c_str(), size, &merge,
                                     g_extra_ranges.Data);
    if (with_names)
        for (int slot = 0; slot < kNameFontSlots; ++slot)
            if (!plan.names[slot].empty())
                io.Fonts->AddFontFromFileTTF(platform::PathUtf8(folder / plan.names[slot]).c_str(), size, &merge,
                                             g_name_ranges[slot].Data);
    return font;
}

void LoadFonts() {
    int language = lang::core::CurrentLanguage();
    g_script = lang::core::LanguageScript(language);
    std::filesystem::path folder = WindowsFontFolder();
    FontPlan plan = PlanFonts(g_script, [&](const char* file) {
        std::error_code ec;
        return !folder.empty() && std::filesystem::is_regular_file(folder / file, ec);
    });
    if (!plan.extra.empty()) BuildExtraRanges(language);
    for (int slot = 0; slot < kNameFontSlots; ++slot)
        if (!plan.names[slot].empty()) BuildNameRanges(slot);

    g_font_default = AddFontSize(plan, folder, 15, false);
    g_font_tablet = AddFontSize(plan, folder, 19, true);
    g_font_large = AddFontSize(plan, folder, 26, false);
    ImGuiIO& io = ImGui::GetIO();
    if (io.Fonts->Fonts.Size > 0) {
        io.Fonts->Build();
        // The glyphs are in the atlas now; the copies of the font files are not needed any more.
        // Only the file data goes: the rest of the input (custom rectangles) still places the
        // software mouse cursor in the atlas.
        for (ImFontConfig& config : io.Fonts->ConfigData) {
            if (config.FontData && config.FontDataOwnedByAtlas) IM_FREE(config.FontData);
            config.FontData = nullptr;
            config.FontDataSize = 0;
        }
    }
    Log("[tablet] lettertype voor %s (schrift %d%s)", lang::core::LanguageName(language), g_script,
        plan.extra.empty() ? "" : ", extra lettertype");
    // Without it the tablet's larger texts fall back to the small built-in font: worth a line when
    // a player reports tiny or boxed letters.
    if (!plan.base)
        Log("[tablet] geen segoeui.ttf in %s: het ingebouwde lettertype", platform::PathUtf8(folder).c_str());
}

ImFont* FontOrCurrent(ImFont* font) { return font ? font : ImGui::GetFont(); }

// ---- Open and close ------------------------------------------------------------------------------

void ApplyToggle() {
    ToggleTablet(g_shell);
    TabletTakeInput(g_shell.open);
    SetWebTabletOpen(g_shell.open);
    ImGuiIO& io = ImGui::GetIO();
    io.MouseDrawCursor = g_shell.open;
    if (!g_shell.open) {
        // Keys typed into the tablet must not come back as input of the next page.
        io.ClearInputCharacters();
        std::fill(std::begin(io.KeysDown), std::end(io.KeysDown), false);
        io.KeyCtrl = io.KeyShift = io.KeyAlt = io.KeySuper = false;
        for (bool& down : io.MouseDown) down = false;
    }
    Log("[tablet] %s", g_shell.open ? "open" : "dicht");
}

// ---- Settings ------------------------------------------------------------------------------------

void ReadBackgroundSettings() {
    g_shell.lock_first = ConfigInt(L"tablet_vergrendel", 1) != 0;
    g_lock_slot.chosen = platform::Utf8FromWide(ConfigString(L"tablet_plaatje_slot", L"", 512));
    g_home_slot.chosen = platform::Utf8FromWide(ConfigString(L"tablet_plaatje_thuis", L"", 512));
}

void SaveBackgroundSettings() {
    ConfigWrite(L"tablet_vergrendel", g_shell.lock_first ? L"1" : L"0");
    ConfigWrite(L"tablet_plaatje_slot", platform::WideFromUtf8(g_lock_slot.chosen));
    ConfigWrite(L"tablet_plaatje_thuis", platform::WideFromUtf8(g_home_slot.chosen));
}

void SyncBackground(BackgroundSlot& slot) {
    if (slot.chosen == slot.loaded) return;
    ReleasePlaatje(slot.plaatje);
    slot.loaded = slot.chosen;
    // Names come from the folder listing or config.ini: only a plain file name inside the folder.
    if (slot.chosen.empty()) return;
    std::filesystem::path name = platform::WideFromUtf8(slot.chosen);
    if (name.has_parent_path() || name.filename() != name) return;
    slot.plaatje = LoadPlaatje((PictureFolder() / name).wstring());
}

void Separator() {
    ImGui::Spacing();
    ImGui::Separator();
    ImGui::Spacing();
}

void Header(const char* text) { ImGui::TextColored(kOrange, "%s", T(text)); }
void Note(const char* text) {
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
    ImGui::TextWrapped("%s", T(text));
    ImGui::PopStyleColor();
}

bool PictureCombo(const char* id, BackgroundSlot& slot) {
    bool changed = false;
    ImGui::SetNextItemWidth(340);
    const char* preview = slot.chosen.empty() ? T("Standaard (Vorlan)") : slot.chosen.c_str();
    if (ImGui::BeginCombo(id, preview)) {
        if (ImGui::Selectable(T("Standaard (Vorlan)"), slot.chosen.empty())) {
            slot.chosen.clear();
            changed = true;
        }
        for (const std::string& name : g_pictures) {
            if (ImGui::Selectable(name.c_str(), name == slot.chosen)) {
                slot.chosen = name;
                changed = true;
            }
        }
        ImGui::EndCombo();
    }
    return changed;
}

void SettingsPage() {
    Header("Taal");
    ImGui::SetNextItemWidth(360);
    int current = lang::core::CurrentLanguage();
    std::string preview = lang::core::FollowsGame() ? std::string(T("Automatisch (taal van de game)")) + ": " +
                                                          lang::core::LanguageName(current)
                                                    : lang::core::LanguageName(current);
    if (ImGui::BeginCombo("##taal", preview.c_str())) {
        if (ImGui::Selectable(T("Automatisch (taal van de game)"), lang::core::FollowsGame()))
            lang::core::SetLanguage(-1);
        for (int i = 0; i < lang::core::LanguageCount(); ++i) {
            ImGui::PushID(i);
            if (ImGui::Selectable(lang::core::LanguageName(i), !lang::core::FollowsGame() && i == current))
                lang::core::SetLanguage(i);
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    if (lang::core::LanguageScript(lang::core::CurrentLanguage()) != g_script)
        ImGui::TextColored(kOrange, "%s", T("Start de game opnieuw om de letters van deze taal te laden."));
    Separator();

    Header("Vergrendelscherm");
    if (ImGui::Checkbox(T("Bij openen eerst het vergrendelscherm"), &g_shell.lock_first)) SaveBackgroundSettings();
    Separator();

    Header("In beeld tijdens het rijden");
    bool cb = CbPanelShown(), vdo = VdoPanelShown();
    if (ImGui::Checkbox(T("CB-bakkie laten zien"), &cb)) SetCbPanelShown(cb);
    ImGui::SameLine(330);
    if (ImGui::Checkbox(T("VDO laten zien"), &vdo)) SetVdoPanelShown(vdo);
    Note("Verborgen CB werkt gewoon door (praten en luisteren); de VDO blijft je rijtijden bijhouden.");
    Separator();

    Header("Achtergronden");
    Note("Zet je eigen plaatjes (jpg, png of bmp) in de map Documenten\\Vorlan\\tablet.");
    ImGui::TextUnformatted(T("Vergrendelscherm"));
    ImGui::SameLine(230);
    if (PictureCombo("##slot", g_lock_slot)) SaveBackgroundSettings();
    ImGui::TextUnformatted(T("Startscherm"));
    ImGui::SameLine(230);
    if (PictureCombo("##thuis", g_home_slot)) SaveBackgroundSettings();
    if (ImGui::Button(T("Map met plaatjes openen"))) {
        g_pictures = ScanPictureFolder(PictureFolder());
        OpenFolderInExplorer(PictureFolder());
    }
    ImGui::SameLine();
    if (ImGui::Button(T("Lijst vernieuwen"))) {
        g_pictures = ScanPictureFolder(PictureFolder());
        g_lock_slot.loaded = g_home_slot.loaded = "?";
    }
    ImGui::SameLine();
    ImGui::Text(T("%zu plaatje(s) gevonden"), g_pictures.size());
    if (!g_lock_slot.chosen.empty() && !g_lock_slot.plaatje.view)
        ImGui::TextColored(kRed, T("Vergrendelscherm: kan %s niet laden."), g_lock_slot.chosen.c_str());
    if (!g_home_slot.chosen.empty() && !g_home_slot.plaatje.view)
        ImGui::TextColored(kRed, T("Startscherm: kan %s niet laden."), g_home_slot.chosen.c_str());
    Separator();

    Header("Test");
    bool ride = RideAlongTest();
    if (ImGui::Checkbox(T("Proeftruck laten volgen (20 m achter je)"), &ride)) SetRideAlongTest(ride);
    Note(
        "Een kopie van jouw truck (en trailer) rijdt jouw route na: kijk in je spiegels naar de chauffeur en de "
        "wielen.");
    bool traffic = TrafficCopyTest();
    if (ImGui::Checkbox(T("AI-verkeer nabouwen (kopie 3 m boven elke auto)"), &traffic)) SetTrafficCopyTest(traffic);
    Note(
        "Zoals andere spelers straks jouw verkeer zien: van de 8 dichtstbijzijnde AI-auto's komt een kopie die "
        "meerijdt. Zie de core-log ([verkeer]).");
    Separator();

    Header("Over");
    ImGui::TextUnformatted(T("Vorlan-tablet. Openen en sluiten met Tab (of Esc)."));
    ImGui::TextUnformatted(T("CB en VDO kun je met de tablet open verslepen en met het oranje hoekje groter maken."));
}

// ---- Delivery log --------------------------------------------------------------------------------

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

void DeliveryLogPage(const WebStand& stand) {
    if (stand.deliveries.empty()) {
        ImGui::TextUnformatted(T("Nog niets afgeleverd."));
        return;
    }
    ImGuiTableFlags flags = ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingStretchProp | ImGuiTableFlags_ScrollY;
    if (!ImGui::BeginTable("vracht", 5, flags)) return;
    ImGui::TableSetupScrollFreeze(0, 1);
    ImGui::TableSetupColumn(T("Wanneer"), ImGuiTableColumnFlags_WidthFixed, 110);
    ImGui::TableSetupColumn(T("Wie"), ImGuiTableColumnFlags_WidthStretch, 1);
    ImGui::TableSetupColumn(T("Wat"), ImGuiTableColumnFlags_WidthStretch, 3);
    ImGui::TableSetupColumn(T("Km"), ImGuiTableColumnFlags_WidthFixed, 70);
    ImGui::TableSetupColumn(T("Opbrengst"), ImGuiTableColumnFlags_WidthFixed, 110);
    ImGui::TableHeadersRow();
    for (auto it = stand.deliveries.rbegin(); it != stand.deliveries.rend(); ++it) {
        const WebDelivery& d = *it;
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
            ImGui::TextColored(kRed, T("geannuleerd: %s naar %s"), d.cargo.c_str(), d.to.c_str());
        }
        ImGui::TableNextColumn();
        if (d.km > 0) ImGui::Text("%d", d.km);
        ImGui::TableNextColumn();
        ImGui::TextColored(d.revenue < 0 ? kRed : kGreen, "%s", FormatMoney(d.revenue).c_str());
    }
    ImGui::EndTable();
}

// ---- Drawing helpers -----------------------------------------------------------------------------

ImU32 Rgb(const uint8_t c[3], int alpha = 255) { return IM_COL32(c[0], c[1], c[2], alpha); }

void TextCentred(ImDrawList* dl, ImFont* font, float size, float cx, float y, ImU32 colour, const char* text) {
    font = FontOrCurrent(font);
    ImVec2 ts = font->CalcTextSizeA(size, FLT_MAX, 0, text);
    dl->AddText(font, size, ImVec2(std::floor(cx - ts.x / 2), y), colour, text);
}

void DrawIcon(ImDrawList* dl, int app, ImVec2 p, float s) {
    const ImU32 white = IM_COL32(255, 255, 255, 240);
    const float lw = std::max(2.0f, 0.05f * s);
    auto at = [&](float fx, float fy) { return ImVec2(p.x + fx * s, p.y + fy * s); };
    switch (app) {
        case kAppJobs:
            dl->AddRect(at(0.25f, 0.35f), at(0.75f, 0.75f), white, 0.04f * s, 0, lw);
            dl->AddLine(at(0.22f, 0.35f), at(0.78f, 0.35f), white, lw);
            dl->AddRect(at(0.22f, 0.27f), at(0.78f, 0.35f), white, 0.03f * s, 0, lw);
            dl->AddLine(at(0.5f, 0.27f), at(0.5f, 0.75f), white, lw);
            break;
        case kAppSpelers:
            dl->AddCircle(at(0.38f, 0.36f), 0.09f * s, white, 20, lw);
            dl->AddBezierCubic(at(0.2f, 0.72f), at(0.2f, 0.5f), at(0.56f, 0.5f), at(0.56f, 0.72f), white, lw);
            dl->AddCircle(at(0.64f, 0.40f), 0.08f * s, white, 20, lw);
            dl->AddBezierCubic(at(0.5f, 0.72f), at(0.5f, 0.54f), at(0.8f, 0.54f), at(0.8f, 0.72f), white, lw);
            break;
        case kAppKaart:
            dl->AddCircleFilled(at(0.5f, 0.4f), 0.17f * s, white, 28);
            dl->AddTriangleFilled(at(0.36f, 0.48f), at(0.64f, 0.48f), at(0.5f, 0.78f), white);
            dl->AddCircleFilled(at(0.5f, 0.4f), 0.06f * s, IM_COL32(40, 150, 70, 255), 16);
            break;
        case kAppVrachtlog:
            for (int i = 0; i < 4; ++i) {
                float y = 0.3f + 0.13f * static_cast<float>(i);
                dl->AddCircleFilled(at(0.3f, y), 0.035f * s, white, 10);
                dl->AddLine(at(0.4f, y), at(0.74f, y), white, lw);
            }
            break;
        case kAppChat:
            dl->AddRect(at(0.22f, 0.26f), at(0.78f, 0.62f), white, 0.1f * s, 0, lw);
            dl->AddTriangleFilled(at(0.32f, 0.6f), at(0.46f, 0.6f), at(0.3f, 0.76f), white);
            break;
        case kAppCb:
            dl->AddRect(at(0.32f, 0.3f), at(0.68f, 0.78f), white, 0.06f * s, 0, lw);
            dl->AddLine(at(0.6f, 0.3f), at(0.6f, 0.16f), white, lw);
            dl->AddRectFilled(at(0.39f, 0.38f), at(0.61f, 0.5f), IM_COL32(200, 40, 40, 255), 0.02f * s);
            dl->AddCircleFilled(at(0.5f, 0.64f), 0.06f * s, IM_COL32(200, 40, 40, 255), 14);
            break;
        case kAppVdo:
            dl->AddCircle(at(0.5f, 0.5f), 0.26f * s, white, 32, lw);
            dl->AddLine(at(0.5f, 0.5f), at(0.5f, 0.32f), white, lw);
            dl->AddLine(at(0.5f, 0.5f), at(0.63f, 0.56f), white, lw);
            break;
        case kAppVrienden:
            dl->AddRect(at(0.22f, 0.32f), at(0.78f, 0.7f), white, 0.04f * s, 0, lw);
            dl->AddLine(at(0.22f, 0.32f), at(0.5f, 0.54f), white, lw);
            dl->AddLine(at(0.78f, 0.32f), at(0.5f, 0.54f), white, lw);
            break;
        case kAppBedrijf:
            dl->AddRectFilled(at(0.3f, 0.22f), at(0.7f, 0.78f), white, 0.03f * s);
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 2; ++c) {
                    float x = 0.37f + 0.16f * static_cast<float>(c), y = 0.3f + 0.14f * static_cast<float>(r);
                    dl->AddRectFilled(at(x, y), at(x + 0.1f, y + 0.08f), IM_COL32(60, 70, 190, 255));
                }
            break;
        case kAppInstellingen: {
            ImVec2 c = at(0.5f, 0.5f);
            for (int i = 0; i < 8; ++i) {
                float a = static_cast<float>(i) * 3.14159265f / 4;
                dl->AddLine(ImVec2(c.x + std::cos(a) * 0.18f * s, c.y + std::sin(a) * 0.18f * s),
                            ImVec2(c.x + std::cos(a) * 0.3f * s, c.y + std::sin(a) * 0.3f * s), white, 2.2f * lw);
            }
            dl->AddCircleFilled(c, 0.21f * s, white, 28);
            dl->AddCircleFilled(c, 0.09f * s, IM_COL32(95, 100, 112, 255), 20);
            break;
        }
        case kAppBeheer:
            dl->AddTriangleFilled(at(0.28f, 0.28f), at(0.72f, 0.28f), at(0.5f, 0.8f), white);
            dl->AddRectFilled(at(0.28f, 0.22f), at(0.72f, 0.3f), white);
            dl->AddLine(at(0.5f, 0.28f), at(0.5f, 0.66f), IM_COL32(25, 30, 45, 255), lw);
            break;
        default:
            break;
    }
}

// ---- Views ---------------------------------------------------------------------------------------

void DrawBackground(ImDrawList* dl, const TabletRect& r) {
    const Plaatje& picture = g_shell.view == kViewLock ? g_lock_slot.plaatje : g_home_slot.plaatje;
    ImVec2 a(r.x, r.y), b(r.x + r.w, r.y + r.h);
    if (picture.view) {
        float u0, v0, u1, v1;
        CropUv(static_cast<float>(picture.width), static_cast<float>(picture.height), r.w, r.h, u0, v0, u1, v1);
        dl->AddImageRounded(reinterpret_cast<ImTextureID>(picture.view), a, b, ImVec2(u0, v0), ImVec2(u1, v1),
                            IM_COL32_WHITE, 12);
        return;
    }
    dl->AddRectFilled(a, b, IM_COL32(12, 18, 32, 255), 12);
    dl->AddRectFilledMultiColor(ImVec2(r.x, r.y + 12), ImVec2(r.x + r.w, r.y + r.h - 12), IM_COL32(14, 24, 48, 255),
                                IM_COL32(24, 44, 86, 255), IM_COL32(150, 80, 20, 255), IM_COL32(40, 36, 60, 255));
    dl->AddCircleFilled(ImVec2(r.x + 0.78f * r.w, r.y + 0.30f * r.h), 0.28f * r.h, IM_COL32(255, 160, 40, 28), 48);
    dl->AddCircleFilled(ImVec2(r.x + 0.20f * r.w, r.y + 0.75f * r.h), 0.22f * r.h, IM_COL32(90, 150, 255, 26), 48);
}

std::string NowClock() {
    platform::LocalTime now = platform::LocalNow();
    return ClockText(TabletGameClockMinutes(), now.hour, now.minute);
}

void DrawStatusBar(ImDrawList* dl, const TabletRect& r, const WebStand& stand) {
    dl->AddRectFilled(ImVec2(r.x, r.y), ImVec2(r.x + r.w, r.y + 30), IM_COL32(0, 0, 0, 110), 12,
                      ImDrawFlags_RoundCornersTop);
    ImFont* font = ImGui::GetFont();
    float size = ImGui::GetFontSize();
    if (g_shell.view != kViewLock)
        dl->AddText(font, size, ImVec2(r.x + 14, r.y + 5), IM_COL32(255, 255, 255, 235), NowClock().c_str());
    std::string centre = StatusCentreText(stand.valid, stand.server_name, T);
    TextCentred(dl, font, size, r.x + r.w / 2, r.y + 5, IM_COL32(255, 255, 255, 235), centre.c_str());
    std::string right = StatusRightText(stand.valid, static_cast<unsigned>(std::max(0, stand.online)), T);
    ImVec2 ts = font->CalcTextSizeA(size, FLT_MAX, 0, right.c_str());
    dl->AddText(font, size, ImVec2(r.x + r.w - 50 - ts.x, r.y + 5),
                stand.valid ? IM_COL32(140, 240, 140, 255) : IM_COL32(255, 120, 110, 255), right.c_str());

    ImGui::SetCursorScreenPos(ImVec2(r.x + r.w - 36, r.y + 3));
    ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0, 0, 0, 0));
    if (ImGui::Button("X##sluit", ImVec2(30, 24))) g_close_clicked = true;
    ImGui::PopStyleColor();
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", T("Tablet sluiten (Tab)"));
}

void DrawLockScreen(ImDrawList* dl, const TabletRect& r) {
    float cx = r.x + r.w / 2;
    float clock_size = std::min(0.22f * r.h, 140.0f);
    std::string clock = NowClock();
    float top = r.y + 0.2f * r.h;
    TextCentred(dl, g_font_large, clock_size, cx + 2, top + 2, IM_COL32(0, 0, 0, 90), clock.c_str());
    TextCentred(dl, g_font_large, clock_size, cx, top, IM_COL32(255, 255, 255, 235), clock.c_str());
    TextCentred(dl, g_font_large, 26, cx, top + clock_size + 4, IM_COL32(255, 255, 255, 235), FormatDate().c_str());

    ImFont* font = ImGui::GetFont();
    float size = ImGui::GetFontSize();
    const char* pill = T("Klik om te ontgrendelen");
    ImVec2 ts = font->CalcTextSizeA(size, FLT_MAX, 0, pill);
    float py = r.y + r.h - 90;
    dl->AddRectFilled(ImVec2(cx - ts.x / 2 - 22, py), ImVec2(cx + ts.x / 2 + 22, py + ts.y + 16),
                      IM_COL32(0, 0, 0, 120), 20);
    float pulse = 0.55f + 0.45f * std::sin(3.0f * static_cast<float>(ImGui::GetTime()));
    dl->AddText(font, size, ImVec2(cx - ts.x / 2, py + 8), IM_COL32(255, 255, 255, static_cast<int>(255 * pulse)),
                pill);
    TextCentred(dl, font, 16, cx, r.y + r.h - 42, IM_COL32(255, 255, 255, 160), g_player_name.c_str());

    ImGui::SetCursorScreenPos(ImVec2(r.x, r.y + 30));
    if (ImGui::InvisibleButton("##ontgrendel", ImVec2(std::max(1.0f, r.w), std::max(1.0f, r.h - 30))))
        UnlockTablet(g_shell);
}

void DrawHomeScreen(ImDrawList* dl, const TabletRect& r) {
    float cx = r.x + r.w / 2;
    float q = HomeClockSize(r.h);
    TextCentred(dl, g_font_large, q * 64 / 140, cx, r.y + 30 + 0.13f * q, IM_COL32(255, 255, 255, 235),
                NowClock().c_str());
    TextCentred(dl, g_font_large, 20, cx, r.y + 30 + 0.64f * q, IM_COL32(255, 255, 255, 200), FormatDate().c_str());

    std::vector<int> apps = VisibleApps(TabletIsAdmin());
    HomeGrid grid = LayoutHomeGrid(r, static_cast<int>(apps.size()));
    float s = grid.tile;
    for (size_t k = 0; k < apps.size(); ++k) {
        const TabletApp& app = TabletApps()[apps[k]];
        float x, y;
        HomeTilePosition(grid, static_cast<int>(k), x, y);
        ImGui::SetCursorScreenPos(ImVec2(x, y));
        ImGui::PushID(apps[k]);
        bool clicked = ImGui::InvisibleButton("##app", ImVec2(s, s + 26));
        bool hovered = ImGui::IsItemHovered();
        ImGui::PopID();
        if (clicked) OpenApp(g_shell, apps[k]);
        float grow = hovered ? 3.0f : 0.0f;
        ImVec2 a(x - grow, y - grow), b(x + s + grow, y + s + grow);
        float rounding = 0.24f * s;
        dl->AddRectFilled(ImVec2(a.x + 2, a.y + 4), ImVec2(b.x + 2, b.y + 4), IM_COL32(0, 0, 0, 70), rounding);
        dl->AddRectFilled(a, b, Rgb(app.dark), rounding);
        float inset = 0.12f * s;
        dl->AddRectFilledMultiColor(ImVec2(a.x + inset, a.y), ImVec2(b.x - inset, a.y + (b.y - a.y) / 2),
                                    Rgb(app.light), Rgb(app.light), Rgb(app.dark), Rgb(app.dark));
        DrawIcon(dl, apps[k], a, b.x - a.x);
        const char* name = T(app.name);
        TextCentred(dl, ImGui::GetFont(), ImGui::GetFontSize(), x + s / 2 + 1, y + s + 6 + 1, IM_COL32(0, 0, 0, 120),
                    name);
        TextCentred(dl, ImGui::GetFont(), ImGui::GetFontSize(), x + s / 2, y + s + 6, IM_COL32(255, 255, 255, 235),
                    name);
    }
}

void DrawAppPage(const TabletRect& r, const std::shared_ptr<const WebStand>& stand, const StateBlock* state) {
    int app = g_shell.view;
    const TabletApp& info = TabletApps()[app];
    ImGui::SetCursorScreenPos(ImVec2(r.x + 10, r.y + 38));
    if (ImGui::Button(T("<  Terug"), ImVec2(0, 32))) GoHome(g_shell);
    ImGui::SameLine();
    ImVec2 line = ImGui::GetCursorScreenPos();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    ImVec2 badge(line.x + 8, line.y + 6);
    dl->AddRectFilled(badge, ImVec2(badge.x + 20, badge.y + 20), Rgb(info.dark), 5);
    ImFont* large = FontOrCurrent(g_font_large);
    float large_size = g_font_large ? g_font_large->FontSize : ImGui::GetFontSize() * 1.35f;
    dl->AddText(large, large_size, ImVec2(badge.x + 30, line.y + 16 - large_size / 2), IM_COL32_WHITE, T(info.name));

    ImGui::SetCursorScreenPos(ImVec2(r.x + 10, r.y + 80));
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0.06f, 0.09f, 0.15f, 0.93f));
    ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, 10);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(14, 12));
    ImVec2 content(std::max(1.0f, r.w - 20), std::max(1.0f, r.h - 112));
    if (ImGui::BeginChild("##appinhoud", content, false, ImGuiWindowFlags_AlwaysUseWindowPadding)) {
        switch (app) {
            case kAppJobs:
                JobsPage(stand);
                break;
            case kAppSpelers:
                PlayersPage(*stand, state);
                break;
            case kAppKaart:
                MapPage(stand, state);
                break;
            case kAppVrachtlog:
                DeliveryLogPage(*stand);
                break;
            case kAppChat:
                ChatPage();
                break;
            case kAppCb:
                CbPage();
                break;
            case kAppVdo:
                VdoPage();
                break;
            case kAppVrienden:
                FriendsPage(stand);
                break;
            case kAppBedrijf:
                CompanyPage(stand);
                break;
            case kAppInstellingen:
                SettingsPage();
                break;
            case kAppBeheer:
                AdminPage(stand, state);
                break;
            default:
                break;
        }
    }
    ImGui::EndChild();
    ImGui::PopStyleVar(2);
    ImGui::PopStyleColor();
}

void DrawHomeBar(ImDrawList* dl, const TabletRect& r) {
    float cx = r.x + r.w / 2;
    ImGui::SetCursorScreenPos(ImVec2(cx - 90, r.y + r.h - 24));
    if (ImGui::InvisibleButton("##thuis", ImVec2(180, 22))) GoHome(g_shell);
    bool hovered = ImGui::IsItemHovered();
    dl->AddRectFilled(ImVec2(cx - 70, r.y + r.h - 16), ImVec2(cx + 70, r.y + r.h - 10),
                      hovered ? IM_COL32(255, 170, 60, 255) : IM_COL32(255, 255, 255, 190), 4);
}

void PlaceWindow(float width, float height) {
    if (!g_geometry_read) {
        g_geometry_read = true;
        SavedGeometry saved{ConfigInt(L"tablet_x", -1), ConfigInt(L"tablet_y", -1), ConfigInt(L"tablet_breedte", 0),
                            ConfigInt(L"tablet_hoogte", 0)};
        FirstPlacement first = FirstTabletPlacement(saved, width, height);
        if (first.saved) {
            ImGui::SetNextWindowPos(ImVec2(first.rect.x, first.rect.y), ImGuiCond_Always);
        } else {
            ImGui::SetNextWindowPos(ImVec2(width / 2, height / 2), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
        }
        ImGui::SetNextWindowSize(ImVec2(first.rect.w, first.rect.h), ImGuiCond_Always);
        // What is on screen now counts as saved: only a move or a resize writes config.ini.
        TabletGeometryChanged(g_geometry, first.rect, false);
    }
    float min_w, min_h, max_w, max_h;
    TabletSizeLimits(width, height, min_w, min_h, max_w, max_h);
    ImGui::SetNextWindowSizeConstraints(ImVec2(min_w, min_h), ImVec2(max_w, max_h));
}

void SaveGeometryWhenChanged(const TabletRect& r) {
    if (!TabletGeometryChanged(g_geometry, r, ImGui::GetIO().MouseDown[0])) return;
    ConfigWriteInt(L"tablet_x", g_geometry.x);
    ConfigWriteInt(L"tablet_y", g_geometry.y);
    ConfigWriteInt(L"tablet_breedte", g_geometry.w);
    ConfigWriteInt(L"tablet_hoogte", g_geometry.h);
}

}  // namespace

void TabletInit(void* game_window) {
    g_window = game_window;
    g_tablet_key = ConfigInt(L"tablet_key", 9);
    // Read here rather than on the first open frame, so that the very first opening already
    // honours it.
    g_shell.lock_first = ConfigInt(L"tablet_vergrendel", 1) != 0;

    std::wstring user = platform::UserName().substr(0, 64);
    if (user.empty()) user = L"Trucker";
    std::wstring name = ConfigString(L"name", user, 65);
    if (name.empty()) name = user;
    std::string utf8 = platform::Utf8FromWide(name);
    g_player_name = CleanPlayerName(std::string_view(utf8).substr(0, 128));

    LoadFonts();

    FindConsoleFunction();
    TabletCaptureInput(game_window, g_tablet_key);
    StartWebData();
    Log("[tablet] klaar, toets %d, naam %s", g_tablet_key, g_player_name.c_str());
}

void TabletInputStep(float display_width, float display_height) {
    TabletKeys keys;
    keys.foreground = TabletWindowHasFocus(g_window);
    keys.toggle_down = TabletKeyHeld(g_tablet_key);
    keys.escape_down = TabletKeyHeld(kEscapeKey);
    keys.cb_binding = CbKeyBindingInProgress();
    if (TabletKeyStep(g_shell, keys)) ApplyToggle();
    if (!g_shell.open) return;
    TabletMouseState mouse = TabletReadMouse(static_cast<int>(display_width), static_cast<int>(display_height));
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = ImVec2(static_cast<float>(mouse.x), static_cast<float>(mouse.y));
    for (int i = 0; i < 3; ++i) io.MouseDown[i] = mouse.buttons[i];
    if (mouse.wheel != 0) io.MouseWheel += static_cast<float>(mouse.wheel);
}

void TabletFrame(const StateBlock* state) {
    JobsTrailerWaitStep();
    if (!g_shell.open || !ImGui::GetCurrentContext()) return;
    if (!g_backgrounds_read) {
        g_backgrounds_read = true;
        ReadBackgroundSettings();
        g_pictures = ScanPictureFolder(PictureFolder());
    }
    SyncBackground(g_lock_slot);
    SyncBackground(g_home_slot);
    std::shared_ptr<const WebStand> stand = GetWebStand();
    if (!stand) stand = std::make_shared<const WebStand>();

    ImGuiIO& io = ImGui::GetIO();
    PlaceWindow(io.DisplaySize.x, io.DisplaySize.y);
    if (g_font_tablet) ImGui::PushFont(g_font_tablet);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(22, 22));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 26);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 2);
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 6);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(0.06f, 0.06f, 0.07f, 1));
    ImGui::PushStyleColor(ImGuiCol_Border, ImVec4(0.35f, 0.36f, 0.40f, 1));
    ImGui::PushStyleColor(ImGuiCol_Tab, ImVec4(0.12f, 0.18f, 0.30f, 1));
    ImGui::PushStyleColor(ImGuiCol_TabActive, ImVec4(0.85f, 0.50f, 0.10f, 1));
    ImGui::PushStyleColor(ImGuiCol_TabHovered, ImVec4(1.00f, 0.62f, 0.16f, 1));
    ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0.16f, 0.25f, 0.42f, 1));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ImVec4(0.85f, 0.50f, 0.10f, 1));
    ImGui::PushStyleColor(ImGuiCol_ResizeGrip, ImVec4(0, 0, 0, 0));
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoScrollbar |
                                   ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoCollapse;
    g_close_clicked = false;
    if (ImGui::Begin("Vorlan tablet", nullptr, flags)) {
        ImVec2 pos = ImGui::GetWindowPos(), size = ImGui::GetWindowSize();
        TabletRect r{pos.x, pos.y, size.x, size.y};
        SaveGeometryWhenChanged(r);
        // The background, the status bar and the home bar reach the window's edges, past its padding.
        ImGui::PushClipRect(pos, ImVec2(pos.x + size.x, pos.y + size.y), false);
        ImDrawList* dl = ImGui::GetWindowDrawList();
        DrawBackground(dl, r);
        DrawStatusBar(dl, r, *stand);
        if (g_shell.view == kViewLock) {
            DrawLockScreen(dl, r);
        } else {
            if (g_shell.view == kViewHome)
                DrawHomeScreen(dl, r);
            else
                DrawAppPage(r, stand, state);
            DrawHomeBar(dl, r);
        }
        ImGui::PopClipRect();
    }
    ImGui::End();
    ImGui::PopStyleColor(8);
    ImGui::PopStyleVar(4);
    if (g_font_tablet) ImGui::PopFont();
    if (g_close_clicked) ApplyToggle();
}

bool IsTabletOpen() { return g_shell.open; }
int TabletCurrentView() { return g_shell.view; }
const std::string& PlayerName() { return g_player_name; }
ImFont* TabletFont() { return g_font_tablet; }

void TabletFrameStep(FrameContext& frame) {
    TabletFrame(frame.state);
    frame.tablet_open = g_shell.open;
}

void NoticesFrameStep(FrameContext& frame) { Notices(true, frame.tablet_open); }

}  // namespace vorlan
