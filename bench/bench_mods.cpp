// Hashing a mod file: the streaming hash over a file in 1 MiB blocks against one SHA-256 call over
// the same bytes in memory (the reference: reading adds what lies between the two).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "launcher/mods.h"
#include "platform/platform.h"

namespace {

namespace fs = std::filesystem;
constexpr size_t kFileBytes = 256u << 20;

// The 256 MiB file in its own temporary folder, removed when the program ends.
struct BigFile {
    fs::path folder;
    fs::path file;
    std::string bytes;
    BigFile() {
        folder = fs::temp_directory_path() / ("vorlan_bench_mods_" + std::to_string(vorlan::platform::ProcessId()));
        fs::create_directories(folder);
        file = folder / "groot.scs";
        bytes.resize(kFileBytes);
        uint32_t x = 2463534242u;
        for (size_t i = 0; i < bytes.size(); ++i) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            bytes[i] = static_cast<char>(x);
        }
        std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    ~BigFile() {
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
};

BigFile& Big() {
    static BigFile big;
    return big;
}

void BM_FileSha256(benchmark::State& state) {
    BigFile& big = Big();
    for (auto _ : state) {
        vorlan::launcher::HashCache cache;  // empty: every round reads and hashes the whole file
        std::string hex = vorlan::launcher::FileSha256(cache, big.file, nullptr, "groot.scs");
        if (hex.size() != 64) state.SkipWithError("hash failed");
        benchmark::DoNotOptimize(hex);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kFileBytes));
}
BENCHMARK(BM_FileSha256)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_Sha256Reference(benchmark::State& state) {
    BigFile& big = Big();
    for (auto _ : state) {
        uint8_t digest[32];
        if (!vorlan::platform::Sha256Digest(big.bytes.data(), big.bytes.size(), digest))
            state.SkipWithError("hash failed");
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kFileBytes));
}
BENCHMARK(BM_Sha256Reference)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
