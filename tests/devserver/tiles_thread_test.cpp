// The tile service under concurrent askers (run under ThreadSanitizer too): the same tiles and
// different ones from several addresses at once, a cache and a queue far too small, and the map
// file replaced in the middle. Every answer is a picture of one of the two maps or a 503, never
// a mixture, and once the dust settles the pictures are the new map's.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "tests/devserver/tile_picture.h"
#include "tools/devserver/tiles.h"
#include "tools/map/generate.h"

namespace vorlan::devserver {
namespace {

namespace fs = std::filesystem;

TEST(TileThreads, ConcurrentAskersAndAReplacedMapGetWholePicturesOfOneMap) {
    const fs::path www = fs::temp_directory_path() / ("vorlan_tegels_draad_" + std::to_string(::getpid()));
    fs::remove_all(www);
    fs::create_directories(www);
    const std::string first = mapgen::GenerateRoadMap(21, mapgen::MapSize::Small);
    const std::string second = mapgen::GenerateRoadMap(22, mapgen::MapSize::Small);
    auto write = [&](const std::string& bytes) {
        std::ofstream(www / "wegen.bin.tmp", std::ios::binary) << bytes;
        fs::rename(www / "wegen.bin.tmp", www / "wegen.bin");
    };
    write(first);

    constexpr int kSide = 4;  // 4 x 4 tiles of level 3 around the origin
    std::map<std::pair<int, int>, std::pair<std::string, std::string>> pictures;
    for (int c = -kSide / 2; c < kSide / 2; ++c)
        for (int r = -kSide / 2; r < kSide / 2; ++r)
            pictures[{c, r}] = {test::RenderedTilePng(first, 3, c, r), test::RenderedTilePng(second, 3, c, r)};

    TileLimits limits;
    limits.cache_tiles = 5;
    limits.queue = 3;
    limits.per_address = 2;
    limits.workers = 3;
    limits.recheck_ms = 0;
    TileService tiles(www, limits);
    std::atomic<int> good{0}, busy{0}, wrong{0};
    std::vector<std::thread> askers;
    for (int t = 0; t < 8; ++t) {
        askers.emplace_back([&, t] {
            for (int i = 0; i < 150; ++i) {
                const int c = (i * 7 + t) % kSide - kSide / 2, r = (i / kSide + t) % kSide - kSide / 2;
                TileService::Answer a = tiles.Tile({3, c, r}, "", t % 2 ? "127.0.0.1" : "::1");
                if (a.status == 503) {
                    ++busy;
                    continue;
                }
                const auto& [old_map, new_map] = pictures.at({c, r});
                if (a.status == 200 && (a.png == old_map || a.png == new_map))
                    ++good;
                else
                    ++wrong;
            }
        });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    write(second);
    for (std::thread& t : askers) t.join();

    EXPECT_EQ(wrong, 0);
    EXPECT_GT(good, 0);
    EXPECT_EQ(good + busy + wrong, 8 * 150);
    const TileStats s = tiles.Stats();
    EXPECT_LE(s.cached_tiles, limits.cache_tiles);
    // Settled: every tile is the new map's, whatever the cache held.
    for (const auto& [at, both] : pictures) {
        TileService::Answer a = tiles.Tile({3, at.first, at.second}, "", "127.0.0.2");
        ASSERT_EQ(a.status, 200);
        EXPECT_EQ(a.png, both.second) << at.first << "," << at.second;
    }
    fs::remove_all(www);
}

}  // namespace
}  // namespace vorlan::devserver
