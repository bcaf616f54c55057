// The in-game tablet: a phone-like window over the game with a lock screen, a home screen of app
// tiles and one page per app, opened and closed with a key. The overlay calls TabletInit once on
// its first frame, TabletInputStep before every UI frame begins and TabletFrame inside it.
//
// This is the tablet's public face for the other features: they bring their own apps and settings
// switches as rows, may set the clock the tablet shows, and read the player's name and the
// server's status from here.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct ImDrawList;
struct ImFont;

namespace vorlan {

struct StateBlock;
struct FrameContext;
struct WebStand;

// First-frame setup on the render thread: settings, player name, fonts, input capture of
// `game_window` (an HWND), web data.
void TabletInit(void* game_window);
// Toggle key, Escape and the tablet's mouse, before the UI frame starts.
void TabletInputStep(float display_width, float display_height);
// The tablet window; `state` is the frame's own-state copy or null.
void TabletFrame(const StateBlock* state);

bool IsTabletOpen();
// The lock screen (-2), the home screen (-1) or the open app's place.
int TabletCurrentView();
// The player's name as shown: config.ini's `name` (or the account name) without control bytes,
// double quotes and backslashes, cut to 32 bytes between characters. Read at the first call.
const std::string& PlayerName();
// Whether a name of the server's lists is the player's own. The plug-in sends the name cut at 32
// bytes even inside a character, so a long name differs from PlayerName() in its last bytes.
bool IsOwnListedName(std::string_view listed);
// The 19 px tablet font, or null.
ImFont* TabletFont();

// Frame-schedule steps: the tablet (with the own-state copy) and the players, chat and notices.
void TabletFrameStep(FrameContext& frame);
void NoticesFrameStep(FrameContext& frame);

// ---- Apps ----------------------------------------------------------------------------------------
// What a page gets: the web data (empty while the server is not reached) and the frame's own-state
// copy or null.
struct TabletPageInput {
    const WebStand& stand;
    const StateBlock* state;
};
using TabletPageFunction = void (*)(const TabletPageInput& input);
// Draws the tile's picture over the tile whose top-left corner is (`x`, `y`), `size` pixels wide.
using TabletIconFunction = void (*)(ImDrawList* draw, float x, float y, float size);

// One app: its tile on the home screen and its page. Places on the home screen today: Jobs 0,
// Spelers 1, Kaart 2, Vrachtlog 3, Chat 4, CB 5, VDO 6, Vrienden 7, Bedrijf 8, Instellingen 9,
// Beheer 10.
struct TabletAppRow {
    const char* name = "";           // Dutch, translated when drawn; one row per name
    int place = 0;                   // home-screen order, lowest first; also the app's view number
    std::array<uint8_t, 3> light{};  // the tile's top gradient
    std::array<uint8_t, 3> dark{};   // the tile and the page badge
    TabletIconFunction icon = nullptr;
    TabletPageFunction page = nullptr;
    bool (*shown)() = nullptr;         // null: always on the home screen
    bool (*holds_escape)() = nullptr;  // the page waits for a key: Escape is the page's, not the tablet's
};
// A row with the same name is replaced. Any thread; the home screen shows it from the next frame.
void RegisterTabletApp(const TabletAppRow& row);
void UnregisterTabletApp(const char* name);

// ---- Settings switches ---------------------------------------------------------------------------
// "In beeld tijdens het rijden" (two switches a line) or "Test" (one a line, with its note).
enum class TabletSwitchGroup { Panels, Test };
struct TabletSwitchRow {
    const char* label = "";  // Dutch, translated when drawn; one row per label
    TabletSwitchGroup group = TabletSwitchGroup::Panels;
    int place = 0;  // order within the group, lowest first
    bool (*get)() = nullptr;
    void (*set)(bool on) = nullptr;
    const char* note = nullptr;  // Dutch, drawn under the switch; null: none
};
void RegisterTabletSwitch(const TabletSwitchRow& row);
void UnregisterTabletSwitch(const char* label);

// ---- What the tablet tells and is told -----------------------------------------------------------
// Whether the driving map (under the game's map key) covers the game view this frame: panels that
// draw over the driving view stay away meanwhile.
bool IsDrivingMapShown();

// The clock of the status bar and the lock and home screens: minutes since midnight, -1 while not
// known (then the wall clock). Null (the default) is the wall clock.
void SetTabletClock(int (*minutes)());

// A player of the server's status, as panels over the game need them.
struct ServerPlayerSpot {
    std::string name;
    bool in_world = false;
    double x = 0, z = 0;
    int ping = -1;  // ms, -1 unknown
};
struct ServerStatusView {
    int online = 0;
    std::vector<ServerPlayerSpot> players;
};
// Keeps the server's status fetched while the tablet is closed too (the tablet fetches it while
// open anyway).
void KeepServerStatusFresh(bool wanted);
// The status last fetched; false while the server was not reached.
bool LatestServerStatus(ServerStatusView& out);

}  // namespace vorlan
