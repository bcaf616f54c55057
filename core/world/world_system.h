// What the mods mounting and the profile check ask the operating system: when the game process
// started, the short form of a path, and where Steam keeps its user data. Windows answers from the
// process, the file system and the registry; the POSIX side answers what tests set.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "core/world/game_log.h"

namespace vorlan::world_system {

// The process's creation time in local wall-clock time, and the milliseconds since then.
LogClock ProcessStartClock();
uint64_t GameUptimeMs();
// The path's short 8.3 form as UTF-8 when it exists and is plain ASCII; empty otherwise.
std::string ShortAsciiPath(const std::filesystem::path& path);
// HKEY_CURRENT_USER "Software\Valve\Steam" "SteamPath"; false without it.
bool SteamPath(std::filesystem::path& out);
// HKEY_CURRENT_USER "Software\Valve\Steam\ActiveProcess" "ActiveUser" (a 32-bit number).
bool SteamActiveUser(uint32_t& out);

// Up to `size` bytes of `file` at `offset`, the file opened for reading while the game may write,
// truncate or delete it (Windows: sharing read, write and delete). The count read; 0 on failure.
size_t ReadFileAt(const std::filesystem::path& file, uint64_t offset, char* out, size_t size);
// The file's size; false when it cannot be opened.
bool FileSize(const std::filesystem::path& file, uint64_t& size);

// POSIX only (tests): the answers above. An empty Steam path means "no Steam".
void SetAnswersForTests(const LogClock& process_start, const std::filesystem::path& steam_path, bool has_active_user,
                        uint32_t active_user, const std::string& short_path_prefix = {});

}  // namespace vorlan::world_system
