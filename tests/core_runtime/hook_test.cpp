// The hook engine on real functions of this program whose first instructions are known (stubs.S):
// RIP-relative operands, a short jump, a call and a conditional jump moved into the trampoline;
// enabling and disabling while another thread calls the function; removal restoring the bytes.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "core/runtime/hook.h"
#include "tests/core_runtime/stubs.h"

namespace vorlan {
namespace {

// Every switch stops the other threads; under wine that is slow, so fewer rounds there.
#ifdef _WIN32
constexpr int kSwitchRounds = 25;
#else
constexpr int kSwitchRounds = 200;
#endif

using Fn64 = int64_t (*)();
using Fn32 = int (*)();

Fn64 g_origRip = nullptr;
Fn32 g_origJmp = nullptr, g_origCall = nullptr, g_origJcc = nullptr;
Fn64 g_origLea = nullptr;
std::atomic<int> g_detourCalls{0};

int64_t DetourRip() { return 1000 + g_origRip(); }
int DetourJmp() { return 2000 + g_origJmp(); }
int DetourCall() { return 3000 + g_origCall(); }
int DetourJcc() { return 4000 + g_origJcc(); }
int64_t DetourLea() {
    g_detourCalls.fetch_add(1, std::memory_order_relaxed);
    return 5000 + g_origLea();
}

class HookTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(MH_Initialize(), MH_OK); }
    void TearDown() override {
        EXPECT_EQ(MH_DisableHook(MH_ALL_HOOKS), MH_OK);
        EXPECT_EQ(MH_Uninitialize(), MH_OK);
    }
};

TEST(HookEngine, StatusCodes) {
    EXPECT_EQ(MH_CreateHook(reinterpret_cast<void*>(&vt_rip_first), reinterpret_cast<void*>(&DetourRip), nullptr),
              MH_ERROR_NOT_INITIALIZED);
    EXPECT_EQ(MH_EnableHook(MH_ALL_HOOKS), MH_ERROR_NOT_INITIALIZED);
    ASSERT_EQ(MH_Initialize(), MH_OK);
    EXPECT_EQ(MH_Initialize(), MH_ERROR_ALREADY_INITIALIZED);
    void* target = reinterpret_cast<void*>(&vt_rip_first);
    EXPECT_EQ(MH_EnableHook(target), MH_ERROR_NOT_CREATED);
    void* orig = nullptr;
    ASSERT_EQ(MH_CreateHook(target, reinterpret_cast<void*>(&DetourRip), &orig), MH_OK);
    g_origRip = reinterpret_cast<Fn64>(orig);
    EXPECT_EQ(MH_CreateHook(target, reinterpret_cast<void*>(&DetourRip), &orig), MH_ERROR_ALREADY_CREATED);
    EXPECT_EQ(MH_DisableHook(target), MH_ERROR_DISABLED);
    EXPECT_EQ(MH_EnableHook(target), MH_OK);
    EXPECT_EQ(MH_EnableHook(target), MH_ERROR_ENABLED);
    static uint64_t notCode = 0;
    EXPECT_EQ(MH_CreateHook(&notCode, reinterpret_cast<void*>(&DetourRip), &orig), MH_ERROR_NOT_EXECUTABLE);
    EXPECT_EQ(MH_Uninitialize(), MH_OK);
    EXPECT_EQ(vt_rip_first(), 42) << "uninitialising removes every hook";
    EXPECT_EQ(MH_Uninitialize(), MH_ERROR_NOT_INITIALIZED);
}

TEST_F(HookTest, RelocatedPrologues) {
    struct Case {
        void* target;
        void* detour;
        void** original;
        int64_t plain, hooked;
        uint8_t firstByte;
    } cases[] = {
        {reinterpret_cast<void*>(&vt_rip_first), reinterpret_cast<void*>(&DetourRip),
         reinterpret_cast<void**>(&g_origRip), 42, 1042, 0x48},
        {reinterpret_cast<void*>(&vt_short_jmp_first), reinterpret_cast<void*>(&DetourJmp),
         reinterpret_cast<void**>(&g_origJmp), 7, 2007, 0xEB},
        {reinterpret_cast<void*>(&vt_call_first), reinterpret_cast<void*>(&DetourCall),
         reinterpret_cast<void**>(&g_origCall), 105, 3105, 0xE8},
        {reinterpret_cast<void*>(&vt_jcc_first), reinterpret_cast<void*>(&DetourJcc),
         reinterpret_cast<void**>(&g_origJcc), 9, 4009, 0x31},
    };
    auto call = [](void* f) -> int64_t {
        if (f == reinterpret_cast<void*>(&vt_rip_first)) return vt_rip_first();
        return reinterpret_cast<Fn32>(f)();
    };
    for (const Case& c : cases) {
        uint8_t before[16];
        std::memcpy(before, c.target, sizeof before);
        ASSERT_EQ(before[0], c.firstByte) << "the stub's first instruction changed";
        ASSERT_EQ(MH_CreateHook(c.target, c.detour, c.original), MH_OK);
        EXPECT_EQ(call(c.target), c.plain) << "created, not yet enabled";
        ASSERT_EQ(MH_EnableHook(c.target), MH_OK);
        EXPECT_EQ(static_cast<const uint8_t*>(c.target)[0], 0xE9);
        EXPECT_EQ(call(c.target), c.hooked);
        EXPECT_EQ(call(*c.original), c.plain) << "the trampoline behaves like the function";
        ASSERT_EQ(MH_DisableHook(c.target), MH_OK);
        EXPECT_EQ(std::memcmp(before, c.target, sizeof before), 0) << "disabling restores the bytes";
        EXPECT_EQ(call(c.target), c.plain);
        ASSERT_EQ(MH_EnableHook(c.target), MH_OK);
        EXPECT_EQ(call(c.target), c.hooked);
        ASSERT_EQ(MH_RemoveHook(c.target), MH_OK);
        EXPECT_EQ(std::memcmp(before, c.target, sizeof before), 0) << "removal restores the bytes";
        EXPECT_EQ(MH_EnableHook(c.target), MH_ERROR_NOT_CREATED);
    }
}

TEST_F(HookTest, EnableAndDisableWhileAnotherThreadCalls) {
    void* target = reinterpret_cast<void*>(&vt_lea_first);
    ASSERT_EQ(MH_CreateHook(target, reinterpret_cast<void*>(&DetourLea), reinterpret_cast<void**>(&g_origLea)), MH_OK);
    std::atomic<bool> stop{false};
    std::atomic<long> calls{0}, wrong{0};
    std::thread caller([&] {
        while (!stop.load(std::memory_order_relaxed)) {
            int64_t v = vt_lea_first();
            if (v != 41 && v != 5041) wrong.fetch_add(1);
            calls.fetch_add(1, std::memory_order_relaxed);
        }
    });
    for (int i = 0; i < kSwitchRounds; ++i) {
        ASSERT_EQ(MH_EnableHook(target), MH_OK);
        std::this_thread::yield();
        ASSERT_EQ(MH_DisableHook(target), MH_OK);
    }
    // Let it run through the hook at least once more before stopping.
    ASSERT_EQ(MH_EnableHook(target), MH_OK);
    for (int spin = 0; spin < 2000000 && g_detourCalls.load() == 0; ++spin) std::this_thread::yield();
    stop = true;
    caller.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_GT(calls.load(), 0);
    EXPECT_GT(g_detourCalls.load(), 0);
    EXPECT_EQ(vt_lea_first(), 5041);
}

#ifdef _WIN32
// Several instructions inside the five replaced bytes: a thread stopped between them must be moved
// into the trampoline (Windows stops the other threads while writing; POSIX does not).
int DetourJccCounting() { return 4000 + g_origJcc(); }

TEST_F(HookTest, ThreadsInsideTheReplacedBytesAreMoved) {
    void* target = reinterpret_cast<void*>(&vt_jcc_first);
    ASSERT_EQ(MH_CreateHook(target, reinterpret_cast<void*>(&DetourJccCounting), reinterpret_cast<void**>(&g_origJcc)),
              MH_OK);
    std::atomic<bool> stop{false};
    std::atomic<long> wrong{0};
    std::vector<std::thread> callers;
    for (int t = 0; t < 2; ++t)
        callers.emplace_back([&] {
            while (!stop.load(std::memory_order_relaxed)) {
                int v = vt_jcc_first();
                if (v != 9 && v != 4009) wrong.fetch_add(1);
            }
        });
    for (int i = 0; i < kSwitchRounds; ++i) {
        ASSERT_EQ(MH_EnableHook(target), MH_OK);
        ASSERT_EQ(MH_DisableHook(target), MH_OK);
    }
    stop = true;
    for (auto& th : callers) th.join();
    EXPECT_EQ(wrong.load(), 0);
}
#endif

TEST(RelocatePrologue, MovesRelativeOperands) {
    // jmp rel32 far away, then filler: the trampoline far from the original needs an absolute jump.
    uint8_t code[32];
    std::memset(code, 0x90, sizeof code);
    code[0] = 0xE9;
    int32_t rel = 0x100;
    std::memcpy(code + 1, &rel, 4);
    uint8_t out[kMaxTrampolineCode];
    Relocation r;
    const uintptr_t from = 0x140001000, nearTo = 0x140100000, farTo = 0x7FF000000000;
    ASSERT_TRUE(RelocatePrologue(code, from, nearTo, out, sizeof out, &r));
    EXPECT_EQ(r.copied, 5u);
    EXPECT_EQ(out[0], 0xE9);
    int32_t moved;
    std::memcpy(&moved, out + 1, 4);
    EXPECT_EQ(nearTo + 5 + moved, from + 5 + 0x100);
    ASSERT_TRUE(RelocatePrologue(code, from, farTo, out, sizeof out, &r));
    EXPECT_EQ(out[0], 0xFF);
    EXPECT_EQ(out[1], 0x25);
    uint64_t abs;
    std::memcpy(&abs, out + 6, 8);
    EXPECT_EQ(abs, from + 5 + 0x100);
    // A RIP-relative operand that the far trampoline cannot reach: refused.
    const uint8_t lea[7] = {0x48, 0x8D, 0x05, 0x10, 0, 0, 0};
    std::memcpy(code, lea, 7);
    EXPECT_TRUE(RelocatePrologue(code, from, nearTo, out, sizeof out, &r));
    EXPECT_FALSE(RelocatePrologue(code, from, farTo, out, sizeof out, &r));
    // A branch back into the moved bytes: refused.
    const uint8_t loop[5] = {0x90, 0x90, 0x75, 0xFD, 0x90};  // jnz to +1
    std::memcpy(code, loop, 5);
    EXPECT_FALSE(RelocatePrologue(code, from, nearTo, out, sizeof out, &r));
}

}  // namespace
}  // namespace vorlan
