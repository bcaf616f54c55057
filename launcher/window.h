// The windowed launcher (Windows only): splash, main window and its message loop.
#pragma once

#include <filesystem>
#include <optional>

namespace vorlan::launcher {

// `instance` is the program's HINSTANCE, `show` the start-up show state; `game` is "--game"'s path.
// Returns the exit code.
int RunLauncherWindow(void* instance, int show, const std::optional<std::filesystem::path>& game);

}  // namespace vorlan::launcher
