#include "launcher/self_update.h"

#include <algorithm>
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

UpdateUitkomst CheckForUpdate(const std::wstring& base, const fs::path& folder, bool download, const UpdateTrust& trust,
                              const UpdateSystem& system) {
    UpdateUitkomst result;
    if (base.empty()) return result;
    const std::string base_utf8 = platform::Utf8FromWide(base);
    std::string manifest;
    if (!HttpGet(base + L"/update/manifest.json", manifest)) {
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
    if (!download) return result;

    // The manifest only says that there is something to fetch; what is fetched and written is
    // decided by the signed list alone.
    std::string list_text, signature_text;
    if (!FetchLimited(base + L"/update/" + WideAscii(kUpdateListName), kUpdateListMaxBytes, list_text) ||
        !FetchLimited(base + L"/update/" + WideAscii(kUpdateSignatureName), kUpdateSignatureTextMaxBytes,
                      signature_text))
        return Refused(result, "geen ondertekende updatelijst");
    UpdateSignature signature;
    if (!ReadUpdateSignature(signature_text, signature)) return Refused(result, "handtekening onleesbaar");
    if (!VerifyUpdateSignature(trust.key, list_text, signature))
        return Refused(result, "handtekening van de updatelijst klopt niet");
    UpdateList list;
    if (!ReadUpdateList(list_text, list)) return Refused(result, "updatelijst onleesbaar");
    if (list.version <= trust.running_version)
        return Refused(result,
                       "updatelijst is voor versie " + VersionUtf8(list.version) + ", niet nieuwer dan " + running);
    for (const std::string& name : ReadStringArray(manifest, "\"files\"")) {
        if (!IsPlainUpdateName(name) || !FindUpdateFile(list, name))
            return Refused(result, "updatelijst dekt " + name + " niet");
    }
    result.versie = list.version;

    // Every body is fetched and checked before the first byte goes to disk, so a refused update
    // leaves the folder exactly as it was.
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
            return Refused(result, entry.name + " klopt niet met de updatelijst");
        }
        downloads.push_back(std::move(d));
    }

    for (const Download& d : downloads) {
        const bool own = SameNameIgnoringCase(d.entry->name, trust.own_name);
        const fs::path destination =
            own ? folder / fs::path(trust.own_name + ".new") : folder / fs::path(d.entry->name);
        unsigned long error = 0;
        if (!system.write_file(destination, d.body, error)) {
            Log("Schrijven van %s mislukt (%lu)", Utf8Path(destination).c_str(), error);
            result.melding = Tr(L"Bijwerken mislukt: geen schrijfrechten in deze map.");
            return result;
        }
        Log("Bijgewerkt: %s (%zu bytes)", Utf8Path(destination.filename()).c_str(), d.body.size());
        result.bijgewerkt = true;
        if (own) result.nieuwe_launcher = true;
    }
    result.melding = TrFormat(L"Vorlan is bijgewerkt naar versie %s.", VersionUtf8(result.versie).c_str());
    return result;
}

bool RunSelfUpdate(const std::wstring& base, const UpdateSystem& system, const UpdateTrust& trust) {
    if (base.empty()) return false;
    if (system.set_status) system.set_status(Tr(L"Controleren op updates…"));
    const UpdateUitkomst result = CheckForUpdate(base, system.own_program().parent_path(), true, trust, system);
    if (system.set_status) system.set_status(result.melding);
    if (!result.nieuwe_launcher) return false;
    return StartUpdater(system);
}

bool StartUpdater(const UpdateSystem& system) {
    const fs::path own = system.own_program();
    fs::path fresh = own;
    fresh += L".new";
    const fs::path updater = system.temp_folder() / kUpdaterFile;
    std::string error;
    if (!system.copy_replacing(fresh, updater, error) || !system.remove(fresh, error)) {
        Log("Update voorbereiden mislukt: %s", error.c_str());
        return false;
    }
    const std::wstring command_line = L"\"" + updater.wstring() + L"\" --apply-update \"" + own.wstring() + L"\"";
    if (!system.start(updater, command_line, {})) return false;
    Log("Nieuwe launcher gestart, deze sluit af");
    return true;
}

bool ApplyUpdate(const fs::path& target) { return ApplyUpdate(target, RealUpdateSystem()); }

bool ApplyUpdate(const fs::path& target, const UpdateSystem& system) {
    const fs::path self = system.own_program();
    fs::path backup = target;
    backup += L".bak";
    std::string error;
    // Without a backup a failed copy could leave no launcher at all, so none means no attempt.
    if (!system.copy_replacing(target, backup, error)) {
        Log("Kon de launcher niet vervangen: %s", error.c_str());
        return false;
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
        return false;
    }
    std::string remove_error;
    system.remove(backup, remove_error);
    return system.start(target, L"\"" + target.wstring() + L"\"", target.parent_path());
}

}  // namespace vorlan::launcher
