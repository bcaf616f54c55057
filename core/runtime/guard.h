// Guarded access to the game: reads and calls that turn a hardware fault into a failed result.
//
// Windows: a vectored exception handler resumes a faulting guarded thread at the guard's recovery
// point (no __try in mingw). POSIX: a signal handler on an alternate stack and siglongjmp. Guards
// are per thread, nest, and work on many threads at once. A fault outside any guard is passed on
// untouched.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vorlan {

// Functions of the game use the Microsoft x64 calling convention (the default on Windows; named
// here so that native tests can stand in for game functions).
#if defined(__x86_64__) && !defined(_WIN32)
#define VORLAN_GAME_ABI __attribute__((ms_abi))
#else
#define VORLAN_GAME_ABI
#endif

constexpr size_t kFaultStackValues = 24;

struct FaultRecord {
    uint32_t code = 0;  // exception code (POSIX: the signal number)
    uint32_t step = 0;
    uint64_t address = 0;  // where it faulted
    uint64_t rcx = 0, rdx = 0, r8 = 0, rbx = 0, rsi = 0, rdi = 0;
    uint32_t stack_count = 0;
    uint32_t reserved = 0;
    uint64_t stack_rva[kFaultStackValues] = {};
};
static_assert(sizeof(FaultRecord) == 72 + 8 * kFaultStackValues, "FaultRecord layout");

// The step number that a caller sets right before a guarded call into the game.
void SetStep(uint32_t step);
uint32_t Step();

// The last fault captured by a guarded call (process-wide, last writer wins).
FaultRecord LastFault();

// Runs fn(ctx) inside a guard. False when it faulted; with `capture` the FaultRecord is filled.
bool RunGuarded(void (*fn)(void*), void* ctx, bool capture);

// Copies n bytes; false (and no fault record) when the memory cannot be read.
bool SafeRead(const void* address, void* out, size_t n);
template <class T>
bool SafeRead(uintptr_t address, T* out) {
    return SafeRead(reinterpret_cast<const void*>(address), out, sizeof(T));
}
// Compares the zero-terminated text at `address` with `text` (its terminator included).
bool SafeCompareText(uintptr_t address, const char* text);

// Calls a game function inside a guard after setting the step number. `out` receives the result
// (may be null). False when the call faulted; LastFault() then tells why.
template <class R, class... A, class... P>
bool GuardedCall(uint32_t step, R(VORLAN_GAME_ABI* fn)(A...), R* out, P&&... args) {
    auto call = [&]() {
        if (out)
            *out = fn(static_cast<A>(args)...);
        else
            fn(static_cast<A>(args)...);
    };
    using Call = decltype(call);
    SetStep(step);
    return RunGuarded([](void* p) { (*static_cast<Call*>(p))(); }, &call, true);
}
template <class... A, class... P>
bool GuardedCall(uint32_t step, void(VORLAN_GAME_ABI* fn)(A...), std::nullptr_t, P&&... args) {
    auto call = [&]() { fn(static_cast<A>(args)...); };
    using Call = decltype(call);
    SetStep(step);
    return RunGuarded([](void* p) { (*static_cast<Call*>(p))(); }, &call, true);
}

// Logs the last fault in three lines under the caller's log topic (e.g. "[spawn]"), "what" naming
// what failed.
void ReportFault(const char* topic, const char* what);

// Installs the fault handler (done by the first guard as well).
void InstallFaultHandler();
// Takes the handler out again. The library calls it when it is unloaded from a running game: a
// handler left behind would run from unmapped code on the game's next exception (OutputDebugString
// raises one). No guard may run afterwards.
void RemoveFaultHandler();

}  // namespace vorlan
