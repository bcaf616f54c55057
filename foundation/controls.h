// The player's key bindings in the game's controls.sii files: which keyboard keys (DirectInput
// codes) are bound to a game action.
#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

namespace vorlan {

// The DirectInput code of one of the game's 89 keyboard key names ("m", "f11", "numenter"), 0 for
// any other name.
int GameKeyCode(std::string_view name);

// The keyboard codes bound to `action` in one controls.sii text, each once, in the order found: the
// line holding "mix <action> " has its binding between the first and the last back-quote;
// alternatives are split at '|', each cut at its first blank, a short_press(...) or long_press(...)
// wrapper is removed, and a term "keyboard.<name>" names the key up to the first of "&()!" (a "?0"
// suffix cut). Keys outside the game's name table (arrows, modifiers) are not reported.
std::vector<int> BoundKeyCodes(std::string_view controls_text, std::string_view action);

// The same over every controls.sii one level below the game home's "profiles" and
// "steam_profiles" folders, each code once.
std::vector<int> BoundKeyCodesInProfiles(const std::filesystem::path& game_home, std::string_view action);

}  // namespace vorlan
