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

struct WorkerStart {
    void (*task)(void*);
    void* argument;
    HANDLE done;
    HANDLE park;
};

DWORD WINAPI WorkerEntry(LPVOID parameter) {
    const WorkerStart* start = static_cast<const WorkerStart*>(parameter);
    start->task(start->argument);
    // One system call both tells the stopper and parks this thread outside our code: after it,
    // nothing of this library runs on this thread again, whatever the stopper does next.
    SignalObjectAndWait(start->done, start->park, INFINITE, FALSE);
    return 0;
}

}  // namespace

struct Worker {
    WorkerStart start;
    HANDLE thread;
};

Worker* StartWorker(void (*task)(void*), void* argument) {
    auto* worker = new (std::nothrow) Worker{{task, argument, nullptr, nullptr}, nullptr};
    if (!worker) return nullptr;
    worker->start.done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    worker->start.park = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (worker->start.done && worker->start.park)
        worker->thread = CreateThread(nullptr, 0, &WorkerEntry, &worker->start, 0, nullptr);
    if (!worker->thread) {
        if (worker->start.done) CloseHandle(worker->start.done);
        if (worker->start.park) CloseHandle(worker->start.park);
        delete worker;
        return nullptr;
    }
    return worker;
}

bool StopWorker(Worker* worker, unsigned limit_ms) {
    if (!worker) return true;
    if (WaitForSingleObject(worker->start.done, limit_ms) != WAIT_OBJECT_0) return false;
    // Parked in the system and holding no lock of ours or the process's: ending it needs no loader
    // lock, unlike waiting for it to leave on its own.
    TerminateThread(worker->thread, 0);
    CloseHandle(worker->thread);
    CloseHandle(worker->start.done);
    CloseHandle(worker->start.park);
    delete worker;
    return true;
}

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
