// The self-update's system on Windows: unshared writes, CopyFileW, the updater's start.
#include <windows.h>

#include "foundation/settings.h"
#include "launcher/files.h"
#include "launcher/game.h"
#include "launcher/self_update.h"
#include "launcher/servers.h"
#include "platform/platform.h"

namespace vorlan::launcher {
namespace {

namespace fs = std::filesystem;

bool WriteUnshared(const fs::path& path, std::string_view body, unsigned long& error) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        error = GetLastError();
        return false;
    }
    size_t done = 0;
    bool ok = true;
    while (ok && done < body.size()) {
        const DWORD piece = static_cast<DWORD>(std::min<size_t>(body.size() - done, 1u << 20));
        DWORD written = 0;
        ok = WriteFile(file, body.data() + done, piece, &written, nullptr) && written == piece;
        done += written;
    }
    if (!ok) error = GetLastError();
    CloseHandle(file);
    return ok;
}

bool RemoveFile(const fs::path& path, std::string& error) {
    if (DeleteFileW(path.c_str())) return true;
    error = "fout " + std::to_string(GetLastError());
    return false;
}

bool FileSize(const fs::path& path, uintmax_t& size) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return false;
    size = (static_cast<uintmax_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    return true;
}

bool Start(const fs::path& program, const std::wstring& command_line, const fs::path& folder) {
    std::wstring line = command_line;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        folder.empty() ? nullptr : folder.c_str(), &startup, &info))
        return false;
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    return true;
}

fs::path OwnProgram() {
    std::wstring buffer(32768, L'\0');
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    buffer.resize(n < buffer.size() ? n : 0);
    return buffer;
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
        WriteUnshared,
        CopyFileReplacing,
        MoveWithinFolder,
        RemoveFile,
        FileSize,
        [](const fs::path& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; },
        Start,
        [](int ms) { Sleep(static_cast<DWORD>(ms)); },
        OwnProgram,
        nullptr,
        [](int version) { ConfigWriteInt(kHighestAppliedKey, version); },
        [](const std::wstring& text) { MessageBoxW(nullptr, text.c_str(), L"Vorlan", MB_OK | MB_ICONWARNING); },
    };
    return system;
}

bool RunSelfUpdate(void* status, bool* refused) {
    UpdateSystem system = RealUpdateSystem();
    if (status) {
        system.set_status = [status](const std::wstring& text) {
            const HWND label = static_cast<HWND>(status);
            SetWindowTextW(label, text.c_str());
            // The status line is transparent: its part of the parent's picture is painted first.
            RECT r;
            GetWindowRect(label, &r);
            MapWindowPoints(nullptr, GetParent(label), reinterpret_cast<POINT*>(&r), 2);
            RedrawWindow(GetParent(label), &r, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
            RedrawWindow(label, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
        };
    }
    const std::wstring base = IniString(VorlanIniPath(), L"Vorlan", L"update", L"", kIniValueChars);
    return RunSelfUpdate(base, system, PublisherTrust(), refused);
}

}  // namespace vorlan::launcher
