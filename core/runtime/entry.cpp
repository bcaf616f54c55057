#include "core/runtime/entry.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "foundation/log.h"

namespace vorlan {

namespace {

// Constant-initialised, so switches constructed during static initialisation find it ready.
std::atomic<EntrySwitch*> g_switches[kMaxEntrySwitches] = {};
std::atomic<int> g_switch_count{0};
std::atomic<bool> g_left_inside{false};

}  // namespace

EntrySwitch::EntrySwitch(const char* what_text) noexcept : what(what_text) {
    int at = g_switch_count.fetch_add(1, std::memory_order_acq_rel);
    if (at < kMaxEntrySwitches) g_switches[at].store(this, std::memory_order_release);
}

EntrySwitch::~EntrySwitch() {
    for (auto& slot : g_switches) {
        EntrySwitch* self = this;
        slot.compare_exchange_strong(self, nullptr, std::memory_order_acq_rel);
    }
}

void SwitchEntryOff(EntrySwitch& entry, const char* reason) noexcept {
    if (entry.off.exchange(true, std::memory_order_acq_rel)) return;
    try {
        Log("%s: uitzondering (%s); staat uit", entry.what, reason ? reason : "?");
    } catch (...) {
        // Nothing more to do: the switch is off, which is what matters.
    }
}

bool WaitForEntryToEmpty(EntrySwitch& entry, uint32_t limit_ms) noexcept {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
    while (entry.inside.load(std::memory_order_acquire) > 0) {
        if (std::chrono::steady_clock::now() >= deadline) {
            Log("%s: na %u ms nog %d aanroep(en) bezig; stop gaat door", entry.what, static_cast<unsigned>(limit_ms),
                static_cast<int>(entry.inside.load(std::memory_order_acquire)));
            NoteThreadLeftInside();
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

bool WaitForEveryEntryToEmpty(uint32_t limit_ms) noexcept {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
    bool all = true;
    const int count = std::min(g_switch_count.load(std::memory_order_acquire), kMaxEntrySwitches);
    for (int i = 0; i < count; ++i) {
        EntrySwitch* entry = g_switches[i].load(std::memory_order_acquire);
        if (!entry) continue;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        all = WaitForEntryToEmpty(*entry, static_cast<uint32_t>(std::max<int64_t>(0, left.count()))) && all;
    }
    return all;
}

void NoteThreadLeftInside() noexcept { g_left_inside.store(true, std::memory_order_release); }
bool ThreadsLeftInside() noexcept { return g_left_inside.load(std::memory_order_acquire); }

}  // namespace vorlan
