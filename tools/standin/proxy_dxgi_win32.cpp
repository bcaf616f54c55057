// A proxy dxgi.dll, played inside the stand-in: a replacement dxgi.dll in a game's folder exports
// CreateDXGIFactory* for the whole process and hands out factories whose swap chains are its own
// objects, with their own Present and ResizeBuffers that forward to the system's. The stand-in
// gets the same effect without a second DLL by pointing the export table of the loaded dxgi.dll at
// its own functions before anyone else (the core included) binds to them. Everything that looks up
// CreateDXGIFactory* afterwards, by import or by GetProcAddress, gets a wrapping factory; the core
// hooks that factory's CreateSwapChainForHwnd (our function), sees the wrapping swap chain come
// back, and finds a Present in slot 8 that is not the shared one.
#include <dxgi1_2.h>
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "tools/standin/game_win32.h"

namespace vorlan::standin {
namespace {

using CreateFactoryFn = HRESULT(WINAPI*)(REFIID, void**);
using CreateFactory2Fn = HRESULT(WINAPI*)(UINT, REFIID, void**);

CreateFactoryFn g_real_create = nullptr;
CreateFactoryFn g_real_create1 = nullptr;
CreateFactory2Fn g_real_create2 = nullptr;

bool SameIid(REFIID a, REFIID b) { return std::memcmp(&a, &b, sizeof(IID)) == 0; }

// ---- Swap chain -----------------------------------------------------------------------------------
class ProxySwapChain final : public IDXGISwapChain1 {
public:
    explicit ProxySwapChain(IDXGISwapChain1* real) : real_(real) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (!out) return E_POINTER;
        if (SameIid(riid, __uuidof(IUnknown)) || SameIid(riid, __uuidof(IDXGIObject)) ||
            SameIid(riid, __uuidof(IDXGIDeviceSubObject)) || SameIid(riid, __uuidof(IDXGISwapChain)) ||
            SameIid(riid, __uuidof(IDXGISwapChain1))) {
            AddRef();
            *out = static_cast<IDXGISwapChain1*>(this);
            return S_OK;
        }
        return real_->QueryInterface(riid, out);  // newer interfaces: the system's object itself
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&refs_)); }
    ULONG STDMETHODCALLTYPE Release() override {
        const LONG left = InterlockedDecrement(&refs_);
        if (left == 0) {
            real_->Release();
            delete this;
        }
        return static_cast<ULONG>(left);
    }
    HRESULT STDMETHODCALLTYPE SetPrivateData(REFGUID g, UINT n, const void* d) override {
        return real_->SetPrivateData(g, n, d);
    }
    HRESULT STDMETHODCALLTYPE SetPrivateDataInterface(REFGUID g, const IUnknown* u) override {
        return real_->SetPrivateDataInterface(g, u);
    }
    HRESULT STDMETHODCALLTYPE GetPrivateData(REFGUID g, UINT* n, void* d) override {
        return real_->GetPrivateData(g, n, d);
    }
    HRESULT STDMETHODCALLTYPE GetParent(REFIID riid, void** out) override { return real_->GetParent(riid, out); }
    HRESULT STDMETHODCALLTYPE GetDevice(REFIID riid, void** out) override { return real_->GetDevice(riid, out); }
    HRESULT STDMETHODCALLTYPE Present(UINT sync, UINT flags) override { return real_->Present(sync, flags); }
    HRESULT STDMETHODCALLTYPE GetBuffer(UINT i, REFIID riid, void** out) override {
        return real_->GetBuffer(i, riid, out);
    }
    HRESULT STDMETHODCALLTYPE SetFullscreenState(BOOL on, IDXGIOutput* target) override {
        return real_->SetFullscreenState(on, target);
    }
    HRESULT STDMETHODCALLTYPE GetFullscreenState(BOOL* on, IDXGIOutput** target) override {
        return real_->GetFullscreenState(on, target);
    }
    HRESULT STDMETHODCALLTYPE GetDesc(DXGI_SWAP_CHAIN_DESC* d) override { return real_->GetDesc(d); }
    HRESULT STDMETHODCALLTYPE ResizeBuffers(UINT n, UINT w, UINT h, DXGI_FORMAT f, UINT flags) override {
        return real_->ResizeBuffers(n, w, h, f, flags);
    }
    HRESULT STDMETHODCALLTYPE ResizeTarget(const DXGI_MODE_DESC* d) override { return real_->ResizeTarget(d); }
    HRESULT STDMETHODCALLTYPE GetContainingOutput(IDXGIOutput** o) override { return real_->GetContainingOutput(o); }
    HRESULT STDMETHODCALLTYPE GetFrameStatistics(DXGI_FRAME_STATISTICS* s) override {
        return real_->GetFrameStatistics(s);
    }
    HRESULT STDMETHODCALLTYPE GetLastPresentCount(UINT* n) override { return real_->GetLastPresentCount(n); }
    HRESULT STDMETHODCALLTYPE GetDesc1(DXGI_SWAP_CHAIN_DESC1* d) override { return real_->GetDesc1(d); }
    HRESULT STDMETHODCALLTYPE GetFullscreenDesc(DXGI_SWAP_CHAIN_FULLSCREEN_DESC* d) override {
        return real_->GetFullscreenDesc(d);
    }
    HRESULT STDMETHODCALLTYPE GetHwnd(HWND* h) override { return real_->GetHwnd(h); }
    HRESULT STDMETHODCALLTYPE GetCoreWindow(REFIID riid, void** out) override {
        return real_->GetCoreWindow(riid, out);
    }
    HRESULT STDMETHODCALLTYPE Present1(UINT sync, UINT flags, const DXGI_PRESENT_PARAMETERS* p) override {
        return real_->Present1(sync, flags, p);
    }
    BOOL STDMETHODCALLTYPE IsTemporaryMonoSupported() override { return real_->IsTemporaryMonoSupported(); }
    HRESULT STDMETHODCALLTYPE GetRestrictToOutput(IDXGIOutput** o) override { return real_->GetRestrictToOutput(o); }
    HRESULT STDMETHODCALLTYPE SetBackgroundColor(const DXGI_RGBA* c) override { return real_->SetBackgroundColor(c); }
    HRESULT STDMETHODCALLTYPE GetBackgroundColor(DXGI_RGBA* c) override { return real_->GetBackgroundColor(c); }
    HRESULT STDMETHODCALLTYPE SetRotation(DXGI_MODE_ROTATION r) override { return real_->SetRotation(r); }
    HRESULT STDMETHODCALLTYPE GetRotation(DXGI_MODE_ROTATION* r) override { return real_->GetRotation(r); }

private:
    ~ProxySwapChain() = default;
    IDXGISwapChain1* real_;
    LONG refs_ = 1;
};

// Wraps a freshly created chain (one reference handed over) as the requested interface.
HRESULT WrapChain(IDXGISwapChain1* real, IDXGISwapChain1** out) {
    auto* proxy = new (std::nothrow) ProxySwapChain(real);
    if (!proxy) {
        real->Release();
        *out = nullptr;
        return E_OUTOFMEMORY;
    }
    *out = proxy;
    return S_OK;
}

// ---- Factory ------------------------------------------------------------------------------------
class ProxyFactory final : public IDXGIFactory2 {
public:
    explicit ProxyFactory(IDXGIFactory2* real) : real_(real) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (!out) return E_POINTER;
        if (SameIid(riid, __uuidof(IUnknown)) || SameIid(riid, __uuidof(IDXGIObject)) ||
            SameIid(riid, __uuidof(IDXGIFactory)) || SameIid(riid, __uuidof(IDXGIFactory1)) ||
            SameIid(riid, __uuidof(IDXGIFactory2))) {
            AddRef();
            *out = static_cast<IDXGIFactory2*>(this);
            return S_OK;
        }
        return real_->QueryInterface(riid, out);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&refs_)); }
    ULONG STDMETHODCALLTYPE Release() override {
        const LONG left = InterlockedDecrement(&refs_);
        if (left == 0) {
            real_->Release();
            delete this;
        }
        return static_cast<ULONG>(left);
    }
    HRESULT STDMETHODCALLTYPE SetPrivateData(REFGUID g, UINT n, const void* d) override {
        return real_->SetPrivateData(g, n, d);
    }
    HRESULT STDMETHODCALLTYPE SetPrivateDataInterface(REFGUID g, const IUnknown* u) override {
        return real_->SetPrivateDataInterface(g, u);
    }
    HRESULT STDMETHODCALLTYPE GetPrivateData(REFGUID g, UINT* n, void* d) override {
        return real_->GetPrivateData(g, n, d);
    }
    HRESULT STDMETHODCALLTYPE GetParent(REFIID riid, void** out) override { return real_->GetParent(riid, out); }
    HRESULT STDMETHODCALLTYPE EnumAdapters(UINT i, IDXGIAdapter** a) override { return real_->EnumAdapters(i, a); }
    HRESULT STDMETHODCALLTYPE MakeWindowAssociation(HWND h, UINT flags) override {
        return real_->MakeWindowAssociation(h, flags);
    }
    HRESULT STDMETHODCALLTYPE GetWindowAssociation(HWND* h) override { return real_->GetWindowAssociation(h); }
    HRESULT STDMETHODCALLTYPE CreateSwapChain(IUnknown* device, DXGI_SWAP_CHAIN_DESC* desc,
                                              IDXGISwapChain** out) override {
        if (!out) return DXGI_ERROR_INVALID_CALL;
        IDXGISwapChain* real = nullptr;
        HRESULT hr = real_->CreateSwapChain(device, desc, &real);
        if (FAILED(hr)) return hr;
        IDXGISwapChain1* real1 = nullptr;
        const HRESULT qi = real->QueryInterface(__uuidof(IDXGISwapChain1), reinterpret_cast<void**>(&real1));
        real->Release();
        if (FAILED(qi)) return qi;
        IDXGISwapChain1* proxy = nullptr;
        hr = WrapChain(real1, &proxy);
        *out = proxy;
        return hr;
    }
    HRESULT STDMETHODCALLTYPE CreateSoftwareAdapter(HMODULE m, IDXGIAdapter** a) override {
        return real_->CreateSoftwareAdapter(m, a);
    }
    HRESULT STDMETHODCALLTYPE EnumAdapters1(UINT i, IDXGIAdapter1** a) override { return real_->EnumAdapters1(i, a); }
    BOOL STDMETHODCALLTYPE IsCurrent() override { return real_->IsCurrent(); }
    BOOL STDMETHODCALLTYPE IsWindowedStereoEnabled() override { return real_->IsWindowedStereoEnabled(); }
    HRESULT STDMETHODCALLTYPE CreateSwapChainForHwnd(IUnknown* device, HWND window, const DXGI_SWAP_CHAIN_DESC1* desc,
                                                     const DXGI_SWAP_CHAIN_FULLSCREEN_DESC* fullscreen,
                                                     IDXGIOutput* output, IDXGISwapChain1** out) override {
        if (!out) return DXGI_ERROR_INVALID_CALL;
        IDXGISwapChain1* real = nullptr;
        const HRESULT hr = real_->CreateSwapChainForHwnd(device, window, desc, fullscreen, output, &real);
        if (FAILED(hr)) return hr;
        return WrapChain(real, out);
    }
    HRESULT STDMETHODCALLTYPE CreateSwapChainForCoreWindow(IUnknown* device, IUnknown* window,
                                                           const DXGI_SWAP_CHAIN_DESC1* desc, IDXGIOutput* output,
                                                           IDXGISwapChain1** out) override {
        return real_->CreateSwapChainForCoreWindow(device, window, desc, output, out);
    }
    HRESULT STDMETHODCALLTYPE GetSharedResourceAdapterLuid(HANDLE h, LUID* luid) override {
        return real_->GetSharedResourceAdapterLuid(h, luid);
    }
    HRESULT STDMETHODCALLTYPE RegisterStereoStatusWindow(HWND h, UINT msg, DWORD* cookie) override {
        return real_->RegisterStereoStatusWindow(h, msg, cookie);
    }
    HRESULT STDMETHODCALLTYPE RegisterStereoStatusEvent(HANDLE e, DWORD* cookie) override {
        return real_->RegisterStereoStatusEvent(e, cookie);
    }
    void STDMETHODCALLTYPE UnregisterStereoStatus(DWORD cookie) override { real_->UnregisterStereoStatus(cookie); }
    HRESULT STDMETHODCALLTYPE RegisterOcclusionStatusWindow(HWND h, UINT msg, DWORD* cookie) override {
        return real_->RegisterOcclusionStatusWindow(h, msg, cookie);
    }
    HRESULT STDMETHODCALLTYPE RegisterOcclusionStatusEvent(HANDLE e, DWORD* cookie) override {
        return real_->RegisterOcclusionStatusEvent(e, cookie);
    }
    void STDMETHODCALLTYPE UnregisterOcclusionStatus(DWORD cookie) override {
        real_->UnregisterOcclusionStatus(cookie);
    }
    HRESULT STDMETHODCALLTYPE CreateSwapChainForComposition(IUnknown* device, const DXGI_SWAP_CHAIN_DESC1* desc,
                                                            IDXGIOutput* output, IDXGISwapChain1** out) override {
        return real_->CreateSwapChainForComposition(device, desc, output, out);
    }

private:
    ~ProxyFactory() = default;
    IDXGIFactory2* real_;
    LONG refs_ = 1;
};

// Hands out our wrapper around a freshly created system factory as the requested interface.
HRESULT WrapFactory(IDXGIFactory2* real, REFIID riid, void** out) {
    auto* proxy = new (std::nothrow) ProxyFactory(real);
    if (!proxy) {
        real->Release();
        return E_OUTOFMEMORY;
    }
    const HRESULT hr = proxy->QueryInterface(riid, out);
    proxy->Release();
    return hr;
}

HRESULT WINAPI ProxyCreateDXGIFactory(REFIID riid, void** out) {
    if (!out) return DXGI_ERROR_INVALID_CALL;
    *out = nullptr;
    IDXGIFactory2* real = nullptr;
    const HRESULT hr = g_real_create(__uuidof(IDXGIFactory2), reinterpret_cast<void**>(&real));
    return FAILED(hr) ? hr : WrapFactory(real, riid, out);
}
HRESULT WINAPI ProxyCreateDXGIFactory1(REFIID riid, void** out) {
    if (!out) return DXGI_ERROR_INVALID_CALL;
    *out = nullptr;
    IDXGIFactory2* real = nullptr;
    const HRESULT hr = g_real_create1(__uuidof(IDXGIFactory2), reinterpret_cast<void**>(&real));
    return FAILED(hr) ? hr : WrapFactory(real, riid, out);
}
HRESULT WINAPI ProxyCreateDXGIFactory2(UINT flags, REFIID riid, void** out) {
    if (!out) return DXGI_ERROR_INVALID_CALL;
    *out = nullptr;
    IDXGIFactory2* real = nullptr;
    const HRESULT hr = g_real_create2(flags, __uuidof(IDXGIFactory2), reinterpret_cast<void**>(&real));
    return FAILED(hr) ? hr : WrapFactory(real, riid, out);
}

// ---- Export table -------------------------------------------------------------------------------
// Export entries are 32-bit offsets from the module base, so the jump to our function has to lie
// within 4 GB above it: one page taken just past the image holds the jumps.
uint8_t* AllocateAbove(uint8_t* base, size_t image_size) {
    uintptr_t at = (reinterpret_cast<uintptr_t>(base) + image_size + 0xFFFF) & ~uintptr_t{0xFFFF};
    const uintptr_t limit = reinterpret_cast<uintptr_t>(base) + 0xFFF00000u;
    for (; at < limit; at += 0x10000) {
        void* p = VirtualAlloc(reinterpret_cast<void*>(at), 4096, MEM_RESERVE | MEM_COMMIT, PAGE_EXECUTE_READWRITE);
        if (p) return static_cast<uint8_t*>(p);
    }
    return nullptr;
}

bool RedirectExport(HMODULE module, const char* name, void* target, uint8_t* jump) {
    auto* base = reinterpret_cast<uint8_t*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    if (!dir.VirtualAddress) return false;
    const auto* exports = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + dir.VirtualAddress);
    const auto* names = reinterpret_cast<const DWORD*>(base + exports->AddressOfNames);
    const auto* ordinals = reinterpret_cast<const WORD*>(base + exports->AddressOfNameOrdinals);
    auto* functions = reinterpret_cast<DWORD*>(base + exports->AddressOfFunctions);
    for (DWORD i = 0; i < exports->NumberOfNames; ++i) {
        if (std::strcmp(reinterpret_cast<const char*>(base + names[i]), name) != 0) continue;
        // jmp qword [rip+0]; dq target
        const uint8_t code[6] = {0xFF, 0x25, 0x00, 0x00, 0x00, 0x00};
        std::memcpy(jump, code, sizeof code);
        std::memcpy(jump + 6, &target, sizeof target);
        FlushInstructionCache(GetCurrentProcess(), jump, 14);
        DWORD* slot = &functions[ordinals[i]];
        DWORD old = 0;
        if (!VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &old)) return false;
        *slot = static_cast<DWORD>(jump - base);
        VirtualProtect(slot, sizeof *slot, old, &old);
        return true;
    }
    return false;
}

}  // namespace

bool InstallProxyDxgi() {
    HMODULE dxgi = LoadLibraryW(L"dxgi.dll");
    if (!dxgi) return false;
    g_real_create =
        reinterpret_cast<CreateFactoryFn>(reinterpret_cast<void*>(GetProcAddress(dxgi, "CreateDXGIFactory")));
    g_real_create1 =
        reinterpret_cast<CreateFactoryFn>(reinterpret_cast<void*>(GetProcAddress(dxgi, "CreateDXGIFactory1")));
    g_real_create2 =
        reinterpret_cast<CreateFactory2Fn>(reinterpret_cast<void*>(GetProcAddress(dxgi, "CreateDXGIFactory2")));
    if (!g_real_create || !g_real_create1 || !g_real_create2) return false;
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(
        reinterpret_cast<uint8_t*>(dxgi) + reinterpret_cast<const IMAGE_DOS_HEADER*>(dxgi)->e_lfanew);
    uint8_t* jumps = AllocateAbove(reinterpret_cast<uint8_t*>(dxgi), nt->OptionalHeader.SizeOfImage);
    if (!jumps) return false;
    const bool ok =
        RedirectExport(dxgi, "CreateDXGIFactory", reinterpret_cast<void*>(&ProxyCreateDXGIFactory), jumps) &&
        RedirectExport(dxgi, "CreateDXGIFactory1", reinterpret_cast<void*>(&ProxyCreateDXGIFactory1), jumps + 16) &&
        RedirectExport(dxgi, "CreateDXGIFactory2", reinterpret_cast<void*>(&ProxyCreateDXGIFactory2), jumps + 32);
    std::printf("[standin] proxy dxgi.dll %s\n", ok ? "in place" : "could not be put in place");
    std::fflush(stdout);
    return ok;
}

}  // namespace vorlan::standin
