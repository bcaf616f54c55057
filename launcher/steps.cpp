#include "launcher/steps.h"

#include "foundation/log.h"
#include "launcher/self_update.h"
#include "platform/platform.h"

namespace vorlan::launcher {

void PrepareServerMods(ModsUitkomst& outcome, const ModsProgress& progress) { outcome = PrepareServerMods(progress); }

UpdateAnnouncement CheckForUpdate(const std::wstring& address) {
    const UpdateUitkomst result = CheckForUpdate(address, platform::ExecutableFolder(), false);
    return {result.bereikbaar, result.versie, result.geweigerd};
}

}  // namespace vorlan::launcher
