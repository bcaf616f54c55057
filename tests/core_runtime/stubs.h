#pragma once
#include <cstdint>
#include "core/runtime/guard.h"

extern "C" {
extern int64_t vt_value;
int64_t vt_rip_first();
int vt_short_jmp_first();
int vt_call_first();
int vt_jcc_first();
int64_t vt_lea_first();
VORLAN_GAME_ABI uint64_t vt_fault_regs(uint64_t rcx, uint64_t rdx, uint64_t r8);
}
