// Guarded reads and calls: faults become failed results with the fault record filled, on many
// threads at once and nested.
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <thread>
#include <vector>

#include "core/runtime/guard.h"
#include "core/runtime/memory.h"
#include "core/runtime/pe_image.h"
#include "tests/core_runtime/stubs.h"
#include "tests/core_runtime/test_support.h"
#include "tests/support/skip_faults.h"

namespace vorlan {
namespace {

VORLAN_GAME_ABI int ReadAt(const int* p) { return *static_cast<const volatile int*>(p); }
VORLAN_GAME_ABI void WriteAt(int* p, int v) { *static_cast<volatile int*>(p) = v; }
VORLAN_GAME_ABI int Add(int a, int b) { return a + b; }

struct Pages {
    size_t size = mem::PageSize();
    uint8_t* read_only = static_cast<uint8_t*>(mem::Alloc(size, mem::Prot::ReadWrite));
    uint8_t* unmapped = static_cast<uint8_t*>(mem::Alloc(size, mem::Prot::ReadWrite));
    Pages() {
        read_only[0] = 42;
        mem::Protect(read_only, size, mem::Prot::Read, nullptr);
        mem::Free(unmapped, size);
    }
    ~Pages() { mem::Free(read_only, size); }
};

TEST(SafeRead, ReadsGoodMemoryAndRefusesBadMemory) {
    uint64_t value = 0x1122334455667788, out = 0;
    EXPECT_TRUE(SafeRead(reinterpret_cast<uintptr_t>(&value), &out));
    EXPECT_EQ(out, value);
    EXPECT_TRUE(SafeCompareText(reinterpret_cast<uintptr_t>("abc"), "abc"));
    EXPECT_FALSE(SafeCompareText(reinterpret_cast<uintptr_t>("abd"), "abc"));
    VORLAN_SKIP_FAULTS();
    Pages pages;
    FaultRecord before = LastFault();
    EXPECT_FALSE(SafeRead(reinterpret_cast<uintptr_t>(pages.unmapped), &out));
    EXPECT_FALSE(SafeRead(uintptr_t{16}, &out));
    EXPECT_FALSE(SafeCompareText(reinterpret_cast<uintptr_t>(pages.unmapped), "x"));
    FaultRecord after = LastFault();
    EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0) << "a guarded read writes no fault record";
}

// The library takes its handler out when it is unloaded; a guard afterwards (a reload) brings it back.
TEST(SafeRead, HandlerRemovedAndInstalledAgain) {
    VORLAN_SKIP_FAULTS();
    InstallFaultHandler();
#if !defined(_WIN32)
    struct sigaction installed {
    }, removed{};
    sigaction(SIGSEGV, nullptr, &installed);
    RemoveFaultHandler();
    sigaction(SIGSEGV, nullptr, &removed);
    EXPECT_NE(removed.sa_sigaction, installed.sa_sigaction) << "our handler is still in place";
#else
    RemoveFaultHandler();
#endif
    RemoveFaultHandler();  // twice is harmless
    Pages pages;
    uint64_t out = 0;
    EXPECT_FALSE(SafeRead(reinterpret_cast<uintptr_t>(pages.unmapped), &out));
    const int value = 7;
    int read = 0;
    EXPECT_TRUE(GuardedCall(1, &ReadAt, &read, &value));
    EXPECT_EQ(read, 7);
}

TEST(GuardedCall, ReturnsTheResult) {
    int sum = 0;
    EXPECT_TRUE(GuardedCall(7, &Add, &sum, 2, 3));
    EXPECT_EQ(sum, 5);
    EXPECT_EQ(Step(), 7u);
}

TEST(GuardedCall, FaultsBecomeFailures) {
    VORLAN_SKIP_FAULTS();
    Pages pages;
    int out = 0;
    EXPECT_FALSE(GuardedCall(16, &ReadAt, &out, static_cast<const int*>(nullptr)));
    FaultRecord r = LastFault();
    EXPECT_EQ(r.code, 0xC0000005u);
    EXPECT_EQ(r.step, 16u);
    EXPECT_NE(r.address, 0u);

    using Fn = int(VORLAN_GAME_ABI*)();
    Fn bad = reinterpret_cast<Fn>(pages.unmapped);
    EXPECT_FALSE(GuardedCall(49, bad, &out));
    r = LastFault();
    EXPECT_EQ(r.step, 49u);
    EXPECT_EQ(r.address, reinterpret_cast<uint64_t>(pages.unmapped)) << "a bad call faults at its target";

    EXPECT_FALSE(GuardedCall(96, &WriteAt, nullptr, reinterpret_cast<int*>(pages.read_only), 7));
    EXPECT_EQ(LastFault().step, 96u);
    EXPECT_EQ(pages.read_only[0], 42);
}

TEST(GuardedCall, CapturesRegistersAndGameStackValues) {
    VORLAN_SKIP_FAULTS();
    uintptr_t fn = reinterpret_cast<uintptr_t>(&vt_fault_regs);
    SetGameRange(fn - 0x2000, 0x4000);
    uint64_t out = 0;
    EXPECT_FALSE(GuardedCall(3, &vt_fault_regs, &out, uint64_t{0x10}, uint64_t{0xABCD}, uint64_t{0x1234}));
    FaultRecord r = LastFault();
    EXPECT_EQ(r.rcx, 0x10u);
    EXPECT_EQ(r.rdx, 0xABCDu);
    EXPECT_EQ(r.r8, 0x1234u);
    ASSERT_GE(r.stack_count, 2u);
    EXPECT_EQ(r.stack_rva[0], 0x2000u);
    EXPECT_EQ(r.stack_rva[1], 0x2000u);
    EXPECT_LE(r.stack_count, kFaultStackValues);

    test::LogMark log;
    ReportFault("[spawn]", "proef");
    std::string text = log.Since();
    EXPECT_NE(text.find("[spawn] proef viel om: fout 0xC0000005 op RVA 0x"), std::string::npos) << text;
    EXPECT_NE(text.find("(stap 3)"), std::string::npos) << text;
    EXPECT_NE(text.find("[spawn]   rcx 10 rdx ABCD r8 1234 rbx "), std::string::npos) << text;
    EXPECT_NE(text.find("[spawn]   stack (RVA): 2000 2000"), std::string::npos) << text;
    SetGameRange(0, 0);
}

// A game return address in a frame above the guard (here: the caller's) is reported too, as
// it is when a hook's detour makes the guarded call.
TEST(GuardedCall, StackScanReachesTheCallersFrames) {
    VORLAN_SKIP_FAULTS();
    uintptr_t fn = reinterpret_cast<uintptr_t>(&vt_fault_regs);
    SetGameRange(fn - 0x2000, 0x4000);
    volatile uint64_t callerFrame[2] = {fn - 0x2000 + 0x3456, 0};
    uint64_t out = 0;
    EXPECT_FALSE(GuardedCall(5, &vt_fault_regs, &out, uint64_t{0}, uint64_t{0}, uint64_t{0}));
    FaultRecord r = LastFault();
    bool seen = false;
    for (uint32_t i = 0; i < r.stack_count; ++i) seen |= r.stack_rva[i] == 0x3456;
    EXPECT_TRUE(seen) << "values kept: " << r.stack_count;
    EXPECT_EQ(callerFrame[0], fn - 0x2000 + 0x3456);
    SetGameRange(0, 0);
}

TEST(GuardedCall, GuardsNest) {
    VORLAN_SKIP_FAULTS();
    struct Ctx {
        bool inner = true;
        bool reachedAfterInner = false;
    } c;
    bool outer = RunGuarded(
        [](void* p) {
            auto* cc = static_cast<Ctx*>(p);
            cc->inner = RunGuarded([](void*) { ReadAt(nullptr); }, nullptr, true);
            cc->reachedAfterInner = true;
        },
        &c, true);
    EXPECT_TRUE(outer);
    EXPECT_FALSE(c.inner);
    EXPECT_TRUE(c.reachedAfterInner);
    // The outer guard still catches after an inner one has ended.
    bool outer2 = RunGuarded(
        [](void*) {
            EXPECT_TRUE(RunGuarded([](void*) {}, nullptr, true));
            ReadAt(nullptr);
        },
        nullptr, true);
    EXPECT_FALSE(outer2);
}

TEST(GuardedCall, ManyThreadsFaultAtOnce) {
    VORLAN_SKIP_FAULTS();
    Pages pages;
    std::atomic<int> failures{0}, successes{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            using Fn = int(VORLAN_GAME_ABI*)();
            for (int i = 0; i < 200; ++i) {
                int out = 0;
                bool ok;
                switch ((i + t) % 4) {
                    case 0:
                        ok = GuardedCall(1, &ReadAt, &out, static_cast<const int*>(nullptr));
                        break;
                    case 1:
                        ok = GuardedCall(2, reinterpret_cast<Fn>(pages.unmapped), &out);
                        break;
                    case 2:
                        ok = GuardedCall(3, &WriteAt, nullptr, reinterpret_cast<int*>(pages.read_only), 1);
                        break;
                    default:
                        ok = GuardedCall(4, &Add, &out, i, t) && out == i + t;
                        break;
                }
                ((i + t) % 4 == 3 ? successes : failures) += ((i + t) % 4 == 3) == ok ? 1 : 0;
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(failures.load(), 600);
    EXPECT_EQ(successes.load(), 200);
}

}  // namespace
}  // namespace vorlan
