// Signature scanner against the plain per-position compare and memchr, over one synthetic 64 MiB
// code section with every pattern of the game-function table planted once; and the cost of a call
// through an installed hook against a direct call.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "core/runtime/game_functions.h"
#include "core/runtime/hook.h"
#include "core/runtime/scanner.h"

namespace {

using namespace vorlan;

// A PE image: one header page, then the code section.
constexpr size_t kHeader = 0x1000;
constexpr size_t kCachedBytes = 256u << 10;

void Put32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

struct Corpus {
    std::vector<uint8_t> image;
    std::vector<uint8_t> code;
    std::vector<Signature> sigs;
    PeImage pe;
    Corpus() {
        const size_t size = 64u << 20;
        code.resize(size);
        // Bytes drawn with roughly the frequencies of compiled x86-64 code.
        const uint8_t common[] = {0x00, 0x00, 0x00, 0x48, 0x48, 0x8B, 0x89, 0xFF, 0xCC, 0x24, 0x0F, 0x4C,
                                  0x8D, 0x44, 0x85, 0xC0, 0x83, 0xE8, 0x01, 0x10, 0x74, 0x49, 0x20, 0x08};
        std::mt19937 rng(42);
        for (size_t i = 0; i < size; ++i) {
            uint32_t r = rng();
            code[i] = (r & 1) ? common[(r >> 1) % sizeof common] : static_cast<uint8_t>(r >> 8);
        }
        for (size_t i = 0; i < kSignatureRowCount; ++i) {
            Signature s;
            ParseSignature(SignatureRows()[i].pattern, &s);
            size_t at = (i + 1) * (size / (kSignatureRowCount + 2));
            for (size_t k = 0; k < s.size(); ++k) code[at + k] = s.mask[k] ? s.bytes[k] : 0x11;
            sigs.push_back(std::move(s));
        }
        image.assign(kHeader, 0);
        image.insert(image.end(), code.begin(), code.end());
        uint8_t* h = image.data();
        h[0] = 'M';
        h[1] = 'Z';
        Put32(h + 0x3C, 0x80);
        std::memcpy(h + 0x80, "PE\0\0", 4);
        h[0x86] = 1;     // one section
        h[0x94] = 240;   // optional header size
        h[0x98] = 0x0B;  // PE32+
        h[0x99] = 0x02;
        Put32(h + 0x98 + 56, static_cast<uint32_t>(image.size()));
        Put32(h + 0x98 + 108, 16);
        uint8_t* sec = h + 0x98 + 240;
        std::memcpy(sec, ".text", 5);
        Put32(sec + 8, static_cast<uint32_t>(size));
        Put32(sec + 12, kHeader);
        Put32(sec + 36, 0x60000020);
        ReadPeImage(image.data(), image.size(), &pe);
    }
};

const Corpus& TheCorpus() {
    static Corpus c;
    return c;
}

// The processor path of argument 1 (AVX2) or 0 (SSE2); false when the processor lacks it.
bool UsePath(benchmark::State& state) {
    const auto path = static_cast<ScannerPathKind>(state.range(0));
    if (ForceScannerPath(path)) return true;
    ResetScannerPath();
    state.SkipWithError("this processor lacks the path");
    return false;
}

// The lookup itself (parse, scan of the executable section, count, log line).
void BM_FindSignature(benchmark::State& state) {
    const Corpus& c = TheCorpus();
    if (!UsePath(state)) return;
    for (auto _ : state) {
        size_t found = 0;
        for (size_t i = 0; i < kSignatureRowCount; ++i)
            found += FindSignatureIn(c.pe, "[zoek]", SignatureRows()[i].pattern, SignatureRows()[i].name) != 0;
        // Rows sharing one pattern find it twice and count as not found.
        if (found + 2 * 2 < kSignatureRowCount) state.SkipWithError("a planted pattern was not found once");
        benchmark::DoNotOptimize(found);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(c.code.size() * c.sigs.size()));
    state.SetLabel(ScannerPath());
    ResetScannerPath();
}
BENCHMARK(BM_FindSignature)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

void BM_NaiveScan(benchmark::State& state) {
    const Corpus& c = TheCorpus();
    const uint8_t* b = c.code.data();
    for (auto _ : state) {
        size_t total = 0;
        for (const Signature& s : c.sigs) total += NaiveScanRange(s, b, b + c.code.size(), nullptr, nullptr);
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(c.code.size() * c.sigs.size()));
}
BENCHMARK(BM_NaiveScan)->Unit(benchmark::kMillisecond);

// One memchr pass per pattern for a byte that never occurs: the memory-speed floor.
void BM_Memchr(benchmark::State& state) {
    Corpus& c = const_cast<Corpus&>(TheCorpus());
    std::vector<uint8_t> copy(c.code);
    for (auto& x : copy)
        if (x == 0xF1) x = 0xF2;
    for (auto _ : state) {
        size_t found = 0;
        for (size_t i = 0; i < c.sigs.size(); ++i) {
            uint8_t* data = copy.data();
            benchmark::DoNotOptimize(data);  // one real pass per pattern, not one hoisted call
            found += std::memchr(data, 0xF1, copy.size()) != nullptr;
            benchmark::ClobberMemory();
        }
        benchmark::DoNotOptimize(found);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(copy.size() * c.sigs.size()));
}
BENCHMARK(BM_Memchr)->Unit(benchmark::kMillisecond);

// The same over the first 256 KiB only, which stays in the processor's cache: the scanner's own
// work per byte, which memory speed hides in the 64 MiB runs on a busy machine.
void BM_ScanCached(benchmark::State& state) {
    const Corpus& c = TheCorpus();
    if (!UsePath(state)) return;
    const uint8_t* b = c.code.data();
    for (auto _ : state) {
        size_t total = 0;
        for (const Signature& s : c.sigs) total += ScanRange(s, b, b + kCachedBytes, nullptr, nullptr);
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kCachedBytes * c.sigs.size()));
    state.SetLabel(ScannerPath());
    ResetScannerPath();
}
BENCHMARK(BM_ScanCached)->Arg(1)->Arg(0);

void BM_MemchrCached(benchmark::State& state) {
    std::vector<uint8_t> copy(TheCorpus().code.begin(), TheCorpus().code.begin() + kCachedBytes);
    for (auto& x : copy)
        if (x == 0xF1) x = 0xF2;
    for (auto _ : state) {
        size_t found = 0;
        for (size_t i = 0; i < TheCorpus().sigs.size(); ++i) {
            uint8_t* data = copy.data();
            benchmark::DoNotOptimize(data);
            found += std::memchr(data, 0xF1, copy.size()) != nullptr;
            benchmark::ClobberMemory();
        }
        benchmark::DoNotOptimize(found);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kCachedBytes * TheCorpus().sigs.size()));
}
BENCHMARK(BM_MemchrCached);

}  // namespace

// A function with a known prologue of seven bytes, so that the hook engine can take it over.
extern "C" int64_t bench_hook_target(int64_t);
asm(".text\n"
    ".p2align 4\n"
    ".globl bench_hook_target\n"
    "bench_hook_target:\n"
    "  movq %rdi, %rax\n"
    "  addq $1, %rax\n"
    "  ret\n");

namespace {

int64_t (*g_original)(int64_t) = nullptr;
int64_t BenchDetour(int64_t x) { return g_original(x); }

void BM_DirectCall(benchmark::State& state) {
    int64_t (*volatile fn)(int64_t) = &bench_hook_target;
    int64_t x = 0;
    for (auto _ : state) {
        x = fn(x);
        benchmark::DoNotOptimize(x);
    }
}
BENCHMARK(BM_DirectCall);

void BM_HookedCall(benchmark::State& state) {
    void* target = reinterpret_cast<void*>(&bench_hook_target);
    MH_Initialize();
    if (MH_CreateHook(target, reinterpret_cast<void*>(&BenchDetour), reinterpret_cast<void**>(&g_original)) != MH_OK ||
        MH_EnableHook(target) != MH_OK) {
        state.SkipWithError("hook not installed");
        return;
    }
    int64_t (*volatile fn)(int64_t) = &bench_hook_target;
    int64_t x = 0;
    for (auto _ : state) {
        x = fn(x);
        benchmark::DoNotOptimize(x);
    }
    MH_RemoveHook(target);
    MH_Uninitialize();
}
BENCHMARK(BM_HookedCall);

}  // namespace
