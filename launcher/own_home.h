// A game home folder of its own per server, so that the player's ordinary profiles stay untouched:
// a copy of the game's settings and of only those profiles that already have the server's mods on.
#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "launcher/mods.h"

namespace vorlan::launcher {

inline constexpr size_t kHomeFolderNameMax = 60;
inline constexpr int kHomeAddressKeys = 8;  // "server", "server2" ... "server8"

struct HomeUitkomst {
    bool home_ok = false;
    bool had_profielen = false;
    bool geen_profiel = false;
    int gekopieerd = 0;
    std::vector<std::wstring> regels;
};

struct ProfileCandidate {
    std::filesystem::path folder;
    std::wstring sub;  // "profiles" or "steam_profiles"
    std::wstring label;
    bool binary = false;
    std::set<std::string> active;
    bool exact = false;
};

std::wstring SafeFolderName(std::wstring_view text);
// DataFolder()/home/<folder name>; the name comes from `vorlan_ini` (the "_home" key of the address
// key that holds `server`), else the address itself.
std::filesystem::path OwnHomeFolder(const std::wstring& server, const std::filesystem::path& vorlan_ini);
std::filesystem::path OwnHomeFolder(const std::wstring& server);

HomeUitkomst PrepareOwnHome(const std::filesystem::path& source, const std::filesystem::path& root,
                            const std::vector<std::vector<std::string>>& groups);
// Copies the folder to "<destination>.kopie" and renames that, so that a half copy never carries
// the destination's name.
bool CopyProfile(const std::filesystem::path& folder, const std::filesystem::path& destination, std::wstring& error);

// Empty: the game's ordinary home. Asks config.ini "eigen_home" and "server".
std::filesystem::path ChooseHome(void* owner, const ModsUitkomst& outcome);

// "proef.txt" of the test mode.
std::string FormatProefTxt(const ModsUitkomst& mods, const HomeUitkomst* home);

}  // namespace vorlan::launcher
