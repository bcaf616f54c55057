#include "launcher/self_update.h"

#include <algorithm>
#include <ctime>
#include <utility>

#include "foundation/http.h"
#include "foundation/lang/lang.h"
#include "foundation/log.h"
#include "foundation/settings.h"
#include "launcher/servers.h"
#include "launcher/window_logic.h"
#include "platform/platform.h"
#include "vorlan/version.h"

#ifndef VORLAN_UPDATE_PUBLIC_KEY
#error "VORLAN_UPDATE_PUBLIC_KEY (the publisher's public key) must be set by the build"
#endif

namespace vorlan::launcher {
namespace {

using lang::launcher::Tr;
using lang::launcher::TrFormat;

namespace fs = std::filesystem;

std::string VersionUtf8(int version) { return platform::Utf8FromWide(VersionText(version)); }

std::string Utf8Path(const fs::path& path) { return platform::PathUtf8(path); }

bool SameNameIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
               return lower(x) == lower(y);
           });
}

std::wstring WideAscii(std::string_view text) { return std::wstring(text.begin(), text.end()); }

// Every refusal of the update's authenticity ends here: one log line naming the reason, the same
// message for the player, and nothing written.
UpdateUitkomst Refused(UpdateUitkomst result, const std::string& reason) {
    Log("Update geweigerd: %s", reason.c_str());
    result.melding = Tr(L"Bijwerken mislukt, we gaan verder met de huidige versie.");
    return result;
}

// Every body is held in memory until all are checked, so none may grow past what the signed list
// (or the list's own limit) allows: a server that sends more is cut off and refused.
bool FetchLimited(const std::wstring& url, size_t limit, std::string& body) {
    body.clear();
    const int status = HttpGetStream(
        url, L"", 15000, [](int code) { return code == 200; },
        [&body, limit](const char* data, size_t size) {
            if (size > limit - body.size()) return false;
            body.append(data, size);
            return true;
        });
    return status == 200;
}

struct Download {
    const UpdateListFile* entry;
    std::string body;
};

}  // namespace

UpdateTrust PublisherTrust() {
    UpdateTrust trust;
    if (!ReadUpdateKey(VORLAN_UPDATE_PUBLIC_KEY, trust.key)) trust.key.fill(0);  // verifies nothing
    trust.running_version = kVersionNumber;
    trust.own_name = Utf8Path(RealUpdateSystem().own_program().filename());
    trust.now = static_cast<int64_t>(std::time(nullptr));
    trust.highest_applied = ConfigInt(kHighestAppliedKey, 0);
    return trust;
}

std::vector<std::string> ReadStringArray(std::string_view text, std::string_view quoted_key) {
    std::vector<std::string> entries;
    const size_t key = text.find(quoted_key);
    if (key == std::string_view::npos) return entries;
    const size_t open = text.find('[', key + quoted_key.size());
    if (open == std::string_view::npos) return entries;
    const size_t close = text.find(']', open + 1);
    size_t at = open + 1;
    for (;;) {
        const size_t first = text.find('"', at);
        if (first == std::string_view::npos || (close != std::string_view::npos && first > close)) break;
        const size_t second = text.find('"', first + 1);
        if (second == std::string_view::npos) break;
        entries.emplace_back(text.substr(first + 1, second - first - 1));
        at = second + 1;
    }
    return entries;
}

int32_t ReadManifestVersion(std::string_view text) {
    if (text.size() < 9) return 0;
    const size_t key = text.find("\"version\"");
    if (key == std::string_view::npos) return 0;
    size_t at = text.find(':', key + 9);
    if (at == std::string_view::npos) return 0;
    ++at;
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\r' || text[at] == '\n')) ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '-' || text[at] == '+')) negative = text[at++] == '-';
    int64_t value = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
        value = std::min<int64_t>(value * 10 + (text[at++] - '0'), INT32_MAX);
    }
    return static_cast<int32_t>(negative ? -value : value);
}

UpdateUitkomst CheckForUpdate(const std::wstring& base, const fs::path& folder, bool download) {
    return CheckForUpdate(base, folder, download, PublisherTrust(), RealUpdateSystem());
}

namespace {

// What the signed list says about the announced update.
enum class ListVerdict { Accepted, NotNewer, Refused };

// Fetches lijst.txt and lijst.sig and checks them against the publisher's key, the running
// version and launcher, and the manifest's names. `reason` says why a list was refused.
ListVerdict FetchSignedList(const std::wstring& base, std::string_view manifest, const UpdateTrust& trust,
                            UpdateList& list, std::string& reason) {
    std::string list_text, signature_text;
    if (!FetchLimited(base + L"/update/" + WideAscii(kUpdateListName), kUpdateListMaxBytes, list_text) ||
        !FetchLimited(base + L"/update/" + WideAscii(kUpdateSignatureName), kUpdateSignatureTextMaxBytes,
                      signature_text)) {
        reason = "geen ondertekende updatelijst";
        return ListVerdict::Refused;
    }
    UpdateSignature signature;
    if (!ReadUpdateSignature(signature_text, signature)) {
        reason = "handtekening onleesbaar";
        return ListVerdict::Refused;
    }
    if (!VerifyUpdateSignature(trust.key, list_text, signature)) {
        reason = "handtekening van de updatelijst klopt niet";
        return ListVerdict::Refused;
    }
    if (!ReadUpdateList(list_text, list)) {
        reason = "updatelijst onleesbaar";
        return ListVerdict::Refused;
    }
    // A manifest ahead of the signed list (a stale mirror, or one that only claims more) is no
    // update: the running launcher is what the publisher last signed, or newer.
    if (list.version <= trust.running_version) return ListVerdict::NotNewer;
    if (list.geldig_tot < trust.now) {
        reason = "updatelijst voor versie " + VersionUtf8(list.version) + " is verlopen";
        return ListVerdict::Refused;
    }
    if (list.version < trust.highest_applied) {
        reason = "updatelijst voor versie " + VersionUtf8(list.version) + " is ouder dan de al genomen versie " +
                 VersionUtf8(trust.highest_applied);
        return ListVerdict::Refused;
    }
    // Without the running launcher's own file the update could never raise the running version, and
    // every start would fetch it again.
    if (!FindUpdateFile(list, trust.own_name)) {
        reason = "updatelijst bevat " + trust.own_name + " niet";
        return ListVerdict::Refused;
    }
    for (const std::string& name : ReadStringArray(manifest, "\"files\"")) {
        if (!IsPlainUpdateName(name) || !FindUpdateFile(list, name)) {
            reason = "updatelijst dekt " + name + " niet";
            return ListVerdict::Refused;
        }
    }
    return ListVerdict::Accepted;
}

// One verified body on its way into the launcher's folder.
struct Placement {
    const Download* download = nullptr;
    fs::path destination, temporary, backup;
    bool backed_up = false;  // the destination's old contents are in `backup`
    bool placed = false;     // the body is at `destination`
};

void RemoveQuietly(const UpdateSystem& system, const fs::path& path) {
    std::string error;
    if (system.exists(path)) system.remove(path, error);
}

// Puts back what was replaced and clears the temporary names and backups, so that a run that
// stopped anywhere leaves the folder as it found it. A backup that cannot be put back stays.
void RollBack(const UpdateSystem& system, std::vector<Placement>& placements) {
    for (Placement& p : placements) {
        std::string error;
        if (p.placed && p.backed_up) {
            if (system.move_replacing(p.backup, p.destination, error))
                p.backed_up = false;
            else
                Log("Terugzetten van %s mislukt: %s", Utf8Path(p.backup).c_str(), error.c_str());
        } else if (p.placed) {
            RemoveQuietly(system, p.destination);
        }
        p.placed = false;
        RemoveQuietly(system, p.temporary);
        if (p.backed_up) {
            RemoveQuietly(system, p.backup);
            p.backed_up = false;
        }
    }
}

// Writes every body under a temporary name, checks it, keeps a backup of every file it will
// replace, moves all into place and finally runs `hand_over` (may be empty). True only when every
// step succeeded; otherwise nothing of the folder has changed and `melding` says why.
bool Install(const std::vector<Download>& downloads, const fs::path& folder, const UpdateTrust& trust,
             const UpdateSystem& system, const std::function<bool()>& hand_over, std::wstring& melding) {
    std::vector<Placement> placements;
    for (const Download& d : downloads) {
        Placement p;
        p.download = &d;
        const bool own = SameNameIgnoringCase(d.entry->name, trust.own_name);
        p.destination = own ? folder / fs::path(trust.own_name + ".new") : folder / fs::path(d.entry->name);
        p.temporary = p.destination;
        p.temporary += ".tmp";
        p.backup = p.destination;
        p.backup += ".bak";
        placements.push_back(std::move(p));
    }
    const auto write_failed = [&](const fs::path& path, unsigned long error) {
        Log("Schrijven van %s mislukt (%lu)", Utf8Path(path).c_str(), error);
        RollBack(system, placements);
        melding = Tr(L"Bijwerken mislukt: geen schrijfrechten in deze map.");
        return false;
    };
    const auto step_failed = [&](const fs::path& path, const std::string& error) {
        Log("Schrijven van %s mislukt: %s", Utf8Path(path).c_str(), error.c_str());
        RollBack(system, placements);
        melding = Tr(L"Bijwerken mislukt: geen schrijfrechten in deze map.");
        return false;
    };

    for (const Placement& p : placements) {
        unsigned long error = 0;
        if (!system.write_file(p.temporary, p.download->body, error)) return write_failed(p.temporary, error);
        uintmax_t size = 0;
        if (!system.file_size(p.temporary, size) || size != p.download->body.size())
            return step_failed(p.temporary, "niet volledig geschreven");
    }
    for (Placement& p : placements) {
        if (!system.exists(p.destination)) continue;
        std::string error;
        if (!system.copy_replacing(p.destination, p.backup, error)) {
            RemoveQuietly(system, p.backup);  // a copy that failed half-way
            return step_failed(p.backup, error);
        }
        p.backed_up = true;
    }
    for (Placement& p : placements) {
        std::string error;
        if (!system.move_replacing(p.temporary, p.destination, error)) return step_failed(p.destination, error);
        p.placed = true;
    }
    if (hand_over && !hand_over()) {
        RollBack(system, placements);
        melding = Tr(L"Bijwerken mislukt, we gaan verder met de huidige versie.");
        return false;
    }
    for (Placement& p : placements) {
        Log("Bijgewerkt: %s (%zu bytes)", Utf8Path(p.destination.filename()).c_str(), p.download->body.size());
        if (p.backed_up) RemoveQuietly(system, p.backup);
    }
    return true;
}

UpdateUitkomst CheckAndInstall(const std::wstring& base, const fs::path& folder, bool download,
                               const UpdateTrust& trust, const UpdateSystem& system,
                               const std::function<bool()>& hand_over) {
    UpdateUitkomst result;
    if (base.empty()) return result;
    const std::string base_utf8 = platform::Utf8FromWide(base);
    std::string manifest;
    if (!FetchLimited(base + L"/update/manifest.json", kManifestMaxBytes, manifest)) {
        Log("Geen updateserver bereikbaar (%s)", base_utf8.c_str());
        return result;
    }
    result.bereikbaar = true;
    result.versie = ReadManifestVersion(manifest);
    const std::string running = VersionUtf8(trust.running_version);
    if (result.versie <= trust.running_version) {
        Log("Vorlan is up-to-date (versie %s)", running.c_str());
        return result;
    }
    Log("Update gevonden: versie %s (nu %s)", VersionUtf8(result.versie).c_str(), running.c_str());

    UpdateList list;
    std::string reason;
    switch (FetchSignedList(base, manifest, trust, list, reason)) {
        case ListVerdict::Refused:
            result.geweigerd = true;
            return Refused(result, reason);
        case ListVerdict::NotNewer:
            Log("Updatelijst is voor versie %s: Vorlan is up-to-date (versie %s)", VersionUtf8(list.version).c_str(),
                running.c_str());
            result.versie = list.version;
            return result;
        case ListVerdict::Accepted:
            break;
    }
    result.versie = list.version;
    if (!download) return result;

    // Every body is fetched and checked before the first byte goes to disk.
    std::vector<Download> downloads;
    for (const UpdateListFile& entry : list.files) {
        Download d{&entry, {}};
        if (!FetchLimited(base + L"/update/" + WideAscii(entry.name), static_cast<size_t>(entry.size), d.body) ||
            d.body.size() < kUpdateMinBodyBytes) {
            Log("Downloaden van %s mislukt", entry.name.c_str());
            result.melding = Tr(L"Bijwerken mislukt, we gaan verder met de huidige versie.");
            return result;
        }
        Sha256Value digest{};
        if (d.body.size() != entry.size || !platform::Sha256Digest(d.body.data(), d.body.size(), digest.data()) ||
            digest != entry.sha256) {
            Log("Downloaden van %s mislukt", entry.name.c_str());
            result.geweigerd = true;
            return Refused(result, entry.name + " klopt niet met de updatelijst");
        }
        downloads.push_back(std::move(d));
    }
    if (!Install(downloads, folder, trust, system, hand_over, result.melding)) return result;
    if (system.remember_version) system.remember_version(list.version);
    result.bijgewerkt = true;
    result.nieuwe_launcher = true;  // the signed list always holds the launcher's own file
    result.melding = TrFormat(L"Vorlan is bijgewerkt naar versie %s.", VersionUtf8(result.versie).c_str());
    return result;
}

}  // namespace

UpdateUitkomst CheckForUpdate(const std::wstring& base, const fs::path& folder, bool download, const UpdateTrust& trust,
                              const UpdateSystem& system) {
    return CheckAndInstall(base, folder, download, trust, system, {});
}

bool RunSelfUpdate(const std::wstring& base, const UpdateSystem& system, const UpdateTrust& trust, bool* refused) {
    if (refused) *refused = false;
    if (base.empty()) return false;
    if (system.set_status) system.set_status(Tr(L"Controleren op updates…"));
    // The updater starts inside the installation step, so that a failed start still puts every
    // file back: new libraries beside the old launcher would be a broken install.
    const UpdateUitkomst result = CheckAndInstall(base, system.own_program().parent_path(), true, trust, system,
                                                  [&system] { return StartUpdater(system); });
    if (system.set_status) system.set_status(result.melding);
    if (refused) *refused = result.geweigerd;
    return result.nieuwe_launcher;
}

bool StartUpdater(const UpdateSystem& system) {
    const fs::path own = system.own_program();
    fs::path fresh = own;
    fresh += L".new";
    // Beside the launcher rather than in the temporary folder: a program that may not replace the
    // launcher may then not replace its updater either, before the updater copies itself over it.
    const fs::path updater = own.parent_path() / kUpdaterFile;
    std::string error;
    if (!system.move_replacing(fresh, updater, error)) {
        Log("Update voorbereiden mislukt: %s", error.c_str());
        return false;
    }
    const std::wstring command_line = L"\"" + updater.wstring() + L"\" --apply-update \"" + own.wstring() + L"\"";
    if (!system.start(updater, command_line, {})) {
        Log("Update voorbereiden mislukt: %s start niet", Utf8Path(updater).c_str());
        system.remove(updater, error);
        return false;
    }
    Log("Nieuwe launcher gestart, deze sluit af");
    return true;
}

bool ApplyUpdate(const fs::path& target) { return ApplyUpdate(target, RealUpdateSystem()); }

namespace {

// A replacement that did not happen leaves the old launcher: the player is told so and gets it
// back, instead of a launcher that closed for an update and never came back.
// Without a program file there is no old launcher to come back (and it is no launcher's update).
bool KeepTheOldLauncher(const fs::path& target, const UpdateSystem& system) {
    if (!system.exists(target)) return false;
    if (system.show_message) system.show_message(Tr(L"Bijwerken mislukt, we gaan verder met de huidige versie."));
    if (!system.start(target, L"\"" + target.wstring() + L"\"", target.parent_path()))
        Log("Oude launcher starten mislukt: %s", Utf8Path(target).c_str());
    return false;
}

}  // namespace

bool ApplyUpdate(const fs::path& target, const UpdateSystem& system) {
    const fs::path self = system.own_program();
    fs::path backup = target;
    backup += L".bak";
    std::string error;
    // Without a backup a failed copy could leave no launcher at all, so none means no attempt.
    if (!system.copy_replacing(target, backup, error)) {
        Log("Kon de launcher niet vervangen: %s", error.c_str());
        return KeepTheOldLauncher(target, system);
    }
    bool copied = false;
    for (int attempt = 0; attempt < kApplyAttempts && !copied; ++attempt) {
        if (attempt > 0) system.sleep(kApplyRetryMs);
        copied = system.copy_replacing(self, target, error);
    }
    uintmax_t size = 0;
    if (copied && !(system.file_size(target, size) && size >= kUpdateMinLauncherBytes)) {
        Log("Nieuwe launcher lijkt leeg of verdwenen");
        error = "te klein of verdwenen";
        copied = false;
    }
    if (!copied) {
        Log("Kon de launcher niet vervangen: %s", error.c_str());
        std::string restore_error;
        if (system.exists(backup) && !system.copy_replacing(backup, target, restore_error))
            Log("Terugzetten van %s mislukt: %s", Utf8Path(backup).c_str(), restore_error.c_str());
        return KeepTheOldLauncher(target, system);
    }
    std::string remove_error;
    system.remove(backup, remove_error);
    return system.start(target, L"\"" + target.wstring() + L"\"", target.parent_path());
}

}  // namespace vorlan::launcher
