// The tablet's rules without a window: the tables of registered apps and switches, which view is
// open and how keys move between them, where the window goes on the display and when its geometry
// is saved, how the home grid is laid out, the status-bar texts, the font choice per script and the
// picture folder. The drawing (tablet.cpp and its neighbours) only asks these functions.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <iterator>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/tablet/tablet.h"
#include "core/ui/format.h"

namespace vorlan {

// ---- Apps ----------------------------------------------------------------------------------------
// Places of the tablet's own apps (the features' apps have theirs in their own rows).
constexpr int kAppJobs = 0;
constexpr int kAppSpelers = 1;
constexpr int kAppKaart = 2;
constexpr int kAppVrachtlog = 3;
constexpr int kAppChat = 4;
constexpr int kAppVrienden = 7;
constexpr int kAppBedrijf = 8;
constexpr int kAppInstellingen = 9;
constexpr int kAppBeheer = 10;

// The registered apps in home-screen order.
class TabletAppTable {
public:
    // Replaces the row with the same name, else adds it; a place taken by another name stays with
    // the earlier row (the new one is left out).
    bool Add(const TabletAppRow& row);
    void Remove(std::string_view name);
    const TabletAppRow* Find(int place) const;
    const std::vector<TabletAppRow>& Rows() const { return rows_; }
    // The places of the rows on the home screen, in order.
    std::vector<int> Visible() const;

private:
    std::vector<TabletAppRow> rows_;  // by place
};

// The registered switches, per group in order.
class TabletSwitchTable {
public:
    void Add(const TabletSwitchRow& row);  // replaces the row with the same label
    void Remove(std::string_view label);
    std::vector<TabletSwitchRow> Group(TabletSwitchGroup group) const;

private:
    std::vector<TabletSwitchRow> rows_;
};

// ---- Views and keys ------------------------------------------------------------------------------
// `TabletView`: the lock screen, the home screen, or the place of the open app.
using TabletView = int;
constexpr TabletView kViewLock = -2;
constexpr TabletView kViewHome = -1;

struct TabletShell {
    bool open = false;
    TabletView view = kViewHome;
    bool lock_first = true;
    bool toggle_was_down = false;
    bool escape_was_down = false;
};

struct TabletKeys {
    bool foreground = false;  // the game window has the focus; keys count only then
    bool toggle_down = false;
    bool escape_down = false;
    bool cb_binding = false;  // the CB settings wait for a key: Escape belongs to them
};

// One input step: true when the tablet must toggle (the caller then calls ToggleTablet and tells
// the input capture and the web data). Remembers the key states for the next step.
bool TabletKeyStep(TabletShell& shell, const TabletKeys& keys);
// Flips open; opening always starts at the lock or home screen, never at the last app.
void ToggleTablet(TabletShell& shell);
// A click on the lock screen, a tile, "<  Terug" or the home bar. Ignored while closed.
void UnlockTablet(TabletShell& shell);
// `app` is a place of `apps`; a place without an app is ignored.
void OpenApp(TabletShell& shell, const TabletAppTable& apps, int app);
void GoHome(TabletShell& shell);

// ---- Geometry ------------------------------------------------------------------------------------
struct TabletRect {
    float x = 0;
    float y = 0;
    float w = 0;
    float h = 0;
};
constexpr float kTabletMinWidth = 640;
constexpr float kTabletMinHeight = 420;

// Centred default for a display of `width` x `height`.
TabletRect DefaultTabletRect(float width, float height);
// The four config values as read (x and y default -1, width and height 0). They are compared as
// unsigned numbers, so a negative value is always out of range.
struct SavedGeometry {
    int x = -1;
    int y = -1;
    int w = 0;
    int h = 0;
};
bool SavedGeometryFits(const SavedGeometry& saved, float width, float height);
// The first position: the saved one (top-left anchored) when it fits, else the default (centred).
struct FirstPlacement {
    TabletRect rect;
    bool saved = false;
};
FirstPlacement FirstTabletPlacement(const SavedGeometry& saved, float width, float height);
// Size limits for the window: at least 640 x 420, at most the display (a display smaller than the
// minimum gives the display).
void TabletSizeLimits(float width, float height, float& min_w, float& min_h, float& max_w, float& max_h);
// After the frame: position and size rounded; true when the left button is up and any value changed
// (then `stored` holds the new values and the caller writes them).
bool TabletGeometryChanged(SavedGeometry& stored, const TabletRect& now, bool left_button_down);

// ---- Home screen ---------------------------------------------------------------------------------
float HomeClockSize(float height);
struct HomeGrid {
    int columns = 4;
    int rows = 0;
    float tile = 0;  // S
    float left = 0;  // x of the first column
    float top = 0;   // T
    float pitch_x = 0;
    float pitch_y = 0;
};
HomeGrid LayoutHomeGrid(const TabletRect& window, int visible_apps);
// Top-left of the tile in cell `k` (visible order).
void HomeTilePosition(const HomeGrid& grid, int k, float& x, float& y);

// ---- Status bar ----------------------------------------------------------------------------------
// "%02d:%02d": the game clock when `game_minutes` >= 0, else the wall clock.
std::string ClockText(int game_minutes, int local_hour, int local_minute);
// Centre: the server name when online ("Vorlan" when empty), else "geen server".
std::string StatusCentreText(bool online, std::string_view server_name, Translator tr);
// Right: "%u online" or "offline".
std::string StatusRightText(bool online, unsigned online_count, Translator tr);

// ---- Formatting ----------------------------------------------------------------------------------
// Damage note of a delivery: the percentage to show, or -1 when there is none (0.5 % or less).
double DamageNotePercent(float damage);
// Name of the player: control bytes, double quotes and backslashes dropped, cut to 32 bytes at a
// character boundary, "Trucker" when nothing is left.
std::string CleanPlayerName(std::string_view utf8);

// ---- Fonts ---------------------------------------------------------------------------------------
// Which font files to load, given which files exist in the Windows font folder.
using FontExists = std::function<bool(const char* file)>;
constexpr int kNameFontSlots = 4;
struct FontPlan {
    bool base = false;                  // "segoeui.ttf" exists
    std::string extra;                  // the extra font of the script in use, empty when none
    std::string names[kNameFontSlots];  // language-name fonts, empty when missing or equal to `extra`
};
FontPlan PlanFonts(int script, const FontExists& exists);
// The scripts whose language names slot `slot` draws.
std::span<const int> NameFontScripts(int slot);
// What one of the three sizes gets: the base file (merged with the rest), the UI library's
// built-in font (no base file, size below 17 px), or nothing (callers use the current font).
enum class FontSource { Files, BuiltIn, None };
FontSource FontSourceFor(const FontPlan& plan, float size);
// The clock's own sizes: its digits are baked at each, and a clock is drawn from the smallest one
// at least as big (a glyph scaled up is soft; scaled down by at most a third it stays sharp).
// The lock screen draws 88-140 px, the home screen 33-64 px.
constexpr float kClockFontSizes[] = {46, 64, 88, 112, 140};
constexpr int kClockFontCount = static_cast<int>(std::size(kClockFontSizes));
// The glyphs the clock draws ("%02d:%02d"); nothing else is baked that big.
constexpr const char* kClockGlyphs = "0123456789:";
// Index into kClockFontSizes for a clock drawn at `size` px (the biggest for anything bigger).
int ClockFontIndex(float size);

// ---- Pictures ------------------------------------------------------------------------------------
constexpr uint32_t kMaxPictureSide = 2560;
bool IsPictureFile(std::string_view file_name);
// Regular files with a picture extension, names only (UTF-8), sorted. Creates the folder.
std::vector<std::string> ScanPictureFolder(const std::filesystem::path& folder);
// The size a picture is loaded at: the longer side at most 2560, each side at least 1.
void ScaledPictureSize(uint32_t width, uint32_t height, uint32_t& out_width, uint32_t& out_height);
// The part of a picture drawn over a `w` x `h` rectangle: cropped centrally, aspect kept.
void CropUv(float picture_w, float picture_h, float w, float h, float& u0, float& v0, float& u1, float& v1);

}  // namespace vorlan
