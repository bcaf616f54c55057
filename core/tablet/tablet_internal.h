// Between the tablet's files: its one state record and the parts of the window each file draws.
// Everything here runs on the render thread inside the overlay frame, except the app and switch
// tables, which features may fill from any thread (hence their lock).
#pragma once

#include <array>
#include <memory>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "core/tablet/players_chat_logic.h"
#include "core/tablet/tablet.h"
#include "core/tablet/tablet_logic.h"
#include "imgui.h"

namespace vorlan {

struct ServerBlock;

// ---- Pictures (the Direct3D side lives in tablet_win32.cpp) -------------------------------------
struct Plaatje {
    void* view = nullptr;  // ID3D11ShaderResourceView*, owned
    uint32_t width = 0;
    uint32_t height = 0;
};
// Loads a picture file as a texture (longer side at most 2560 px); empty on any failure.
Plaatje LoadPlaatje(const std::wstring& path);
void ReleasePlaatje(Plaatje& plaatje);

struct BackgroundSlot {
    std::string chosen;  // empty: the built-in background
    std::string loaded;
    Plaatje plaatje;
};

constexpr size_t kChatInputBytes = 201;

// The tablet's mutable state, in one place.
struct TabletContext {
    TabletContext();

    // Shell and settings (render thread).
    TabletShell shell;
    int tablet_key = 9;
    void* window = nullptr;
    bool name_read = false;
    std::string player_name = "Trucker";
    std::string wire_name = "Trucker";
    SavedGeometry geometry;
    bool geometry_read = false;
    bool backgrounds_read = false;
    BackgroundSlot lock_slot;
    BackgroundSlot home_slot;
    std::vector<std::string> pictures;
    bool close_clicked = false;

    // Fonts; the atlas keeps pointers to its glyph ranges until it is built.
    ImFont* font_default = nullptr;
    ImFont* font_tablet = nullptr;
    ImFont* font_large = nullptr;
    ImFont* font_clock[kClockFontCount] = {};  // digits and ':' only, at kClockFontSizes
    int script = 0;
    ImVector<ImWchar> base_ranges;
    ImVector<ImWchar> clock_ranges;
    ImVector<ImWchar> extra_ranges;
    ImVector<ImWchar> name_ranges[kNameFontSlots];

    // Players, chat and notices.
    bool server_seen = false;
    ChatReader reader;
    char chat_input[kChatInputBytes] = {};
    bool refocus_input = true;

    // Placeholder switch until shared traffic is built; other threads may read it once it exists.
    std::atomic<bool> traffic_copy{false};

    // What the features registered.
    std::mutex rows_lock;
    // Replaced whole on each change, so a frame takes the current table without copying it.
    std::shared_ptr<const TabletAppTable> apps;
    TabletSwitchTable switches;
    std::atomic<int (*)()> clock{nullptr};
};
TabletContext& TheTablet();

// Copies of the tables, taken once per frame.
std::shared_ptr<const TabletAppTable> AppsNow();
std::vector<TabletSwitchRow> SwitchesNow(TabletSwitchGroup group);

// ---- Drawing helpers (tablet.cpp) -----------------------------------------------------------------
const char* T(const char* text);
ImU32 Rgb(const std::array<uint8_t, 3>& c, int alpha = 255);
void TextCentred(ImDrawList* dl, ImFont* font, float size, float cx, float y, ImU32 colour, const char* text);

// ---- Fonts (tablet_fonts.cpp) ---------------------------------------------------------------------
// The fonts of the language in use from the Windows font folder.
void LoadFonts();
// The same from `folder` for `language` (the glyph test loads every language this way).
void LoadFontsFrom(const std::filesystem::path& folder, int language);
ImFont* FontOrCurrent(ImFont* font);
// The font a clock of `size` px is drawn with: the baked clock size for it, else the large font.
ImFont* ClockFont(float size);

// ---- Window geometry (tablet_geometry.cpp) ------------------------------------------------------
// Before Begin: the first placement (saved or centred) and the size limits.
void PlaceWindow(float width, float height);
// After a move or resize has ended: config.ini.
void SaveGeometryWhenChanged(const TabletRect& r);

// ---- Settings page and backgrounds (tablet_settings.cpp) ----------------------------------------
// Reads the background choices and the picture folder on the first open frame, then keeps the
// textures in step with the choices.
void SyncBackgrounds();
void SettingsPage(const TabletPageInput& input);

// ---- The tablet's own apps (tablet_apps.cpp) ----------------------------------------------------
// Its own rows: the pages it draws.
std::vector<TabletAppRow> TabletOwnApps();
std::vector<TabletSwitchRow> TabletOwnSwitches();
// Jobs: the per-frame trailer wait (also while the tablet is closed), whether a new job can be taken
// now, and taking another player's job.
void JobsTrailerWaitStep();
bool JobsCanTakeNewJob();
void JobsTakeJob(const RideAlongJob& job);

// ---- Map page (map_views.cpp) --------------------------------------------------------------------
void MapPage(const TabletPageInput& input);

// ---- Friends, company and admin (social_pages.cpp) ----------------------------------------------
struct AdminAction;
void FriendsPage(const TabletPageInput& input);
void CompanyPage(const TabletPageInput& input);
void AdminPage(const TabletPageInput& input);
// The "Beheer" tile's test; logs when the answer changes.
bool IsAdmin();
// The admin page's confirmation is open: Escape closes it, not the tablet.
bool AdminConfirmationOpen();
// Opens the confirmation for the action (kick, ban, admin, geenadmin); only its "Ja" sends it.
void AskAdminConfirmation(AdminAction action);
// Into the server block's admin queue, logged; a social action also asks for fresh social data.
// False (nothing queued) without the plug-in's block.
bool QueueAdminRequest(const AdminAction& action);

// ---- Delivery log (tablet_delivery_log.cpp) -----------------------------------------------------
void DeliveryLogPage(const TabletPageInput& input);

// ---- Players, chat and notices (players_chat.cpp) -----------------------------------------------
void ChatPage(const TabletPageInput& input);
void PlayersPage(const TabletPageInput& input);
// Reads the server block, then draws the notices over the game.
void Notices(bool chat_popups, bool tablet_open);

}  // namespace vorlan
