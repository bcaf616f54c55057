// Files replaced whole, detached tasks and the beeper.
#include <windows.h>

#include <algorithm>
#include <new>

#include "platform/platform.h"

namespace vorlan::platform {
namespace {

struct DetachedTask {
    void (*task)(void*);
    void* argument;
    HMODULE module;
};

DWORD WINAPI DetachedEntry(LPVOID parameter) {
    DetachedTask job = *static_cast<DetachedTask*>(parameter);
    delete static_cast<DetachedTask*>(parameter);
    job.task(job.argument);
    // The reference taken in RunDetached is what kept this code mapped; dropping it must be the
    // thread's last act, which only this call can do without returning into freed code.
    FreeLibraryAndExitThread(job.module, 0);
    return 0;
}

}  // namespace

bool WriteFileReplacing(const std::filesystem::path& file, std::string_view bytes) {
    std::filesystem::path tmp = ReplacementPath(file);
    HANDLE handle = CreateFileW(tmp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    bool ok = true;
    size_t done = 0;
    while (ok && done < bytes.size()) {
        DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1u << 20));
        DWORD written = 0;
        ok = WriteFile(handle, bytes.data() + done, chunk, &written, nullptr) && written == chunk;
        done += written;
    }
    ok = ok && FlushFileBuffers(handle);
    CloseHandle(handle);
    if (!ok) {
        DeleteFileW(tmp.c_str());
        return false;
    }
    return MoveFileExW(tmp.c_str(), file.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

bool RunDetached(void (*task)(void*), void* argument) {
    HMODULE module = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&DetachedEntry), &module))
        return false;
    auto* job = new (std::nothrow) DetachedTask{task, argument, module};
    HANDLE thread = job ? CreateThread(nullptr, 0, &DetachedEntry, job, 0, nullptr) : nullptr;
    if (!thread) {
        delete job;
        FreeLibrary(module);
        return false;
    }
    CloseHandle(thread);
    return true;
}

void SystemBeep(unsigned frequency_hz, unsigned duration_ms) {
    // Beep fails on systems without a beeper device; the length is kept so a caller's rhythm holds.
    if (!Beep(frequency_hz, duration_ms)) Sleep(duration_ms);
}

}  // namespace vorlan::platform
