// Function hooks on x86-64: the target's first instructions are moved into a trampoline (with
// their relative operands relocated) and replaced by a jump to the detour through a relay next to
// the target. The engine is our own; its calls and status numbers keep the names and values of the
// common hook-kit interface (MH_*) that every feature's hook code and log lines are written against.
// One engine per process: the "haken" row of the subsystem table starts it before any feature, a
// feature's own MH_Initialize then answers MH_ERROR_ALREADY_INITIALIZED (success for it), and the
// overlay's stop step shuts it down once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vorlan {

enum MH_STATUS : int {
    MH_UNKNOWN = -1,
    MH_OK = 0,
    MH_ERROR_ALREADY_INITIALIZED = 1,
    MH_ERROR_NOT_INITIALIZED = 2,
    MH_ERROR_ALREADY_CREATED = 3,
    MH_ERROR_NOT_CREATED = 4,
    MH_ERROR_ENABLED = 5,
    MH_ERROR_DISABLED = 6,
    MH_ERROR_NOT_EXECUTABLE = 7,
    MH_ERROR_UNSUPPORTED_FUNCTION = 8,
    MH_ERROR_MEMORY_ALLOC = 9,
    MH_ERROR_MEMORY_PROTECT = 10,
    MH_ERROR_MODULE_NOT_FOUND = 11,
    MH_ERROR_FUNCTION_NOT_FOUND = 12,
};

// Passed to MH_EnableHook / MH_DisableHook: every hook created so far.
inline void* const MH_ALL_HOOKS = nullptr;

MH_STATUS MH_Initialize();
// Disables every hook and forgets them. Trampolines and relays stay mapped: a thread may still
// be on its way through one.
MH_STATUS MH_Uninitialize();
MH_STATUS MH_CreateHook(void* target, void* detour, void** original);
// MH_CreateHook with a short name for the log: every hook created is logged as
// "[hook] <name> gehaakt op RVA 0x%llX" (from the base of the module holding the target; the plain
// address where the target lies in no module).
MH_STATUS CreateNamedHook(const char* name, void* target, void* detour, void** original);
MH_STATUS MH_RemoveHook(void* target);

// The hooks created so far, for diagnostics (the research window).
struct HookInfo {
    std::string name;
    const void* target = nullptr;
    bool enabled = false;
};
std::vector<HookInfo> ListHooks();
MH_STATUS MH_EnableHook(void* target);
MH_STATUS MH_DisableHook(void* target);

// ---- relocation of a prologue, exposed for tests ----

constexpr size_t kJumpPatchSize = 5;
constexpr size_t kMaxTrampolineCode = 112;

struct Relocation {
    size_t copied = 0;     // bytes of the original taken over (>= 5)
    size_t code_size = 0;  // bytes of trampoline code written
    size_t boundaries = 0;
    uint8_t old_offset[8] = {};  // instruction starts in the original ...
    uint8_t new_offset[8] = {};  // ... and where each went in the trampoline
};

// Translates the instructions at `code` (the bytes of the function at address `from`, at least 32
// readable) that cover the first 5 bytes into trampoline code for address `to`, ending with a jump
// back to from + copied. False when an instruction cannot be moved (unknown, a relative operand
// out of reach, a branch back into the moved bytes).
bool RelocatePrologue(const uint8_t* code, uintptr_t from, uintptr_t to, uint8_t* out, size_t outCap, Relocation* info);

}  // namespace vorlan
