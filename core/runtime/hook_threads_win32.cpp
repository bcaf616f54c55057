#include <windows.h>
#include <tlhelp32.h>

#include "core/runtime/hook_threads.h"

namespace vorlan::hook_threads {

void FreezeOthers(Frozen* f) {
    f->handles.clear();
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snap == INVALID_HANDLE_VALUE) return;
    const DWORD self = GetCurrentThreadId(), pid = GetCurrentProcessId();
    // Collected first, suspended afterwards: nothing may allocate while other threads (one of them
    // possibly inside the heap) are stopped.
    std::vector<DWORD> ids;
    ids.reserve(64);
    THREADENTRY32 te;
    te.dwSize = sizeof te;
    if (Thread32First(snap, &te)) {
        do {
            if (te.dwSize >= FIELD_OFFSET(THREADENTRY32, th32OwnerProcessID) + sizeof te.th32OwnerProcessID &&
                te.th32OwnerProcessID == pid && te.th32ThreadID != self)
                ids.push_back(te.th32ThreadID);
            te.dwSize = sizeof te;
        } while (Thread32Next(snap, &te));
    }
    CloseHandle(snap);
    f->handles.reserve(ids.size());
    for (DWORD id : ids) {
        HANDLE h = OpenThread(
            THREAD_SUSPEND_RESUME | THREAD_GET_CONTEXT | THREAD_SET_CONTEXT | THREAD_QUERY_INFORMATION, FALSE, id);
        if (!h) continue;
        if (SuspendThread(h) == static_cast<DWORD>(-1)) {
            CloseHandle(h);
            continue;
        }
        f->handles.push_back(h);
    }
}

void MoveIps(Frozen* f, uintptr_t (*move)(uintptr_t, void*), void* ctx) {
    for (void* h : f->handles) {
        CONTEXT c;
        c.ContextFlags = CONTEXT_CONTROL;
        if (!GetThreadContext(static_cast<HANDLE>(h), &c)) continue;
        uintptr_t ip = move(static_cast<uintptr_t>(c.Rip), ctx);
        if (ip != c.Rip) {
            c.Rip = ip;
            SetThreadContext(static_cast<HANDLE>(h), &c);
        }
    }
}

void Thaw(Frozen* f) {
    for (void* h : f->handles) {
        ResumeThread(static_cast<HANDLE>(h));
        CloseHandle(static_cast<HANDLE>(h));
    }
    f->handles.clear();
}

}  // namespace vorlan::hook_threads
