// The game's home folder, its profiles and SII files, and single values of its config.cfg.
#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace vorlan {

// Which "-homedir" of the command line decides when there are several: the launcher takes the last
// one (the player's own argument comes after any from a shortcut); the game, and so the core, takes
// the first.
enum class HomedirRule { Last, First };
void SetHomedirRule(HomedirRule rule);

// "<-homedir argument>\Euro Truck Simulator 2", else "<Documents>\Euro Truck Simulator 2".
std::filesystem::path GameHome();
// True as soon as one profile folder (profiles\* or steam_profiles\*) holds a profile.sii.
bool HasProfiles(const std::filesystem::path& home);
// "Name (hexfolder)" for a folder named by the hex form of a UTF-8 name, else the folder name.
std::wstring ProfileLabel(const std::filesystem::path& folder);

// The 32-byte key of encrypted SII files: config.ini `sii_sleutel` (64 hexadecimal characters),
// else the built-in default.
bool SiiKey(uint8_t key[32]);
// The file's bytes; an encrypted file decrypted and inflated. Empty when unreadable.
std::string ReadSiiFile(const std::filesystem::path& path);
// The same for bytes already in memory (and for the fuzzer).
std::string DecodeSii(std::string_view file_bytes, const uint8_t key[32]);
// Inflates a zlib stream (header checked, Adler-32 trailer not). False on any error or when the
// result would pass `limit` bytes.
bool InflateZlib(std::string_view data, std::string& out, size_t reserve, size_t limit);

// Lower-case package names of the active_mods entries of a text profile.
std::set<std::string> ReadActiveMods(std::string_view text);
// 1: every group satisfied; 0: some missing (their first alternative, or "?", added to `missing`);
// -1: the profile cannot be read.
int ProfileModCheck(const std::filesystem::path& profile_sii, const std::vector<std::vector<std::string>>& groups,
                    std::vector<std::string>& missing);
int ProfileModCheckData(std::string_view data, const std::vector<std::vector<std::string>>& groups,
                        std::vector<std::string>& missing);

// The quoted value of the line `uset <name> "<value>"` of a config.cfg; empty when absent.
std::string ReadCfgValue(const std::filesystem::path& config_cfg, std::string_view name);

}  // namespace vorlan
