// The steps of the start sequence that the window and the unattended start call but that have
// their own homes: the server's mods (mods.h), the own home folder (own_home.h) and the
// self-update. Until the self-update is built, no update server answers.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "launcher/mods.h"
#include "launcher/own_home.h"

namespace vorlan::launcher {

// Prepares the chosen server's mods into `outcome`; `progress` may be empty.
void PrepareServerMods(ModsUitkomst& outcome, const ModsProgress& progress);

struct UpdateAnnouncement {
    bool answered = false;
    int version = 0;
    bool refused = false;  // a newer version was announced without a signed list we accept
};
UpdateAnnouncement CheckForUpdate(const std::wstring& address);
// True when the new version is in place and the launcher should end; `refused` (may be null):
// the update was refused as untrusted (launcher/self_update.h).
bool RunSelfUpdate(void* status_label, bool* refused);

}  // namespace vorlan::launcher
