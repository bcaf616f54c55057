// The road map's loader on a fetch of our own (the local copy, the announcement's limits, short
// downloads, damaged files, the .tmp moves) and the tile workers with the frame side on textures
// that only count: uploads per frame, the cache limit, ancestors, a new map's generation.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>

#include "core/tablet/road_map_view.h"
#include "foundation/log.h"
#include "imgui.h"
#include "platform/platform.h"
#include "tests/core_tablet/road_map_bytes.h"
#include "tests/support/temp_documents.h"

namespace vorlan {
namespace {

using test::MapBytes;

std::string SmallMap(float shift = 0) {
    MapBytes m;
    m.Header()
        .U32(1)
        .Area(3, {{0, 0}, {500, 0}, {500, 500}})
        .U32(1)
        .Road(1, 6, {{shift, 0}, {300, 300}})
        .U32(1)
        .City(5, 5, "Oss");
    return std::string(m.bytes.begin(), m.bytes.end());
}

std::string HashOf(const std::string& bytes) {
    uint8_t d[32];
    platform::Sha256Digest(bytes.data(), bytes.size(), d);
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (uint8_t b : d) out += hex[b >> 4], out += hex[b & 15];
    return out;
}

struct FakeServer {
    std::map<std::string, std::string> files;
    std::map<std::string, int> asked;
    bool Fetch(const std::string& path, std::string& body, size_t limit) {
        ++asked[path];
        auto it = files.find(path);
        if (it == files.end() || it->second.size() > limit) return false;
        body = it->second;
        return true;
    }
    void Serve(const std::string& map, std::string announced = "", uint64_t size = 0) {
        files["/wegen.bin"] = map;
        if (announced.empty()) announced = HashOf(map);
        files["/wegen.txt"] = "VLNK " + std::to_string(size ? size : map.size()) + " " + announced + "\n";
    }
};

class RoadMapLoader : public ::testing::Test {
protected:
    void SetUp() override { OpenLog(L"core"); }
    RoadMapLoad Load() {
        RoadMapLoaderSetup setup;
        setup.folder = docs.Data() / "kaart";
        setup.fetch = [this](const std::string& p, std::string& b, size_t l) { return server.Fetch(p, b, l); };
        return LoadRoadMap(tiles, setup, loaded, stored_hash);
    }
    std::string Read(const char* name) {
        std::string out;
        std::ifstream in(docs.Data() / "kaart" / name, std::ios::binary);
        out.assign(std::istreambuf_iterator<char>(in), {});
        return out;
    }
    test::TempDocuments docs;
    FakeServer server;
    RoadMapTiles tiles{RoadMapSetup{}};
    bool loaded = false;
    std::string stored_hash;
};

TEST_F(RoadMapLoader, FetchesSavesAndThenKeepsTheSameMap) {
    const std::string map = SmallMap();
    server.Serve(map);
    EXPECT_EQ(Load(), RoadMapLoad::Done);
    EXPECT_EQ(tiles.Status(), RoadMapStatus::Present);
    EXPECT_TRUE(tiles.HasMap());
    EXPECT_EQ(Read("wegen.bin"), map);
    EXPECT_EQ(Read("wegen.sha"), HashOf(map));
    EXPECT_FALSE(std::filesystem::exists(docs.Data() / "kaart" / "wegen.bin.tmp"));
    EXPECT_FALSE(std::filesystem::exists(docs.Data() / "kaart" / "wegen.sha.tmp"));

    // A new start of the core: the local copy, the same hash, no download.
    RoadMapTiles again{RoadMapSetup{}};
    bool again_loaded = false;
    std::string again_hash;
    RoadMapLoaderSetup setup;
    setup.folder = docs.Data() / "kaart";
    setup.fetch = [this](const std::string& p, std::string& b, size_t l) { return server.Fetch(p, b, l); };
    EXPECT_EQ(LoadRoadMap(again, setup, again_loaded, again_hash), RoadMapLoad::Done);
    EXPECT_TRUE(again_loaded);
    EXPECT_EQ(server.asked["/wegen.bin"], 1);
    EXPECT_EQ(again.Status(), RoadMapStatus::Present);

    // The server publishes a new map: fetched and replacing the old one.
    const std::string newer = SmallMap(10);
    server.Serve(newer);
    EXPECT_EQ(LoadRoadMap(again, setup, again_loaded, again_hash), RoadMapLoad::Done);
    EXPECT_EQ(server.asked["/wegen.bin"], 2);
    EXPECT_EQ(Read("wegen.bin"), newer);
}

TEST_F(RoadMapLoader, BadAnswersAndShortDownloads) {
    const std::string map = SmallMap();
    struct Row {
        const char* name;
        std::function<void(FakeServer&)> serve;
        RoadMapLoad result;
        int downloads;
    };
    const Row rows[] = {
        {"no announcement", [](FakeServer&) {}, RoadMapLoad::Retry, 0},
        {"64 MiB + 1", [&](FakeServer& s) { s.Serve(map, "", (64ull << 20) + 1); }, RoadMapLoad::Done, 0},
        {"63-character hash", [&](FakeServer& s) { s.Serve(map, std::string(63, 'a')); }, RoadMapLoad::Done, 0},
        {"garbage", [](FakeServer& s) { s.files["/wegen.txt"] = "<html>"; }, RoadMapLoad::Done, 0},
        {"body shorter than announced", [&](FakeServer& s) { s.Serve(map, "", map.size() + 1); }, RoadMapLoad::Retry,
         1},
        {"no body",
         [&](FakeServer& s) {
             s.Serve(map);
             s.files.erase("/wegen.bin");
         },
         RoadMapLoad::Retry, 1},
        {"unreadable map", [](FakeServer& s) { s.Serve(std::string(100, 'x')); }, RoadMapLoad::Done, 1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        FakeServer s;
        r.serve(s);
        RoadMapTiles t{RoadMapSetup{}};
        bool l = false;
        std::string h;
        RoadMapLoaderSetup setup;
        setup.folder = docs.Data() / "kaart";
        setup.fetch = [&s](const std::string& p, std::string& b, size_t lim) { return s.Fetch(p, b, lim); };
        EXPECT_EQ(LoadRoadMap(t, setup, l, h), r.result);
        EXPECT_EQ(s.asked["/wegen.bin"], r.downloads);
        EXPECT_EQ(t.Status(), RoadMapStatus::NoMap);
        EXPECT_FALSE(t.HasMap());
        EXPECT_FALSE(std::filesystem::exists(docs.Data() / "kaart" / "wegen.bin"));
    }
}

TEST_F(RoadMapLoader, DamagedLocalCopyIsFetchedAgain) {
    std::filesystem::create_directories(docs.Data() / "kaart");
    test::WriteFile(docs.Data() / "kaart" / "wegen.bin", std::string(23, 'V'));
    test::WriteFile(docs.Data() / "kaart" / "wegen.sha", std::string(64, 'a'));
    const std::string map = SmallMap();
    server.Serve(map, std::string(64, 'a'));
    EXPECT_EQ(Load(), RoadMapLoad::Done);
    EXPECT_EQ(server.asked["/wegen.bin"], 1);
    EXPECT_EQ(Read("wegen.bin"), map);
    EXPECT_EQ(tiles.Status(), RoadMapStatus::Present);
}

TEST_F(RoadMapLoader, LocalCopyStaysWhenTheServerIsAway) {
    std::filesystem::create_directories(docs.Data() / "kaart");
    test::WriteFile(docs.Data() / "kaart" / "wegen.bin", SmallMap());
    EXPECT_EQ(Load(), RoadMapLoad::Retry);
    EXPECT_EQ(tiles.Status(), RoadMapStatus::Present);
    EXPECT_TRUE(tiles.HasMap());
}

TEST_F(RoadMapLoader, AMapThatCannotBeSavedIsUsedAllTheSame) {
    test::WriteFile(docs.Data() / "kaart", "a file where the folder should be");
    server.Serve(SmallMap());
    EXPECT_EQ(Load(), RoadMapLoad::Done);
    EXPECT_TRUE(tiles.HasMap());
    EXPECT_EQ(tiles.Status(), RoadMapStatus::Present);
}

// ---- Tiles --------------------------------------------------------------------------------------

std::atomic<int> g_created{0}, g_released{0};
void* CountCreate(const uint8_t*, uint32_t, uint32_t) { return reinterpret_cast<void*>(intptr_t(++g_created)); }
void CountRelease(void*) { ++g_released; }

std::shared_ptr<const RoadMap> ParsedSmallMap(float shift = 0) {
    std::string bytes = SmallMap(shift);
    return ParseRoadMap(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

struct ImGuiFrame {
    ImGuiFrame() {
        ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = ImVec2(1280, 720);
        io.IniFilename = nullptr;
        unsigned char* px;
        int w, h;
        io.Fonts->GetTexDataAsRGBA32(&px, &w, &h);
    }
    ~ImGuiFrame() { ImGui::DestroyContext(); }
    ImDrawList* Begin() {
        ImGui::NewFrame();
        return ImGui::GetBackgroundDrawList();
    }
    void End() { ImGui::Render(); }
};

TEST(RoadMapTilesView, UploadsCacheAncestorsAndGenerations) {
    OpenLog(L"core");
    g_created = g_released = 0;
    RoadMapSetup setup;
    setup.textures = {CountCreate, CountRelease};
    setup.below_normal_priority = false;
    RoadMapTiles tiles(setup);
    ImGuiFrame ui;

    ImDrawList* dl = ui.Begin();
    EXPECT_FALSE(tiles.Draw(dl, 0, 0, 1280, 720, 0, 0, 0.5f));  // no map yet
    ui.End();
    tiles.Publish(ParsedSmallMap());
    dl = ui.Begin();
    EXPECT_FALSE(tiles.Draw(dl, 0, 0, 1280, 720, 0, 0, 0));  // zoom 0
    ui.End();

    // Coarse first (level 4), until every tile is there; never more than 8 new textures a frame.
    auto settle = [&](float zoom, double cx) {
        for (int frame = 0; frame < 10000; ++frame) {  // up to 20 s on a slow machine
            const int before = g_created.load();
            ImDrawList* d = ui.Begin();
            EXPECT_TRUE(tiles.Draw(d, 0, 0, 1280, 720, cx, 0, zoom));
            ui.End();
            EXPECT_LE(g_created.load() - before, kUploadsPerFrame);
            EXPECT_LE(tiles.CachedTiles(), kTileCacheSize);
            const RoadMapDrawStats& s = tiles.LastDraw();
            if (s.cached == s.visible) return s;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ADD_FAILURE() << "tiles did not arrive";
        return tiles.LastDraw();
    };
    RoadMapDrawStats s = settle(0.125f, 0);
    EXPECT_EQ(s.level, 4);
    // One level finer: every missing tile is covered by its cached parent at once.
    dl = ui.Begin();
    tiles.Draw(dl, 0, 0, 1280, 720, 0, 0, 0.25f);
    ui.End();
    s = tiles.LastDraw();
    EXPECT_EQ(s.level, 3);
    EXPECT_EQ(s.cached + s.ancestor, s.visible);
    EXPECT_GT(s.ancestor, 0);
    settle(0.25f, 0);

    // Panning far: the cache stays at 128 tiles at most (the oldest go first).
    for (double x = 0; x < 200'000; x += 20'000) settle(0.25f, x);
    EXPECT_LE(tiles.CachedTiles(), kTileCacheSize);

    // A new map: every texture of the old one is released on the next frame.
    tiles.Publish(ParsedSmallMap(5));
    dl = ui.Begin();
    tiles.Draw(dl, 0, 0, 1280, 720, 0, 0, 0.25f);
    ui.End();
    EXPECT_EQ(tiles.CachedTiles(), 0u);
    EXPECT_EQ(g_released.load(), g_created.load());
    settle(0.25f, 0);
    tiles.Stop();
    EXPECT_EQ(g_released.load(), g_created.load());
    EXPECT_GT(tiles.TilesRendered(), 0u);
}

// Without a draw list the tiles are prepared all the same (the driving map before it is shown).
TEST(RoadMapTilesView, PreparesWithoutDrawing) {
    g_created = g_released = 0;
    RoadMapSetup setup;
    setup.textures = {CountCreate, CountRelease};
    RoadMapTiles tiles(setup);
    tiles.Publish(ParsedSmallMap());
    for (int frame = 0; frame < 10000; ++frame) {  // up to 20 s on a slow machine
        tiles.Draw(nullptr, 0, 0, 800, 600, 0, 0, 0.5f);
        if (tiles.LastDraw().cached == tiles.LastDraw().visible) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(tiles.LastDraw().cached, tiles.LastDraw().visible);
    EXPECT_FALSE(tiles.DrawnWithin(5000));
}

}  // namespace
}  // namespace vorlan

namespace vorlan {
namespace {

// The first worker's loader: at once, then after a retry not before 60 s (no map) or 300 s (a map
// loaded), and only while a view draws the map; never again after done.
TEST(RoadMapTilesView, LoaderRetriesOnlyWhileTheMapIsLookedAt) {
    std::atomic<uint64_t> now{1'000'000};
    std::atomic<int> calls{0};
    std::atomic<int> answer{int(RoadMapLoad::Retry)};
    std::atomic<bool> publish{false};
    RoadMapSetup setup;
    setup.workers = 1;
    setup.now_ms = [&] { return now.load(); };
    setup.loader = [&](RoadMapTiles& t) {
        ++calls;
        if (publish.load()) t.Publish(ParsedSmallMap());
        return RoadMapLoad(answer.load());
    };
    RoadMapTiles tiles(setup);
    ImGuiFrame ui;
    auto draw = [&] {
        ImDrawList* dl = ui.Begin();
        tiles.Draw(dl, 0, 0, 100, 100, 0, 0, 1);
        ui.End();
    };
    // A call that is due comes within the worker's 250 ms wait (allowing a slow machine 10 s); one
    // that is not due must not come while the worker goes round a few times.
    auto expect_calls = [&](int n) {
        for (int i = 0; i < 1000 && calls.load() < n; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
        EXPECT_EQ(calls.load(), n);
    };
    tiles.Draw(nullptr, 0, 0, 100, 100, 0, 0, 1);  // starts the worker: the first load at once
    expect_calls(1);
    EXPECT_EQ(tiles.Status(), RoadMapStatus::Loading);

    now += 60'000;  // due, but no view has drawn the map
    expect_calls(1);
    draw();
    expect_calls(2);
    now += 59'000;
    draw();
    expect_calls(2);  // not yet
    now += 1'000;
    draw();
    expect_calls(3);

    // Nobody looks at the map any more: however late, no new attempt.
    now += 600'000;
    expect_calls(3);
    // With a map loaded the next attempt waits 300 s.
    publish = true;
    draw();
    expect_calls(4);
    now += 299'000;
    draw();
    expect_calls(4);
    // Done: never again.
    answer = int(RoadMapLoad::Done);
    now += 1'000;
    draw();
    expect_calls(5);
    now += 3'000'000;
    draw();
    expect_calls(5);
    tiles.Stop();
}

}  // namespace
}  // namespace vorlan
