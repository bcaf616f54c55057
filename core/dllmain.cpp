// Entry of vorlan_core. The loader lock is held here: nothing beyond remembering the module and
// switching off the per-thread notifications until the start thread exists.
#include <windows.h>

namespace vorlan {
HMODULE g_coreModule = nullptr;
}

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        vorlan::g_coreModule = instance;
        DisableThreadLibraryCalls(instance);
    }
    return TRUE;
}
