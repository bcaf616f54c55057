// The in-game tablet: a phone-like window over the game with a lock screen, a home screen of app
// tiles and one page per app, opened and closed with a key. The overlay calls TabletInit once on
// its first frame, TabletInputStep before every UI frame begins and TabletFrame inside it.
#pragma once

#include <cstdint>
#include <string>

struct ImFont;

namespace vorlan {

struct StateBlock;
struct FrameContext;

// First-frame setup on the render thread: settings, player name, fonts, input capture of
// `game_window` (an HWND), web data.
void TabletInit(void* game_window);
// Toggle key, Escape and the tablet's mouse, before the UI frame starts.
void TabletInputStep(float display_width, float display_height);
// The tablet window; `state` is the frame's own-state copy or null.
void TabletFrame(const StateBlock* state);

bool IsTabletOpen();
// The lock screen (-2), the home screen (-1) or the open app's index.
int TabletCurrentView();
const std::string& PlayerName();
// The 19 px tablet font, or null.
ImFont* TabletFont();

// Frame-schedule steps: the tablet (with the own-state copy) and the players, chat and notices.
void TabletFrameStep(FrameContext& frame);
void NoticesFrameStep(FrameContext& frame);

// ---- Pictures (the Direct3D side lives in tablet_win32.cpp) -------------------------------------
struct Plaatje {
    void* view = nullptr;  // ID3D11ShaderResourceView*, owned
    uint32_t width = 0;
    uint32_t height = 0;
};
// Loads a picture file as a texture (longer side at most 2560 px); empty on any failure.
Plaatje LoadPlaatje(const std::wstring& path);
void ReleasePlaatje(Plaatje& plaatje);

// ---- Players, chat and notices (players_chat.cpp) -----------------------------------------------
struct WebStand;
void ChatPage();
void PlayersPage(const WebStand& stand, const StateBlock* state);
// Reads the server block, then draws the notices over the game.
void Notices(bool chat_popups, bool tablet_open);

}  // namespace vorlan
