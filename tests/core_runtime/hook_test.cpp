// The hook engine on real functions of this program whose first instructions are known (stubs.S):
// RIP-relative operands, a short jump, a call and a conditional jump moved into the trampoline;
// enabling and disabling while another thread calls the function; removal restoring the bytes.
// Functions built at run time about 2 GiB from their branch targets make the trampoline reach
// those targets through absolute jumps and calls.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/runtime/hook.h"
#include "core/runtime/memory.h"
#include "tests/core_runtime/stubs.h"
#include "tests/core_runtime/test_support.h"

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

// Three executable places of 64 KiB, all far from this program and its libraries:
//   near  - the functions to hook;
//   below - their branch targets, 0x7FFF0000 bytes below `near`: a rel32 from `near` reaches them,
//           one from the hook engine's slot (which it places just above `near`) does not;
//   above - 4 GiB above `near`, out of rel32 reach of both.
class FarPlaces {
public:
    static constexpr size_t kSize = 0x10000;
    static constexpr uintptr_t kBelow = 0x7FFF0000;
    static constexpr uintptr_t kAbove = 0x100000000;

    FarPlaces() {
        // High enough for AddressSanitizer's high memory; the last one for smaller address spaces.
        const uintptr_t candidates[] = {0x200000000000, 0x280000000000, 0x300000000000, 0x040000000000};
        for (uintptr_t c : candidates) {
            near_ = Take(c);
            below_ = Take(c - kBelow);
            above_ = Take(c + kAbove);
            if (near_ && below_ && above_) return;
            Release();
        }
    }
    ~FarPlaces() { Release(); }
    FarPlaces(const FarPlaces&) = delete;
    FarPlaces& operator=(const FarPlaces&) = delete;

    bool ok() const { return near_ != nullptr; }
    uint8_t* near() const { return near_; }
    uint8_t* below() const { return below_; }
    uint8_t* above() const { return above_; }

    // Writes `bytes` at `at`; a rel32 at `relAt` (offset in `bytes`) is set to reach `dest` from the
    // end of the instruction, which ends at `relAt` + 4.
    static void Put(uint8_t* at, const std::vector<uint8_t>& bytes, size_t relAt = 0, const uint8_t* dest = nullptr) {
        std::memcpy(at, bytes.data(), bytes.size());
        if (dest) {
            int64_t rel = dest - (at + relAt + 4);
            EXPECT_TRUE(rel >= INT32_MIN && rel <= INT32_MAX) << "the test's own branch must reach";
            int32_t r32 = static_cast<int32_t>(rel);
            std::memcpy(at + relAt, &r32, 4);
        }
        mem::FlushCode(at, bytes.size());
    }

private:
    static uint8_t* Take(uintptr_t at) {
        auto* p = static_cast<uint8_t*>(mem::AllocAt(at, kSize, mem::Prot::ReadWriteExec));
        if (p) std::memset(p, 0xCC, kSize);
        return p;
    }
    void Release() {
        for (uint8_t** p : {&near_, &below_, &above_}) {
            mem::Free(*p, kSize);
            *p = nullptr;
        }
    }
    uint8_t* near_ = nullptr;
    uint8_t* below_ = nullptr;
    uint8_t* above_ = nullptr;
};

// Each takes its argument in ecx (the game's calling convention on both platforms).
using FarFn = int(VORLAN_GAME_ABI*)(int);
FarFn g_origFarCall = nullptr, g_origFarJmp = nullptr, g_origFarJcc = nullptr;
VORLAN_GAME_ABI int DetourFarCall(int x) { return 3000 + g_origFarCall(x); }
VORLAN_GAME_ABI int DetourFarJmp(int x) { return 2000 + g_origFarJmp(x); }
VORLAN_GAME_ABI int DetourFarJcc(int x) { return 4000 + g_origFarJcc(x); }

bool Holds(const void* code, size_t n, uint64_t value) {
    const auto* p = static_cast<const uint8_t*>(code);
    for (size_t i = 0; i + 8 <= n; ++i)
        if (std::memcmp(p + i, &value, 8) == 0) return true;
    return false;
}

// Hooks on code at the far places; the places outlive the hooks (members go after TearDown).
class FarHookTest : public HookTest {
protected:
    void SetUp() override {
        HookTest::SetUp();
        ASSERT_TRUE(places.ok()) << "no free places far from the program";
    }
    FarPlaces places;
};

// Branches in the prologue whose targets the trampoline cannot reach with a rel32: the call and
// the jump become absolute, the conditional jump becomes the opposite condition over an absolute
// jump. Detour and trampoline are both called, the conditional one on both of its paths.
TEST_F(FarHookTest, FarBranchesInThePrologue) {
    uint8_t* n = places.near();
    uint8_t* b = places.below();
    // Targets: mov eax, 5 / 7 / 9 ; ret
    FarPlaces::Put(b + 0x00, test::Bytes({0xB8, 5, 0, 0, 0, 0xC3}));
    FarPlaces::Put(b + 0x40, test::Bytes({0xB8, 7, 0, 0, 0, 0xC3}));
    FarPlaces::Put(b + 0x80, test::Bytes({0xB8, 9, 0, 0, 0, 0xC3}));
    // call rel32 ; add eax, 100 ; ret
    FarPlaces::Put(n + 0x00, test::Bytes({0xE8, 0, 0, 0, 0, 0x83, 0xC0, 0x64, 0xC3}), 1, b + 0x00);
    // jmp rel32
    FarPlaces::Put(n + 0x40, test::Bytes({0xE9, 0, 0, 0, 0}), 1, b + 0x40);
    // test ecx, ecx ; jz rel32 ; mov eax, 1 ; ret
    FarPlaces::Put(n + 0x80, test::Bytes({0x85, 0xC9, 0x0F, 0x84, 0, 0, 0, 0, 0xB8, 1, 0, 0, 0, 0xC3}), 4, b + 0x80);

    struct Call {
        int arg, plain;
    };
    struct Case {
        const char* name;
        uint8_t* target;
        void* detour;
        FarFn* original;
        int added;  // by the detour
        const uint8_t* branchTarget;
        std::vector<Call> calls;
    } cases[] = {
        {"verre call", n + 0x00, reinterpret_cast<void*>(&DetourFarCall), &g_origFarCall, 3000, b + 0x00, {{0, 105}}},
        {"verre jmp", n + 0x40, reinterpret_cast<void*>(&DetourFarJmp), &g_origFarJmp, 2000, b + 0x40, {{0, 7}}},
        {"verre jz",
         n + 0x80,
         reinterpret_cast<void*>(&DetourFarJcc),
         &g_origFarJcc,
         4000,
         b + 0x80,
         {{0, 9}, {1, 1}, {-1, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto fn = reinterpret_cast<FarFn>(c.target);
        for (const Call& k : c.calls) ASSERT_EQ(fn(k.arg), k.plain) << "the built function itself, " << k.arg;
        void* orig = nullptr;
        ASSERT_EQ(CreateNamedHook(c.name, c.target, c.detour, &orig), MH_OK);
        *c.original = reinterpret_cast<FarFn>(orig);
        // The branch target is out of rel32 reach from the trampoline: it must be written absolute.
        const int64_t fromTrampoline = c.branchTarget - static_cast<const uint8_t*>(orig);
        ASSERT_LT(fromTrampoline, int64_t{INT32_MIN}) << "the slot landed within reach: this proves nothing";
        EXPECT_TRUE(Holds(orig, 32, reinterpret_cast<uint64_t>(c.branchTarget))) << "no absolute branch";
        ASSERT_EQ(MH_EnableHook(c.target), MH_OK);
        for (const Call& k : c.calls) {
            EXPECT_EQ(fn(k.arg), c.added + k.plain) << "the detour runs, " << k.arg;
            EXPECT_EQ((*c.original)(k.arg), k.plain) << "the trampoline behaves like the function, " << k.arg;
        }
        ASSERT_EQ(MH_RemoveHook(c.target), MH_OK);
        for (const Call& k : c.calls) EXPECT_EQ(fn(k.arg), k.plain) << "removed, " << k.arg;
    }
}

// Each hook is logged with its name and place: an RVA inside a module, else the address.
TEST_F(FarHookTest, LogsEachHookWithItsPlace) {
    uint8_t* loose = places.near();
    FarPlaces::Put(loose, test::Bytes({0xB8, 3, 0, 0, 0, 0xC3}));  // mov eax, 3 ; ret
    uint8_t* loops = places.near() + 0x40;
    FarPlaces::Put(loops, test::Bytes({0x90, 0x90, 0x75, 0xFD, 0x90, 0xC3}));  // jnz back into the moved bytes

    void* stub = reinterpret_cast<void*>(&vt_lea_first);
    uintptr_t base = 0;
    ASSERT_TRUE(mem::ModuleBase(stub, &base)) << "a function of this program lies in its module";
    ASSERT_LE(base, reinterpret_cast<uintptr_t>(stub));
    uintptr_t none = 0;
    EXPECT_FALSE(mem::ModuleBase(loose, &none)) << "allocated code lies in no module";
    char rva[128], addr[128], refused[128];
    std::snprintf(rva, sizeof rva, "[hook] vt_lea_first gehaakt op RVA 0x%llX",
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(stub) - base));
    std::snprintf(addr, sizeof addr, "[hook] functie gehaakt op 0x%llX",
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(loose)));
    std::snprintf(refused, sizeof refused, "[hook] lus op 0x%llX kan niet gehaakt worden: onbekend begin",
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(loops)));

    test::LogMark log;
    void* orig = nullptr;
    ASSERT_EQ(CreateNamedHook("vt_lea_first", stub, reinterpret_cast<void*>(&DetourLea), &orig), MH_OK);
    ASSERT_EQ(MH_CreateHook(loose, reinterpret_cast<void*>(&DetourLea), &orig), MH_OK);
    EXPECT_EQ(CreateNamedHook("lus", loops, reinterpret_cast<void*>(&DetourLea), &orig), MH_ERROR_UNSUPPORTED_FUNCTION);
    const std::string text = log.Since();
    // Whole lines: an address must not be the start of a longer one.
    auto hasLine = [&](const char* line) {
        size_t at = text.find(line);
        size_t end = at + std::strlen(line);
        return at != std::string::npos && end < text.size() && (text[end] == '\r' || text[end] == '\n');
    };
    EXPECT_TRUE(hasLine(rva)) << text;
    EXPECT_TRUE(hasLine(addr)) << text;
    EXPECT_TRUE(hasLine(refused)) << text;
}

// Relocated code run far from the original: a short conditional jump there cannot reach its target
// and becomes the opposite condition over an absolute jump; the way back is absolute as well.
// Every condition is run on both of its paths.
TEST(RelocatePrologue, ShortConditionalJumpsRunFarFromTheOriginal) {
    FarPlaces places;
    ASSERT_TRUE(places.ok()) << "no free places far from the program";
    struct Case {
        const char* what;
        std::vector<uint8_t> code;  // 5 bytes of prologue, then the fall-through path
        int arg, result;
    } cases[] = {
        // cmp ecx, 5 ; jl +6 ; mov eax, 2 ; ret ; (+6:) mov eax, 1 ; ret
        {"jl", test::Bytes({0x83, 0xF9, 0x05, 0x7C, 0x06, 0xB8, 2, 0, 0, 0, 0xC3, 0xB8, 1, 0, 0, 0, 0xC3}), 4, 1},
        {"jl", test::Bytes({0x83, 0xF9, 0x05, 0x7C, 0x06, 0xB8, 2, 0, 0, 0, 0xC3, 0xB8, 1, 0, 0, 0, 0xC3}), 5, 2},
        {"jl", test::Bytes({0x83, 0xF9, 0x05, 0x7C, 0x06, 0xB8, 2, 0, 0, 0, 0xC3, 0xB8, 1, 0, 0, 0, 0xC3}), -1, 1},
        // the same with ja (unsigned): -1 is above 5
        {"ja", test::Bytes({0x83, 0xF9, 0x05, 0x77, 0x06, 0xB8, 2, 0, 0, 0, 0xC3, 0xB8, 1, 0, 0, 0, 0xC3}), 6, 1},
        {"ja", test::Bytes({0x83, 0xF9, 0x05, 0x77, 0x06, 0xB8, 2, 0, 0, 0, 0xC3, 0xB8, 1, 0, 0, 0, 0xC3}), 5, 2},
        {"ja", test::Bytes({0x83, 0xF9, 0x05, 0x77, 0x06, 0xB8, 2, 0, 0, 0, 0xC3, 0xB8, 1, 0, 0, 0, 0xC3}), -1, 1},
        // test ecx, ecx ; nop ; jz +6 ; ... (the jump is the second instruction and ends at byte 5)
        {"jz", test::Bytes({0x85, 0xC9, 0x90, 0x74, 0x06, 0xB8, 2, 0, 0, 0, 0xC3, 0xB8, 1, 0, 0, 0, 0xC3}), 0, 1},
        {"jz", test::Bytes({0x85, 0xC9, 0x90, 0x74, 0x06, 0xB8, 2, 0, 0, 0, 0xC3, 0xB8, 1, 0, 0, 0, 0xC3}), 3, 2},
        // near form: test ecx, ecx ; jnz rel32 (+6) ; ...
        {"jnz rel32", test::Bytes({0x85, 0xC9, 0x0F, 0x85, 6, 0, 0, 0, 0xB8, 2, 0, 0, 0, 0xC3, 0xB8, 1, 0, 0, 0, 0xC3}),
         7, 1},
        {"jnz rel32", test::Bytes({0x85, 0xC9, 0x0F, 0x85, 6, 0, 0, 0, 0xB8, 2, 0, 0, 0, 0xC3, 0xB8, 1, 0, 0, 0, 0xC3}),
         0, 2},
    };
    uint8_t* from = places.near();
    uint8_t* to = places.above();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + " with " + std::to_string(c.arg));
        std::memset(from, 0xCC, 64);
        FarPlaces::Put(from, c.code);
        ASSERT_EQ(reinterpret_cast<FarFn>(from)(c.arg), c.result) << "the original itself";
        Relocation r;
        std::memset(to, 0xCC, kMaxTrampolineCode);
        ASSERT_TRUE(RelocatePrologue(from, reinterpret_cast<uintptr_t>(from), reinterpret_cast<uintptr_t>(to), to,
                                     kMaxTrampolineCode, &r));
        mem::FlushCode(to, r.code_size);
        // The opposite condition, short, skipping the 14-byte absolute jump.
        const uint8_t* jcc = to + r.new_offset[r.boundaries - 1];
        const uint8_t cond =
            (c.code[r.old_offset[r.boundaries - 1]] == 0x0F ? c.code[r.old_offset[r.boundaries - 1] + 1]
                                                            : c.code[r.old_offset[r.boundaries - 1]]) &
            0x0F;
        EXPECT_EQ(jcc[0], 0x70 | (cond ^ 1));
        EXPECT_EQ(jcc[1], 14);
        EXPECT_EQ(jcc[2], 0xFF);
        EXPECT_EQ(jcc[3], 0x25);
        EXPECT_EQ(reinterpret_cast<FarFn>(to)(c.arg), c.result) << "the relocated code behaves like the original";
    }
}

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
