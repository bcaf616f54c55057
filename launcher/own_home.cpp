#include "launcher/own_home.h"

#include <algorithm>
#include <system_error>

#include "foundation/lang/lang.h"
#include "foundation/log.h"
#include "foundation/profiles.h"
#include "foundation/settings.h"
#include "launcher/files.h"
#include "launcher/servers.h"
#include "platform/platform.h"

namespace vorlan::launcher {
namespace {

namespace fs = std::filesystem;

std::wstring WidePath(const fs::path& path) { return platform::WideFromUtf8(platform::PathUtf8(path)); }

fs::path PathFromWide(const std::wstring& text) {
#ifdef _WIN32
    return fs::path(text);
#else
    return fs::path(platform::Utf8FromWide(text));
#endif
}

std::wstring ErrorText(const std::error_code& ec) { return platform::WideFromUtf8(ec.message()); }

// The existing part resolved (links included), the rest appended as written, lower-cased.
std::string ComparablePath(const fs::path& path) {
    std::error_code ec;
    fs::path resolved = fs::weakly_canonical(fs::absolute(path, ec), ec);
    if (ec) resolved = path.lexically_normal();
    std::string text = platform::PathUtf8(resolved);
    while (text.size() > 1 && (text.back() == '/' || text.back() == '\\')) text.pop_back();
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

bool IsBelow(const std::string& inner, const std::string& outer) {
    const char separator = static_cast<char>(fs::path::preferred_separator);
    return inner.size() > outer.size() && inner.compare(0, outer.size(), outer) == 0 &&
           inner[outer.size()] == separator;
}

void Report(HomeUitkomst& result, const std::wstring& line) {
    result.regels.push_back(line);
    Log("[home] %s", platform::Utf8FromWide(line).c_str());
}

std::wstring JoinNames(const std::vector<std::string>& names) {
    std::wstring text;
    for (size_t i = 0; i < names.size(); ++i) text += (i ? L", " : L"") + platform::WideFromUtf8(names[i]);
    return text;
}

}  // namespace

std::wstring SafeFolderName(std::wstring_view text) {
    std::wstring name(text);
    for (wchar_t& c : name) {
        const bool keep =
            c == L'-' || c == L'.' || (c >= L'0' && c <= L'9') || (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z');
        if (!keep) c = L'_';
    }
    while (!name.empty() && (name.back() == L'.' || name.back() == L'_')) name.pop_back();
    if (name.size() > kHomeFolderNameMax) name.resize(kHomeFolderNameMax);
    // Cutting may leave a trailing "." again, which Windows would drop from the folder's name.
    while (!name.empty() && (name.back() == L'.' || name.back() == L'_')) name.pop_back();
    return name.empty() ? L"server" : name;
}

fs::path OwnHomeFolder(const std::wstring& server, const fs::path& vorlan_ini) {
    std::wstring name = server;
    if (!server.empty()) {
        for (int i = 1; i <= kHomeAddressKeys; ++i) {
            const std::wstring key = i == 1 ? L"server" : L"server" + std::to_wstring(i);
            if (IniString(vorlan_ini, L"Vorlan", key, L"", kIniValueChars) != server) continue;
            const std::wstring home = IniString(vorlan_ini, L"Vorlan", key + L"_home", L"", kIniValueChars);
            if (!home.empty()) {
                name = home;
                break;
            }
        }
    }
    return DataFolder() / "home" / PathFromWide(SafeFolderName(name));
}

fs::path OwnHomeFolder(const std::wstring& server) { return OwnHomeFolder(server, VorlanIniPath()); }

bool CopyProfile(const fs::path& folder, const fs::path& destination, std::wstring& error) {
    fs::path temp = destination;
    temp += ".kopie";
    std::error_code ec;
    fs::remove_all(temp, ec);
    if (!ec) fs::create_directories(temp.parent_path(), ec);
    if (!ec) fs::copy(folder, temp, fs::copy_options::recursive, ec);
    if (!ec) fs::rename(temp, destination, ec);
    if (!ec) return true;
    error = ErrorText(ec);
    std::error_code cleanup;
    fs::remove_all(temp, cleanup);
    return false;
}

HomeUitkomst PrepareOwnHome(const fs::path& source, const fs::path& root,
                            const std::vector<std::vector<std::string>>& groups) {
    HomeUitkomst result;
    const fs::path target = root / "Euro Truck Simulator 2";
    const std::wstring target_text = WidePath(target);

    const std::string a = ComparablePath(source);
    const std::string b = root.empty() ? std::string() : ComparablePath(target);
    if (b.empty() || a == b || IsBelow(b, a) || IsBelow(a, b)) {
        Report(result, L"eigen home valt samen met de gewone map, niet gebruikt: " + target_text);
        return result;
    }

    std::error_code ec;
    fs::create_directories(target, ec);
    if (ec || !fs::is_directory(target)) {
        Report(result, L"kan " + target_text + L" niet maken: " + ErrorText(ec));
        return result;
    }
    result.home_ok = true;

    if (HasProfiles(target)) {
        result.had_profielen = true;
        Report(result, L"eigen home " + target_text + L" heeft al profielen, niets gekopieerd");
        return result;
    }
    Report(result, L"eigen home " + target_text + L" is nieuw, kopieren uit " + WidePath(source) + L" (alleen lezen)");

    for (const wchar_t* file : {L"config.cfg", L"config_local.cfg", L"global_controls.sii"}) {
        const fs::path from = source / file;
        const fs::path to = target / file;
        std::error_code exists_ec;
        if (!fs::exists(from, exists_ec) || fs::exists(fs::symlink_status(to, exists_ec))) continue;
        std::error_code copy_ec;
        fs::copy_file(from, to, fs::copy_options::none, copy_ec);
        if (!copy_ec)
            Report(result, std::wstring(file) + L": gekopieerd");
        else
            Report(result, std::wstring(file) + L": kopieren mislukt (" + ErrorText(copy_ec) + L")");
    }

    std::vector<ProfileCandidate> candidates;
    for (const wchar_t* sub : {L"profiles", L"steam_profiles"}) {
        std::error_code list_ec;
        for (fs::directory_iterator it(source / sub, list_ec), end; !list_ec && it != end; it.increment(list_ec)) {
            std::error_code type_ec;
            if (!it->is_directory(type_ec)) continue;
            const fs::path folder = it->path();
            const std::wstring label = std::wstring(sub) + L"\\" + ProfileLabel(folder);
            const std::string data = ReadSiiFile(folder / "profile.sii");
            ProfileCandidate candidate{folder, sub, label, false, {}, false};
            if (data.rfind("SiiNunit", 0) == 0) {
                candidate.active = ReadActiveMods(data);
            } else if (data.rfind("BSII", 0) == 0) {
                candidate.binary = true;
            } else {
                Report(result, label + L": profile.sii niet te lezen, overgeslagen");
                continue;
            }
            std::vector<std::string> missing;
            if (ProfileModCheckData(data, groups, missing) != 1) {
                Report(result, label + L": niet gekozen, " +
                                   (candidate.binary ? std::wstring(L"binair profiel, ")
                                                     : std::to_wstring(candidate.active.size()) + L" mods actief, ") +
                                   L"mist " + JoinNames(missing));
                continue;
            }
            candidate.exact = !candidate.binary && candidate.active.size() == groups.size();
            candidates.push_back(std::move(candidate));
        }
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const ProfileCandidate& x, const ProfileCandidate& y) { return x.exact && !y.exact; });

    for (const ProfileCandidate& c : candidates) {
        std::wstring error;
        if (!CopyProfile(c.folder, target / PathFromWide(c.sub) / c.folder.filename(), error)) {
            Report(result, c.label + L": kopieren mislukt (" + error + L")");
            continue;
        }
        ++result.gekopieerd;
        const std::wstring reason =
            c.exact ? std::wstring(L"precies de mods van de server")
            : c.binary
                ? std::wstring(L"binair profiel, bevat alle mods van de server")
                : L"alle mods van de server en " +
                      std::to_wstring(static_cast<long long>(c.active.size()) - static_cast<long long>(groups.size())) +
                      L" extra";
        Report(result, c.label + L": gekopieerd (" + reason + L")");
    }
    if (result.gekopieerd == 0) {
        result.geen_profiel = true;
        Report(result, L"geen profiel met alle " + std::to_wstring(groups.size()) + L" mods van de server gevonden");
    }
    return result;
}

fs::path ChooseHome(void* owner, const ModsUitkomst& outcome) {
    if (outcome.bestanden.empty()) return {};
    if (ConfigString(L"eigen_home", L"", kIniValueChars) != L"1") return {};
    const fs::path root = OwnHomeFolder(ConfigString(L"server", L"", kIniValueChars));
    const HomeUitkomst result = PrepareOwnHome(GameHome(), root, outcome.profiel);
    if (!result.home_ok) return {};
    if (result.geen_profiel)
        ShowMessage(owner,
                    lang::launcher::Tr(L"Geen profiel met de mods van deze server gevonden (zoals ProMods). Maak in de "
                                       L"game een nieuw profiel; dat blijft apart van je gewone profielen."),
                    L"Vorlan", DialogKind::Information);
    return root;
}

std::string FormatProefTxt(const ModsUitkomst& mods, const HomeUitkomst* home) {
    const HomeUitkomst empty;
    const HomeUitkomst& h = home ? *home : empty;
    std::string text =
        std::string("mods_ok=") + (mods.ok ? "1" : "0") + "\nmods=" + std::to_string(mods.bestanden.size()) +
        "\nhome_ok=" + (h.home_ok ? "1" : "0") + "\ngekopieerd=" + std::to_string(h.gekopieerd) +
        "\ngeen_profiel=" + (h.geen_profiel ? "1" : "0") + "\nhad_profielen=" + (h.had_profielen ? "1" : "0") + "\n";
    for (const std::wstring& line : h.regels) text += platform::Utf8FromWide(line) + "\n";
    return text;
}

}  // namespace vorlan::launcher
