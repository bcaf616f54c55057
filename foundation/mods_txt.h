// mods.txt: the launcher's list of the server's mods for the core. The launcher writes it, the
// core's mods mounting and profile check read it; both sides keep to the line forms below.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace vorlan {

inline constexpr std::string_view kModsTxtHashKey = "hash=";
inline constexpr std::string_view kModsTxtGroupKey = "profiel=";
inline constexpr char kModsTxtGroupSeparator = '|';
inline constexpr char kModsTxtComment = '#';

// Text that can go into mods.txt and the player's messages as it is: no control characters (a line
// feed would add a line that the core reads as an archive, a NUL would cut the path the game gets).
bool IsPlainModText(std::string_view text);

struct ModsTxt {
    std::vector<std::string> archives;             // full paths (UTF-8), in file order
    std::vector<std::vector<std::string>> groups;  // one per "profiel=" line, empty items dropped
    std::vector<std::string> refused;              // lines with control characters, never used
};

// Trailing carriage returns and blanks are cut; empty lines, comments and "hash=" lines are
// skipped; a byte-order mark in front of the first line is ignored.
ModsTxt ReadModsTxt(std::string_view text);

// A path from its UTF-8 text on every platform.
std::filesystem::path PathFromUtf8(std::string_view text);

// "profiel=" and the names joined with the separator, without the line end.
std::string FormatModsTxtGroup(const std::vector<std::string>& group);

}  // namespace vorlan
