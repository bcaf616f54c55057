// Off Windows there is no swap chain to hook: the overlay keeps its portable half (the own-state
// mapping and frame copy) and never runs a frame body.
#include <cerrno>

#include "core/runtime/hook.h"
#include "core/runtime/overlay.h"

namespace vorlan {

bool OverlayPlaceHooks() { return false; }

void OverlayRelease() {
    MH_DisableHook(MH_ALL_HOOKS);
    MH_Uninitialize();
    // No frame ever runs here.
    RunAfterLastFrameSteps();
}

unsigned long OverlaySystemError() { return static_cast<unsigned long>(errno); }

void* OverlayDevice() { return nullptr; }
void* CreateOverlayTexture(const uint8_t*, uint32_t, uint32_t) { return nullptr; }
void ReleaseOverlayTexture(void*) {}

}  // namespace vorlan
