// Entry of vorlan_core. The loader lock is held here, so the entry only remembers the module and
// hands the start sequence to its own thread; the stop sequence runs here on unload, because the
// library's code is about to disappear and nothing can wait for a later moment.
#include <windows.h>

#include <cstdint>

#include "core/runtime/lifecycle.h"
#include "foundation/log.h"
#include "foundation/profiles.h"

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
    Log(L"=== Vorlan core geladen ===");
    Log(L"Proces:      %ls (pid %lu)", exe, GetCurrentProcessId());
    Log(L"Game-versie: %s", version);
    Log(L"Game base:   0x%p", static_cast<void*>(GetModuleHandleW(nullptr)));
    Log(L"Core base:   0x%p", static_cast<void*>(g_core_module));
    Log(L"Command line: %ls", GetCommandLineW());
}

DWORD WINAPI StartThread(LPVOID) {
    // The game reads the first "-homedir" of its command line: the core must find the same home.
    SetHomedirRule(HomedirRule::First);
    OpenLog(L"core");
    WriteBanner();
    ConnectCoreFeatures();
    RunStartSequence(CoreSubsystems());
    return 0;
}

}  // namespace

}  // namespace vorlan

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    if (reason == DLL_PROCESS_ATTACH) {
        vorlan::g_core_module = instance;
        DisableThreadLibraryCalls(instance);
        HANDLE thread = CreateThread(nullptr, 0, &vorlan::StartThread, nullptr, 0, nullptr);
        if (thread) CloseHandle(thread);
    } else if (reason == DLL_PROCESS_DETACH && reserved == nullptr) {
        vorlan::RunStopSequence(vorlan::CoreSubsystems());
    } else if (reason == DLL_PROCESS_DETACH) {
        // The game is exiting: its other threads are already gone, possibly while holding locks
        // (the log's, the heap's, Direct3D's) that the stop sequence would wait for forever. The
        // system takes everything back; nothing needs restoring in a process that ends.
    }
    return TRUE;
}
