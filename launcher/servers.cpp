#include "launcher/servers.h"

#include <system_error>

#include "foundation/lang/lang.h"
#include "foundation/log.h"
#include "foundation/player.h"
#include "foundation/settings.h"
#include "platform/platform.h"

namespace vorlan::launcher {
namespace {

constexpr wchar_t kSection[] = L"Vorlan";

std::wstring ReadVorlan(const std::filesystem::path& vorlan_ini, const std::wstring& key) {
    return IniString(vorlan_ini, kSection, key, L"", kIniValueChars);
}

std::wstring ReadConfig(const std::wstring& key) { return ConfigString(key, L"", kIniValueChars); }

}  // namespace

std::filesystem::path VorlanIniPath() { return platform::ExecutableFolder() / L"vorlan.ini"; }

std::wstring ServerAddressKey(size_t index) {
    return index <= 1 ? std::wstring(L"server") : L"server" + std::to_wstring(index);
}

std::vector<ServerEntry> LoadServerList(const std::filesystem::path& vorlan_ini) {
    std::vector<ServerEntry> list;
    for (size_t i = 1; i <= kMaxServers; ++i) {
        const std::wstring key = ServerAddressKey(i);
        std::wstring address = ReadVorlan(vorlan_ini, key);
        if (address.empty() && i == 1) address = ReadConfig(L"server");
        std::wstring label = ReadVorlan(vorlan_ini, key + L"_naam");
        if (label.empty()) label = ReadConfig(key + L"_naam");
        if (!address.empty()) {
            list.push_back({label.empty() ? L"Server " + std::to_wstring(i) : label, address, true});
        } else if (!label.empty()) {
            list.push_back({label + L" " + lang::launcher::Tr(L"(gesloten)"), L"", false});
        }
    }
    if (list.empty()) list.push_back({kDefaultServerLabel, kDefaultServerAddress, true});
    return list;
}

std::vector<ServerEntry> LoadServerList() { return LoadServerList(VorlanIniPath()); }

LauncherSettings LoadLauncherSettings(const std::filesystem::path& vorlan_ini) {
    LauncherSettings s;
    s.name = ProposePlayerName();
    s.server = ReadConfig(L"server");
    const std::wstring bundled = ReadVorlan(vorlan_ini, L"server");
    // A newly shipped default server replaces the saved choice once.
    if (!bundled.empty() && bundled != ReadConfig(L"bundled")) s.server = bundled;
    if (s.server.empty()) s.server = bundled;
    if (s.server.empty()) s.server = kDefaultServerAddress;
    return s;
}

LauncherSettings LoadLauncherSettings() { return LoadLauncherSettings(VorlanIniPath()); }

bool SaveLauncherSettings(const LauncherSettings& s, const std::filesystem::path& vorlan_ini) {
    std::error_code ec;
    std::filesystem::create_directories(ConfigPath().parent_path(), ec);
    bool ok = ConfigWrite(L"server", s.server);
    ok = ConfigWrite(L"name", s.name) && ok;
    const std::wstring bundled = ReadVorlan(vorlan_ini, L"server");
    if (!bundled.empty()) ok = ConfigWrite(L"bundled", bundled) && ok;

    std::wstring web;
    const std::wstring update = ReadVorlan(vorlan_ini, L"update");
    if (!update.empty() && s.server == bundled) web = update;
    for (size_t i = 2; i <= kMaxServers && web.empty(); ++i) {
        const std::wstring key = ServerAddressKey(i);
        if (ReadVorlan(vorlan_ini, key) == s.server) web = ReadVorlan(vorlan_ini, key + L"_web");
    }
    ok = ConfigWrite(L"web", web) && ok;

    const std::wstring echte_trucks = ReadVorlan(vorlan_ini, L"echte_trucks");
    if (!echte_trucks.empty()) ok = ConfigWrite(L"echte_trucks", echte_trucks) && ok;
    ConfigDelete(L"lobby");
    if (!ok) Log("Kon de instellingen niet opslaan in %s", platform::PathUtf8(ConfigPath()).c_str());
    return ok;
}

bool SaveLauncherSettings(const LauncherSettings& s) { return SaveLauncherSettings(s, VorlanIniPath()); }

size_t SelectServer(const std::vector<ServerEntry>& list, const std::wstring& server) {
    size_t selected = 0;
    for (size_t i = 0; i < list.size(); ++i) {
        if (list[i].adres == server) selected = i;
    }
    if (selected < list.size() && !list[selected].open) {
        for (size_t i = 0; i < list.size(); ++i) {
            if (list[i].open) return i;
        }
    }
    return selected;
}

}  // namespace vorlan::launcher
