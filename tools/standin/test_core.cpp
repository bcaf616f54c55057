// A stand-in for vorlan_core.dll in the stand-in's own tests: no exports, started from its entry
// point like the core. It hooks nothing; it says when it is attached and detached, and, with
// VORLAN_TESTCORE_SUBCLASS set, subclasses the stand-in's window on its first message and puts the
// old procedure back when it is unloaded, as the core's input capture does. With
// VORLAN_TESTCORE_DXGI set it makes a DXGI factory the way the core does (CreateDXGIFactory1,
// bound by import) and says which module its CreateSwapChainForHwnd (slot 15) lives in, and makes
// a throw-away swap chain with D3D11CreateDeviceAndSwapChain and says where its Present (slot 8) is.
// With VORLAN_TESTCORE_CONSOLE=TEXT it finds the game's console function with the core's own lookup
// and runs TEXT through it.
#include <d3d11.h>
#include <dxgi1_2.h>
#include <windows.h>

#include <cstdio>

#if defined(VORLAN_TESTCORE_CONSOLE)
#include "core/runtime/console.h"
#include "core/runtime/pe_image.h"
#include "core/runtime/scanner.h"
#endif

namespace {

const char* ModuleOf(void* address) {
    static char name[MAX_PATH];
    HMODULE owner = nullptr;
    std::snprintf(name, sizeof name, "?");
    if (GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           static_cast<LPCWSTR>(address), &owner))
        GetModuleFileNameA(owner, name, MAX_PATH);
    return name;
}

void ThrowAwaySwapChain() {
    HWND window =
        CreateWindowExW(0, L"STATIC", L"", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
    DXGI_SWAP_CHAIN_DESC desc{};
    desc.BufferCount = 1;
    desc.BufferDesc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    desc.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
    desc.OutputWindow = window;
    desc.SampleDesc.Count = 1;
    desc.Windowed = TRUE;
    desc.SwapEffect = DXGI_SWAP_EFFECT_DISCARD;
    IDXGISwapChain* chain = nullptr;
    ID3D11Device* device = nullptr;
    const HRESULT hr = D3D11CreateDeviceAndSwapChain(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0,
                                                     D3D11_SDK_VERSION, &desc, &chain, &device, nullptr, nullptr);
    DestroyWindow(window);
    if (FAILED(hr)) {
        std::printf("[testcore] test swap chain failed (0x%08lX)\n", static_cast<unsigned long>(hr));
        return;
    }
    void* present = (*reinterpret_cast<void***>(chain))[8];
    std::printf("[testcore] test swap chain Present at %p in %s\n", present, ModuleOf(present));
    chain->Release();
    device->Release();
}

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
        if (GetEnvironmentVariableW(L"VORLAN_TESTCORE_DXGI", nullptr, 0) > 0) {
            IDXGIFactory2* factory = nullptr;
            const HRESULT hr = CreateDXGIFactory1(__uuidof(IDXGIFactory2), reinterpret_cast<void**>(&factory));
            if (SUCCEEDED(hr) && factory) {
                void* slot15 = (*reinterpret_cast<void***>(factory))[15];
                std::printf("[testcore] factory CreateSwapChainForHwnd at %p in %s\n", slot15, ModuleOf(slot15));
                factory->Release();
            } else {
                std::printf("[testcore] CreateDXGIFactory1 failed (0x%08lX)\n", static_cast<unsigned long>(hr));
            }
            ThrowAwaySwapChain();
        }
#if defined(VORLAN_TESTCORE_CONSOLE)
        char command[256];
        const DWORD n = GetEnvironmentVariableA("VORLAN_TESTCORE_CONSOLE", command, sizeof command);
        if (n > 0 && n < sizeof command) {
            const bool found = vorlan::FindConsoleFunction();
            const auto rva =
                found ? vorlan::ConsoleFunction() - reinterpret_cast<uintptr_t>(vorlan::GameImage().base) : 0;
            const bool start = found && vorlan::IsFunctionStartIn(vorlan::GameImage(), vorlan::ConsoleFunction());
            std::printf("[testcore] console function %s (RVA 0x%llX, %s)\n", found ? "found" : "not found",
                        static_cast<unsigned long long>(rva), start ? "function start" : "no function start");
            std::fflush(stdout);
            if (found)
                std::printf("[testcore] console command %s\n", vorlan::RunConsoleCommand(command) ? "ran" : "faulted");
            std::fflush(stdout);
        }
#endif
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
