// The steps of the start sequence that the window and the unattended start call but that have
// their own homes: the server's mods, the own home folder and the self-update. Until those are
// built, each does what a server without mods and a launcher without an update server need: the
// mods are in order, the game's own home is used, and no update server answers.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

namespace vorlan::launcher {

struct ModsUitkomst {
    bool ok = true;
};
using ModsProgress = std::function<void(const std::wstring& text)>;

// Prepares the chosen server's mods; `progress` may be empty.
void PrepareServerMods(ModsUitkomst& outcome, const ModsProgress& progress);
// Tells the player what is missing (owner window or none).
void ShowModsFailure(void* owner, const ModsUitkomst& outcome);
// The home folder for the game: empty for the game's own.
std::filesystem::path ChooseHome(void* owner, const ModsUitkomst& outcome);

struct UpdateAnnouncement {
    bool answered = false;
    int version = 0;
};
UpdateAnnouncement CheckForUpdate(const std::wstring& address);
// True when the new version is in place and the launcher should end (launcher/self_update.h).
bool RunSelfUpdate(void* status_label);

}  // namespace vorlan::launcher
