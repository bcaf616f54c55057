// Platform-independent half of the guards: the step number, the fault record and its report.
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/runtime/guard.h"
#include "core/runtime/guard_internal.h"
#include "core/runtime/pe_image.h"
#include "foundation/log.h"

namespace vorlan {
namespace {

std::atomic<uint32_t> g_step{0};
// Written from the fault handler, read by ReportFault; simultaneous faults may mix (accepted).
FaultRecord g_fault;

}  // namespace

void SetStep(uint32_t step) { g_step.store(step, std::memory_order_relaxed); }
uint32_t Step() { return g_step.load(std::memory_order_relaxed); }

FaultRecord LastFault() {
    std::atomic_signal_fence(std::memory_order_seq_cst);
    FaultRecord r;
    std::memcpy(&r, &g_fault, sizeof r);
    return r;
}

void guard_internal::Capture(const CpuState& s, uintptr_t stackLimit) {
    FaultRecord r;
    r.code = s.code;
    r.address = s.address;
    r.step = g_step.load(std::memory_order_relaxed);
    r.rcx = s.rcx;
    r.rdx = s.rdx;
    r.r8 = s.r8;
    r.rbx = s.rbx;
    r.rsi = s.rsi;
    r.rdi = s.rdi;
    uintptr_t base = 0;
    size_t size = 0;
    GameRange(&base, &size);
    uintptr_t p = static_cast<uintptr_t>(s.rsp) & ~uintptr_t{7};
    for (int i = 0; i < 400 && r.stack_count < kFaultStackValues && p + 8 <= stackLimit; ++i, p += 8) {
        uint64_t v;
        std::memcpy(&v, reinterpret_cast<const void*>(p), 8);
        if (size != 0 && v > base + 4096 && v < base + size) r.stack_rva[r.stack_count++] = v - base;
    }
    std::memcpy(&g_fault, &r, sizeof r);
    std::atomic_signal_fence(std::memory_order_seq_cst);
}

bool SafeCompareText(uintptr_t address, const char* text) {
    size_t n = std::strlen(text) + 1;
    std::string buf(n, '\0');
    return SafeRead(reinterpret_cast<const void*>(address), buf.data(), n) && std::memcmp(buf.data(), text, n) == 0;
}

void ReportFault(const char* topic, const char* what) {
    FaultRecord r = LastFault();
    uintptr_t base = 0;
    size_t size = 0;
    GameRange(&base, &size);
    unsigned long long rva = 0;
    if (r.address != 0 && r.address >= base) rva = r.address - base;
    Log("%s %s viel om: fout 0x%08X op RVA 0x%llX (stap %d)", topic, what, r.code, rva, static_cast<int>(r.step));
    Log("%s   rcx %llX rdx %llX r8 %llX rbx %llX rsi %llX rdi %llX", topic, (unsigned long long)r.rcx,
        (unsigned long long)r.rdx, (unsigned long long)r.r8, (unsigned long long)r.rbx, (unsigned long long)r.rsi,
        (unsigned long long)r.rdi);
    std::string list;
    for (uint32_t i = 0; i < r.stack_count && i < kFaultStackValues; ++i) {
        char item[24];
        std::snprintf(item, sizeof item, " %llX", static_cast<unsigned long long>(r.stack_rva[i]));
        if (list.size() + std::strlen(item) > 511) break;
        list += item;
    }
    Log("%s   stack (RVA):%s", topic, list.c_str());
}

bool SafeRead(const void* address, void* out, size_t n) {
    struct Ctx {
        const void* src;
        void* dst;
        size_t n;
    } c{address, out, n};
    return RunGuarded(
        [](void* p) {
            auto* cc = static_cast<Ctx*>(p);
            // Byte by byte through volatile: the copy must happen here, inside the guard, and not
            // through a library routine the sanitizers would check first.
            const volatile uint8_t* s = static_cast<const volatile uint8_t*>(cc->src);
            uint8_t* d = static_cast<uint8_t*>(cc->dst);
            for (size_t i = 0; i < cc->n; ++i) d[i] = s[i];
        },
        &c, false);
}

}  // namespace vorlan
