// The dev server's live map tiles: one answer drawn and encoded by the tile service, and one from
// its cache, against the core's bare RenderTile of the same tiles (the baseline, same run).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "core/tablet/road_map.h"
#include "tools/devserver/tiles.h"
#include "tools/map/generate.h"

namespace {

using namespace vorlan;
namespace fs = std::filesystem;

// The europe-sized synthetic map in a served folder of its own, written once per run.
const fs::path& Served() {
    static const fs::path dir = [] {
        fs::path d = fs::temp_directory_path() / ("vorlan_bench_tegels_" + std::to_string(::getpid()));
        fs::create_directories(d);
        std::ofstream(d / "wegen.bin", std::ios::binary) << mapgen::GenerateRoadMap(1, mapgen::MapSize::Europe);
        return d;
    }();
    return dir;
}

constexpr int kLevel = 4;  // 2 km a tile: towns and their streets
constexpr int kSpan = 40;  // 40 x 40 tiles around the middle of the map

devserver::TilePath TileNumber(int64_t i) {
    return {kLevel, static_cast<int32_t>(i % kSpan) - kSpan / 2, static_cast<int32_t>((i / kSpan) % kSpan) - kSpan / 2};
}

void BM_LiveMapTileBareRender(benchmark::State& state) {
    devserver::TileService service(Served());
    std::shared_ptr<const devserver::ServedMap> map = service.Map();
    TileCoverage coverage;
    std::vector<uint8_t> pixels(kTileBytes);
    int64_t i = 0;
    for (auto _ : state) {
        const devserver::TilePath t = TileNumber(i++);
        RenderTile(*map->map, t.level, t.column, t.row, coverage, pixels.data());
        benchmark::DoNotOptimize(pixels.data());
    }
}
BENCHMARK(BM_LiveMapTileBareRender)->Unit(benchmark::kMicrosecond);

void BM_LiveMapTileDrawnAndEncoded(benchmark::State& state) {
    devserver::TileLimits limits;
    limits.cache_tiles = 1;  // every tile of the walk is new
    devserver::TileService service(Served(), limits);
    int64_t i = 0;
    for (auto _ : state) {
        auto a = service.Tile(TileNumber(i++), "", "bench");
        benchmark::DoNotOptimize(a.png.data());
    }
}
BENCHMARK(BM_LiveMapTileDrawnAndEncoded)->Unit(benchmark::kMicrosecond);

void BM_LiveMapTileFromCache(benchmark::State& state) {
    devserver::TileService service(Served());
    for (int64_t i = 0; i < 64; ++i) service.Tile(TileNumber(i), "", "bench");
    int64_t i = 0;
    for (auto _ : state) {
        auto a = service.Tile(TileNumber(i++ % 64), "", "bench");
        benchmark::DoNotOptimize(a.png.data());
    }
}
BENCHMARK(BM_LiveMapTileFromCache)->Unit(benchmark::kMicrosecond);

}  // namespace
