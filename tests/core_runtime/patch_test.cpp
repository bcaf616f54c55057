// Atomic code patches, call-site redirection through a nearby page, and vtable slot thunks.
#include <gtest/gtest.h>

#include <cstring>

#include "core/runtime/guard.h"
#include "core/runtime/memory.h"
#include "core/runtime/patch.h"
#include "tests/core_runtime/test_support.h"

namespace vorlan {
namespace {

struct CodePage {
    uint8_t* p = static_cast<uint8_t*>(mem::Alloc(4096, mem::Prot::ReadWriteExec));
    ~CodePage() { mem::Free(p, 4096); }
};

TEST(PatchCodeAtomically, OneExchangeOrRefusal) {
    CodePage page;
    uint8_t* base = page.p + 64;  // 16-byte aligned
    const uint8_t six[6] = {1, 2, 3, 4, 5, 6};
    struct Case {
        size_t offset, n;
        bool ok;
    } cases[] = {
        {0, 8, true},                   // exactly one word
        {3, 4, true},                   // inside one word
        {5, 6, true},                   // straddles 8 but not 16: the 128-bit exchange
        {10, 6, true},                  // second word of the block
        {13, 6, false},                 // straddles a 16-byte boundary
        {15, 2, false}, {0, 9, false},  // more than 8 bytes
    };
    for (const Case& c : cases) {
        std::memset(base, 0xCC, 32);
        uint8_t bytes[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
        EXPECT_EQ(PatchCodeAtomically(base + c.offset, bytes, c.n), c.ok) << c.offset << "+" << c.n;
        for (size_t i = 0; i < 32; ++i) {
            bool inside = c.ok && i >= c.offset && i < c.offset + c.n;
            EXPECT_EQ(base[i], inside ? bytes[i - c.offset] : 0xCC) << c.offset << "+" << c.n << " byte " << i;
        }
    }
    (void)six;
}

TEST(PatchCodeAtomically, RestoresTheProtection) {
    uint8_t* p = static_cast<uint8_t*>(mem::Alloc(4096, mem::Prot::ReadWrite));
    std::memset(p, 0xC3, 4096);
    mem::Protect(p, 4096, mem::Prot::ReadExec, nullptr);
    const uint8_t two[2] = {0x90, 0x90};
    EXPECT_TRUE(PatchCodeAtomically(p + 100, two, 2));
    mem::Prot now;
    ASSERT_TRUE(mem::Query(p, &now));
    EXPECT_EQ(now, mem::Prot::ReadExec);
    EXPECT_EQ(p[100], 0x90);
    mem::Free(p, 4096);
}

int Original() { return 1; }
int Replacement() { return 2; }

TEST(NearPage, WithinReachAndWritable) {
    uintptr_t site = reinterpret_cast<uintptr_t>(&Original);
    uint8_t* page = static_cast<uint8_t*>(NearPage(site));
    ASSERT_NE(page, nullptr);
    intptr_t d = reinterpret_cast<intptr_t>(page) - static_cast<intptr_t>(site);
    EXPECT_LT(d < 0 ? -d : d, 0x70000000);
    page[4095] = 1;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(page) % mem::AllocationGranularity(), 0u);
}

// Code near the test program: sub rsp,8 | call | add rsp,8 | ret.
struct CallSiteCode {
    uint8_t* page;
    explicit CallSiteCode(const std::initializer_list<uint8_t>& middle) {
        page = static_cast<uint8_t*>(NearPage(reinterpret_cast<uintptr_t>(&Original)));
        mem::Protect(page, 4096, mem::Prot::ReadWriteExec, nullptr);
        std::memset(page, 0xCC, 4096);
        uint8_t* p = page + 16;
        const uint8_t pre[4] = {0x48, 0x83, 0xEC, 0x08}, post[5] = {0x48, 0x83, 0xC4, 0x08, 0xC3};
        std::memcpy(p, pre, 4);
        std::memcpy(p + 4, middle.begin(), middle.size());
        std::memcpy(p + 4 + middle.size(), post, 5);
    }
    uint8_t* site() const { return page + 20; }
};

TEST(CallSiteRedirect, RelativeCall) {
    CallSiteCode code({0xE8, 0, 0, 0, 0});
    int32_t rel =
        static_cast<int32_t>(reinterpret_cast<intptr_t>(&Original) - reinterpret_cast<intptr_t>(code.site() + 5));
    std::memcpy(code.site() + 1, &rel, 4);
    auto fn = reinterpret_cast<int (*)()>(code.page + 16);
    EXPECT_EQ(fn(), 1);
    CallSiteRedirect r;
    ASSERT_TRUE(
        RedirectRelativeCall(reinterpret_cast<uintptr_t>(code.site()), reinterpret_cast<void*>(&Replacement), &r));
    EXPECT_EQ(fn(), 2);
    EXPECT_EQ(code.site()[0], 0xE8);
    ASSERT_TRUE(RestoreCallSite(&r));
    EXPECT_EQ(fn(), 1);
    EXPECT_EQ(std::memcmp(code.site() + 1, &rel, 4), 0);
    // Not a call: refused, nothing written.
    CallSiteRedirect none;
    EXPECT_FALSE(RedirectRelativeCall(reinterpret_cast<uintptr_t>(code.page + 16),
                                      reinterpret_cast<void*>(&Replacement), &none));
}

TEST(CallSiteRedirect, IndirectCallThroughATable) {
#ifdef _WIN32
    const uint8_t movRaxArg0[3] = {0x48, 0x89, 0xC8};  // mov rax, rcx
#else
    const uint8_t movRaxArg0[3] = {0x48, 0x89, 0xF8};  // mov rax, rdi
#endif
    CallSiteCode code({movRaxArg0[0], movRaxArg0[1], movRaxArg0[2], 0xFF, 0x90, 0x10, 0, 0, 0});
    uint8_t* site = code.site() + 3;
    void* table[4] = {nullptr, nullptr, reinterpret_cast<void*>(&Original), nullptr};
    auto fn = reinterpret_cast<int (*)(void**)>(code.page + 16);
    EXPECT_EQ(fn(table), 1);
    CallSiteRedirect r;
    ASSERT_TRUE(RedirectIndirectCall(reinterpret_cast<uintptr_t>(site), reinterpret_cast<void*>(&Replacement), &r));
    EXPECT_EQ(site[0], 0xFF);
    EXPECT_EQ(site[1], 0x15);
    EXPECT_EQ(fn(table), 2);
    ASSERT_TRUE(RestoreCallSite(&r));
    EXPECT_EQ(site[1], 0x90);
    EXPECT_EQ(fn(table), 1);
}

VORLAN_GAME_ABI uintptr_t Slot0(void* self) { return 100 + reinterpret_cast<uintptr_t>(self) % 7; }
VORLAN_GAME_ABI uintptr_t Slot1(void*) { return 101; }
VORLAN_GAME_ABI uintptr_t Slot2(void*) { return 102; }
VORLAN_GAME_ABI uintptr_t Slot3(void* self) { return reinterpret_cast<uintptr_t>(self) + 3; }
VORLAN_GAME_ABI uintptr_t Slot4(void*) { return 104; }
VORLAN_GAME_ABI uintptr_t Slot5(void*) { return 105; }
VORLAN_GAME_ABI uintptr_t Slot6(void*) { return 106; }

TEST(SlotCaptureThunks, CaptureThisAndRestore) {
    using Fn = uintptr_t(VORLAN_GAME_ABI*)(void*);
    Fn fns[7] = {Slot0, Slot1, Slot2, Slot3, Slot4, Slot5, Slot6};
    uintptr_t lo = ~uintptr_t{0}, hi = 0;
    for (Fn f : fns) {
        lo = std::min(lo, reinterpret_cast<uintptr_t>(f));
        hi = std::max(hi, reinterpret_cast<uintptr_t>(f) + 1);
    }
    uint64_t vtable[8];
    for (int i = 0; i < 7; ++i) vtable[i] = reinterpret_cast<uint64_t>(fns[i]);
    vtable[7] = 0;  // end: not in the code range
    uint64_t saved[8];
    std::memcpy(saved, vtable, sizeof saved);

    ASSERT_TRUE(InstallSlotCaptureThunksIn("[minimap]", reinterpret_cast<uintptr_t>(vtable), lo, hi));
    EXPECT_EQ(SlotCaptureCount(), 7u);
    EXPECT_NE(vtable[3], saved[3]);
    EXPECT_FALSE(InstallSlotCaptureThunksIn("[minimap]", reinterpret_cast<uintptr_t>(vtable), lo, hi))
        << "one set at a time";
    int objectA = 0, objectB = 0;
    EXPECT_EQ(SlotCaptureThis(3), 0u);
    EXPECT_EQ(reinterpret_cast<Fn>(vtable[3])(&objectA), reinterpret_cast<uintptr_t>(&objectA) + 3);
    EXPECT_EQ(SlotCaptureThis(3), reinterpret_cast<uintptr_t>(&objectA));
    EXPECT_EQ(reinterpret_cast<Fn>(vtable[5])(&objectB), 105u);
    EXPECT_EQ(SlotCaptureThis(5), reinterpret_cast<uintptr_t>(&objectB));
    EXPECT_EQ(SlotCaptureThis(3), reinterpret_cast<uintptr_t>(&objectA));
    RemoveSlotCaptureThunks();
    EXPECT_EQ(std::memcmp(saved, vtable, sizeof saved), 0);
    EXPECT_EQ(SlotCaptureThis(5), reinterpret_cast<uintptr_t>(&objectB)) << "what was learnt stays readable";

    // Fewer than six code entries: refused, nothing replaced.
    vtable[4] = 0;
    test::LogMark log;
    EXPECT_FALSE(InstallSlotCaptureThunksIn("[minimap]", reinterpret_cast<uintptr_t>(vtable), lo, hi));
    EXPECT_EQ(vtable[3], saved[3]);
    EXPECT_NE(log.Since().find("[minimap] vtable heeft maar 4 plekken"), std::string::npos) << log.Since();
}

}  // namespace
}  // namespace vorlan
