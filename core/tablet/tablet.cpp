// The tablet's shell: its state, opening and closing, the window with its background, status bar,
// lock and home screens, the open app's page and the home bar, and what the tablet offers the other
// features (tablet.h). The rules it follows are in tablet_logic.h; everything here runs on the
// render thread inside the overlay frame, except the registration of rows.
//
// Index
//   State         the one context, the player's names
//   Helpers       translation, colours, centred text
//   Open, close   the toggle and what it tells the input capture and the web data
//   Views         background, status bar, lock screen, home screen, app page, home bar
//   Tablet        TabletInit, TabletInputStep, TabletFrame and the frame steps
//   Features      rows, switches, the clock and the server status
#include "core/tablet/tablet.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/runtime/console.h"
#include "core/runtime/input.h"
#include "core/runtime/lifecycle.h"
#include "core/tablet/tablet_internal.h"
#include "core/tablet/tablet_platform.h"
#include "core/tablet/web_data.h"
#include "core/ui/hud_layout.h"
#include "foundation/lang/lang.h"
#include "foundation/log.h"
#include "foundation/player.h"
#include "foundation/settings.h"
#include "imgui.h"
#include "platform/platform.h"

namespace vorlan {

// ---- State ---------------------------------------------------------------------------------------

TabletContext::TabletContext() {
    TabletAppTable own;
    for (const TabletAppRow& row : TabletOwnApps()) own.Add(row);
    apps = std::make_shared<const TabletAppTable>(std::move(own));
    for (const TabletSwitchRow& row : TabletOwnSwitches()) switches.Add(row);
}

TabletContext& TheTablet() {
    // Never destroyed: a feature may still unregister its rows during the stop sequence.
    static TabletContext* context = new TabletContext;
    return *context;
}

namespace {

constexpr int kEscapeKey = 0x1B;

// The name shown (cut between characters) and the name the plug-in sends (cut at 32 bytes as it
// is): the server's lists carry the latter.
void ReadPlayerNames() {
    TabletContext& t = TheTablet();
    if (t.name_read) return;
    t.name_read = true;
    std::wstring user = platform::UserName().substr(0, 64);
    if (user.empty()) user = L"Trucker";
    std::wstring name = ConfigString(L"name", user, 65);
    if (name.empty()) name = user;
    std::string utf8 = platform::Utf8FromWide(name);
    t.player_name = CleanPlayerName(std::string_view(utf8).substr(0, 128));
    t.wire_name = SanitizeName();
}

bool PageHoldsEscape() {
    const std::shared_ptr<const TabletAppTable> apps = AppsNow();
    for (const TabletAppRow& row : apps->Rows())
        if (row.holds_escape && row.holds_escape()) return true;
    return false;
}

}  // namespace

// ---- Helpers ---------------------------------------------------------------------------------------

const char* T(const char* text) { return lang::core::Tr(text); }

ImU32 Rgb(const std::array<uint8_t, 3>& c, int alpha) { return IM_COL32(c[0], c[1], c[2], alpha); }

void TextCentred(ImDrawList* dl, ImFont* font, float size, float cx, float y, ImU32 colour, const char* text) {
    font = FontOrCurrent(font);
    ImVec2 ts = font->CalcTextSizeA(size, FLT_MAX, 0, text);
    dl->AddText(font, size, ImVec2(std::floor(cx - ts.x / 2), y), colour, text);
}

namespace {

// ---- Open and close --------------------------------------------------------------------------------

void ApplyToggle() {
    ToggleTablet(TheTablet().shell);
    TabletTakeInput(TheTablet().shell.open);
    SetWebTabletOpen(TheTablet().shell.open);
    ImGuiIO& io = ImGui::GetIO();
    io.MouseDrawCursor = TheTablet().shell.open;
    if (!TheTablet().shell.open) {
        // Keys typed into the tablet must not come back as input of the next page.
        io.ClearInputCharacters();
        std::fill(std::begin(io.KeysDown), std::end(io.KeysDown), false);
        io.KeyCtrl = io.KeyShift = io.KeyAlt = io.KeySuper = false;
        for (bool& down : io.MouseDown) down = false;
    }
    Log("[tablet] %s", TheTablet().shell.open ? "open" : "dicht");
}

// ---- Views -----------------------------------------------------------------------------------------

void DrawBackground(ImDrawList* dl, const TabletRect& r) {
    const Plaatje& picture =
        TheTablet().shell.view == kViewLock ? TheTablet().lock_slot.plaatje : TheTablet().home_slot.plaatje;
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
    int (*clock)() = TheTablet().clock.load();
    return ClockText(clock ? clock() : -1, now.hour, now.minute);
}

void DrawStatusBar(ImDrawList* dl, const TabletRect& r, const WebStand& stand) {
    dl->AddRectFilled(ImVec2(r.x, r.y), ImVec2(r.x + r.w, r.y + 30), IM_COL32(0, 0, 0, 110), 12,
                      ImDrawFlags_RoundCornersTop);
    ImFont* font = ImGui::GetFont();
    float size = ImGui::GetFontSize();
    if (TheTablet().shell.view != kViewLock)
        dl->AddText(font, size, ImVec2(r.x + 14, r.y + 5), IM_COL32(255, 255, 255, 235), NowClock().c_str());
    std::string centre = StatusCentreText(stand.valid, stand.server_name, T);
    TextCentred(dl, font, size, r.x + r.w / 2, r.y + 5, IM_COL32(255, 255, 255, 235), centre.c_str());
    std::string right = StatusRightText(stand.valid, static_cast<unsigned>(std::max(0, stand.online)), T);
    ImVec2 ts = font->CalcTextSizeA(size, FLT_MAX, 0, right.c_str());
    dl->AddText(font, size, ImVec2(r.x + r.w - 50 - ts.x, r.y + 5),
                stand.valid ? IM_COL32(140, 240, 140, 255) : IM_COL32(255, 120, 110, 255), right.c_str());

    ImGui::SetCursorScreenPos(ImVec2(r.x + r.w - 36, r.y + 3));
    ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0, 0, 0, 0));
    if (ImGui::Button("X##sluit", ImVec2(30, 24))) TheTablet().close_clicked = true;
    ImGui::PopStyleColor();
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", T("Tablet sluiten (Tab)"));
}

void DrawLockScreen(ImDrawList* dl, const TabletRect& r) {
    float cx = r.x + r.w / 2;
    float clock_size = std::min(0.22f * r.h, 140.0f);
    std::string clock = NowClock();
    float top = r.y + 0.2f * r.h;
    ImFont* clock_font = ClockFont(clock_size);
    TextCentred(dl, clock_font, clock_size, cx + 2, top + 2, IM_COL32(0, 0, 0, 90), clock.c_str());
    TextCentred(dl, clock_font, clock_size, cx, top, IM_COL32(255, 255, 255, 235), clock.c_str());
    TextCentred(dl, TheTablet().font_large, 26, cx, top + clock_size + 4, IM_COL32(255, 255, 255, 235),
                FormatDate().c_str());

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
    TextCentred(dl, font, 16, cx, r.y + r.h - 42, IM_COL32(255, 255, 255, 160), TheTablet().player_name.c_str());

    ImGui::SetCursorScreenPos(ImVec2(r.x, r.y + 30));
    if (ImGui::InvisibleButton("##ontgrendel", ImVec2(std::max(1.0f, r.w), std::max(1.0f, r.h - 30))))
        UnlockTablet(TheTablet().shell);
}

void DrawHomeScreen(ImDrawList* dl, const TabletRect& r, const TabletAppTable& table) {
    float cx = r.x + r.w / 2;
    float q = HomeClockSize(r.h);
    const float clock_size = q * 64 / 140;
    TextCentred(dl, ClockFont(clock_size), clock_size, cx, r.y + 30 + 0.13f * q, IM_COL32(255, 255, 255, 235),
                NowClock().c_str());
    TextCentred(dl, TheTablet().font_large, 20, cx, r.y + 30 + 0.64f * q, IM_COL32(255, 255, 255, 200),
                FormatDate().c_str());

    std::vector<int> apps = table.Visible();
    HomeGrid grid = LayoutHomeGrid(r, static_cast<int>(apps.size()));
    float s = grid.tile;
    for (size_t k = 0; k < apps.size(); ++k) {
        const TabletAppRow& app = *table.Find(apps[k]);
        float x, y;
        HomeTilePosition(grid, static_cast<int>(k), x, y);
        ImGui::SetCursorScreenPos(ImVec2(x, y));
        ImGui::PushID(apps[k]);
        bool clicked = ImGui::InvisibleButton("##app", ImVec2(s, s + 26));
        bool hovered = ImGui::IsItemHovered();
        ImGui::PopID();
        if (clicked) OpenApp(TheTablet().shell, table, apps[k]);
        float grow = hovered ? 3.0f : 0.0f;
        ImVec2 a(x - grow, y - grow), b(x + s + grow, y + s + grow);
        float rounding = 0.24f * s;
        dl->AddRectFilled(ImVec2(a.x + 2, a.y + 4), ImVec2(b.x + 2, b.y + 4), IM_COL32(0, 0, 0, 70), rounding);
        dl->AddRectFilled(a, b, Rgb(app.dark), rounding);
        float inset = 0.12f * s;
        dl->AddRectFilledMultiColor(ImVec2(a.x + inset, a.y), ImVec2(b.x - inset, a.y + (b.y - a.y) / 2),
                                    Rgb(app.light), Rgb(app.light), Rgb(app.dark), Rgb(app.dark));
        if (app.icon) app.icon(dl, a.x, a.y, b.x - a.x);
        const char* name = T(app.name);
        TextCentred(dl, ImGui::GetFont(), ImGui::GetFontSize(), x + s / 2 + 1, y + s + 6 + 1, IM_COL32(0, 0, 0, 120),
                    name);
        TextCentred(dl, ImGui::GetFont(), ImGui::GetFontSize(), x + s / 2, y + s + 6, IM_COL32(255, 255, 255, 235),
                    name);
    }
}

void DrawAppPage(const TabletRect& r, const TabletAppTable& table, const WebStand& stand, const StateBlock* state) {
    const TabletAppRow* row = table.Find(TheTablet().shell.view);
    if (!row) {
        // The app went away while open (its feature stopped).
        GoHome(TheTablet().shell);
        return;
    }
    const TabletAppRow& info = *row;
    ImGui::SetCursorScreenPos(ImVec2(r.x + 10, r.y + 38));
    if (ImGui::Button(T("<  Terug"), ImVec2(0, 32))) GoHome(TheTablet().shell);
    ImGui::SameLine();
    ImVec2 line = ImGui::GetCursorScreenPos();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    ImVec2 badge(line.x + 8, line.y + 6);
    dl->AddRectFilled(badge, ImVec2(badge.x + 20, badge.y + 20), Rgb(info.dark), 5);
    ImFont* large = FontOrCurrent(TheTablet().font_large);
    float large_size = TheTablet().font_large ? TheTablet().font_large->FontSize : ImGui::GetFontSize() * 1.35f;
    dl->AddText(large, large_size, ImVec2(badge.x + 30, line.y + 16 - large_size / 2), IM_COL32_WHITE, T(info.name));

    ImGui::SetCursorScreenPos(ImVec2(r.x + 10, r.y + 80));
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0.06f, 0.09f, 0.15f, 0.93f));
    ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, 10);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(14, 12));
    ImVec2 content(std::max(1.0f, r.w - 20), std::max(1.0f, r.h - 112));
    if (ImGui::BeginChild("##appinhoud", content, false, ImGuiWindowFlags_AlwaysUseWindowPadding)) {
        if (info.page) info.page(TabletPageInput{stand, state});
    }
    ImGui::EndChild();
    ImGui::PopStyleVar(2);
    ImGui::PopStyleColor();
}

void DrawHomeBar(ImDrawList* dl, const TabletRect& r) {
    float cx = r.x + r.w / 2;
    ImGui::SetCursorScreenPos(ImVec2(cx - 90, r.y + r.h - 24));
    if (ImGui::InvisibleButton("##thuis", ImVec2(180, 22))) GoHome(TheTablet().shell);
    bool hovered = ImGui::IsItemHovered();
    dl->AddRectFilled(ImVec2(cx - 70, r.y + r.h - 16), ImVec2(cx + 70, r.y + r.h - 10),
                      hovered ? IM_COL32(255, 170, 60, 255) : IM_COL32(255, 255, 255, 190), 4);
}
}  // namespace

// ---- Tablet ----------------------------------------------------------------------------------------

void TabletInit(void* game_window) {
    TheTablet().window = game_window;
    TheTablet().tablet_key = ConfigInt(L"tablet_key", 9);
    // Read here rather than on the first open frame, so that the very first opening already
    // honours it.
    TheTablet().shell.lock_first = ConfigInt(L"tablet_vergrendel", 1) != 0;

    ReadPlayerNames();
    LoadFonts();

    FindConsoleFunction();
    TabletCaptureInput(game_window, TheTablet().tablet_key);
    StartWebData();
    Log("[tablet] klaar, toets %d, naam %s", TheTablet().tablet_key, TheTablet().player_name.c_str());
}

void TabletInputStep(float display_width, float display_height) {
    TabletKeys keys;
    keys.foreground = TabletWindowHasFocus(TheTablet().window);
    keys.toggle_down = TabletKeyHeld(TheTablet().tablet_key);
    keys.escape_down = TabletKeyHeld(kEscapeKey);
    keys.cb_binding = TheTablet().shell.open && PageHoldsEscape();
    if (TabletKeyStep(TheTablet().shell, keys)) ApplyToggle();
    if (!TheTablet().shell.open) return;
    TabletMouseState mouse = TabletReadMouse(static_cast<int>(display_width), static_cast<int>(display_height));
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = ImVec2(static_cast<float>(mouse.x), static_cast<float>(mouse.y));
    for (int i = 0; i < 3; ++i) io.MouseDown[i] = mouse.buttons[i];
    if (mouse.wheel != 0) io.MouseWheel += static_cast<float>(mouse.wheel);
}

void TabletFrame(const StateBlock* state) {
    JobsTrailerWaitStep();
    ReportTabletBox(nullptr);
    if (!TheTablet().shell.open || !ImGui::GetCurrentContext()) return;
    SyncBackgrounds();
    const std::shared_ptr<const TabletAppTable> apps_now = AppsNow();
    const TabletAppTable& apps = *apps_now;
    std::shared_ptr<const WebStand> stand = GetWebStand();
    if (!stand) stand = std::make_shared<const WebStand>();

    ImGuiIO& io = ImGui::GetIO();
    PlaceWindow(io.DisplaySize.x, io.DisplaySize.y);
    if (TheTablet().font_tablet) ImGui::PushFont(TheTablet().font_tablet);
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
    TheTablet().close_clicked = false;
    if (ImGui::Begin("Vorlan tablet", nullptr, flags)) {
        ImVec2 pos = ImGui::GetWindowPos(), size = ImGui::GetWindowSize();
        TabletRect r{pos.x, pos.y, size.x, size.y};
        // The panels drawn later in this frame leave the mouse to the tablet where it lies over them.
        const HudBox box{pos.x, pos.y, size.x, size.y};
        ReportTabletBox(&box);
        SaveGeometryWhenChanged(r);
        // The background, the status bar and the home bar reach the window's edges, past its padding.
        ImGui::PushClipRect(pos, ImVec2(pos.x + size.x, pos.y + size.y), false);
        ImDrawList* dl = ImGui::GetWindowDrawList();
        DrawBackground(dl, r);
        DrawStatusBar(dl, r, *stand);
        if (TheTablet().shell.view == kViewLock) {
            DrawLockScreen(dl, r);
        } else {
            if (TheTablet().shell.view == kViewHome)
                DrawHomeScreen(dl, r, apps);
            else
                DrawAppPage(r, apps, *stand, state);
            DrawHomeBar(dl, r);
        }
        ImGui::PopClipRect();
    }
    ImGui::End();
    ImGui::PopStyleColor(8);
    ImGui::PopStyleVar(4);
    if (TheTablet().font_tablet) ImGui::PopFont();
    if (TheTablet().close_clicked) ApplyToggle();
}

bool IsTabletOpen() { return TheTablet().shell.open; }
int TabletCurrentView() { return TheTablet().shell.view; }
const std::string& PlayerName() {
    ReadPlayerNames();
    return TheTablet().player_name;
}

bool IsOwnListedName(std::string_view listed) {
    ReadPlayerNames();
    return listed == TheTablet().wire_name;
}
ImFont* TabletFont() { return TheTablet().font_tablet; }

void TabletFrameStep(FrameContext& frame) {
    TabletFrame(frame.state);
    frame.tablet_open = TheTablet().shell.open;
}

void NoticesFrameStep(FrameContext& frame) { Notices(true, frame.tablet_open); }

// ---- What the features bring and ask ---------------------------------------------------------------

void RegisterTabletApp(const TabletAppRow& row) {
    TabletContext& t = TheTablet();
    std::lock_guard<std::mutex> hold(t.rows_lock);
    TabletAppTable changed = *t.apps;
    if (!changed.Add(row)) Log("[tablet] app %s: plaats %d is al bezet", row.name, row.place);
    t.apps = std::make_shared<const TabletAppTable>(std::move(changed));
}

void UnregisterTabletApp(const char* name) {
    TabletContext& t = TheTablet();
    std::lock_guard<std::mutex> hold(t.rows_lock);
    TabletAppTable changed = *t.apps;
    changed.Remove(name);
    t.apps = std::make_shared<const TabletAppTable>(std::move(changed));
}

void RegisterTabletSwitch(const TabletSwitchRow& row) {
    TabletContext& t = TheTablet();
    std::lock_guard<std::mutex> hold(t.rows_lock);
    t.switches.Add(row);
}

void UnregisterTabletSwitch(const char* label) {
    TabletContext& t = TheTablet();
    std::lock_guard<std::mutex> hold(t.rows_lock);
    t.switches.Remove(label);
}

std::shared_ptr<const TabletAppTable> AppsNow() {
    TabletContext& t = TheTablet();
    std::lock_guard<std::mutex> hold(t.rows_lock);
    return t.apps;
}

std::vector<TabletSwitchRow> SwitchesNow(TabletSwitchGroup group) {
    TabletContext& t = TheTablet();
    std::lock_guard<std::mutex> hold(t.rows_lock);
    return t.switches.Group(group);
}

void SetTabletClock(int (*minutes)()) { TheTablet().clock.store(minutes); }

void KeepServerStatusFresh(bool wanted) { SetWebTacho(wanted); }

bool LatestServerStatus(ServerStatusView& out) {
    std::shared_ptr<const WebStand> stand = GetWebStand();
    if (!stand || !stand->valid) return false;
    out.online = stand->online;
    out.players.clear();
    out.players.reserve(stand->players.size());
    for (const WebPlayer& p : stand->players) out.players.push_back({p.name, p.in_world, p.x, p.z, p.ping});
    return true;
}

}  // namespace vorlan