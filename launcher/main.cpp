#include <windows.h>

#include "foundation/lang/lang.h"
#include "foundation/log.h"
#include "launcher/command_line.h"
#include "launcher/entry.h"
#include "launcher/game.h"
#include "launcher/window.h"
#include "platform/platform.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int show) {
    using namespace vorlan;
    OpenLog(L"launcher");
    lang::launcher::InitLanguage();
    Log("=== Vorlan launcher gestart ===");
    const launcher::LaunchOptions options = launcher::ParseLaunchOptions(platform::CommandLineArguments());
    launcher::UnattendedHooks hooks;
    hooks.start_game = [](const std::optional<std::filesystem::path>& game, const std::filesystem::path& home) {
        return launcher::StartGame(game, home);
    };
    hooks.show_error = [](const std::wstring& text) {
        MessageBoxW(nullptr, text.c_str(), L"Vorlan", MB_OK | MB_ICONERROR);
    };
    std::optional<int> code = launcher::RunWithoutWindow(options, hooks);
    if (!code) {
        std::optional<std::filesystem::path> game;
        if (options.game) game = std::filesystem::path(*options.game);
        code = launcher::RunLauncherWindow(instance, show, game);
    }
    CloseLog();
    return *code;
}
