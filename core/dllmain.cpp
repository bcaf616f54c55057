// Entry of vorlan_core. The loader lock is held here, so the entry only remembers the module and
// hands the start sequence to its own thread; the stop sequence runs here on unload, because the
// library's code is about to disappear and nothing can wait for a later moment.
//
// The start thread holds a reference to the library for its whole run: an unload asked for while
// the start sequence still runs then happens when that thread lets go, after its last step, so the
// stop never runs beside the start (which would start workers after their stop). The stop runs on
// whichever thread lets go last.
#include <windows.h>

#include <cstdint>

#include "core/core_main.h"
#include "core/runtime/entry.h"
#include "core/runtime/lifecycle.h"
#include "foundation/log.h"
#include "foundation/profiles.h"
#include "platform/platform.h"

namespace vorlan {

HMODULE g_core_module = nullptr;

namespace {

// "?" when the executable carries no version resource or the query fails.
void GameVersion(const wchar_t* exe, char* out, size_t capacity) {
    snprintf(out, capacity, "?");
    DWORD ignored = 0;
    DWORD size = GetFileVersionInfoSizeW(exe, &ignored);
    if (size == 0) return;
    void* data = HeapAlloc(GetProcessHeap(), 0, size);
    if (!data) return;
    VS_FIXEDFILEINFO* info = nullptr;
    UINT length = 0;
    if (GetFileVersionInfoW(exe, 0, size, data) &&
        VerQueryValueW(data, L"\\", reinterpret_cast<void**>(&info), &length) && info &&
        length >= sizeof(VS_FIXEDFILEINFO))
        FormatFileVersion(info->dwFileVersionMS, info->dwFileVersionLS, out, capacity);
    HeapFree(GetProcessHeap(), 0, data);
}

void WriteBanner() {
    wchar_t exe[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, exe, MAX_PATH);
    char version[64];
    GameVersion(exe, version, sizeof version);
    Log("=== Vorlan core geladen ===");
    Log("Proces:      %ls (pid %lu)", exe, GetCurrentProcessId());
    Log("Game-versie: %s", version);
    Log("Game base:   0x%p", static_cast<void*>(GetModuleHandleW(nullptr)));
    Log("Core base:   0x%p", static_cast<void*>(g_core_module));
    Log("Command line: %ls", GetCommandLineW());
}

DWORD WINAPI StartThread(LPVOID reference) {
    // The game reads the first "-homedir" of its command line: the core must find the same home.
    SetHomedirRule(HomedirRule::First);
    OpenLog(L"core");
    static EntrySwitch start{"Start van de core"};
    RunEntry(start, [] {
        WriteBanner();
        CoreStart();
    });
    // Letting go may unload the library (and run the stop here): only this call can do that as
    // the thread's last act without returning into the code it frees.
    if (reference) FreeLibraryAndExitThread(static_cast<HMODULE>(reference), 0);
    return 0;
}

}  // namespace

}  // namespace vorlan

extern "C" BOOL WINAPI DllMainCRTStartup(HANDLE instance, DWORD reason, LPVOID reserved);

namespace {
// Set once VorlanCoreEntry has run the stop: a library linked without that entry point still stops
// here, only without keeping itself for a thread left inside.
bool g_stopped = false;
}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    if (reason == DLL_PROCESS_ATTACH) {
        vorlan::g_core_module = instance;
        DisableThreadLibraryCalls(instance);
        HMODULE reference = nullptr;
        GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&vorlan::StartThread),
                           &reference);
        HANDLE thread = CreateThread(nullptr, 0, &vorlan::StartThread, reference, 0, nullptr);
        if (thread)
            CloseHandle(thread);
        else if (reference)
            FreeLibrary(reference);  // not the last reference: the loader's own is still held
    } else if (reason == DLL_PROCESS_DETACH && reserved == nullptr && !g_stopped) {
        vorlan::CoreStop();
    }
    return TRUE;
}

// The library's entry point, ahead of the runtime's (which calls DllMain above and, on unload, runs
// the destructors of every static object). The stop sequence runs first. A stop that had to leave a
// thread inside our code (it waits on the loader lock this unload holds) keeps the library mapped
// and skips the runtime's clean-up, so that thread finds its code and objects when it goes on.
// When the process is exiting, its other threads are already gone, possibly while holding locks
// (the log's, the heap's, Direct3D's) that the stop would wait for forever; the system takes
// everything back and nothing needs restoring.
extern "C" BOOL WINAPI VorlanCoreEntry(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    if (reason == DLL_PROCESS_DETACH && reserved == nullptr) {
        vorlan::CoreStop();
        g_stopped = true;
        if (vorlan::ThreadsLeftInside() &&
            vorlan::platform::KeepModuleMapped(reinterpret_cast<const void*>(&VorlanCoreEntry)))
            return TRUE;
    }
    return DllMainCRTStartup(instance, reason, reserved);
}
