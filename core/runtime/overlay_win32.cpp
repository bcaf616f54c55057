// The Direct3D half of the overlay: a throw-away swap chain shows where the system's Present and
// ResizeBuffers live (every swap chain of the process shares that vtable), the hooks on them run
// one ImGui frame per presented frame, and a hook on the factory catches swap chains that bring a
// Present of their own (a proxy dxgi.dll).
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <d3d11.h>
#include <dxgi1_2.h>

#include "core/runtime/entry.h"
#include "core/runtime/hook.h"
#include "core/runtime/input.h"
#include "core/runtime/lifecycle.h"
#include "core/runtime/overlay.h"
#include "core/runtime/research.h"
#include "foundation/log.h"
#include "imgui.h"
#include "imgui_impl_dx11.h"
#include "imgui_impl_win32.h"
#include "platform/platform.h"

extern IMGUI_IMPL_API LRESULT ImGui_ImplWin32_WndProcHandler(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

namespace vorlan {

namespace {

using PresentFn = HRESULT(STDMETHODCALLTYPE*)(IDXGISwapChain*, UINT, UINT);
using ResizeBuffersFn = HRESULT(STDMETHODCALLTYPE*)(IDXGISwapChain*, UINT, UINT, UINT, DXGI_FORMAT, UINT);
using CreateSwapChainForHwndFn = HRESULT(STDMETHODCALLTYPE*)(IDXGIFactory2*, IUnknown*, HWND,
                                                             const DXGI_SWAP_CHAIN_DESC1*,
                                                             const DXGI_SWAP_CHAIN_FULLSCREEN_DESC*, IDXGIOutput*,
                                                             IDXGISwapChain1**);

constexpr size_t kPresentSlot = 8;
constexpr size_t kResizeBuffersSlot = 13;
constexpr size_t kCreateSwapChainForHwndSlot = 15;
constexpr wchar_t kDummyClass[] = L"VorlanDummy";

// The Direct3D half's state, one record for the process.
struct D3dOverlay {
    // Hooks: written by the start thread before the hooks are enabled, and by the factory detour.
    void* dummy_present = nullptr;
    void* dummy_resize = nullptr;
    PresentFn present = nullptr;
    ResizeBuffersFn resize = nullptr;
    CreateSwapChainForHwndFn create_for_hwnd = nullptr;
    void* own_present_target = nullptr;
    PresentFn own_present = nullptr;
    ResizeBuffersFn own_resize = nullptr;
    std::atomic<bool> own_present_hooked{false};

    // Frame thread.
    ID3D11Device* device = nullptr;
    ID3D11DeviceContext* context = nullptr;
    HWND window = nullptr;
    ID3D11RenderTargetView* view = nullptr;
    bool imgui = false;
    // Frame bodies run so far; only the presenting thread counts, the stop step reads it after the
    // hooks are off.
    uint64_t frame_bodies = 0;
};

D3dOverlay g_d3d;

// The frame body is the game's call: what it throws stays here, and the overlay stays off after.
EntrySwitch g_frame_entry{"Overlay"};
constexpr uint32_t kFrameLeaveWaitMs = 2000;

void* Slot(void* com_object, size_t slot) { return (*reinterpret_cast<void***>(com_object))[slot]; }

template <class T>
void ReleaseAndClear(T*& p) {
    if (p) p->Release();
    p = nullptr;
}

intptr_t ImGuiMessages(void* window, unsigned message, uintptr_t wparam, intptr_t lparam) {
    return ImGui_ImplWin32_WndProcHandler(static_cast<HWND>(window), message, wparam, lparam);
}

bool FirstFrame(IDXGISwapChain* swap_chain) {
    ID3D11Device* device = nullptr;
    if (FAILED(swap_chain->GetDevice(__uuidof(ID3D11Device), reinterpret_cast<void**>(&device))) || !device)
        return false;
    DXGI_SWAP_CHAIN_DESC desc{};
    swap_chain->GetDesc(&desc);
    g_d3d.device = device;
    g_d3d.device->GetImmediateContext(&g_d3d.context);
    g_d3d.window = desc.OutputWindow;

    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.MouseDrawCursor = false;
    ImGui::StyleColorsDark();
    ImGui_ImplWin32_Init(g_d3d.window);
    ImGui_ImplDX11_Init(g_d3d.device, g_d3d.context);
    // Fonts, input capture of the game window and the web data.
    if (CurrentOverlaySteps().first_frame) CurrentOverlaySteps().first_frame(g_d3d.window);
    SetInputMessageHandler(&ImGuiMessages);

    LARGE_INTEGER frequency{};
    QueryPerformanceFrequency(&frequency);
    OverlayStats().frequency = static_cast<uint64_t>(frequency.QuadPart);
    g_d3d.imgui = true;
    Log("Overlay actief (venster 0x%p)", static_cast<void*>(g_d3d.window));
    return true;
}

void DrawFrame(IDXGISwapChain* swap_chain) {
    if (!g_d3d.view) {
        ID3D11Texture2D* buffer = nullptr;
        if (SUCCEEDED(swap_chain->GetBuffer(0, __uuidof(ID3D11Texture2D), reinterpret_cast<void**>(&buffer))) &&
            buffer) {
            if (FAILED(g_d3d.device->CreateRenderTargetView(buffer, nullptr, &g_d3d.view))) g_d3d.view = nullptr;
            buffer->Release();
        }
        if (!g_d3d.view) return;  // not drawn, still presented
    }
    ImGui_ImplDX11_NewFrame();
    ImGui_ImplWin32_NewFrame();
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    if (CurrentOverlaySteps().before_new_frame) CurrentOverlaySteps().before_new_frame(display.x, display.y);
    ImGui::NewFrame();
    FrameContext frame;
    RunFrameSchedule(CurrentOverlaySteps().frame_rows, frame);
    ImGui::Render();
    g_d3d.context->OMSetRenderTargets(1, &g_d3d.view, nullptr);
    ImGui_ImplDX11_RenderDrawData(ImGui::GetDrawData());
    ID3D11RenderTargetView* none = nullptr;
    g_d3d.context->OMSetRenderTargets(1, &none, nullptr);
    ReleaseAndClear(g_d3d.view);
}

HRESULT FrameBody(IDXGISwapChain* swap_chain, UINT sync_interval, UINT flags, PresentFn game_present) {
    ++g_d3d.frame_bodies;
    RunEntry(g_frame_entry, [swap_chain] {
        if (!g_d3d.imgui && !FirstFrame(swap_chain)) return;
        uint64_t start = platform::HighResolutionCounter();
        DrawFrame(swap_chain);
        uint64_t end = platform::HighResolutionCounter();
        char line[160];
        if (AddFrameTime(OverlayStats(), end - start, platform::TickMs(), line, sizeof line)) Log("%s", line);
    });
    return game_present(swap_chain, sync_interval, flags);
}

HRESULT STDMETHODCALLTYPE PresentDetour(IDXGISwapChain* swap_chain, UINT sync_interval, UINT flags) {
    EntryCall call(g_frame_entry);
    // A swap chain with its own Present calls the shared one underneath: draw once, in the other hook.
    if (g_d3d.own_present_hooked.load(std::memory_order_acquire))
        return g_d3d.present(swap_chain, sync_interval, flags);
    return FrameBody(swap_chain, sync_interval, flags, g_d3d.present);
}

HRESULT STDMETHODCALLTYPE OwnPresentDetour(IDXGISwapChain* swap_chain, UINT sync_interval, UINT flags) {
    EntryCall call(g_frame_entry);
    return FrameBody(swap_chain, sync_interval, flags, g_d3d.own_present);
}

HRESULT STDMETHODCALLTYPE ResizeBuffersDetour(IDXGISwapChain* swap_chain, UINT count, UINT width, UINT height,
                                              DXGI_FORMAT format, UINT flags) {
    EntryCall call(g_frame_entry);
    ReleaseAndClear(g_d3d.view);
    return g_d3d.resize(swap_chain, count, width, height, format, flags);
}

HRESULT STDMETHODCALLTYPE OwnResizeBuffersDetour(IDXGISwapChain* swap_chain, UINT count, UINT width, UINT height,
                                                 DXGI_FORMAT format, UINT flags) {
    EntryCall call(g_frame_entry);
    ReleaseAndClear(g_d3d.view);
    return g_d3d.own_resize(swap_chain, count, width, height, format, flags);
}

bool HookOwnPresent(IDXGISwapChain1* swap_chain) {
    void* present = Slot(swap_chain, kPresentSlot);
    void* resize = Slot(swap_chain, kResizeBuffersSlot);
    if (CreateNamedHook("eigen Present", present, reinterpret_cast<void*>(&OwnPresentDetour),
                        reinterpret_cast<void**>(&g_d3d.own_present)) != MH_OK)
        return false;
    // A proxy that keeps the system's ResizeBuffers is already covered by the first hook.
    bool own_resize = resize != g_d3d.dummy_resize;
    if (own_resize && CreateNamedHook("eigen ResizeBuffers", resize, reinterpret_cast<void*>(&OwnResizeBuffersDetour),
                                      reinterpret_cast<void**>(&g_d3d.own_resize)) != MH_OK) {
        MH_RemoveHook(present);
        return false;
    }
    if (MH_EnableHook(present) != MH_OK || (own_resize && MH_EnableHook(resize) != MH_OK)) {
        MH_RemoveHook(present);
        if (own_resize) MH_RemoveHook(resize);
        return false;
    }
    g_d3d.own_present_target = present;
    return true;
}

HRESULT STDMETHODCALLTYPE CreateSwapChainForHwndDetour(IDXGIFactory2* factory, IUnknown* device, HWND window,
                                                       const DXGI_SWAP_CHAIN_DESC1* desc,
                                                       const DXGI_SWAP_CHAIN_FULLSCREEN_DESC* fullscreen,
                                                       IDXGIOutput* output, IDXGISwapChain1** swap_chain) {
    EntryCall call(g_frame_entry);
    HRESULT hr = g_d3d.create_for_hwnd(factory, device, window, desc, fullscreen, output, swap_chain);
    if (FAILED(hr) || !swap_chain || !*swap_chain || g_d3d.own_present_hooked.load(std::memory_order_acquire))
        return hr;
    if (Slot(*swap_chain, kPresentSlot) == g_d3d.dummy_present) return hr;
    if (HookOwnPresent(*swap_chain)) {
        g_d3d.own_present_hooked.store(true, std::memory_order_release);
        Log("Swapchain van de game heeft een eigen Present (andere dxgi.dll?): die is nu gehookt");
    } else {
        g_d3d.own_present_hooked.store(false, std::memory_order_release);
        Log("Swapchain van de game heeft een eigen Present, maar hooken mislukte");
    }
    return hr;
}

bool HookFactory() {
    IDXGIFactory2* factory = nullptr;
    if (FAILED(CreateDXGIFactory1(__uuidof(IDXGIFactory2), reinterpret_cast<void**>(&factory))) || !factory)
        return false;
    void* target = Slot(factory, kCreateSwapChainForHwndSlot);
    bool ok = CreateNamedHook("CreateSwapChainForHwnd", target, reinterpret_cast<void*>(&CreateSwapChainForHwndDetour),
                              reinterpret_cast<void**>(&g_d3d.create_for_hwnd)) == MH_OK &&
              MH_EnableHook(target) == MH_OK;
    factory->Release();
    return ok;
}

}  // namespace

bool OverlayPlaceHooks() {
    HINSTANCE game = GetModuleHandleW(nullptr);
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = DefWindowProcW;
    window_class.hInstance = game;
    window_class.lpszClassName = kDummyClass;
    RegisterClassExW(&window_class);
    HWND window =
        CreateWindowExW(0, kDummyClass, L"", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr, game, nullptr);

    DXGI_SWAP_CHAIN_DESC desc{};
    desc.BufferCount = 1;
    desc.BufferDesc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    desc.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
    desc.OutputWindow = window;
    desc.SampleDesc.Count = 1;
    desc.Windowed = TRUE;
    desc.SwapEffect = DXGI_SWAP_EFFECT_DISCARD;
    IDXGISwapChain* swap_chain = nullptr;
    ID3D11Device* device = nullptr;
    ID3D11DeviceContext* context = nullptr;
    HRESULT hr = D3D11CreateDeviceAndSwapChain(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0,
                                               D3D11_SDK_VERSION, &desc, &swap_chain, &device, nullptr, &context);
    if (window) DestroyWindow(window);
    UnregisterClassW(kDummyClass, game);
    if (FAILED(hr) || !swap_chain) {
        Log("Kon geen test-swapchain maken: 0x%08X", static_cast<unsigned>(hr));
        ReleaseAndClear(context);
        ReleaseAndClear(device);
        return false;
    }
    ReleaseAndClear(context);
    void* present = Slot(swap_chain, kPresentSlot);
    void* resize = Slot(swap_chain, kResizeBuffersSlot);
    // The hook engine is started by its own row before the overlay's.
    bool ok = CreateNamedHook("Present", present, reinterpret_cast<void*>(&PresentDetour),
                              reinterpret_cast<void**>(&g_d3d.present)) == MH_OK &&
              CreateNamedHook("ResizeBuffers", resize, reinterpret_cast<void*>(&ResizeBuffersDetour),
                              reinterpret_cast<void**>(&g_d3d.resize)) == MH_OK &&
              MH_EnableHook(MH_ALL_HOOKS) == MH_OK;
    g_d3d.dummy_present = present;
    g_d3d.dummy_resize = resize;
    ReleaseAndClear(swap_chain);
    ReleaseAndClear(device);
    Log(ok ? "Present-hook geplaatst" : "Present-hook mislukt");
    if (!ok) return false;

    bool factory_ok = HookFactory();
    Log(factory_ok ? "Swapchain-hook geplaatst" : "Swapchain-hook mislukt (overlay werkt dan niet met OptiScaler)");
    return true;
}

void OverlayRelease() {
    // The window procedure goes back first: a message arriving after the context is gone would
    // otherwise reach ImGui.
    RemoveInputCapture();
    RunBeforeUnhookSteps();
    MH_DisableHook(MH_ALL_HOOKS);
    MH_Uninitialize();
    // A thread already past a hook runs on (its frame, then the game's own Present): ImGui, the device
    // and the library go only after it has left (bounded, for a presenting thread that waits on the
    // loader lock we hold).
    if (WaitForEveryEntryToEmpty(kFrameLeaveWaitMs)) RunAfterLastFrameSteps();
    // Once per run: compared with the frames the game presented, it shows a Present hooked twice
    // (a proxy dxgi.dll) or not at all.
    if (g_d3d.frame_bodies) Log("Overlay: %llu frames in totaal", static_cast<unsigned long long>(g_d3d.frame_bodies));
    if (ThreadsLeftInside()) {
        // A thread still in a frame finishes it once the loader lock is free: the context and the
        // device stay for it, as does the library.
        Log("Overlay: ImGui en Direct3D blijven staan voor een thread die nog in de core is");
        return;
    }
    if (g_d3d.imgui) {
        ImGui_ImplDX11_Shutdown();
        ImGui_ImplWin32_Shutdown();
        ImGui::DestroyContext();
        g_d3d.imgui = false;
    }
    ReleaseAndClear(g_d3d.view);
    ReleaseAndClear(g_d3d.context);
    ReleaseAndClear(g_d3d.device);
    g_d3d.window = nullptr;
    g_d3d.own_present_hooked.store(false, std::memory_order_release);
    g_d3d.own_present_target = nullptr;
}

unsigned long OverlaySystemError() { return GetLastError(); }

void* OverlayDevice() { return g_d3d.device; }

void* CreateOverlayTexture(const uint8_t* rgba, uint32_t width, uint32_t height) {
    auto* device = static_cast<ID3D11Device*>(OverlayDevice());
    if (!device || !rgba || width == 0 || height == 0) return nullptr;
    D3D11_TEXTURE2D_DESC desc{};
    desc.Width = width;
    desc.Height = height;
    desc.MipLevels = 1;
    desc.ArraySize = 1;
    desc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    desc.SampleDesc.Count = 1;
    desc.Usage = D3D11_USAGE_IMMUTABLE;
    desc.BindFlags = D3D11_BIND_SHADER_RESOURCE;
    D3D11_SUBRESOURCE_DATA data{};
    data.pSysMem = rgba;
    data.SysMemPitch = width * 4;
    ID3D11Texture2D* texture = nullptr;
    ID3D11ShaderResourceView* view = nullptr;
    if (FAILED(device->CreateTexture2D(&desc, &data, &texture)) || !texture) return nullptr;
    const HRESULT hr = device->CreateShaderResourceView(texture, nullptr, &view);
    texture->Release();  // the view keeps it
    return SUCCEEDED(hr) ? view : nullptr;
}

void ReleaseOverlayTexture(void* texture) {
    if (texture) static_cast<ID3D11ShaderResourceView*>(texture)->Release();
}

}  // namespace vorlan
