// Shared between the platform guards: filling the process-wide fault record.
#pragma once

#include <cstdint>

namespace vorlan::guard_internal {

struct CpuState {
    uint32_t code;
    uint64_t address, rsp;
    uint64_t rcx, rdx, r8, rbx, rsi, rdi;
};

// Runs inside the fault handler: no allocation, no locks. At most 400 stack values are read from
// `rsp`, never at or beyond `stackLimit` (the top of the thread's stack, else the guard's frame).
void Capture(const CpuState& s, uintptr_t stackLimit);

}  // namespace vorlan::guard_internal
