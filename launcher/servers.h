// The server list offered by the launcher, the saved player name and chosen server.
//
// vorlan.ini lies beside the launcher and ships with the package (the launcher only reads it);
// config.ini in the data folder is the player's own. Both use section "Vorlan".
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace vorlan::launcher {

inline constexpr size_t kMaxServers = 8;
inline constexpr size_t kIniValueChars = 256;  // buffer of every value read here
inline constexpr wchar_t kDefaultServerAddress[] = L"127.0.0.1:27500";
inline constexpr wchar_t kDefaultServerLabel[] = L"Vorlan Server 1";

struct ServerEntry {
    std::wstring naam;   // label shown
    std::wstring adres;  // "host:port"; empty for a closed server
    bool open = false;
    bool operator==(const ServerEntry&) const = default;
};

struct LauncherSettings {
    std::wstring name;
    std::wstring server;
};

// vorlan.ini beside the launcher's executable.
std::filesystem::path VorlanIniPath();

// "server" for the first, "server2" .. "server8" for the others (index counts from 1).
std::wstring ServerAddressKey(size_t index);

std::vector<ServerEntry> LoadServerList(const std::filesystem::path& vorlan_ini);
std::vector<ServerEntry> LoadServerList();

LauncherSettings LoadLauncherSettings(const std::filesystem::path& vorlan_ini);
LauncherSettings LoadLauncherSettings();

// False when config.ini could not be written.
bool SaveLauncherSettings(const LauncherSettings& settings, const std::filesystem::path& vorlan_ini);
bool SaveLauncherSettings(const LauncherSettings& settings);

// The entry whose address equals `server` exactly (the last such one), else the first; a closed
// choice moves to the first open entry. 0 for an empty list.
size_t SelectServer(const std::vector<ServerEntry>& list, const std::wstring& server);

}  // namespace vorlan::launcher
