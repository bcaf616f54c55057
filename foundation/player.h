// The player key and the player-name rules.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace vorlan {

// The 32-character lower-case hexadecimal key `sleutel` of config.ini; creates (and stores) a new
// random one when the stored value does not hold exactly 32 characters of 0-9a-f. Empty when a new
// key is needed and the system's random generator fails: that is logged and nothing is written.
std::string LoadPlayerKey(const std::filesystem::path& config_ini);

// True for names that cannot identify a player ("admin", "speler", "pc", one letter, ...).
bool IsGenericName(std::wstring_view name);

// The name the launcher offers: config.ini `name`, Steam's last used name, the Windows user name.
std::wstring ProposePlayerName();

// The name as sent on the wire: UTF-8, no control bytes, quotes or backslashes, at most 32 bytes,
// never empty.
std::string SanitizeName();
// The byte rules alone, for a name already read (tests and the launcher's test hello).
std::string SanitizeNameText(std::wstring_view configured, std::wstring_view fallback);

}  // namespace vorlan
