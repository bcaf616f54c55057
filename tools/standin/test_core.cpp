// A stand-in for vorlan_core.dll in the stand-in's own tests: no exports, started from its entry
// point like the core. It hooks nothing; it says when it is attached and detached, and, with
// VORLAN_TESTCORE_SUBCLASS set, subclasses the stand-in's window on its first message and puts the
// old procedure back when it is unloaded, as the core's input capture does.
#include <windows.h>

#include <cstdio>

namespace {

HWND g_window = nullptr;
WNDPROC g_previous = nullptr;
HANDLE g_thread = nullptr;
volatile LONG g_stop = 0;

LRESULT CALLBACK Subclass(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    return CallWindowProcW(g_previous, hwnd, message, wparam, lparam);
}

DWORD WINAPI Watch(void*) {
    while (!g_stop) {
        HWND w = FindWindowW(L"VorlanStandinWindow", nullptr);
        DWORD pid = 0;
        if (w && GetWindowThreadProcessId(w, &pid) && pid == GetCurrentProcessId()) {
            g_previous =
                reinterpret_cast<WNDPROC>(SetWindowLongPtrW(w, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Subclass)));
            g_window = w;
            std::printf("[testcore] window 0x%p subclassed\n", static_cast<void*>(w));
            std::fflush(stdout);
            return 0;
        }
        Sleep(20);
    }
    return 0;
}

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, void*) {
    if (reason == DLL_PROCESS_ATTACH) {
        DisableThreadLibraryCalls(instance);
        std::printf("[testcore] attached\n");
        std::fflush(stdout);
        if (GetEnvironmentVariableW(L"VORLAN_TESTCORE_SUBCLASS", nullptr, 0) > 0)
            g_thread = CreateThread(nullptr, 0, Watch, nullptr, 0, nullptr);
    } else if (reason == DLL_PROCESS_DETACH) {
        InterlockedExchange(&g_stop, 1);
        if (g_window && g_previous) {
            SetWindowLongPtrW(g_window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(g_previous));
            std::printf("[testcore] window procedure restored\n");
        }
        if (g_thread) CloseHandle(g_thread);
        std::printf("[testcore] detached\n");
        std::fflush(stdout);
    }
    return TRUE;
}
