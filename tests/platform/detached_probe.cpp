// A library that starts a detached task or a worker and can be unloaded while they still run. Its
// unload stops the worker as the core's stop does, from inside the loader, and keeps itself mapped
// when the worker could not be stopped.
#include <windows.h>

#include "platform/platform.h"

namespace {

volatile LONG* g_flag = nullptr;
HANDLE g_release = nullptr;
bool g_worker_at_unload = false;
vorlan::platform::Worker* g_worker = nullptr;

void SlowTask(void* flag) {
    Sleep(400);
    InterlockedExchange(static_cast<volatile LONG*>(flag), 1);
}

// 1 once it runs, 2 when it returns.
void HeldTask(void*) {
    InterlockedExchange(g_flag, 1);
    WaitForSingleObject(g_release, INFINITE);
    InterlockedExchange(g_flag, 2);
}

void QuickTask(void*) { InterlockedExchange(g_flag, 1); }

}  // namespace

extern "C" __declspec(dllexport) int StartSlowTask(volatile LONG* done) {
    return vorlan::platform::RunDetached(&SlowTask, const_cast<LONG*>(done)) ? 1 : 0;
}

// A worker whose task returns only once `release` is set: the unload cannot stop it.
extern "C" __declspec(dllexport) int StartHeldWorker(volatile LONG* done, HANDLE release) {
    g_flag = done;
    g_release = release;
    g_worker = vorlan::platform::StartWorker(&HeldTask, nullptr);
    return g_worker ? 1 : 0;
}

// The unload starts a worker and stops it at once, as a stop does right after a start: holding the
// loader lock, the worker's thread cannot begin.
extern "C" __declspec(dllexport) void StartWorkerAtUnload(volatile LONG* ran) {
    g_flag = ran;
    g_worker_at_unload = true;
}

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
    if (reason == DLL_PROCESS_DETACH && reserved == nullptr) {
        if (g_worker_at_unload) g_worker = vorlan::platform::StartWorker(&QuickTask, nullptr);
        if (g_worker && !vorlan::platform::StopWorker(g_worker, 3000))
            vorlan::platform::KeepModuleMapped(reinterpret_cast<const void*>(&DllMain));
    }
    return TRUE;
}
