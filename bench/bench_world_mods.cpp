// The mods mounting's readers of big files. The profile watcher over a 16 MB game.log.txt that
// grows by one line per poll, against re-reading the whole log each time (the reference), both
// counting the bytes read per poll. The DLC subfolders of a 2 GB archive with 100,000 entries (a
// sparse file: the entries' data is a hole), against one plain read of the same central directory
// (the reference: the least any reader must read).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/world/game_log.h"
#include "core/world/world_system.h"
#include "core/world/zip_directory.h"
#include "platform/platform.h"
#include "tests/core_world/zip_builder.h"

namespace {

namespace fs = std::filesystem;
using namespace vorlan;

constexpr size_t kLogBytes = 16u << 20;
constexpr uint64_t kArchiveBytes = 2ull << 30;
constexpr int kArchiveEntries = 100000;
const LogClock kStart{2027, 1, 4, 13, 0, 0};
const std::string kLine = "00:12:34.567 : [fs] device C:\\mods\\some_archive.scs mounted to mod pool.\n";

// The benchmark's own temporary folder, removed when the program ends.
struct BenchDirectory {
    fs::path path = fs::temp_directory_path() / ("vorlan_bench_world_" + std::to_string(platform::ProcessId()));
    BenchDirectory() { fs::create_directories(path); }
    ~BenchDirectory() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

const fs::path& BenchFolder() {
    static const BenchDirectory folder;
    return folder.path;
}

fs::path MakeLog() {
    const fs::path file = BenchFolder() / "game.log.txt";
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << "log created on : Monday January 04 2027 @ 13:00:01\n";
    std::string block;
    while (block.size() < (1u << 20)) block += kLine;
    for (size_t written = 0; written < kLogBytes; written += block.size()) out << block;
    return file;
}

size_t ReadAt(const fs::path& file, uint64_t offset, char* out, size_t n) {
    std::ifstream in(file, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(offset));
    in.read(out, static_cast<std::streamsize>(n));
    return static_cast<size_t>(in.gcount());
}

void Append(const fs::path& file) { std::ofstream(file, std::ios::binary | std::ios::app) << kLine; }

void BM_ProfileWatcherPoll(benchmark::State& state) {
    const fs::path file = MakeLog();
    LogFollower follower;
    size_t lines = 0;
    auto poll = [&] {
        return PollGameLog(
            follower, fs::file_size(file), [&](uint64_t o, char* out, size_t n) { return ReadAt(file, o, out, n); },
            kStart, [&](std::string_view) { ++lines; });
    };
    while (poll() > 0) {}
    size_t bytes = 0, polls = 0;
    for (auto _ : state) {
        Append(file);
        bytes += poll();
        ++polls;
    }
    state.counters["bytes_per_poll"] = static_cast<double>(bytes) / static_cast<double>(polls);
    state.counters["line_bytes"] = static_cast<double>(kLine.size());
}
BENCHMARK(BM_ProfileWatcherPoll)->Unit(benchmark::kMicrosecond);

void BM_ProfileWatcherRereadReference(benchmark::State& state) {
    const fs::path file = MakeLog();
    size_t bytes = 0, polls = 0, lines = 0;
    std::string data;
    for (auto _ : state) {
        Append(file);
        const size_t size = static_cast<size_t>(fs::file_size(file));
        data.resize(size);
        bytes += ReadAt(file, 0, data.data(), size);
        for (char c : data) lines += c == '\n';
        ++polls;
    }
    benchmark::DoNotOptimize(lines);
    state.counters["bytes_per_poll"] = static_cast<double>(bytes) / static_cast<double>(polls);
}
BENCHMARK(BM_ProfileWatcherRereadReference)->Unit(benchmark::kMillisecond);

// The archive: a 2 GB hole, then the directory of 100,000 entries and the ZIP64 end records.
struct Archive {
    fs::path file = BenchFolder() / "groot.scs";
    uint64_t directory_at = kArchiveBytes;
    size_t directory_size = 0;
    Archive() {
        std::vector<std::string> names;
        names.reserve(kArchiveEntries);
        for (int i = 0; i < kArchiveEntries; ++i)
            names.push_back((i % 5000 == 0 ? "dlc_part" + std::to_string(i / 5000) : std::string("map")) + "/sector/" +
                            std::to_string(i) + ".base");
        const std::string directory = test::ZipDirectory(names);
        directory_size = directory.size();
        test::ZipPlan plan;
        plan.zip64 = true;
        const std::string end = test::ZipEnd(plan, directory_at, directory.size(), names.size());
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.seekp(static_cast<std::streamoff>(directory_at));  // the hole
        out.write(directory.data(), static_cast<std::streamsize>(directory.size()));
        out.write(end.data(), static_cast<std::streamsize>(end.size()));
    }
};

const Archive& TheArchive() {
    static const Archive archive;
    return archive;
}

void BM_DlcFoldersOf2GbArchive(benchmark::State& state) {
    const Archive& a = TheArchive();
    ZipDlcFolders got;
    for (auto _ : state) {
        got = ReadZipDlcFoldersFromFile(a.file);
        benchmark::DoNotOptimize(got.folders.data());
    }
    state.counters["bytes_read"] = static_cast<double>(got.bytes_read);
    state.counters["entries"] = static_cast<double>(got.entries);
    state.counters["folders"] = static_cast<double>(got.folders.size());
    state.counters["file_bytes"] = static_cast<double>(fs::file_size(a.file));
    if (!got.ok || got.entries != kArchiveEntries) state.SkipWithError("the archive was not read");
}
BENCHMARK(BM_DlcFoldersOf2GbArchive)->Unit(benchmark::kMillisecond);

void BM_DirectoryReadReference(benchmark::State& state) {
    const Archive& a = TheArchive();
    std::string data(a.directory_size, '\0');
    for (auto _ : state) {
        std::ifstream in(a.file, std::ios::binary);
        in.seekg(static_cast<std::streamoff>(a.directory_at));
        in.read(data.data(), static_cast<std::streamsize>(data.size()));
        benchmark::DoNotOptimize(data.data());
    }
    state.counters["bytes_read"] = static_cast<double>(a.directory_size);
}
BENCHMARK(BM_DirectoryReadReference)->Unit(benchmark::kMillisecond);

}  // namespace
