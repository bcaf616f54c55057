// Files replaced whole, detached tasks and the beeper.
#include <windows.h>

#include <algorithm>
#include <cstdint>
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

// A worker's task is waiting to begin, running (or done), or called off before it began.
constexpr LONG kTaskWaiting = 0, kTaskBegun = 1, kTaskCalledOff = 2;
// A new thread begins only once the system has let it in, which takes the loader lock: a worker
// started just before an unload cannot begin while that unload holds the lock, however long its
// stop waits. Past this wait it is called off instead.
constexpr DWORD kWorkerBeginWaitMs = 500;

struct WorkerStart {
    void (*task)(void*);
    void* argument;
    HANDLE done;
    HANDLE park;
    volatile LONG state;
};

DWORD WINAPI WorkerEntry(LPVOID parameter) {
    WorkerStart* start = static_cast<WorkerStart*>(parameter);
    if (InterlockedCompareExchange(&start->state, kTaskBegun, kTaskWaiting) == kTaskWaiting)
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
    auto* worker = new (std::nothrow) Worker{{task, argument, nullptr, nullptr, kTaskWaiting}, nullptr};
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
    const DWORD first = std::min<DWORD>(limit_ms, kWorkerBeginWaitMs);
    if (WaitForSingleObject(worker->start.done, first) != WAIT_OBJECT_0) {
        // Not begun yet: it never will, it passes straight to its parking place when let in. That
        // is still code of this library, so the caller keeps it mapped as for a task that runs on.
        if (InterlockedCompareExchange(&worker->start.state, kTaskCalledOff, kTaskWaiting) == kTaskWaiting)
            return false;
        if (WaitForSingleObject(worker->start.done, limit_ms - first) != WAIT_OBJECT_0) return false;
    }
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

namespace {

// The names in a mapped image's import and delay-import tables.
template <class Visit>
void ForEachImportName(HMODULE module, Visit&& visit) {
    auto* base = reinterpret_cast<const uint8_t*>(module);
    auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    if (dos->e_magic != IMAGE_DOS_SIGNATURE) return;
    auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    if (nt->Signature != IMAGE_NT_SIGNATURE || nt->OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR_MAGIC) return;
    const auto& directories = nt->OptionalHeader.DataDirectory;
    const DWORD count = nt->OptionalHeader.NumberOfRvaAndSizes;
    if (count > IMAGE_DIRECTORY_ENTRY_IMPORT && directories[IMAGE_DIRECTORY_ENTRY_IMPORT].VirtualAddress) {
        auto* entry = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(
            base + directories[IMAGE_DIRECTORY_ENTRY_IMPORT].VirtualAddress);
        for (; entry->Name; ++entry) visit(reinterpret_cast<const char*>(base + entry->Name));
    }
    if (count > IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT && directories[IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT].VirtualAddress) {
        auto* entry = reinterpret_cast<const IMAGE_DELAYLOAD_DESCRIPTOR*>(
            base + directories[IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT].VirtualAddress);
        for (; entry->DllNameRVA; ++entry) visit(reinterpret_cast<const char*>(base + entry->DllNameRVA));
    }
}

}  // namespace

bool KeepModuleMapped(const void* address_in_module) {
    HMODULE self = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                            static_cast<LPCWSTR>(address_in_module), &self))
        return false;
    // The unload under way has already released what this library imports; those go too unless
    // pinned, and a thread still inside our code may be inside one of them (WinHTTP, Direct3D).
    // Fixed arrays: this runs inside the loader, where allocating is best avoided.
    constexpr int kMaxModules = 512;
    HMODULE seen[kMaxModules];
    int seen_count = 0, next = 0;
    seen[seen_count++] = self;
    while (next < seen_count) {
        ForEachImportName(seen[next++], [&](const char* name) {
            HMODULE module = nullptr;
            if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_PIN, name, &module) || !module) return;
            for (int i = 0; i < seen_count; ++i)
                if (seen[i] == module) return;
            if (seen_count < kMaxModules) seen[seen_count++] = module;
        });
    }
    return true;
}

void SystemBeep(unsigned frequency_hz, unsigned duration_ms) {
    // Beep fails on systems without a beeper device; the length is kept so a caller's rhythm holds.
    if (!Beep(frequency_hz, duration_ms)) Sleep(duration_ms);
}

}  // namespace vorlan::platform
