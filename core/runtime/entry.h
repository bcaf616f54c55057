// The boundary where the game calls into the core. Our code allocates and may throw; an exception
// that crossed into the game's frames would end the game. Every entry from the game (a detour, the
// start thread) runs its body through RunEntry: an exception is caught there, logged once, and the
// entry's feature stays off for the rest of the process. A detour also holds an EntryCall for its
// whole length (the call of the game's original included), so that a stop can wait until no thread
// is inside our code before it frees what that code uses or lets the library go.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>

namespace vorlan {

struct EntrySwitch {
    // Every switch of the process is known to WaitForEveryEntryToEmpty while it lives (the first
    // kMaxEntrySwitches made; the core's are static objects).
    explicit EntrySwitch(const char* what) noexcept;
    ~EntrySwitch();
    EntrySwitch(const EntrySwitch&) = delete;
    EntrySwitch& operator=(const EntrySwitch&) = delete;

    // Log line on the first failure: "<what>: uitzondering (<reason>); staat uit".
    const char* what;
    std::atomic<bool> off{false};
    std::atomic<int32_t> inside{0};
};

constexpr int kMaxEntrySwitches = 16;

// Logs the failure (once per switch) and switches the entry off.
void SwitchEntryOff(EntrySwitch& entry, const char* reason) noexcept;

// Counts one thread inside the entry for as long as it lives.
class EntryCall {
public:
    explicit EntryCall(EntrySwitch& entry) noexcept : entry_(entry) {
        entry_.inside.fetch_add(1, std::memory_order_acq_rel);
    }
    ~EntryCall() { entry_.inside.fetch_sub(1, std::memory_order_acq_rel); }
    EntryCall(const EntryCall&) = delete;
    EntryCall& operator=(const EntryCall&) = delete;

private:
    EntrySwitch& entry_;
};

// Runs `body` unless the entry is off. False when it was off or `body` threw.
template <class Body>
bool RunEntry(EntrySwitch& entry, Body&& body) noexcept {
    if (entry.off.load(std::memory_order_acquire)) return false;
    try {
        body();
        return true;
    } catch (const std::exception& e) {
        SwitchEntryOff(entry, e.what());
    } catch (...) {
        SwitchEntryOff(entry, "onbekend");
    }
    return false;
}

// Waits until no call is inside the entry, at most `limit_ms`; false (and a log line) on time-out.
bool WaitForEntryToEmpty(EntrySwitch& entry, uint32_t limit_ms) noexcept;
// The stop, once every hook is disabled: waits for each entry in turn, `limit_ms` for all together.
bool WaitForEveryEntryToEmpty(uint32_t limit_ms) noexcept;

// The stop runs under the system's loader lock, so a thread that needs that lock (to load a
// library, start or end a thread) cannot leave our code until the stop is over. A stop step that
// gives up waiting for such a thread (an entry that did not empty, a worker that did not return)
// records it here; the rest of the stop then keeps whatever that thread may still use, and the
// library's entry keeps the code mapped for the rest of the process instead of letting it go.
void NoteThreadLeftInside() noexcept;
bool ThreadsLeftInside() noexcept;

}  // namespace vorlan
