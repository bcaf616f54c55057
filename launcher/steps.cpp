#include "launcher/steps.h"

#include "foundation/log.h"

namespace vorlan::launcher {

void PrepareServerMods(ModsUitkomst& outcome, const ModsProgress& progress) { outcome = PrepareServerMods(progress); }

UpdateAnnouncement CheckForUpdate(const std::wstring&) {
    Log(L"Updatecontrole: deze versie kent nog geen updateserver");
    return {};
}

bool RunSelfUpdate(void*) {
    Log(L"Bijwerken: deze versie kan zichzelf nog niet bijwerken");
    return false;
}

}  // namespace vorlan::launcher
