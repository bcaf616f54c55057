#include "launcher/window_logic.h"

#include "foundation/lang/lang.h"
#include "foundation/player.h"
#include "platform/platform.h"

namespace vorlan::launcher {

using lang::launcher::Tr;
using lang::launcher::TrFormat;

std::wstring VersionText(int version) {
    if (version < 100) return std::to_wstring(version);
    return std::to_wstring(version / 100) + L"." + std::to_wstring((version / 10) % 10) + L"." +
           std::to_wstring(version % 10);
}

UpdateOutcome DescribeUpdateResult(bool answered, int announced, bool refused) {
    const std::string own = kVersionText;
    if (!answered)
        return {{TrFormat(L"Updateserver niet bereikbaar - je speelt met versie %s", own.c_str()), kStatusWarning},
                UpdateState::Unknown};
    if (refused)
        return {{Tr(L"Bijwerken mislukt, we gaan verder met de huidige versie."), kStatusWarning},
                UpdateState::UpToDate};
    if (announced <= kLauncherVersion)
        return {{TrFormat(L"Vorlan is up-to-date (versie %s)", own.c_str()), kStatusGood}, UpdateState::UpToDate};
    const std::string theirs = platform::Utf8FromWide(VersionText(announced));
    return {
        {TrFormat(L"Update nodig: versie %s staat klaar, jij hebt %s", theirs.c_str(), own.c_str()), kStatusWarning},
        UpdateState::Needed};
}

StatusLine DevelopmentVersionLine() {
    return {TrFormat(L"Ontwikkelversie %s (geen updateserver ingesteld)", kVersionText), kStatusDevelopment};
}

StartDecision DecideStart(const StartState& s) {
    StartDecision d;
    if (s.update_nodig) {
        d.step = StartStep::Refused;
        d.status = Tr(L"Werk eerst bij; met een oude versie kun je niet meespelen.");
        d.colour = kStatusWarning;
        d.focus = StartFocus::UpdateButton;
        return d;
    }
    if (!s.selected_open) {
        d.step = StartStep::Refused;
        d.status = Tr(L"Deze server is gesloten. Kies een andere in de lijst.");
        d.colour = kStatusWarning;
        return d;
    }
    if (!s.start_enabled || s.start_bezig) return d;  // Ignore
    if (s.name.empty()) {
        d.step = StartStep::Refused;
        d.status = Tr(L"Vul eerst je naam in.");
        d.focus = StartFocus::NameEdit;
        return d;
    }
    if (IsGenericName(s.name)) {
        d.step = StartStep::Refused;
        d.status = TrFormat(L"Kies een eigen naam; met \"%s\" ziet niemand wie je bent.",
                            platform::Utf8FromWide(s.name).c_str());
        d.focus = StartFocus::NameEdit;
        return d;
    }
    d.step = StartStep::RunMods;
    d.status = Tr(L"Mods controleren…");
    return d;
}

}  // namespace vorlan::launcher
