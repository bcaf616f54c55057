// The road map on the generated "europe" map (200 km square, some 200,000 roads): reading the whole
// file against reading its bytes; dense tiles at levels 0, 4 and 8 against the same shapes drawn
// with Cairo (filled polygons, round-joined strokes of the same widths and colours, antialiased),
// with the share of pixels within 8/255 of Cairo's; one DrawRoadMap frame with a full cache of the
// most tiles a 1920 x 1080 or a 1440 x 1440 view shows and the overlays, against an empty draw list; and the three
// workers' tiles per second while a view pans.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "core/tablet/road_map.h"
#include "core/tablet/road_map_view.h"
#include "imgui.h"
#include "tools/map/generate.h"

#ifdef VORLAN_BENCH_CAIRO
#include <cairo.h>
#endif

namespace {

using namespace vorlan;

struct Europe {
    std::string bytes;
    std::filesystem::path file;
    std::shared_ptr<const RoadMap> map;
    Europe() {
        bytes = mapgen::GenerateRoadMap(1, mapgen::MapSize::Europe);
        file = std::filesystem::temp_directory_path() / "vorlan_bench_wegen.bin";
        std::ofstream(file, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
        map = ParseRoadMap(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
    }
};

const Europe& TheMap() {
    static Europe e;
    return e;
}

// ---- Reading ------------------------------------------------------------------------------------

void BM_RoadMapReadBytes(benchmark::State& state) {
    const Europe& e = TheMap();
    std::string buffer;
    for (auto _ : state) {
        std::ifstream in(e.file, std::ios::binary);
        buffer.resize(e.bytes.size());
        in.read(buffer.data(), std::streamsize(buffer.size()));
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(e.bytes.size()));
}
BENCHMARK(BM_RoadMapReadBytes)->Unit(benchmark::kMillisecond);

void BM_RoadMapParse(benchmark::State& state) {
    const Europe& e = TheMap();
    std::string buffer;
    for (auto _ : state) {
        std::ifstream in(e.file, std::ios::binary);
        buffer.resize(e.bytes.size());
        in.read(buffer.data(), std::streamsize(buffer.size()));
        auto map =
            ParseRoadMap(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(buffer.data()), buffer.size()));
        benchmark::DoNotOptimize(map.get());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(e.bytes.size()));
    state.counters["roads"] = double(e.map->roads.size());
    state.counters["areas"] = double(e.map->areas.size());
}
BENCHMARK(BM_RoadMapParse)->Unit(benchmark::kMillisecond);

// ---- Tiles --------------------------------------------------------------------------------------

// The tile of a level with the most grid entries under it, among the tiles of the towns.
std::pair<int32_t, int32_t> DenseTile(const RoadMap& map, int level) {
    const double t = TileMetres(level);
    const MapGrid& g = map.grid;
    size_t best = 0;
    std::pair<int32_t, int32_t> at{0, 0};
    for (const MapCity& c : map.cities) {
        const int32_t col = int32_t(std::floor(c.x / t)), row = int32_t(std::floor(c.z / t));
        size_t n = 0;
        for (int64_t r = int64_t(std::floor(row * t / kGridCellMetres));
             r <= int64_t(std::floor((row + 1) * t / kGridCellMetres)); ++r)
            for (int64_t k = int64_t(std::floor(col * t / kGridCellMetres));
                 k <= int64_t(std::floor((col + 1) * t / kGridCellMetres)); ++k) {
                if (r < g.first_row || r >= g.first_row + g.rows || k < g.first_column ||
                    k >= g.first_column + g.columns)
                    continue;
                const size_t i = size_t(r - g.first_row) * size_t(g.columns) + size_t(k - g.first_column);
                n += g.offsets[i + 1] - g.offsets[i];
            }
        if (n > best) best = n, at = {col, row};
    }
    return at;
}

void BM_RenderTile(benchmark::State& state) {
    const Europe& e = TheMap();
    const int level = int(state.range(0));
    auto [c, r] = DenseTile(*e.map, level);
    TileCoverage coverage;
    std::vector<uint8_t> pixels(kTileBytes);
    for (auto _ : state) {
        RenderTile(*e.map, level, c, r, coverage, pixels.data());
        benchmark::DoNotOptimize(pixels.data());
    }
}
BENCHMARK(BM_RenderTile)->Arg(0)->Arg(4)->Arg(8)->Unit(benchmark::kMicrosecond);

#ifdef VORLAN_BENCH_CAIRO
// The same items, order, widths and colours as RenderTile, drawn by Cairo.
void CairoTile(const RoadMap& map, int level, int32_t column, int32_t row, cairo_t* cr) {
    const double p = TilePixelMetres(level);
    const double ox = column * 256.0 * p, oz = row * 256.0 * p, ex = ox + 256 * p, ez = oz + 256 * p;
    const MapGrid& g = map.grid;
    const double grow = 2 * p + 40;
    std::vector<uint32_t> items;
    auto cell = [](double v) { return int64_t(std::floor(v / kGridCellMetres)); };
    for (int64_t r = std::max<int64_t>(cell(oz - grow), g.first_row);
         r <= std::min<int64_t>(cell(ez + grow), g.first_row + g.rows - 1); ++r)
        for (int64_t c = std::max<int64_t>(cell(ox - grow), g.first_column);
             c <= std::min<int64_t>(cell(ex + grow), g.first_column + g.columns - 1); ++c) {
            const size_t i = size_t(r - g.first_row) * size_t(g.columns) + size_t(c - g.first_column);
            for (uint32_t k = g.offsets[i]; k < g.offsets[i + 1]; ++k) {
                const uint32_t item = g.items[k];
                const MapBox& b = (item & kGridRoadBit) ? map.roads[item & ~kGridRoadBit].box : map.areas[item].box;
                double gr = (item & kGridRoadBit) ? 2 * p + map.roads[item & ~kGridRoadBit].width / 2 : 0;
                if (!(item & kGridRoadBit) && std::max(b.max_x - b.min_x, b.max_z - b.min_z) < p) continue;
                if (b.max_x + gr < ox || b.min_x - gr > ex || b.max_z + gr < oz || b.min_z - gr > ez) continue;
                items.push_back(item);
            }
        }
    std::sort(items.begin(), items.end());
    items.erase(std::unique(items.begin(), items.end()), items.end());
    cairo_set_source_rgb(cr, 16 / 255.0, 22 / 255.0, 34 / 255.0);
    cairo_paint(cr);
    for (uint32_t item : items) {
        const bool road = item & kGridRoadBit;
        const MapPoint* pts =
            road ? &map.points[map.roads[item & ~kGridRoadBit].first] : &map.points[map.areas[item].first];
        const int n = road ? map.roads[item & ~kGridRoadBit].count : map.areas[item].count;
        cairo_new_path(cr);
        for (int i = 0; i < n; ++i) cairo_line_to(cr, (pts[i].x - ox) / p, (pts[i].z - oz) / p);
        if (!road) {
            const Rgba& col = kAreaColours[map.areas[item].kind];
            cairo_close_path(cr);
            cairo_set_source_rgb(cr, col[0] / 255.0, col[1] / 255.0, col[2] / 255.0);
            cairo_fill(cr);
            continue;
        }
        const MapRoad& rd = map.roads[item & ~kGridRoadBit];
        float factor = 1;
        if (rd.road_class == 0) {
            if (rd.width < 12)
                factor = level >= 10 ? 0 : level >= 7 ? 0.35f : 1;
            else if (level >= 11)
                factor = 0.6f;
        }
        if (factor <= 0) continue;
        const double h = std::max<double>(kRoadMinPixels[rd.road_class], rd.width / p) / 2;
        const Rgba& col = kRoadColours[rd.road_class];
        cairo_set_source_rgba(cr, col[0] / 255.0, col[1] / 255.0, col[2] / 255.0, factor);
        cairo_set_line_width(cr, 2 * h);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
        // Our roads get round ends only from 0.9 pixels of half-width up (thinner ones are bare
        // segments): the same shape for Cairo.
        cairo_set_line_cap(cr, h > 0.9 ? CAIRO_LINE_CAP_ROUND : CAIRO_LINE_CAP_BUTT);
        cairo_stroke(cr);
    }
}

void BM_RenderTileCairo(benchmark::State& state) {
    const Europe& e = TheMap();
    const int level = int(state.range(0));
    auto [c, r] = DenseTile(*e.map, level);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 256, 256);
    cairo_t* cr = cairo_create(surface);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);
    for (auto _ : state) {
        CairoTile(*e.map, level, c, r, cr);
        cairo_surface_flush(surface);
        benchmark::DoNotOptimize(cairo_image_surface_get_data(surface));
    }
    // The share of pixels whose three colours are all within 8/255 of ours.
    TileCoverage coverage;
    std::vector<uint8_t> ours(kTileBytes);
    RenderTile(*e.map, level, c, r, coverage, ours.data());
    const uint8_t* theirs = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    size_t close = 0;
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) {
            uint32_t v;
            std::memcpy(&v, theirs + y * stride + x * 4, 4);
            const int rgb[3] = {int((v >> 16) & 255), int((v >> 8) & 255), int(v & 255)};
            const uint8_t* o = &ours[(size_t(y) * 256 + size_t(x)) * 4];
            if (std::abs(rgb[0] - o[0]) <= 8 && std::abs(rgb[1] - o[1]) <= 8 && std::abs(rgb[2] - o[2]) <= 8) ++close;
        }
    state.counters["within_8_of_ours"] = double(close) / (256.0 * 256.0);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}
BENCHMARK(BM_RenderTileCairo)->Arg(0)->Arg(4)->Arg(8)->Unit(benchmark::kMicrosecond);
#endif

// ---- Drawing ------------------------------------------------------------------------------------

void* NoTexture(const uint8_t*, uint32_t, uint32_t) {
    static std::atomic<intptr_t> next{1};
    return reinterpret_cast<void*>(next++);
}
void NoRelease(void*) {}

struct DrawHostImpl {
    DrawHostImpl() {
        ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = ImVec2(1920, 1080);
        io.IniFilename = nullptr;
        unsigned char* px;
        int w, h;
        io.Fonts->GetTexDataAsRGBA32(&px, &w, &h);
        ImGui::NewFrame();  // left open: the benchmarks below draw into lists of their own
    }
};
// One ImGui context for every benchmark here.
struct DrawHost {
    DrawHost() { static DrawHostImpl impl; }
};

// The zoom (between levels) that shows the most tiles at once on a view of width x height.
float FullestZoom(double cx, double cz, float width, float height) {
    float best = 0.1f;
    int most = 0;
    for (float z = 0.02f; z < 0.3f; z *= 1.002f) {
        TileSpan s = VisibleTileSpan(cx, cz, z, width, height);
        int n = (s.last_column - s.first_column + 1) * (s.last_row - s.first_row + 1);
        if (n > most) most = n, best = z;
    }
    return best;
}

void BM_DrawRoadMapFullCache(benchmark::State& state) {
    static DrawHost host;
    const Europe& e = TheMap();
    const MapCity& city = e.map->cities[0];
    const float width = float(state.range(0)), height = float(state.range(1));
    const float zoom = FullestZoom(city.x, city.z, width, height);
    RoadMapSetup setup;
    setup.textures = {NoTexture, NoRelease};
    RoadMapTiles tiles(setup);
    tiles.Publish(e.map);
    ImDrawList list(ImGui::GetDrawListSharedData());
    auto frame = [&] {
        list._ResetForNewFrame();
        list.PushTextureID(ImGui::GetIO().Fonts->TexID);
        list.PushClipRect(ImVec2(0, 0), ImVec2(width, height));
        tiles.Draw(&list, 0, 0, width, height, city.x, city.z, zoom);
    };
    for (int i = 0; i < 20000; ++i) {
        frame();
        if (tiles.LastDraw().cached == tiles.LastDraw().visible) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    for (auto _ : state) {
        frame();
        benchmark::DoNotOptimize(list.VtxBuffer.Data);
    }
    state.counters["visible"] = tiles.LastDraw().visible;
    state.counters["cached"] = tiles.LastDraw().cached;
    state.counters["level"] = tiles.LastDraw().level;
    state.counters["vertices"] = list.VtxBuffer.Size;
    tiles.Stop();
}
BENCHMARK(BM_DrawRoadMapFullCache)->Args({1920, 1080})->Args({1440, 1440})->Unit(benchmark::kMicrosecond);

void BM_DrawEmptyListBaseline(benchmark::State& state) {
    static DrawHost host;
    ImDrawList list(ImGui::GetDrawListSharedData());
    for (auto _ : state) {
        list._ResetForNewFrame();
        list.PushTextureID(ImGui::GetIO().Fonts->TexID);
        list.PushClipRect(ImVec2(0, 0), ImVec2(1920, 1080));
        list.AddRectFilled(ImVec2(0, 0), ImVec2(1920, 1080), IM_COL32(16, 22, 34, 255));
        benchmark::DoNotOptimize(list.VtxBuffer.Data);
    }
}
BENCHMARK(BM_DrawEmptyListBaseline)->Unit(benchmark::kMicrosecond);

// A view panning east at 60 frames a second, 4 or 40 tile widths a second at level 4: the tiles the
// three workers finish per second (at 40 they never catch up: their full rate) and the share of
// the visible tiles that were their own (not an ancestor or missing) over the frames.
void BM_WorkersWhilePanning(benchmark::State& state) {
    static DrawHost host;
    const Europe& e = TheMap();
    for (auto _ : state) {
        RoadMapSetup setup;
        setup.textures = {NoTexture, NoRelease};
        RoadMapTiles tiles(setup);
        tiles.Publish(e.map);
        const auto start = std::chrono::steady_clock::now();
        double x = -60'000;
        int frames = 0;
        uint64_t covered = 0, visible = 0;
        while (std::chrono::steady_clock::now() - start < std::chrono::seconds(3)) {
            tiles.Draw(nullptr, 0, 0, 1920, 1080, x, 0, 0.1f);
            covered += uint64_t(tiles.LastDraw().cached);
            visible += uint64_t(tiles.LastDraw().visible);
            x += 2048.0 / 60 * double(state.range(0));
            ++frames;
            std::this_thread::sleep_for(std::chrono::microseconds(16'600));
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.counters["tiles_per_s"] = double(tiles.TilesRendered()) / seconds;
        state.counters["own_tile_share"] = visible ? double(covered) / double(visible) : 0;
        state.counters["frames"] = frames;
        tiles.Stop();
    }
}
BENCHMARK(BM_WorkersWhilePanning)->Arg(4)->Arg(40)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
