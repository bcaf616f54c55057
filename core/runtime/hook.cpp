// Hook engine.
//
// Index: prologue relocation (Zydis) - executable slots near a target - hook table - MH_* calls.
//
// Layout of one 128-byte slot, allocated within reach of a rel32 jump from its target:
//   +0   relay: FF 25 00 00 00 00 <detour>   (the target's jump lands here; detours may be far)
//   +16  trampoline: the moved instructions, then a jump back behind them
#include "core/runtime/hook.h"

#include <Zydis/Zydis.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "core/runtime/guard.h"
#include "core/runtime/hook_threads.h"
#include "core/runtime/memory.h"
#include "core/runtime/patch.h"
#include "foundation/log.h"

namespace vorlan {
namespace {

bool FitsRel32(int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; }

struct Emitter {
    uint8_t* out;
    size_t cap;
    size_t n = 0;
    bool overflow = false;
    void Bytes(const void* p, size_t k) {
        if (n + k > cap) {
            overflow = true;
            return;
        }
        std::memcpy(out + n, p, k);
        n += k;
    }
    void Byte(uint8_t b) { Bytes(&b, 1); }
    void I32(int32_t v) { Bytes(&v, 4); }
    void U64(uint64_t v) { Bytes(&v, 8); }
    // jmp [rip+0] ; <abs>
    void AbsJump(uint64_t dest) {
        static const uint8_t j[6] = {0xFF, 0x25, 0, 0, 0, 0};
        Bytes(j, 6);
        U64(dest);
    }
    // A jump from the current end of the code (which sits at address `at`) to dest.
    void Jump(uintptr_t at, uint64_t dest) {
        int64_t rel = static_cast<int64_t>(dest) - static_cast<int64_t>(at + 5);
        if (FitsRel32(rel)) {
            Byte(0xE9);
            I32(static_cast<int32_t>(rel));
        } else {
            AbsJump(dest);
        }
    }
};

}  // namespace

bool RelocatePrologue(const uint8_t* code, uintptr_t from, uintptr_t to, uint8_t* out, size_t outCap,
                      Relocation* info) {
    ZydisDecoder dec;
    if (ZYAN_FAILED(ZydisDecoderInit(&dec, ZYDIS_MACHINE_MODE_LONG_64, ZYDIS_STACK_WIDTH_64))) return false;
    Relocation r;
    Emitter e{out, outCap};
    size_t pos = 0;
    uint64_t branch_dest[8];
    size_t branches = 0;
    while (pos < kJumpPatchSize) {
        ZydisDecodedInstruction in;
        if (ZYAN_FAILED(ZydisDecoderDecodeInstruction(&dec, nullptr, code + pos, 32 - pos, &in))) return false;
        if (r.boundaries >= 8) return false;
        r.old_offset[r.boundaries] = static_cast<uint8_t>(pos);
        r.new_offset[r.boundaries] = static_cast<uint8_t>(e.n);
        ++r.boundaries;
        const uintptr_t ip = from + pos;
        const size_t len = in.length;
        const uintptr_t here = to + e.n;  // where the moved instruction starts
        if (in.raw.imm[0].is_relative) {
            const uint64_t dest = ip + len + static_cast<uint64_t>(in.raw.imm[0].value.s);
            // A branch back into the bytes being replaced cannot be moved.
            if (dest >= from && dest < from + std::max(kJumpPatchSize, pos + len)) return false;
            if (branches < 8) branch_dest[branches++] = dest;
            const uint8_t op = code[pos + in.raw.prefix_count];
            if (in.mnemonic == ZYDIS_MNEMONIC_CALL) {
                int64_t rel = static_cast<int64_t>(dest) - static_cast<int64_t>(here + 5);
                if (FitsRel32(rel)) {
                    e.Byte(0xE8);
                    e.I32(static_cast<int32_t>(rel));
                } else {
                    // call [rip+2] ; jmp +8 ; <abs>
                    static const uint8_t c[8] = {0xFF, 0x15, 0x02, 0, 0, 0, 0xEB, 0x08};
                    e.Bytes(c, 8);
                    e.U64(dest);
                }
            } else if (in.mnemonic == ZYDIS_MNEMONIC_JMP) {
                e.Jump(here, dest);
            } else if (in.meta.category == ZYDIS_CATEGORY_COND_BR &&
                       ((op >= 0x70 && op <= 0x7F) ||
                        (op == 0x0F && (code[pos + in.raw.prefix_count + 1] & 0xF0) == 0x80))) {
                const uint8_t cond = (op == 0x0F ? code[pos + in.raw.prefix_count + 1] : op) & 0x0F;
                int64_t rel = static_cast<int64_t>(dest) - static_cast<int64_t>(here + 6);
                if (FitsRel32(rel)) {
                    e.Byte(0x0F);
                    e.Byte(static_cast<uint8_t>(0x80 | cond));
                    e.I32(static_cast<int32_t>(rel));
                } else {
                    // the opposite condition skips the absolute jump
                    e.Byte(static_cast<uint8_t>(0x70 | (cond ^ 1)));
                    e.Byte(14);
                    e.AbsJump(dest);
                }
            } else {
                return false;  // loop, jrcxz, xbegin and the like: not in the prologues we hook
            }
        } else if (in.attributes & ZYDIS_ATTRIB_IS_RELATIVE) {
            // RIP-relative memory operand: same instruction, displacement measured from the new place.
            if (in.raw.disp.size != 32) return false;
            const uint64_t abs = ip + len + static_cast<uint64_t>(in.raw.disp.value);
            int64_t disp = static_cast<int64_t>(abs) - static_cast<int64_t>(here + len);
            if (!FitsRel32(disp)) return false;
            size_t at = e.n;
            e.Bytes(code + pos, len);
            if (!e.overflow) {
                int32_t d = static_cast<int32_t>(disp);
                std::memcpy(out + at + in.raw.disp.offset, &d, 4);
            }
        } else {
            e.Bytes(code + pos, len);
        }
        pos += len;
    }
    // Nor a branch into an instruction that was moved after it.
    for (size_t i = 0; i < branches; ++i)
        if (branch_dest[i] > from && branch_dest[i] < from + pos) return false;
    e.Jump(to + e.n, from + pos);
    if (e.overflow) return false;
    r.copied = pos;
    r.code_size = e.n;
    *info = r;
    return true;
}

namespace {

constexpr size_t kSlotSize = 128;
constexpr size_t kTrampolineAt = 16;
constexpr size_t kBlockSize = 64 * 1024;
static_assert(kTrampolineAt + kMaxTrampolineCode <= kSlotSize, "slot layout");

struct Block {
    uint8_t* base;
    size_t used;  // slots handed out
};

struct Hook {
    uint8_t* target;
    void* detour;
    uint8_t* slot;
    Relocation reloc;
    uint8_t original[kJumpPatchSize];
    bool enabled;
    char name[48];
};

std::mutex g_lock;
bool g_initialised = false;
std::vector<Block> g_blocks;  // kept for the life of the process
std::vector<Hook> g_hooks;

uint8_t* SlotNear(uintptr_t target) {
    constexpr int64_t kReach = 0x7FF00000;
    for (Block& b : g_blocks) {
        int64_t d = reinterpret_cast<int64_t>(b.base) - static_cast<int64_t>(target);
        if (d > -kReach && d < kReach && b.used < kBlockSize / kSlotSize) return b.base + kSlotSize * b.used++;
    }
    const uintptr_t gran = std::max<uintptr_t>(mem::AllocationGranularity(), kBlockSize);
    const uintptr_t origin = target & ~(gran - 1);
    for (uintptr_t d = gran; d < 0x70000000; d += gran) {
        uint8_t* p = nullptr;
        if (origin + d > origin)
            p = static_cast<uint8_t*>(mem::AllocAt(origin + d, kBlockSize, mem::Prot::ReadWriteExec));
        if (!p && origin >= d && origin - d > 0xFFFF)
            p = static_cast<uint8_t*>(mem::AllocAt(origin - d, kBlockSize, mem::Prot::ReadWriteExec));
        if (p) {
            g_blocks.push_back(Block{p, 1});
            return p;
        }
    }
    return nullptr;
}

// "RVA 0x..." from the base of the module that holds `address`, else the address itself.
struct WhereText {
    char text[40];
};
WhereText Where(const void* address) {
    WhereText w;
    uintptr_t base = 0;
    const auto a = reinterpret_cast<uintptr_t>(address);
    if (mem::ModuleBase(address, &base) && a >= base)
        std::snprintf(w.text, sizeof w.text, "RVA 0x%llX", static_cast<unsigned long long>(a - base));
    else
        std::snprintf(w.text, sizeof w.text, "0x%llX", static_cast<unsigned long long>(a));
    return w;
}

Hook* FindHook(void* target) {
    for (Hook& h : g_hooks)
        if (h.target == target) return &h;
    return nullptr;
}

struct IpMove {
    const Hook* hooks[64];
    size_t count;
    bool enabling;
};

// A thread stopped inside the bytes that are about to become the jump continues at the same
// instruction in the trampoline. (After disabling, a thread inside a trampoline just finishes
// there: trampolines are never freed.)
uintptr_t MoveIp(uintptr_t ip, void* p) {
    auto* m = static_cast<IpMove*>(p);
    if (!m->enabling) return ip;
    for (size_t i = 0; i < m->count; ++i) {
        const Hook* h = m->hooks[i];
        uintptr_t t = reinterpret_cast<uintptr_t>(h->target);
        if (ip < t || ip >= t + kJumpPatchSize) continue;
        for (size_t k = 0; k < h->reloc.boundaries; ++k)
            if (t + h->reloc.old_offset[k] == ip)
                return reinterpret_cast<uintptr_t>(h->slot + kTrampolineAt) + h->reloc.new_offset[k];
    }
    return ip;
}

bool WriteJump(Hook& h, bool enable) {
    uint8_t bytes[kJumpPatchSize];
    if (enable) {
        bytes[0] = 0xE9;
        int32_t rel =
            static_cast<int32_t>(reinterpret_cast<intptr_t>(h.slot) - reinterpret_cast<intptr_t>(h.target + 5));
        std::memcpy(bytes + 1, &rel, 4);
    } else {
        std::memcpy(bytes, h.original, kJumpPatchSize);
    }
    if (PatchCodeBlockAtomically(h.target, bytes, kJumpPatchSize)) return true;
    // The five bytes cross a 16-byte block: not one exchange. Other threads are stopped on
    // Windows while this runs; the bytes are written in one copy.
    uintptr_t a = reinterpret_cast<uintptr_t>(h.target);
    if ((a & 15) + kJumpPatchSize <= 16) return false;  // the exchange itself failed
    mem::Prot old;
    if (!mem::Protect(h.target, kJumpPatchSize, mem::Prot::ReadWriteExec, &old)) return false;
    std::memcpy(h.target, bytes, kJumpPatchSize);
    mem::Protect(h.target, kJumpPatchSize, old, nullptr);
    mem::FlushCode(h.target, kJumpPatchSize);
    return true;
}

// Enables or disables `target` (or all hooks), with the other threads stopped.
MH_STATUS Switch(void* target, bool enable) {
    std::lock_guard<std::mutex> lock(g_lock);
    if (!g_initialised) return MH_ERROR_NOT_INITIALIZED;
    std::vector<Hook*> todo;
    if (target == MH_ALL_HOOKS) {
        for (Hook& h : g_hooks)
            if (h.enabled != enable) todo.push_back(&h);
    } else {
        Hook* h = FindHook(target);
        if (!h) return MH_ERROR_NOT_CREATED;
        if (h->enabled == enable) return enable ? MH_ERROR_ENABLED : MH_ERROR_DISABLED;
        todo.push_back(h);
    }
    if (todo.empty()) return MH_OK;
    MH_STATUS st = MH_OK;
    for (size_t i = 0; i < todo.size(); i += 64) {
        IpMove m{{}, 0, enable};
        for (size_t k = i; k < todo.size() && m.count < 64; ++k) m.hooks[m.count++] = todo[k];
        hook_threads::Frozen frozen;
        hook_threads::FreezeOthers(&frozen);
        hook_threads::MoveIps(&frozen, MoveIp, &m);
        for (size_t k = 0; k < m.count; ++k) {
            Hook* h = todo[i + k];
            if (WriteJump(*h, enable))
                h->enabled = enable;
            else
                st = MH_ERROR_MEMORY_PROTECT;
        }
        hook_threads::Thaw(&frozen);
    }
    return st;
}

}  // namespace

MH_STATUS MH_Initialize() {
    std::lock_guard<std::mutex> lock(g_lock);
    if (g_initialised) return MH_ERROR_ALREADY_INITIALIZED;
    g_initialised = true;
    return MH_OK;
}

MH_STATUS MH_Uninitialize() {
    MH_STATUS st = Switch(MH_ALL_HOOKS, false);
    if (st == MH_ERROR_NOT_INITIALIZED) return st;
    std::lock_guard<std::mutex> lock(g_lock);
    g_hooks.clear();
    g_initialised = false;
    return MH_OK;
}

MH_STATUS MH_CreateHook(void* target, void* detour, void** original) {
    return CreateNamedHook("functie", target, detour, original);
}

MH_STATUS CreateNamedHook(const char* name, void* target, void* detour, void** original) {
    if (!name || !*name) name = "functie";
    std::lock_guard<std::mutex> lock(g_lock);
    if (!g_initialised) return MH_ERROR_NOT_INITIALIZED;
    if (!target || !detour) return MH_ERROR_NOT_EXECUTABLE;
    if (FindHook(target)) return MH_ERROR_ALREADY_CREATED;
    if (!mem::IsExecutable(target) || !mem::IsExecutable(detour)) return MH_ERROR_NOT_EXECUTABLE;
    // The decoder gets 32 bytes; near the end of a mapping the rest reads as int3.
    uint8_t code[32];
    std::memset(code, 0xCC, sizeof code);
    for (size_t i = 0; i < sizeof code; ++i)
        if (!SafeRead(static_cast<const uint8_t*>(target) + i, &code[i], 1)) break;
    uint8_t* slot = SlotNear(reinterpret_cast<uintptr_t>(target));
    if (!slot) {
        Log("[hook] %s op %s kan niet gehaakt worden: geen geheugen dichtbij", name, Where(target).text);
        return MH_ERROR_MEMORY_ALLOC;
    }
    Hook h{};
    std::snprintf(h.name, sizeof h.name, "%s", name);
    h.target = static_cast<uint8_t*>(target);
    h.detour = detour;
    h.slot = slot;
    uint8_t tramp[kMaxTrampolineCode];
    if (!RelocatePrologue(code, reinterpret_cast<uintptr_t>(target), reinterpret_cast<uintptr_t>(slot + kTrampolineAt),
                          tramp, sizeof tramp, &h.reloc)) {
        Log("[hook] %s op %s kan niet gehaakt worden: onbekend begin", name, Where(target).text);
        return MH_ERROR_UNSUPPORTED_FUNCTION;  // the slot is lost; slots are small
    }
    std::memcpy(h.original, code, kJumpPatchSize);
    static const uint8_t relay[6] = {0xFF, 0x25, 0, 0, 0, 0};
    std::memcpy(slot, relay, 6);
    uint64_t d = reinterpret_cast<uint64_t>(detour);
    std::memcpy(slot + 6, &d, 8);
    std::memset(slot + 14, 0xCC, kTrampolineAt - 14);
    std::memcpy(slot + kTrampolineAt, tramp, h.reloc.code_size);
    mem::FlushCode(slot, kSlotSize);
    g_hooks.push_back(h);
    if (original) *original = slot + kTrampolineAt;
    Log("[hook] %s gehaakt op %s", name, Where(target).text);
    return MH_OK;
}

MH_STATUS MH_RemoveHook(void* target) {
    {
        std::lock_guard<std::mutex> lock(g_lock);
        if (!g_initialised) return MH_ERROR_NOT_INITIALIZED;
        Hook* h = FindHook(target);
        if (!h) return MH_ERROR_NOT_CREATED;
        if (!h->enabled) {
            g_hooks.erase(g_hooks.begin() + (h - g_hooks.data()));
            return MH_OK;
        }
    }
    MH_STATUS st = Switch(target, false);
    if (st != MH_OK) return st;
    std::lock_guard<std::mutex> lock(g_lock);
    if (Hook* h = FindHook(target)) g_hooks.erase(g_hooks.begin() + (h - g_hooks.data()));
    return MH_OK;
}

std::vector<HookInfo> ListHooks() {
    std::lock_guard<std::mutex> lock(g_lock);
    std::vector<HookInfo> out;
    out.reserve(g_hooks.size());
    for (const Hook& h : g_hooks) out.push_back(HookInfo{h.name, h.target, h.enabled});
    return out;
}

MH_STATUS MH_EnableHook(void* target) { return Switch(target, true); }
MH_STATUS MH_DisableHook(void* target) { return Switch(target, false); }

}  // namespace vorlan
