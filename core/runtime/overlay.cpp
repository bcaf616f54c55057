#include "core/runtime/overlay.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "core/runtime/entry.h"
#include "core/runtime/lifecycle.h"
#include "foundation/log.h"
#include "foundation/settings.h"
#include "platform/platform.h"
#include "protocol/access.h"
#include "protocol/blocks.h"

namespace vorlan {

namespace {

constexpr size_t kMaxBeforeUnhookSteps = 8;

// The overlay's portable state, one record for the process.
struct OverlayState {
    bool enabled = false;
    platform::SharedMemory own_state;
    // Written and read only on the frame thread.
    StateBlock copy{};
    bool copy_valid = false;
    FrameStats stats;
    // Set by the composition root before the start sequence; read by the frame thread and the stop.
    OverlaySteps steps;
    void (*before_unhook[kMaxBeforeUnhookSteps])() = {};
    size_t before_unhook_count = 0;
    void (*after_last_frame[kMaxBeforeUnhookSteps])() = {};
    size_t after_last_frame_count = 0;
};

OverlayState g_overlay;

}  // namespace

void SetOverlaySteps(const OverlaySteps& steps) { g_overlay.steps = steps; }

const OverlaySteps& CurrentOverlaySteps() { return g_overlay.steps; }

bool AddBeforeUnhookStep(void (*step)()) {
    if (!step || g_overlay.before_unhook_count == kMaxBeforeUnhookSteps) return false;
    g_overlay.before_unhook[g_overlay.before_unhook_count++] = step;
    return true;
}

void RunBeforeUnhookSteps() {
    for (size_t i = 0; i < g_overlay.before_unhook_count; ++i) g_overlay.before_unhook[i]();
}

bool AddAfterLastFrameStep(void (*step)()) {
    if (!step || g_overlay.after_last_frame_count == kMaxBeforeUnhookSteps) return false;
    g_overlay.after_last_frame[g_overlay.after_last_frame_count++] = step;
    return true;
}

void RunAfterLastFrameSteps() {
    for (size_t i = 0; i < g_overlay.after_last_frame_count; ++i) g_overlay.after_last_frame[i]();
}

bool OverlayStart() {
    if (ConfigInt(L"overlay", 1) == 0) {
        Log("Overlay staat uit in config.ini");
        return false;
    }
    g_overlay.enabled = true;
    // Mapped before the hooks go in, so that the first frame body already finds it.
    if (!OwnStateOpen()) Log("Overlay: geen gedeeld geheugen (%lu)", OverlaySystemError());
    return OverlayPlaceHooks();
}

void OverlayStop() {
    OverlayRelease();
    // A frame left running (see ThreadsLeftInside) may still be copying the block.
    if (!ThreadsLeftInside()) OwnStateClose();
    g_overlay.enabled = false;
}

bool OverlayEnabled() { return g_overlay.enabled; }

bool OwnStateOpen() {
    return g_overlay.own_state.CreateOrOpen(std::wstring(BlockName(BlockKind::State)), sizeof(StateBlock)) &&
           g_overlay.own_state.Size() >= sizeof(StateBlock);
}

void OwnStateClose() {
    g_overlay.own_state.Close();
    g_overlay.copy_valid = false;
}

const StateBlock* OwnStateView() { return static_cast<const StateBlock*>(g_overlay.own_state.Data()); }

bool CopyOwnState(const StateBlock* view, StateBlock& copy) {
    if (!view || LoadField(view->active, std::memory_order_relaxed) == 0) return false;
    // Word by word: the plug-in may be writing the block right now (it has no sequence word).
    SharedCopyOut(&copy, view, sizeof(StateBlock));
    return true;
}

void OwnStateFrameStep(FrameContext& frame) {
    g_overlay.copy_valid = CopyOwnState(OwnStateView(), g_overlay.copy);
    frame.state = g_overlay.copy_valid ? &g_overlay.copy : nullptr;
}

const StateBlock& LastOwnStateCopy() { return g_overlay.copy; }
bool LastOwnStateCopyValid() { return g_overlay.copy_valid; }

bool AddFrameTime(FrameStats& stats, uint64_t duration, uint64_t now_ms, char* line, size_t capacity) {
    if (!stats.period_started) {
        stats.period_started = true;
        stats.period_start_ms = now_ms;
    }
    double per_ms = stats.frequency ? 1000.0 / static_cast<double>(stats.frequency) : 0.0;
    stats.sum += duration;
    stats.peak = std::max(stats.peak, duration);
    stats.count += 1;
    stats.last_frame_ms = static_cast<double>(duration) * per_ms;
    uint64_t elapsed = now_ms - stats.period_start_ms;
    if (elapsed < kStatsPeriodMs || stats.count == 0) return false;
    stats.last_average_ms = static_cast<double>(stats.sum) * per_ms / stats.count;
    stats.last_peak_ms = static_cast<double>(stats.peak) * per_ms;
    stats.last_fps = stats.count * 1000.0 / static_cast<double>(elapsed);
    std::snprintf(line, capacity, "Overlay: %.2f ms gemiddeld, %.2f ms piek, %d frames (%.0f fps)",
                  stats.last_average_ms, stats.last_peak_ms, stats.count, stats.last_fps);
    stats.sum = 0;
    stats.peak = 0;
    stats.count = 0;
    stats.period_start_ms = now_ms;
    return true;
}

FrameStats& OverlayStats() { return g_overlay.stats; }

}  // namespace vorlan
