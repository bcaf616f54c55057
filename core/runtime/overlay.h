// The overlay: everything the core draws goes into the game's back buffer from a hook on its
// swap chain's Present, one ImGui frame per presented frame with the frame schedule inside. This
// header is the portable half: the switch, the own-state mapping and frame copy, the statistics.
// The Direct3D half lives in overlay_win32.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace vorlan {

struct StateBlock;
struct FrameContext;
struct SubsystemRow;

// ---- What the composition root hands the overlay -------------------------------------------------
// The overlay knows no feature: it runs the frame steps of the table it is handed and calls the
// steps set here at their fixed places. Set before the start sequence runs.
struct OverlaySteps {
    // Once, on the frame thread, when ImGui exists (fonts, the game window's input capture).
    void (*first_frame)(void* game_window) = nullptr;
    // Every frame before ImGui's new frame, with the display size (input that ImGui must see).
    void (*before_new_frame)(float display_width, float display_height) = nullptr;
    // The table whose frame steps run inside the ImGui frame, in frame-rank order.
    std::span<const SubsystemRow> frame_rows;
};
void SetOverlaySteps(const OverlaySteps& steps);
const OverlaySteps& CurrentOverlaySteps();
// Stop: run after the window procedure is given back and before the hooks go, in the order added
// (workers whose results the frame draws). At most a handful.
bool AddBeforeUnhookStep(void (*step)());
void RunBeforeUnhookSteps();
// Stop: run once every frame has left and before ImGui and the device go (textures the frames drew
// with), in the order added. Skipped when a frame did not leave in time: it may still use them.
bool AddAfterLastFrameStep(void (*step)());
void RunAfterLastFrameSteps();

// Start operation: true once the Present hook is in place.
bool OverlayStart();
// Stop operation. Also shuts the hook engine down for every feature, so it runs even when the
// overlay itself stayed off.
void OverlayStop();
// Whether `overlay` was on at start.
bool OverlayEnabled();

// ---- Own state ----------------------------------------------------------------------------------
bool OwnStateOpen();
void OwnStateClose();
// The mapped block, or null.
const StateBlock* OwnStateView();
// Copies the block when it is usable (mapped, second word not 0). False leaves `copy` untouched.
bool CopyOwnState(const StateBlock* view, StateBlock& copy);
// Frame step: the copy for the rest of the frame.
void OwnStateFrameStep(FrameContext& frame);
// The last frame copy and whether it was valid (diagnostics).
const StateBlock& LastOwnStateCopy();
bool LastOwnStateCopyValid();

// ---- Frame statistics ---------------------------------------------------------------------------
constexpr uint64_t kStatsPeriodMs = 5000;

struct FrameStats {
    uint64_t frequency = 0;  // performance-counter ticks per second
    uint64_t sum = 0;        // counter ticks of the frame bodies in this period
    uint64_t peak = 0;
    int count = 0;
    uint64_t period_start_ms = 0;
    bool period_started = false;
    // The last frame and the last closed period, for the research window.
    double last_frame_ms = 0;
    double last_average_ms = 0;
    double last_peak_ms = 0;
    double last_fps = 0;
};

// Adds one frame body of `duration` counter ticks at tick `now_ms`. When the period is over,
// writes the statistics line into `line` (NUL-terminated), starts a new period and returns true.
bool AddFrameTime(FrameStats& stats, uint64_t duration, uint64_t now_ms, char* line, size_t capacity);
FrameStats& OverlayStats();

// ---- The platform half ---------------------------------------------------------------------------
// Test swap chain and hooks; false when the overlay cannot hook (always so off Windows).
bool OverlayPlaceHooks();
// The overlay's stop step after the switch: window procedure, hooks and hook engine, ImGui, Direct3D.
void OverlayRelease();
// The error of the last failed system call (shared-memory failure line).
unsigned long OverlaySystemError();
// The game's Direct3D 11 device (ID3D11Device*) once the first frame found it, else null.
void* OverlayDevice();
// A picture for ImGui to draw: a shader view (ID3D11ShaderResourceView*) of `rgba` (4 bytes a
// pixel, rows without padding) on the overlay's device; null without a device or on failure.
void* CreateOverlayTexture(const uint8_t* rgba, uint32_t width, uint32_t height);
void ReleaseOverlayTexture(void* texture);

}  // namespace vorlan
