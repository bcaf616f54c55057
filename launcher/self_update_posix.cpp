// The self-update's system in the native build (tests and tools): files as on Windows, but no
// program is started, so the hand-over to the updater always reports failure here.
#include <unistd.h>

#include <fstream>
#include <system_error>
#include <thread>

#include "foundation/log.h"
#include "foundation/settings.h"
#include "launcher/files.h"
#include "launcher/game.h"
#include "launcher/self_update.h"
#include "launcher/servers.h"
#include "platform/platform.h"

namespace vorlan::launcher {
namespace {

namespace fs = std::filesystem;

bool WriteWhole(const fs::path& path, std::string_view body, unsigned long& error) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (out) out.write(body.data(), static_cast<std::streamsize>(body.size()));
    if (out) out.flush();
    if (out) return true;
    error = static_cast<unsigned long>(errno);
    return false;
}

bool MoveWithinFolder(const fs::path& from, const fs::path& to, std::string& error) {
    unsigned long code = 0;
    if (MoveReplacing(from, to, code)) return true;
    error = "fout " + std::to_string(code);
    return false;
}

}  // namespace

const UpdateSystem& RealUpdateSystem() {
    static const UpdateSystem system{
        WriteWhole,
        CopyFileReplacing,
        MoveWithinFolder,
        [](const fs::path& path, std::string& error) {
            std::error_code ec;
            if (fs::remove(path, ec)) return true;
            error = ec ? ec.message() : "bestaat niet";
            return false;
        },
        [](const fs::path& path, uintmax_t& size) {
            std::error_code ec;
            size = fs::file_size(path, ec);
            return !ec;
        },
        [](const fs::path& path) {
            std::error_code ec;
            return fs::exists(path, ec);
        },
        [](const fs::path&, const std::wstring&, const fs::path&) { return false; },
        [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); },
        [] {
            std::error_code ec;
            return fs::read_symlink("/proc/self/exe", ec);
        },
        nullptr,
        [](int version) { ConfigWriteInt(kHighestAppliedKey, version); },
        [](const std::wstring& text) { Log("Melding: %s", platform::Utf8FromWide(text).c_str()); },
    };
    return system;
}

bool RunSelfUpdate(void*, bool* refused) {
    const std::wstring base = IniString(VorlanIniPath(), L"Vorlan", L"update", L"", kIniValueChars);
    return RunSelfUpdate(base, RealUpdateSystem(), PublisherTrust(), refused);
}

}  // namespace vorlan::launcher
