// Road-map textures on the overlay's Direct3D 11 device, and the workers below normal priority so
// that rendering tiles never takes time from the game's own threads.
#include <windows.h>

#include <d3d11.h>

#include "core/runtime/overlay.h"
#include "core/tablet/road_map_platform.h"

namespace vorlan {

namespace {

void* CreateD3dTexture(const uint8_t* rgba, uint32_t width, uint32_t height) {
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
    HRESULT hr = device->CreateShaderResourceView(texture, nullptr, &view);
    texture->Release();  // the view keeps it
    return SUCCEEDED(hr) ? view : nullptr;
}

void ReleaseD3dTexture(void* texture) {
    if (texture) static_cast<ID3D11ShaderResourceView*>(texture)->Release();
}

}  // namespace

RoadMapTextureOps CoreRoadMapTextures() { return {CreateD3dTexture, ReleaseD3dTexture}; }
void LowerRoadMapWorkerPriority() { SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL); }

}  // namespace vorlan
