// Index: atomic exchanges - PatchCodeAtomically - NearPage - call-site redirection - slot thunks.
#include "core/runtime/patch.h"

#include <atomic>
#include <cstring>
#include <mutex>

#include "core/runtime/memory.h"
#include "core/runtime/pe_image.h"
#include "foundation/log.h"

namespace vorlan {
namespace {

bool Cas64(void* p, uint64_t expected, uint64_t desired) {
    return __atomic_compare_exchange_n(static_cast<uint64_t*>(p), &expected, desired, false, __ATOMIC_SEQ_CST,
                                       __ATOMIC_SEQ_CST);
}

// lock cmpxchg16b directly: no libatomic, and the processors the game runs on all have it.
bool Cas128(void* p, const uint64_t expected[2], const uint64_t desired[2]) {
    uint64_t lo = expected[0], hi = expected[1];
    bool ok;
    __asm__ __volatile__("lock cmpxchg16b %1"
                         : "=@ccz"(ok), "+m"(*static_cast<__int128*>(p)), "+a"(lo), "+d"(hi)
                         : "b"(desired[0]), "c"(desired[1])
                         : "memory");
    return ok;
}

uint64_t Load64(const void* p) {
    uint64_t v;
    __atomic_load(static_cast<const uint64_t*>(p), &v, __ATOMIC_SEQ_CST);
    return v;
}

bool WriteBlock(uint8_t* address, const void* bytes, size_t n, bool allow16) {
    uintptr_t a = reinterpret_cast<uintptr_t>(address);
    uintptr_t block = a & ~uintptr_t{15};
    bool in8 = (a & 7) + n <= 8;
    bool in16 = (a & 15) + n <= 16;
    if (n == 0 || !(in8 || (allow16 && in16))) return false;
    mem::Prot old;
    if (!mem::Protect(reinterpret_cast<void*>(block), 16, mem::Prot::ReadWriteExec, &old)) return false;
    bool ok;
    if (in8) {
        uint8_t* word = reinterpret_cast<uint8_t*>(a & ~uintptr_t{7});
        uint64_t cur = Load64(word), next = cur;
        std::memcpy(reinterpret_cast<uint8_t*>(&next) + (a & 7), bytes, n);
        ok = Cas64(word, cur, next);
    } else {
        uint64_t cur[2], next[2];
        // A torn read only makes the exchange fail, which is then reported.
        cur[0] = Load64(reinterpret_cast<void*>(block));
        cur[1] = Load64(reinterpret_cast<void*>(block + 8));
        next[0] = cur[0];
        next[1] = cur[1];
        std::memcpy(reinterpret_cast<uint8_t*>(next) + (a & 15), bytes, n);
        ok = Cas128(reinterpret_cast<void*>(block), cur, next);
    }
    mem::Protect(reinterpret_cast<void*>(block), 16, old, nullptr);
    mem::FlushCode(reinterpret_cast<void*>(block), 16);
    return ok;
}

}  // namespace

bool PatchCodeAtomically(void* address, const void* bytes, size_t n) {
    return n <= 8 && WriteBlock(static_cast<uint8_t*>(address), bytes, n, true);
}

bool PatchCodeBlockAtomically(void* address, const void* bytes, size_t n) {
    return n <= 16 && WriteBlock(static_cast<uint8_t*>(address), bytes, n, true);
}

void* NearPage(uintptr_t site) {
    const uintptr_t gran = mem::AllocationGranularity();
    const uintptr_t origin = site & ~(gran - 1);
    for (uintptr_t d = gran; d < 0x70000000; d += gran) {
        uintptr_t up = origin + d;
        if (up > origin) {
            if (void* p = mem::AllocAt(up, 4096, mem::Prot::ReadWrite)) return p;
        }
        if (origin >= d) {
            uintptr_t down = origin - d;
            if (down > 0xFFFF)
                if (void* p = mem::AllocAt(down, 4096, mem::Prot::ReadWrite)) return p;
        }
    }
    return nullptr;
}

bool RedirectRelativeCall(uintptr_t site, const void* target, CallSiteRedirect* out) {
    uint8_t* s = reinterpret_cast<uint8_t*>(site);
    if (s[0] != 0xE8) return false;
    uint8_t* page = static_cast<uint8_t*>(NearPage(site));
    if (!page) return false;
    intptr_t disp = reinterpret_cast<intptr_t>(page) - static_cast<intptr_t>(site + 5);
    if (disp < INT32_MIN || disp > INT32_MAX) return false;  // page kept: NearPage pages are never freed
    const uint8_t jump[6] = {0xFF, 0x25, 0, 0, 0, 0};
    std::memcpy(page, jump, 6);
    uint64_t t = reinterpret_cast<uint64_t>(target);
    std::memcpy(page + 6, &t, 8);
    mem::Protect(page, 4096, mem::Prot::ReadExec, nullptr);
    mem::FlushCode(page, 14);
    CallSiteRedirect r;
    r.site = s;
    r.page = page;
    r.saved_offset = 1;
    r.saved_size = 4;
    std::memcpy(r.saved, s + 1, 4);
    int32_t d32 = static_cast<int32_t>(disp);
    if (!PatchCodeAtomically(s + 1, &d32, 4)) {
        out->page = page;
        return false;
    }
    *out = r;
    return true;
}

bool RedirectIndirectCall(uintptr_t site, const void* target, CallSiteRedirect* out) {
    uint8_t* s = reinterpret_cast<uint8_t*>(site);
    if (s[0] != 0xFF || s[1] != 0x90) return false;
    uint8_t* page = static_cast<uint8_t*>(NearPage(site));
    if (!page) return false;
    intptr_t disp = reinterpret_cast<intptr_t>(page) - static_cast<intptr_t>(site + 6);
    if (disp < INT32_MIN || disp > INT32_MAX) return false;
    uint64_t t = reinterpret_cast<uint64_t>(target);
    std::memcpy(page, &t, 8);  // read as data by the call; the page stays read-write
    CallSiteRedirect r;
    r.site = s;
    r.page = page;
    r.saved_offset = 0;
    r.saved_size = 6;
    std::memcpy(r.saved, s, 6);
    uint8_t call[6] = {0xFF, 0x15};
    int32_t d32 = static_cast<int32_t>(disp);
    std::memcpy(call + 2, &d32, 4);
    if (!PatchCodeAtomically(s, call, 6)) {
        out->page = page;
        return false;
    }
    *out = r;
    return true;
}

bool RestoreCallSite(CallSiteRedirect* r) {
    if (!r->site || r->saved_size == 0) return false;
    if (!PatchCodeAtomically(r->site + r->saved_offset, r->saved, r->saved_size)) return false;
    r->saved_size = 0;
    return true;
}

// ---- slot capture thunks ----

namespace {

struct SlotCapture {
    std::mutex lock;
    uint64_t* vtable = nullptr;
    uint8_t* thunks = nullptr;
    size_t count = 0;        // entries currently replaced
    size_t thunk_count = 0;  // thunks built (kept after removal)
    uint64_t original[256] = {};
} g_slots;

}  // namespace

bool InstallSlotCaptureThunksIn(const char* topic, uintptr_t vtable, uintptr_t textBegin, uintptr_t textEnd) {
    std::lock_guard<std::mutex> lock(g_slots.lock);
    if (g_slots.vtable) return false;
    uint64_t* vt = reinterpret_cast<uint64_t*>(vtable);
    size_t count = 0;
    while (count < 256 && vt[count] >= textBegin && vt[count] < textEnd) ++count;
    if (count < 6) {
        Log("%s vtable heeft maar %zu plekken", topic, count);
        return false;
    }
    uint8_t* thunks = static_cast<uint8_t*>(mem::Alloc(count * 32, mem::Prot::ReadWriteExec));
    if (!thunks) return false;
    for (size_t i = 0; i < count; ++i) {
        uint8_t* t = thunks + i * 32;
        static const uint8_t head[13] = {0x48, 0x89, 0x0D, 0x11, 0x00, 0x00, 0x00,  // mov [rip+0x11], rcx
                                         0xFF, 0x25, 0x00, 0x00, 0x00, 0x00};       // jmp [rip+0]
        std::memcpy(t, head, 13);
        std::memcpy(t + 13, &vt[i], 8);
        t[21] = t[22] = t[23] = 0xCC;
        std::memset(t + 24, 0, 8);
    }
    mem::FlushCode(thunks, count * 32);
    mem::Prot old;
    if (!mem::Protect(vt, count * 8, mem::Prot::ReadWrite, &old)) return false;
    for (size_t i = 0; i < count; ++i) {
        uint64_t thunk = reinterpret_cast<uint64_t>(thunks + i * 32);
        g_slots.original[i] = __atomic_exchange_n(&vt[i], thunk, __ATOMIC_SEQ_CST);
    }
    mem::Protect(vt, count * 8, old, nullptr);
    g_slots.vtable = vt;
    g_slots.thunks = thunks;
    g_slots.count = count;
    g_slots.thunk_count = count;
    return true;
}

bool InstallSlotCaptureThunks(const char* topic, uintptr_t vtable) {
    const PeImage& img = GameImage();
    const PeSection* text = FindSection(img, ".text");
    if (!img.base || !text) return false;
    uintptr_t b = reinterpret_cast<uintptr_t>(img.base) + text->rva;
    return InstallSlotCaptureThunksIn(topic, vtable, b, b + text->size);
}

void RemoveSlotCaptureThunks() {
    std::lock_guard<std::mutex> lock(g_slots.lock);
    if (!g_slots.vtable) return;
    mem::Prot old;
    if (!mem::Protect(g_slots.vtable, g_slots.count * 8, mem::Prot::ReadWrite, &old)) return;
    for (size_t i = 0; i < g_slots.count; ++i)
        __atomic_exchange_n(&g_slots.vtable[i], g_slots.original[i], __ATOMIC_SEQ_CST);
    mem::Protect(g_slots.vtable, g_slots.count * 8, old, nullptr);
    g_slots.vtable = nullptr;  // the thunks stay: a thread may still be running through one
    g_slots.count = 0;
}

size_t SlotCaptureCount() {
    std::lock_guard<std::mutex> lock(g_slots.lock);
    return g_slots.count;
}

uintptr_t SlotCaptureThis(size_t slot) {
    std::lock_guard<std::mutex> lock(g_slots.lock);
    if (!g_slots.thunks || slot >= g_slots.thunk_count) return 0;
    return __atomic_load_n(reinterpret_cast<uint64_t*>(g_slots.thunks + slot * 32 + 24), __ATOMIC_SEQ_CST);
}

}  // namespace vorlan
