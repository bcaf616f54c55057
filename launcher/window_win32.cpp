// The launcher's windows: the splash and the owner-drawn main window with its controls, the
// messages of the worker threads and the start sequence. The decisions live in window_logic,
// servers, server_test and game; this file draws and wires them to Win32.
//
// Index
//   State        Window-global state, scaling, fonts, the background picture
//   Painting     scene (cached), title bar, owner-drawn buttons, splash
//   Workers      ModsThread, the update-check thread
//   Commands     server menu, connection test, Start, update
//   Procedures   main window, splash
//   Entry        RunLauncherWindow
#include <windows.h>
#include <dwmapi.h>
#include <objidl.h>
#include <uxtheme.h>

#include <algorithm>
#include <atomic>
#include <memory>

// GDI+ expects min/max and the COM stream types before it.
namespace Gdiplus {
using std::max;
using std::min;
}  // namespace Gdiplus
#include <gdiplus.h>

#include "foundation/lang/lang.h"
#include "foundation/log.h"
#include "foundation/settings.h"
#include "launcher/game.h"
#include "launcher/server_test.h"
#include "launcher/servers.h"
#include "launcher/steps.h"
#include "launcher/window.h"
#include "launcher/window_logic.h"
#include "platform/platform.h"
#include "vorlan/version.h"

namespace vorlan::launcher {
namespace {

using lang::launcher::Tr;

// ---- State --------------------------------------------------------------------------------------

constexpr UINT WM_UPDATE_CHECK = WM_APP + 1;
constexpr UINT WM_UPDATE_RESULT = WM_APP + 2;
constexpr UINT WM_STATUS_TEXT = WM_APP + 3;
constexpr UINT WM_MODS_DONE = WM_APP + 4;

constexpr int kIdName = 101;
constexpr int kIdServer = 102;
constexpr int kIdStatus = 103;
constexpr int kIdStart = 104;
constexpr int kIdTest = 105;
constexpr int kIdUpdate = 106;
constexpr UINT_PTR kUpdateTimer = 10;
constexpr UINT kUpdateIntervalMs = 30000;

constexpr int kClientWidth = 1100, kClientHeight = 720;
constexpr int kSplashWidth = 560, kSplashHeight = 280;
constexpr int kPictureBand = 400;  // H: the height of the picture band
constexpr int kTitleHeight = 46;
constexpr int kTitleButtonWidth = 52;

// The Windows 11 rounded-corner request; older headers do not know it.
constexpr DWORD kDwmCornerPreference = 33;
constexpr DWORD kDwmRound = 2;

const wchar_t kMainClass[] = L"VorlanLauncher";
const wchar_t kSplashClass[] = L"VorlanSplash";

struct Window {
    HINSTANCE instance = nullptr;
    HWND main = nullptr;
    HWND edit = nullptr, server = nullptr, status = nullptr, line2 = nullptr, start = nullptr, test = nullptr,
         update = nullptr;
    std::vector<ServerEntry> servers;
    size_t selected = 0;
    bool update_nodig = false;
    bool bijwerken_bezig = false;
    bool start_bezig = false;
    bool laatste_test_mislukt = false;
    bool eerste_keer = true;
    std::atomic<long> update_check_loopt{0};
    int hover = 0;  // 0 none, 1 minimise, 2 close
    COLORREF status_colour = RGB(60, 60, 60);
    COLORREF line2_colour = RGB(235, 238, 245);
    Gdiplus::Image* background = nullptr;
    HFONT font = nullptr;
    HBRUSH edit_brush = nullptr;
    int dpi = 96;
    std::optional<std::filesystem::path> game;
    // The last painted scene (picture, gradients, texts) at client size: the owner-drawn buttons
    // copy their piece of it so that their translucent fills lie over the picture.
    HBITMAP scene = nullptr;
    SIZE scene_size{};
};
Window g;

int S(int length) { return MulDiv(length, g.dpi, 96); }
Gdiplus::REAL Sf(double length) { return static_cast<Gdiplus::REAL>(length * g.dpi / 96.0); }

// "Segoe UI" where it exists, else a face that Windows or wine (with the system's fonts) has.
std::unique_ptr<Gdiplus::Font> MakeFont(double pixels, int style) {
    for (const wchar_t* face : {L"Segoe UI", L"Tahoma", L"Arial", L"DejaVu Sans"}) {
        Gdiplus::FontFamily family(face);
        if (family.GetLastStatus() != Gdiplus::Ok || !family.IsAvailable()) continue;
        auto font = std::make_unique<Gdiplus::Font>(&family, Sf(pixels), style, Gdiplus::UnitPixel);
        if (font->GetLastStatus() == Gdiplus::Ok) return font;
    }
    return std::make_unique<Gdiplus::Font>(Gdiplus::FontFamily::GenericSansSerif(), Sf(pixels), style,
                                           Gdiplus::UnitPixel);
}

Gdiplus::Image* LoadBackground(HINSTANCE instance) {
    HRSRC resource = FindResourceW(instance, MAKEINTRESOURCEW(101), MAKEINTRESOURCEW(10) /* RT_RCDATA */);
    if (!resource) return nullptr;
    HGLOBAL loaded = LoadResource(instance, resource);
    const DWORD size = SizeofResource(instance, resource);
    const void* bytes = loaded ? LockResource(loaded) : nullptr;
    if (!bytes || size == 0) return nullptr;
    HGLOBAL copy = GlobalAlloc(GMEM_MOVEABLE, size);
    if (!copy) return nullptr;
    memcpy(GlobalLock(copy), bytes, size);
    GlobalUnlock(copy);
    IStream* stream = nullptr;
    if (CreateStreamOnHGlobal(copy, TRUE, &stream) != S_OK) {
        GlobalFree(copy);
        return nullptr;
    }
    auto* image = Gdiplus::Image::FromStream(stream);
    stream->Release();
    if (image && image->GetLastStatus() != Gdiplus::Ok) {
        delete image;
        image = nullptr;
    }
    if (!image) Log("Achtergrondplaatje kon niet geladen worden");
    return image;
}

void SetStatusText(HWND label, const std::wstring& text) {
    SetWindowTextW(label, text.c_str());
    // The labels are transparent: the parent's picture under them is painted first.
    RECT r;
    GetWindowRect(label, &r);
    MapWindowPoints(nullptr, GetParent(label), reinterpret_cast<POINT*>(&r), 2);
    RedrawWindow(GetParent(label), &r, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    RedrawWindow(label, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
}

void SetStatus(const std::wstring& text, std::optional<COLORREF> colour = std::nullopt) {
    if (colour) g.status_colour = *colour;
    SetStatusText(g.status, text);
}

void SetLine2(const TestView& view) {
    g.line2_colour = view.colour;
    SetStatusText(g.line2, view.text);
}

std::wstring EditText(HWND edit) {
    wchar_t buffer[64] = {};
    GetWindowTextW(edit, buffer, 64);
    return buffer;
}

// ---- Painting -----------------------------------------------------------------------------------

void VerticalGradient(Gdiplus::Graphics& graphics, const Gdiplus::RectF& rect, Gdiplus::Color top,
                      Gdiplus::Color bottom) {
    if (rect.Height <= 0 || rect.Width <= 0) return;
    // One pixel taller than filled: GDI+ wraps the gradient at the rectangle's exact edge.
    Gdiplus::LinearGradientBrush brush(Gdiplus::PointF(0, rect.Y - 1), Gdiplus::PointF(0, rect.Y + rect.Height + 1),
                                       top, bottom);
    graphics.FillRectangle(&brush, rect);
}

void DrawPicture(Gdiplus::Graphics& graphics, int w, int h) {
    if (!g.background) return;
    graphics.SetInterpolationMode(Gdiplus::InterpolationModeHighQualityBicubic);
    graphics.DrawImage(g.background, Gdiplus::Rect(0, 0, w, h));
}

void PaintScene(HDC dc, int w, int h) {
    Gdiplus::Graphics graphics(dc);
    graphics.SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);
    graphics.SetTextRenderingHint(Gdiplus::TextRenderingHintAntiAliasGridFit);
    Gdiplus::SolidBrush base(Gdiplus::Color(255, 11, 19, 33));
    graphics.FillRectangle(&base, 0, 0, w, h);
    DrawPicture(graphics, w, h);

    const Gdiplus::REAL band = Sf(kPictureBand);
    const Gdiplus::REAL width = static_cast<Gdiplus::REAL>(w);
    VerticalGradient(graphics, {0, band - Sf(70), width, Sf(70)}, Gdiplus::Color(0, 16, 26, 44),
                     Gdiplus::Color(200, 16, 26, 44));
    VerticalGradient(graphics, {0, band, width, static_cast<Gdiplus::REAL>(h) - band}, Gdiplus::Color(200, 18, 30, 50),
                     Gdiplus::Color(215, 11, 19, 33));
    Gdiplus::Pen accent(Gdiplus::Color(255, 245, 165, 36), Sf(2));
    graphics.DrawLine(&accent, Gdiplus::PointF(0, band), Gdiplus::PointF(width, band));

    const auto title_font = MakeFont(54, Gdiplus::FontStyleBold);
    Gdiplus::SolidBrush shadow(Gdiplus::Color(170, 0, 0, 0));
    Gdiplus::SolidBrush white(Gdiplus::Color(255, 255, 255, 255));
    graphics.DrawString(L"Vorlan", -1, title_font.get(), Gdiplus::PointF(Sf(28 + 2), band - Sf(104 - 2)), &shadow);
    graphics.DrawString(L"Vorlan", -1, title_font.get(), Gdiplus::PointF(Sf(28), band - Sf(104)), &white);
    const auto sub_font = MakeFont(15, Gdiplus::FontStyleRegular);
    Gdiplus::SolidBrush sub(Gdiplus::Color(220, 200, 210, 225));
    graphics.DrawString(Tr(L"multiplayer voor Euro Truck Simulator 2"), -1, sub_font.get(),
                        Gdiplus::PointF(Sf(32), band - Sf(38)), &sub);

    // Title bar.
    VerticalGradient(graphics, {0, 0, width, Sf(kTitleHeight)}, Gdiplus::Color(110, 4, 8, 14),
                     Gdiplus::Color(0, 4, 8, 14));
    const std::wstring title = L"Vorlan Launcher   v" + platform::WideFromUtf8(kVersionText);
    const auto bar_font = MakeFont(15, Gdiplus::FontStyleBold);
    Gdiplus::SolidBrush bar_shadow(Gdiplus::Color(190, 0, 0, 0));
    Gdiplus::SolidBrush bar_text(Gdiplus::Color(240, 240, 245, 252));
    graphics.DrawString(title.c_str(), -1, bar_font.get(), Gdiplus::PointF(Sf(19), Sf(15)), &bar_shadow);
    graphics.DrawString(title.c_str(), -1, bar_font.get(), Gdiplus::PointF(Sf(18), Sf(14)), &bar_text);
}

void PaintTitleButtons(Gdiplus::Graphics& graphics, int w) {
    graphics.SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);
    const Gdiplus::REAL bw = Sf(kTitleButtonWidth), bh = Sf(kTitleHeight), right = static_cast<Gdiplus::REAL>(w);
    if (g.hover == 2) {
        Gdiplus::SolidBrush fill(Gdiplus::Color(255, 196, 43, 43));
        graphics.FillRectangle(&fill, right - bw, 0.0f, bw, bh);
    } else if (g.hover == 1) {
        Gdiplus::SolidBrush fill(Gdiplus::Color(90, 255, 255, 255));
        graphics.FillRectangle(&fill, right - 2 * bw, 0.0f, bw, bh);
    }
    Gdiplus::Pen glyph(Gdiplus::Color(240, 240, 245, 250), Sf(1.6));
    const Gdiplus::REAL cy = Sf(23);
    graphics.DrawLine(&glyph, right - Sf(78 + 6), cy, right - Sf(78 - 6), cy);
    graphics.DrawLine(&glyph, right - Sf(26 + 6), cy - Sf(6), right - Sf(26 - 6), cy + Sf(6));
    graphics.DrawLine(&glyph, right - Sf(26 + 6), cy + Sf(6), right - Sf(26 - 6), cy - Sf(6));
}

void PaintMain(HWND hwnd) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    RECT client;
    GetClientRect(hwnd, &client);
    const int w = client.right, h = client.bottom;
    if (w > 0 && h > 0) {
        HDC scene_dc = CreateCompatibleDC(dc);
        if (!g.scene || g.scene_size.cx != w || g.scene_size.cy != h) {
            if (g.scene) DeleteObject(g.scene);
            g.scene = CreateCompatibleBitmap(dc, w, h);
            g.scene_size = {w, h};
            HGDIOBJ old = SelectObject(scene_dc, g.scene);
            PaintScene(scene_dc, w, h);
            SelectObject(scene_dc, old);
        }
        // Double buffer: the cached scene, the title buttons over it, then one copy to the screen.
        HDC buffer_dc = CreateCompatibleDC(dc);
        HBITMAP buffer = CreateCompatibleBitmap(dc, w, h);
        HGDIOBJ old_buffer = SelectObject(buffer_dc, buffer);
        HGDIOBJ old_scene = SelectObject(scene_dc, g.scene);
        BitBlt(buffer_dc, 0, 0, w, h, scene_dc, 0, 0, SRCCOPY);
        SelectObject(scene_dc, old_scene);
        {
            Gdiplus::Graphics graphics(buffer_dc);
            PaintTitleButtons(graphics, w);
        }
        BitBlt(dc, ps.rcPaint.left, ps.rcPaint.top, ps.rcPaint.right - ps.rcPaint.left,
               ps.rcPaint.bottom - ps.rcPaint.top, buffer_dc, ps.rcPaint.left, ps.rcPaint.top, SRCCOPY);
        SelectObject(buffer_dc, old_buffer);
        DeleteObject(buffer);
        DeleteDC(buffer_dc);
        DeleteDC(scene_dc);
    }
    EndPaint(hwnd, &ps);
}

void DrawButton(const DRAWITEMSTRUCT& item) {
    const RECT& r = item.rcItem;
    // The scene under the button first, so that the translucent fill lies over the picture.
    if (g.scene) {
        POINT origin{0, 0};
        MapWindowPoints(item.hwndItem, g.main, &origin, 1);
        HDC scene_dc = CreateCompatibleDC(item.hDC);
        HGDIOBJ old = SelectObject(scene_dc, g.scene);
        BitBlt(item.hDC, 0, 0, r.right - r.left, r.bottom - r.top, scene_dc, origin.x, origin.y, SRCCOPY);
        SelectObject(scene_dc, old);
        DeleteDC(scene_dc);
    }
    const bool disabled = (item.itemState & ODS_DISABLED) != 0;
    const bool pressed = (item.itemState & ODS_SELECTED) != 0;
    const bool primary = item.CtlID == kIdStart && !disabled;
    Gdiplus::Graphics graphics(item.hDC);
    graphics.SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);
    graphics.SetTextRenderingHint(Gdiplus::TextRenderingHintAntiAliasGridFit);
    const Gdiplus::RectF rect(0, 0, static_cast<Gdiplus::REAL>(r.right - 1), static_cast<Gdiplus::REAL>(r.bottom - 1));
    Gdiplus::SolidBrush fill(primary ? (pressed ? Gdiplus::Color(240, 245, 165, 36) : Gdiplus::Color(205, 245, 165, 36))
                                     : (pressed ? Gdiplus::Color(190, 10, 17, 30) : Gdiplus::Color(130, 10, 17, 30)));
    graphics.FillRectangle(&fill, rect);
    Gdiplus::Pen border(primary ? Gdiplus::Color(255, 245, 165, 36) : Gdiplus::Color(150, 200, 215, 235), Sf(1.4));
    graphics.DrawRectangle(&border, rect);
    wchar_t text[65] = {};
    GetWindowTextW(item.hwndItem, text, 65);
    const auto font = MakeFont(15, Gdiplus::FontStyleRegular);
    Gdiplus::StringFormat format;
    format.SetAlignment(Gdiplus::StringAlignmentCenter);
    format.SetLineAlignment(Gdiplus::StringAlignmentCenter);
    format.SetFormatFlags(Gdiplus::StringFormatFlagsNoWrap);
    format.SetTrimming(Gdiplus::StringTrimmingEllipsisCharacter);
    Gdiplus::SolidBrush ink(primary ? Gdiplus::Color(255, 20, 16, 8) : Gdiplus::Color(255, 245, 248, 252));
    graphics.DrawString(text, -1, font.get(), rect, &format, &ink);
}

// ---- Workers ------------------------------------------------------------------------------------

DWORD WINAPI ModsThread(void* parameter) {
    HWND window = static_cast<HWND>(parameter);
    auto* outcome = new ModsUitkomst;
    PrepareServerMods(*outcome, [window](const std::wstring& text) {
        auto* copy = new std::wstring(text);
        if (!PostMessageW(window, WM_STATUS_TEXT, 0, reinterpret_cast<LPARAM>(copy))) delete copy;
    });
    if (!PostMessageW(window, WM_MODS_DONE, 0, reinterpret_cast<LPARAM>(outcome))) delete outcome;
    return 0;
}

struct UpdateCheckArguments {
    HWND window;
    std::wstring address;
};

DWORD WINAPI UpdateCheckThread(void* parameter) {
    std::unique_ptr<UpdateCheckArguments> arguments(static_cast<UpdateCheckArguments*>(parameter));
    const UpdateAnnouncement announced = CheckForUpdate(arguments->address);
    PostMessageW(arguments->window, WM_UPDATE_RESULT, static_cast<WPARAM>(announced.version),
                 (announced.answered ? 1 : 0) | (announced.refused ? 2 : 0));
    arguments.reset();
    g.update_check_loopt.store(0);
    return 0;
}

// ---- Commands -----------------------------------------------------------------------------------

void ChooseServer() {
    HMENU menu = CreatePopupMenu();
    for (size_t i = 0; i < g.servers.size(); ++i) {
        AppendMenuW(menu, MF_STRING | (i == g.selected ? MF_CHECKED : MF_UNCHECKED), i + 1, g.servers[i].naam.c_str());
    }
    RECT r;
    GetWindowRect(g.server, &r);
    const int choice = TrackPopupMenu(menu, TPM_RETURNCMD | TPM_LEFTALIGN | TPM_TOPALIGN | TPM_NONOTIFY, r.left,
                                      r.bottom, 0, g.main, nullptr);
    DestroyMenu(menu);
    if (choice <= 0 || static_cast<size_t>(choice) > g.servers.size()) return;
    g.selected = static_cast<size_t>(choice - 1);
    SetWindowTextW(g.server, g.servers[g.selected].naam.c_str());
    InvalidateRect(g.server, nullptr, FALSE);
    PostMessageW(g.main, WM_COMMAND, kIdTest, 0);
}

void EnableStart(bool enable) {
    EnableWindow(g.start, enable);
    InvalidateRect(g.start, nullptr, FALSE);
}

void ConnectionTest() {
    if (g.servers.empty()) return;
    const ServerEntry& server = g.servers[g.selected];
    if (!server.open) {
        SetLine2(ClosedServerView());
        EnableStart(false);
        return;
    }
    EnableStart(true);
    UpdateWindow(g.start);
    SetLine2(TestingView());
    HCURSOR previous = SetCursor(LoadCursorW(nullptr, IDC_WAIT));
    const ServerStatus status = TestServer(server.adres, EditText(g.edit));
    SetCursor(previous ? previous : LoadCursorW(nullptr, IDC_ARROW));
    g.laatste_test_mislukt = !status.bereikbaar;
    const TestView view = DescribeServerStatus(status);
    Log("Verbindingstest %ls: %ls", server.adres.c_str(), view.text.c_str());
    SetLine2(view);
    EnableStart(view.start_enabled);
}

void PressStart() {
    StartState state;
    state.update_nodig = g.update_nodig;
    state.selected_open = !g.servers.empty() && g.servers[g.selected].open;
    state.start_enabled = IsWindowEnabled(g.start) != FALSE;
    state.start_bezig = g.start_bezig;
    state.name = EditText(g.edit);
    const StartDecision decision = DecideStart(state);
    if (decision.step == StartStep::Ignore) return;
    SetStatus(decision.status, decision.colour);
    if (decision.focus == StartFocus::UpdateButton) SetFocus(g.update);
    if (decision.focus == StartFocus::NameEdit) SetFocus(g.edit);
    if (decision.step != StartStep::RunMods) return;

    SaveLauncherSettings({state.name, g.servers[g.selected].adres});
    EnableStart(false);
    g.start_bezig = true;
    HANDLE thread = CreateThread(nullptr, 0, ModsThread, g.main, 0, nullptr);
    if (!thread) {
        Log("ModsThread kon niet starten: %lu", GetLastError());
        g.start_bezig = false;
        EnableStart(true);
        return;
    }
    CloseHandle(thread);
}

// An update that is not needed or was refused as untrusted keeps no one from playing.
void ShowStartInsteadOfUpdate() {
    g.update_nodig = false;
    ShowWindow(g.update, SW_HIDE);
    ShowWindow(g.start, SW_SHOW);
}

void PressUpdate() {
    EnableWindow(g.update, FALSE);
    g.bijwerken_bezig = true;
    SetStatus(Tr(L"Bijwerken…"));
    bool refused = false;
    if (RunSelfUpdate(g.status, &refused)) {
        DestroyWindow(g.main);
        return;
    }
    g.bijwerken_bezig = false;
    EnableWindow(g.update, TRUE);
    if (refused) ShowStartInsteadOfUpdate();
}

void OnModsDone(ModsUitkomst* outcome) {
    std::unique_ptr<ModsUitkomst> owned(outcome);
    g.start_bezig = false;
    if (!owned->ok) {
        SetStatus(Tr(L"Niet gestart: de mods van deze server zijn niet compleet."), kStatusWarning);
        ShowModsFailure(g.main, *owned);
        EnableStart(true);
        return;
    }
    // Without the list the game starts without the server's mods; the player has to know why the
    // server may then refuse or the world look different.
    const std::wstring notice = ModsNoticeBeforeStart(*owned);
    if (!notice.empty()) MessageBoxW(g.main, notice.c_str(), L"Vorlan", MB_OK | MB_ICONWARNING);
    SetStatus(Tr(L"ETS2 wordt gestart…"));
    const std::filesystem::path home = ChooseHome(g.main, *owned);
    const std::wstring error = StartGame(g.game, home);
    if (error.empty()) {
        DestroyWindow(g.main);
        return;
    }
    SetStatus(L"");
    MessageBoxW(g.main, error.c_str(), L"Vorlan", MB_OK | MB_ICONERROR);
    EnableStart(true);
}

void OnUpdateCheck() {
    const std::wstring address = IniString(VorlanIniPath(), L"Vorlan", L"update", L"", kIniValueChars);
    if (address.empty()) {
        const StatusLine line = DevelopmentVersionLine();
        SetStatus(line.text, line.colour);
        if (g.eerste_keer) {
            g.eerste_keer = false;
            PostMessageW(g.main, WM_COMMAND, kIdTest, 0);
        }
        return;
    }
    if (g.bijwerken_bezig) return;
    if (g.eerste_keer) SetStatus(Tr(L"Controleren op updates…"));
    long expected = 0;
    if (!g.update_check_loopt.compare_exchange_strong(expected, 1)) return;
    auto* arguments = new UpdateCheckArguments{g.main, address};
    HANDLE thread = CreateThread(nullptr, 0, UpdateCheckThread, arguments, 0, nullptr);
    if (!thread) {
        delete arguments;
        g.update_check_loopt.store(0);
        return;
    }
    CloseHandle(thread);
}

void OnUpdateResult(int announced, bool answered, bool refused) {
    const UpdateOutcome outcome = DescribeUpdateResult(answered, announced, refused);
    g.status_colour = outcome.status.colour;
    SetWindowTextW(g.status, outcome.status.text.c_str());
    if (outcome.state == UpdateState::UpToDate) {
        ShowStartInsteadOfUpdate();
    } else if (outcome.state == UpdateState::Needed) {
        g.update_nodig = true;
        ShowWindow(g.start, SW_HIDE);
        ShowWindow(g.update, SW_SHOW);
    }
    SetStatusText(g.status, outcome.status.text);
    if (g.eerste_keer) {
        g.eerste_keer = false;
        PostMessageW(g.main, WM_COMMAND, kIdTest, 0);
    }
}

// ---- Procedures ---------------------------------------------------------------------------------

HWND Child(const wchar_t* cls, const wchar_t* text, DWORD style, int x, int y, int w, int h, int id) {
    HWND hwnd = CreateWindowExW(0, cls, text, WS_CHILD | WS_VISIBLE | style, S(x), S(y), S(w), S(h), g.main,
                                reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), g.instance, nullptr);
    SendMessageW(hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(g.font), FALSE);
    return hwnd;
}

void CreateControls() {
    const LauncherSettings settings = LoadLauncherSettings();
    g.servers = LoadServerList();
    g.selected = SelectServer(g.servers, settings.server);

    Child(L"STATIC", Tr(L"Je naam"), 0, 26, 460, 200, 20, 0);
    g.edit = Child(L"EDIT", settings.name.c_str(), WS_TABSTOP | ES_AUTOHSCROLL, 26, 482, 110, 26, kIdName);
    SendMessageW(g.edit, EM_LIMITTEXT, 32, 0);
    SetWindowTheme(g.edit, L"", L"");
    Child(L"STATIC", Tr(L"Server"), 0, 200, 460, 200, 20, 0);
    g.server =
        Child(L"BUTTON", g.servers[g.selected].naam.c_str(), BS_OWNERDRAW | WS_TABSTOP, 200, 482, 130, 26, kIdServer);
    g.status = Child(L"STATIC", Tr(L"Controleren op updates…"), 0, 26, 520, 848, 22, kIdStatus);
    g.line2 = Child(L"STATIC", L"", 0, 26, 544, 848, 22, 0);
    const std::wstring version = L"Vorlan  v" + platform::WideFromUtf8(kVersionText);
    Child(L"STATIC", version.c_str(), 0, 26, 636, 300, 20, 0);
    g.start = Child(L"BUTTON", Tr(L"Start ETS2"), BS_OWNERDRAW | WS_TABSTOP, 26, 576, 240, 46, kIdStart);
    g.test = Child(L"BUTTON", Tr(L"Test verbinding"), BS_OWNERDRAW | WS_TABSTOP, 286, 576, 200, 46, kIdTest);
    g.update = Child(L"BUTTON", Tr(L"Eerst bijwerken"), BS_OWNERDRAW | WS_TABSTOP, 26, 576, 240, 46, kIdUpdate);
    ShowWindow(g.update, SW_HIDE);

    SetTimer(g.main, kUpdateTimer, kUpdateIntervalMs, nullptr);
    PostMessageW(g.main, WM_UPDATE_CHECK, 0, 0);
}

int HoverAt(int x, int y, int w) {
    if (y >= S(kTitleHeight)) return 0;
    if (x >= w - S(kTitleButtonWidth)) return 2;
    if (x >= w - 2 * S(kTitleButtonWidth)) return 1;
    return 0;
}

LRESULT CALLBACK MainProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_CREATE:
            g.main = hwnd;
            CreateControls();
            return 0;
        case WM_ERASEBKGND:
            return 1;
        case WM_PAINT:
            PaintMain(hwnd);
            return 0;
        case WM_DRAWITEM:
            DrawButton(*reinterpret_cast<const DRAWITEMSTRUCT*>(lparam));
            return TRUE;
        case WM_CTLCOLORSTATIC: {
            HDC dc = reinterpret_cast<HDC>(wparam);
            HWND label = reinterpret_cast<HWND>(lparam);
            SetBkMode(dc, TRANSPARENT);
            SetTextColor(dc, label == g.status  ? g.status_colour
                             : label == g.line2 ? g.line2_colour
                                                : RGB(235, 238, 245));
            return reinterpret_cast<LRESULT>(GetStockObject(NULL_BRUSH));
        }
        case WM_CTLCOLOREDIT: {
            HDC dc = reinterpret_cast<HDC>(wparam);
            SetTextColor(dc, RGB(245, 247, 252));
            SetBkColor(dc, RGB(14, 23, 40));
            if (!g.edit_brush) g.edit_brush = CreateSolidBrush(RGB(14, 23, 40));
            return reinterpret_cast<LRESULT>(g.edit_brush);
        }
        case WM_NCHITTEST: {
            POINT p{static_cast<short>(LOWORD(lparam)), static_cast<short>(HIWORD(lparam))};
            ScreenToClient(hwnd, &p);
            RECT client;
            GetClientRect(hwnd, &client);
            if (p.y >= 0 && p.y < S(kTitleHeight) && p.x < client.right - 2 * S(kTitleButtonWidth)) return HTCAPTION;
            return HTCLIENT;
        }
        case WM_MOUSEMOVE: {
            RECT client;
            GetClientRect(hwnd, &client);
            const int hover =
                HoverAt(static_cast<short>(LOWORD(lparam)), static_cast<short>(HIWORD(lparam)), client.right);
            if (hover != g.hover) {
                g.hover = hover;
                RECT buttons{client.right - 2 * S(kTitleButtonWidth), 0, client.right, S(kTitleHeight)};
                InvalidateRect(hwnd, &buttons, FALSE);
                TRACKMOUSEEVENT track{sizeof track, TME_LEAVE, hwnd, 0};
                TrackMouseEvent(&track);
            }
            return 0;
        }
        case WM_MOUSELEAVE:
            g.hover = 0;
            // The parent paints over its children (the labels are transparent): they follow.
            RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN);
            return 0;
        case WM_LBUTTONDOWN: {
            RECT client;
            GetClientRect(hwnd, &client);
            const int at =
                HoverAt(static_cast<short>(LOWORD(lparam)), static_cast<short>(HIWORD(lparam)), client.right);
            if (at == 2) DestroyWindow(hwnd);
            if (at == 1) ShowWindow(hwnd, SW_MINIMIZE);
            return 0;
        }
        case WM_COMMAND:
            switch (LOWORD(wparam)) {
                case kIdServer:
                    ChooseServer();
                    return 0;
                case kIdTest:
                    ConnectionTest();
                    return 0;
                case kIdStart:
                case IDOK:
                    PressStart();
                    return 0;
                case kIdUpdate:
                    PressUpdate();
                    return 0;
            }
            break;
        case WM_TIMER:
            if (wparam == kUpdateTimer) {
                PostMessageW(hwnd, WM_UPDATE_CHECK, 0, 0);
                if (g.laatste_test_mislukt) PostMessageW(hwnd, WM_COMMAND, kIdTest, 0);
            }
            return 0;
        case WM_UPDATE_CHECK:
            OnUpdateCheck();
            return 0;
        case WM_UPDATE_RESULT:
            OnUpdateResult(static_cast<int>(wparam), (lparam & 1) != 0, (lparam & 2) != 0);
            return 0;
        case WM_STATUS_TEXT: {
            std::unique_ptr<std::wstring> text(reinterpret_cast<std::wstring*>(lparam));
            SetStatus(*text, kStatusNeutral);
            return 0;
        }
        case WM_MODS_DONE:
            OnModsDone(reinterpret_cast<ModsUitkomst*>(lparam));
            return 0;
        case WM_DESTROY:
            KillTimer(hwnd, kUpdateTimer);
            PostQuitMessage(0);
            return 0;
    }
    return DefWindowProcW(hwnd, message, wparam, lparam);
}

struct Splash {
    int alpha = 0;
    bool fading_out = false;
};
Splash g_splash;

void ApplySplashAlpha(HWND hwnd) {
    SetLayeredWindowAttributes(hwnd, 0, static_cast<BYTE>(std::clamp(g_splash.alpha, 0, 255)), LWA_ALPHA);
}

void PaintSplash(HWND hwnd) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    RECT client;
    GetClientRect(hwnd, &client);
    const int w = client.right, h = client.bottom;
    HDC buffer_dc = CreateCompatibleDC(dc);
    HBITMAP buffer = CreateCompatibleBitmap(dc, w, h);
    HGDIOBJ old = SelectObject(buffer_dc, buffer);
    {
        Gdiplus::Graphics graphics(buffer_dc);
        graphics.SetTextRenderingHint(Gdiplus::TextRenderingHintAntiAliasGridFit);
        Gdiplus::SolidBrush base(Gdiplus::Color(255, 11, 19, 33));
        graphics.FillRectangle(&base, 0, 0, w, h);
        DrawPicture(graphics, w, h);
        Gdiplus::SolidBrush overlay(Gdiplus::Color(90, 0, 0, 0));
        graphics.FillRectangle(&overlay, 0, 0, w, h);
        Gdiplus::StringFormat centred;
        centred.SetAlignment(Gdiplus::StringAlignmentCenter);
        centred.SetLineAlignment(Gdiplus::StringAlignmentCenter);
        const auto title = MakeFont(54, Gdiplus::FontStyleBold);
        Gdiplus::SolidBrush white(Gdiplus::Color(255, 255, 255, 255));
        graphics.DrawString(
            L"Vorlan", -1, title.get(),
            Gdiplus::RectF(0, static_cast<Gdiplus::REAL>(h) * 0.38f, static_cast<Gdiplus::REAL>(w), Sf(90)), &centred,
            &white);
        const auto sub = MakeFont(15, Gdiplus::FontStyleRegular);
        Gdiplus::SolidBrush sub_ink(Gdiplus::Color(220, 210, 215, 225));
        graphics.DrawString(
            Tr(L"multiplayer voor Euro Truck Simulator 2"), -1, sub.get(),
            Gdiplus::RectF(0, static_cast<Gdiplus::REAL>(h) * 0.62f, static_cast<Gdiplus::REAL>(w), Sf(30)), &centred,
            &sub_ink);
    }
    BitBlt(dc, 0, 0, w, h, buffer_dc, 0, 0, SRCCOPY);
    SelectObject(buffer_dc, old);
    DeleteObject(buffer);
    DeleteDC(buffer_dc);
    EndPaint(hwnd, &ps);
}

LRESULT CALLBACK SplashProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_CREATE:
            g_splash = Splash{};
            ApplySplashAlpha(hwnd);
            SetTimer(hwnd, 1, 16, nullptr);
            return 0;
        case WM_TIMER:
            if (wparam == 1) {
                if (!g_splash.fading_out) {
                    g_splash.alpha += 10;
                    if (g_splash.alpha >= 255) {
                        g_splash.alpha = 255;
                        KillTimer(hwnd, 1);  // holding: nothing to do until timer 2
                        SetTimer(hwnd, 2, 600, nullptr);
                    }
                } else {
                    g_splash.alpha -= 14;
                    if (g_splash.alpha < 1) {
                        DestroyWindow(hwnd);
                        return 0;
                    }
                }
                ApplySplashAlpha(hwnd);
            } else if (wparam == 2) {
                KillTimer(hwnd, 2);
                g_splash.fading_out = true;
                SetTimer(hwnd, 1, 16, nullptr);
            }
            return 0;
        case WM_ERASEBKGND:
            return 1;
        case WM_PAINT:
            PaintSplash(hwnd);
            return 0;
        case WM_DESTROY:
            PostQuitMessage(0);
            return 0;
    }
    return DefWindowProcW(hwnd, message, wparam, lparam);
}

void RunSplash() {
    WNDCLASSEXW cls{sizeof cls};
    cls.lpfnWndProc = SplashProc;
    cls.hInstance = g.instance;
    cls.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    cls.lpszClassName = kSplashClass;
    if (!RegisterClassExW(&cls)) return;
    const int w = S(kSplashWidth), h = S(kSplashHeight);
    const int x = (GetSystemMetrics(SM_CXSCREEN) - w) / 2, y = (GetSystemMetrics(SM_CYSCREEN) - h) / 2;
    HWND splash = CreateWindowExW(WS_EX_LAYERED | WS_EX_TOPMOST | WS_EX_TOOLWINDOW, kSplashClass, L"Vorlan", WS_POPUP,
                                  x, y, w, h, nullptr, nullptr, g.instance, nullptr);
    if (splash) {
        ShowWindow(splash, SW_SHOW);
        MSG msg;
        while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    UnregisterClassW(kSplashClass, g.instance);
}

}  // namespace

// ---- Entry --------------------------------------------------------------------------------------

int RunLauncherWindow(void* instance, int show, const std::optional<std::filesystem::path>& game) {
    g.instance = static_cast<HINSTANCE>(instance);
    g.game = game;
    SetProcessDPIAware();
    HDC screen = GetDC(nullptr);
    g.dpi = screen ? GetDeviceCaps(screen, LOGPIXELSY) : 96;
    if (screen) ReleaseDC(nullptr, screen);
    if (g.dpi <= 0) g.dpi = 96;
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0))
        g.font = CreateFontIndirectW(&metrics.lfMessageFont);

    WNDCLASSEXW cls{sizeof cls};
    cls.lpfnWndProc = MainProc;
    cls.hInstance = g.instance;
    cls.hIcon = LoadIconW(g.instance, MAKEINTRESOURCEW(1));
    if (!cls.hIcon) cls.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
    cls.hIconSm = static_cast<HICON>(LoadImageW(g.instance, MAKEINTRESOURCEW(1), IMAGE_ICON,
                                                GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), 0));
    cls.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    cls.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    cls.lpszClassName = kMainClass;
    RegisterClassExW(&cls);

    ULONG_PTR gdiplus_token = 0;
    Gdiplus::GdiplusStartupInput gdiplus_input;
    const bool gdiplus = Gdiplus::GdiplusStartup(&gdiplus_token, &gdiplus_input, nullptr) == Gdiplus::Ok;
    if (gdiplus) g.background = LoadBackground(g.instance);

    RunSplash();

    const DWORD style = WS_POPUP | WS_MINIMIZEBOX | WS_SYSMENU;
    RECT outer{0, 0, S(kClientWidth), S(kClientHeight)};
    AdjustWindowRectEx(&outer, style, FALSE, WS_EX_APPWINDOW);
    const std::wstring title = L"Vorlan Launcher  v" + platform::WideFromUtf8(kVersionText);
    HWND main =
        CreateWindowExW(WS_EX_APPWINDOW, kMainClass, title.c_str(), style, CW_USEDEFAULT, CW_USEDEFAULT,
                        outer.right - outer.left, outer.bottom - outer.top, nullptr, nullptr, g.instance, nullptr);
    if (main) {
        DwmSetWindowAttribute(main, kDwmCornerPreference, &kDwmRound, sizeof kDwmRound);
        ShowWindow(main, show);
        UpdateWindow(main);
        MSG msg;
        while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
            if (IsDialogMessageW(main, &msg)) continue;
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    } else {
        Log("Hoofdvenster kon niet gemaakt worden: %lu", GetLastError());
    }

    if (g.scene) DeleteObject(g.scene);
    if (g.edit_brush) DeleteObject(g.edit_brush);
    delete g.background;
    g.background = nullptr;
    if (gdiplus) Gdiplus::GdiplusShutdown(gdiplus_token);
    if (g.font) DeleteObject(g.font);
    return 0;
}

}  // namespace vorlan::launcher
