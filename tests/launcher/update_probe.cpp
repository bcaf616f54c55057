// Plays both programs of the hand-over under wine: with "--apply-update" it is the updater copy
// and runs the launcher's own entry for that option; started plainly it is the new launcher and
// only leaves "<its own path>.gestart" behind, so the test sees that it was started.
#include <windows.h>

#include <fstream>

#include "foundation/log.h"
#include "launcher/command_line.h"
#include "launcher/entry.h"
#include "platform/platform.h"

int wmain() {
    using namespace vorlan;
    const std::vector<std::wstring> arguments = platform::CommandLineArguments();
    const launcher::LaunchOptions options = launcher::ParseLaunchOptions(arguments);
    if (options.mode == launcher::LaunchMode::ApplyUpdate) {
        OpenLog(L"launcher");
        const std::optional<int> code = launcher::RunWithoutWindow(options, {});
        CloseLog();
        return code.value_or(2);
    }
    std::wstring own(32768, L'\0');
    own.resize(GetModuleFileNameW(nullptr, own.data(), static_cast<DWORD>(own.size())));
    std::ofstream(std::filesystem::path(own + L".gestart")) << "gestart\n";
    return 0;
}
