#include "core/runtime/entry.h"

#include <chrono>
#include <thread>

#include "foundation/log.h"

namespace vorlan {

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
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace vorlan
