// The tablet's Windows side: focus and key state for the toggle, the font folder, Explorer, and
// pictures decoded with WIC and uploaded as Direct3D 11 textures.
#include <windows.h>

#include <d3d11.h>
#include <shellapi.h>
#include <wincodec.h>

#include <vector>

#include "core/runtime/input.h"
#include "core/runtime/overlay.h"
#include "core/tablet/tablet_internal.h"
#include "core/tablet/tablet_logic.h"
#include "core/tablet/tablet_platform.h"
#include "foundation/log.h"
#include "platform/platform.h"

namespace vorlan {

namespace {

template <class T>
void ReleaseAndClear(T*& p) {
    if (p) p->Release();
    p = nullptr;
}

// Decodes frame 0 as 32-bit RGBA, scaled so that the longer side is at most 2560 px.
bool DecodePicture(IWICImagingFactory* factory, const std::wstring& path, std::vector<uint8_t>& pixels, uint32_t& width,
                   uint32_t& height) {
    IWICBitmapDecoder* decoder = nullptr;
    IWICBitmapFrameDecode* frame = nullptr;
    IWICBitmapScaler* scaler = nullptr;
    IWICFormatConverter* converter = nullptr;
    bool ok = false;
    UINT w = 0, h = 0;
    if (SUCCEEDED(factory->CreateDecoderFromFilename(path.c_str(), nullptr, GENERIC_READ,
                                                     WICDecodeMetadataCacheOnDemand, &decoder)) &&
        SUCCEEDED(decoder->GetFrame(0, &frame)) && SUCCEEDED(frame->GetSize(&w, &h)) && w > 0 && h > 0) {
        IWICBitmapSource* source = frame;
        uint32_t out_w, out_h;
        ScaledPictureSize(w, h, out_w, out_h);
        bool scaled_ok = true;
        if (out_w != w || out_h != h) {
            scaled_ok = SUCCEEDED(factory->CreateBitmapScaler(&scaler)) &&
                        SUCCEEDED(scaler->Initialize(frame, out_w, out_h, WICBitmapInterpolationModeFant));
            source = scaler;
        }
        if (scaled_ok && SUCCEEDED(factory->CreateFormatConverter(&converter)) &&
            SUCCEEDED(converter->Initialize(source, GUID_WICPixelFormat32bppRGBA, WICBitmapDitherTypeNone, nullptr, 0.0,
                                            WICBitmapPaletteTypeCustom))) {
            pixels.assign(static_cast<size_t>(out_w) * out_h * 4, 0);
            ok = SUCCEEDED(converter->CopyPixels(nullptr, out_w * 4, static_cast<UINT>(pixels.size()), pixels.data()));
            width = out_w;
            height = out_h;
        }
    }
    ReleaseAndClear(converter);
    ReleaseAndClear(scaler);
    ReleaseAndClear(frame);
    ReleaseAndClear(decoder);
    return ok;
}

}  // namespace

bool TabletWindowHasFocus(void* window) { return window && GetForegroundWindow() == static_cast<HWND>(window); }

bool TabletKeyHeld(int virtual_key) { return (GetAsyncKeyState(virtual_key) & 0x8000) != 0; }

std::filesystem::path WindowsFontFolder() {
    wchar_t folder[MAX_PATH];
    UINT n = GetWindowsDirectoryW(folder, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return {};
    return std::filesystem::path(folder) / L"Fonts";
}

void OpenFolderInExplorer(const std::filesystem::path& folder) {
    ShellExecuteW(nullptr, L"open", folder.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

void TabletCaptureInput(void* window, int toggle_key) {
    InstallInputCapture(window);
    // The toggle key belongs to the tablet: the game never sees it, neither through DirectInput
    // nor as a window message.
    ReserveKey(toggle_key, true);
    ReserveKeyInWindow(toggle_key, true);
}

void TabletTakeInput(bool on) { SetTabletFocus(on); }

TabletMouseState TabletReadMouse(int display_width, int display_height) {
    return TabletMouse(display_width, display_height);
}

Plaatje LoadPlaatje(const std::wstring& path) {
    Plaatje result;
    if (!OverlayDevice() || path.empty()) return result;
    std::string name = platform::PathUtf8(std::filesystem::path(path).filename());

    HRESULT com = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    IWICImagingFactory* factory = nullptr;
    if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&factory)))) {
        Log("[plaatje] WIC niet beschikbaar");
        if (SUCCEEDED(com)) CoUninitialize();
        return result;
    }
    std::vector<uint8_t> pixels;
    uint32_t width = 0, height = 0;
    bool decoded = DecodePicture(factory, path, pixels, width, height);
    factory->Release();
    if (SUCCEEDED(com)) CoUninitialize();
    if (!decoded) {
        Log("[plaatje] kan %s niet lezen", name.c_str());
        return result;
    }

    void* view = CreateOverlayTexture(pixels.data(), width, height);
    if (!view) {
        Log("[plaatje] geen textuur voor %s", name.c_str());
        return result;
    }
    result.view = view;
    result.width = width;
    result.height = height;
    Log("[plaatje] %s geladen (%ux%u)", name.c_str(), width, height);
    return result;
}

void ReleasePlaatje(Plaatje& plaatje) {
    ReleaseOverlayTexture(plaatje.view);
    plaatje = {};
}

}  // namespace vorlan
