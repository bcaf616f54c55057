#include "launcher/steps.h"

#include "foundation/log.h"
#include "launcher/self_update.h"
#include "platform/platform.h"

namespace vorlan::launcher {

void PrepareServerMods(ModsUitkomst& outcome, const ModsProgress&) { outcome.ok = true; }

void ShowModsFailure(void*, const ModsUitkomst&) {}

std::filesystem::path ChooseHome(void*, const ModsUitkomst&) { return {}; }

UpdateAnnouncement CheckForUpdate(const std::wstring& address) {
    const UpdateUitkomst result = CheckForUpdate(address, platform::ExecutableFolder(), false);
    return {result.bereikbaar, result.versie};
}

}  // namespace vorlan::launcher
