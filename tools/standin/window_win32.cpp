// The game window: a Direct3D 11 device and a swap chain made the way the game makes them
// (D3D11CreateDevice, then IDXGIFactory2::CreateSwapChainForHwnd on a factory from dxgi.dll's
// CreateDXGIFactory1), cleared to one colour and presented every frame.
#include <d3d11.h>
#include <dxgi1_2.h>
#include <windows.h>

#include <cstdio>
#include <vector>

#include "tools/standin/game_win32.h"
#include "tools/standin/png_writer.h"

namespace vorlan::standin {
namespace {

constexpr wchar_t kClassName[] = L"VorlanStandinWindow";

HWND g_window = nullptr;
ID3D11Device* g_device = nullptr;
ID3D11DeviceContext* g_context = nullptr;
IDXGISwapChain1* g_chain = nullptr;
ID3D11RenderTargetView* g_view = nullptr;
DXGI_FORMAT g_format = DXGI_FORMAT_B8G8R8A8_UNORM;
uint64_t g_presented = 0;

template <class T>
void ReleaseAndClear(T*& p) {
    if (p) p->Release();
    p = nullptr;
}

LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (PrintWindowInput(message, static_cast<uintptr_t>(wparam), static_cast<intptr_t>(lparam))) return 0;
    if (message == WM_CLOSE) return 0;  // the drive ends by its duration, not by the window
    return DefWindowProcW(hwnd, message, wparam, lparam);
}

bool ClientSize(int& width, int& height) {
    RECT r{};
    if (!GetClientRect(g_window, &r)) return false;
    width = r.right - r.left;
    height = r.bottom - r.top;
    return true;
}

}  // namespace

bool OpenGameWindow(const WindowOptions& o) {
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = WindowProc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = kClassName;
    if (!RegisterClassExW(&wc)) {
        std::printf("[standin] window class failed (%lu)\n", GetLastError());
        return false;
    }
    RECT r{0, 0, o.width, o.height};
    AdjustWindowRect(&r, WS_OVERLAPPEDWINDOW, FALSE);
    g_window = CreateWindowExW(0, kClassName, L"Vorlan stand-in", WS_OVERLAPPEDWINDOW, 0, 0, r.right - r.left,
                               r.bottom - r.top, nullptr, nullptr, instance, nullptr);
    if (!g_window) {
        std::printf("[standin] window failed (%lu)\n", GetLastError());
        return false;
    }
    ShowWindow(g_window, SW_SHOW);
    SetForegroundWindow(g_window);
    SetFocus(g_window);
    // The system cursor starts at the client area's centre, wherever an earlier program on the same
    // display left it: scripted relative moves then stay inside the window, and a click never lands
    // beside it (which would take the focus away).
    POINT centre{o.width / 2, o.height / 2};
    if (ClientToScreen(g_window, &centre)) SetCursorPos(centre.x, centre.y);
    PumpWindowMessages();

    D3D_FEATURE_LEVEL level{};
    HRESULT hr = D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0, D3D11_SDK_VERSION,
                                   &g_device, &level, &g_context);
    if (FAILED(hr)) {
        std::printf("[standin] D3D11CreateDevice failed (0x%08lX)\n", static_cast<unsigned long>(hr));
        return false;
    }
    // Through the export, not an import bound at start: with a proxy dxgi.dll in place the game
    // gets the proxy's factory, as it would from a replacement dxgi.dll in its folder.
    using CreateFactory1 = HRESULT(WINAPI*)(REFIID, void**);
    auto create = reinterpret_cast<CreateFactory1>(
        reinterpret_cast<void*>(GetProcAddress(LoadLibraryW(L"dxgi.dll"), "CreateDXGIFactory1")));
    IDXGIFactory2* factory = nullptr;
    hr = create ? create(__uuidof(IDXGIFactory2), reinterpret_cast<void**>(&factory)) : E_NOINTERFACE;
    if (FAILED(hr)) {
        std::printf("[standin] CreateDXGIFactory1 failed (0x%08lX)\n", static_cast<unsigned long>(hr));
        return false;
    }
    int width = 0, height = 0;
    ClientSize(width, height);
    g_format = o.rgba ? DXGI_FORMAT_R8G8B8A8_UNORM : DXGI_FORMAT_B8G8R8A8_UNORM;
    DXGI_SWAP_CHAIN_DESC1 desc{};
    desc.Width = static_cast<UINT>(width);
    desc.Height = static_cast<UINT>(height);
    desc.Format = g_format;
    desc.SampleDesc.Count = 1;
    desc.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
    desc.BufferCount = o.flip ? 2 : 1;
    desc.Scaling = DXGI_SCALING_STRETCH;
    desc.SwapEffect = o.flip ? DXGI_SWAP_EFFECT_FLIP_SEQUENTIAL : DXGI_SWAP_EFFECT_DISCARD;
    desc.AlphaMode = DXGI_ALPHA_MODE_UNSPECIFIED;
    hr = factory->CreateSwapChainForHwnd(g_device, g_window, &desc, nullptr, nullptr, &g_chain);
    factory->Release();
    if (FAILED(hr)) {
        std::printf("[standin] CreateSwapChainForHwnd failed (0x%08lX)\n", static_cast<unsigned long>(hr));
        return false;
    }
    void** vtable = *reinterpret_cast<void***>(g_chain);
    std::printf("[standin] window 0x%p %dx%d, feature level 0x%X, %s %s, Present at %p\n", static_cast<void*>(g_window),
                width, height, static_cast<unsigned>(level), o.flip ? "flip-sequential x2" : "discard x1",
                o.rgba ? "R8G8B8A8" : "B8G8R8A8", vtable[8]);
    std::fflush(stdout);
    return true;
}

void PumpWindowMessages() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

bool PresentFrame() {
    if (!g_chain) return false;
    if (!g_view) {
        ID3D11Texture2D* buffer = nullptr;
        if (SUCCEEDED(g_chain->GetBuffer(0, __uuidof(ID3D11Texture2D), reinterpret_cast<void**>(&buffer)))) {
            g_device->CreateRenderTargetView(buffer, nullptr, &g_view);
            buffer->Release();
        }
    }
    if (g_view) {
        const float colour[4] = {kClearRed / 255.0f, kClearGreen / 255.0f, kClearBlue / 255.0f, 1.0f};
        g_context->OMSetRenderTargets(1, &g_view, nullptr);
        g_context->ClearRenderTargetView(g_view, colour);
        // The game does not keep its target bound over Present; the overlay binds its own.
        g_context->OMSetRenderTargets(0, nullptr, nullptr);
    }
    const HRESULT hr = g_chain->Present(0, 0);
    if (FAILED(hr)) {
        std::printf("[standin] Present failed (0x%08lX)\n", static_cast<unsigned long>(hr));
        std::fflush(stdout);
        return false;
    }
    ++g_presented;
    return true;
}

bool ResizeGameWindow(int width, int height) {
    if (!g_chain) return false;
    RECT r{0, 0, width, height};
    AdjustWindowRect(&r, WS_OVERLAPPEDWINDOW, FALSE);
    SetWindowPos(g_window, nullptr, 0, 0, r.right - r.left, r.bottom - r.top, SWP_NOMOVE | SWP_NOZORDER);
    PumpWindowMessages();
    ReleaseAndClear(g_view);  // every view of the buffers must be gone before ResizeBuffers
    int w = width, h = height;
    ClientSize(w, h);
    const HRESULT hr = g_chain->ResizeBuffers(0, static_cast<UINT>(w), static_cast<UINT>(h), DXGI_FORMAT_UNKNOWN, 0);
    std::printf("[standin] resized to %dx%d (ResizeBuffers 0x%08lX)\n", w, h, static_cast<unsigned long>(hr));
    std::fflush(stdout);
    return SUCCEEDED(hr);
}

// What the player sees: the window's client area read from the screen after Present returned. The
// overlay draws inside Present (in its hook, before the system's Present runs), so only a picture
// taken after Present holds it; back buffer 0 after Present is undefined with the discard effect
// (wine hands back black) and the other buffer with flip, so the screen is read instead. Under wine
// this reads the X window that OpenGL drew into; on Windows the desktop that the compositor made.
bool SaveScreenshot(const std::filesystem::path& file) {
    RECT r{};
    if (!g_window || !GetClientRect(g_window, &r) || r.right <= 0 || r.bottom <= 0) return false;
    const int w = r.right, h = r.bottom;
    POINT origin{0, 0};
    ClientToScreen(g_window, &origin);
    HDC screen = GetDC(nullptr);
    HDC mem = CreateCompatibleDC(screen);
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = w;
    bi.bmiHeader.biHeight = -h;  // top-down rows
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(mem, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    bool ok = false;
    if (bitmap && bits) {
        HGDIOBJ old = SelectObject(mem, bitmap);
        ok = BitBlt(mem, 0, 0, w, h, screen, origin.x, origin.y, SRCCOPY | CAPTUREBLT) != 0;
        GdiFlush();
        SelectObject(mem, old);
    }
    if (ok) {
        std::vector<uint8_t> rgb(size_t(w) * h * 3);
        const uint8_t* p = static_cast<const uint8_t*>(bits);  // B, G, R, unused
        for (size_t i = 0; i < size_t(w) * h; ++i) {
            rgb[i * 3] = p[i * 4 + 2];
            rgb[i * 3 + 1] = p[i * 4 + 1];
            rgb[i * 3 + 2] = p[i * 4];
        }
        ok = WritePng(file, rgb.data(), static_cast<uint32_t>(w), static_cast<uint32_t>(h));
    }
    if (bitmap) DeleteObject(bitmap);
    DeleteDC(mem);
    ReleaseDC(nullptr, screen);
    return ok;
}

uint64_t PresentedFrames() { return g_presented; }

bool WindowProcedureIsOurs() {
    return g_window && GetWindowLongPtrW(g_window, GWLP_WNDPROC) == reinterpret_cast<LONG_PTR>(&WindowProc);
}

void CloseGameWindow() {
    ReleaseAndClear(g_view);
    if (g_context) g_context->ClearState();
    ReleaseAndClear(g_chain);
    ReleaseAndClear(g_context);
    ReleaseAndClear(g_device);
    if (g_window) DestroyWindow(g_window);
    g_window = nullptr;
    UnregisterClassW(kClassName, GetModuleHandleW(nullptr));
}

}  // namespace vorlan::standin
