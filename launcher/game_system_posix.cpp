// The game is a Windows program: natively there is no Steam registry, no game process to find and
// none to start. The portable logic is tested with stand-in systems instead.
#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "launcher/game.h"
#include "platform/platform.h"

namespace vorlan::launcher {

bool CopyFileReplacing(const std::filesystem::path& source, const std::filesystem::path& target, std::string& error) {
    std::error_code ec;
    if (std::filesystem::copy_file(source, target, std::filesystem::copy_options::overwrite_existing, ec)) return true;
    error = ec.message();
    return false;
}

const GameSystem& RealGameSystem() {
    static const GameSystem system{
        [] { return std::optional<std::wstring>(); },
        [] { return std::vector<ProcessEntry>(); },
        [] { return uint32_t{0}; },
        [](const std::wstring& name, const std::wstring& value) {
            return setenv(platform::Utf8FromWide(name).c_str(), platform::Utf8FromWide(value).c_str(), 1) == 0;
        },
        [](const std::filesystem::path&, const std::wstring&, const std::filesystem::path&, GameProcess&,
           unsigned long& error) {
            error = ENOSYS;
            return false;
        },
        [](const GameProcess&, const std::filesystem::path&) { return false; },
        [](const GameProcess&) {},
        [](const GameProcess&) {},
        [](GameProcess& game) { game = GameProcess{}; },
    };
    return system;
}

}  // namespace vorlan::launcher
