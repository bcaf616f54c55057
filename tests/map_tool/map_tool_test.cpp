// vorlan_map as operators run it: generate (the same seed, the same bytes), info's exact line for
// what the core's reader keeps and the unreadable case, a tile and a preview as PNG files of the
// right size; and the dev server serving the generated map, its "/wegen.txt" matching the file,
// fetched and kept by the core's loader over loopback.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/tablet/road_map_view.h"
#include "core/tablet/web_data.h"
#include "foundation/log.h"
#include "platform/platform.h"
#include "tests/devserver/server_process.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_documents.h"

namespace vorlan {
namespace {

namespace fs = std::filesystem;

struct ToolRun {
    int code = -1;
    std::string out;
};

ToolRun Tool(const std::vector<std::string>& args) {
    test::ChildSpec spec;
    spec.program = VORLAN_MAP_BIN;
    spec.args = args;
    test::ChildProcess child;
    ToolRun r;
    if (!child.Start(spec)) return r;
    r.code = child.WaitOrKill(std::chrono::seconds(90)).value_or(-1);
    r.out = child.Output();
    return r;
}

std::string ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Width and height from a PNG's header.
std::pair<uint32_t, uint32_t> PngSize(const fs::path& p) {
    const std::string b = ReadAll(p);
    if (b.size() < 24 || b.compare(1, 3, "PNG") != 0) return {0, 0};
    auto be = [&](size_t o) {
        return (uint32_t(uint8_t(b[o])) << 24) | (uint32_t(uint8_t(b[o + 1])) << 16) |
               (uint32_t(uint8_t(b[o + 2])) << 8) | uint32_t(uint8_t(b[o + 3]));
    };
    return {be(16), be(20)};
}

std::string HashOf(const std::string& bytes) {
    uint8_t d[32];
    platform::Sha256Digest(bytes.data(), bytes.size(), d);
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (uint8_t b : d) out += hex[b >> 4], out += hex[b & 15];
    return out;
}

class MapTool : public ::testing::Test {
protected:
    test::TempDocuments docs;
    fs::path Dir() { return docs.Root(); }
};

TEST_F(MapTool, GenerateInfoTilePreview) {
    const fs::path a = Dir() / "a.bin", b = Dir() / "b.bin", c = Dir() / "c.bin";
    ASSERT_EQ(Tool({"generate", a.string(), "--seed", "7", "--size", "small"}).code, 0);
    ASSERT_EQ(Tool({"generate", b.string(), "--seed", "7"}).code, 0);
    ASSERT_EQ(Tool({"generate", c.string(), "--seed", "8", "--size", "small"}).code, 0);
    const std::string bytes = ReadAll(a);
    EXPECT_EQ(bytes, ReadAll(b));
    EXPECT_NE(bytes, ReadAll(c));

    auto map = ParseRoadMap(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
    ASSERT_TRUE(map);
    char want[200];
    std::snprintf(want, sizeof want, "areas %zu roads %zu cities %zu labels %zu icons %zu placements %zu borders %zu\n",
                  map->areas.size(), map->roads.size(), map->cities.size(), map->labels.size(), map->icons.size(),
                  map->placements.size(), map->borders.size());
    ToolRun info = Tool({"info", a.string()});
    EXPECT_EQ(info.code, 0);
    EXPECT_EQ(info.out, want);
    EXPECT_GT(map->labels.size(), 0u);
    EXPECT_GT(map->borders.size(), 0u);

    // A cut file and one that is no map: exit 1 and the reason.
    test::WriteFile(Dir() / "cut.bin", bytes.substr(0, 100));
    ToolRun cut = Tool({"info", (Dir() / "cut.bin").string()});
    EXPECT_EQ(cut.code, 1);
    EXPECT_EQ(cut.out.rfind("unreadable: ", 0), 0u) << cut.out;
    ToolRun missing = Tool({"info", (Dir() / "none.bin").string()});
    EXPECT_EQ(missing.code, 1);
    EXPECT_EQ(missing.out.rfind("unreadable: ", 0), 0u) << missing.out;

    const fs::path tile = Dir() / "tile.png", preview = Dir() / "preview.png";
    EXPECT_EQ(Tool({"tile", a.string(), "6", "0", "0", tile.string()}).code, 0);
    EXPECT_EQ(PngSize(tile), (std::pair<uint32_t, uint32_t>{256, 256}));
    EXPECT_EQ(
        Tool({"preview", a.string(), preview.string(), "--center", "0", "0", "--zoom", "0.05", "--size", "320", "200"})
            .code,
        0);
    EXPECT_EQ(PngSize(preview), (std::pair<uint32_t, uint32_t>{320, 200}));
    EXPECT_EQ(Tool({"tile", a.string(), "14", "0", "0", tile.string()}).code, 2);
    EXPECT_EQ(Tool({"generate", a.string(), "--size", "huge"}).code, 2);
}

TEST_F(MapTool, DevServerServesTheGeneratedMapToTheCoresLoader) {
    OpenLog(L"core");
    const fs::path served = Dir() / "served";
    fs::create_directories(served);
    ASSERT_EQ(Tool({"generate", (served / "wegen.bin").string(), "--seed", "3", "--size", "small"}).code, 0);
    const std::string bytes = ReadAll(served / "wegen.bin");

    devserver::test::ServerProcess server;
    ASSERT_TRUE(server.Start({"--dir", served.string()})) << server.Output();
    const std::string address = "http://127.0.0.1:" + std::to_string(server.http_port());

    std::string text;
    ASSERT_TRUE(WebGet(address, "/wegen.txt", text));
    RoadMapAnnouncement announced;
    ASSERT_TRUE(ParseRoadMapAnnouncement(text, announced)) << text;
    EXPECT_EQ(announced.size, bytes.size());
    EXPECT_EQ(announced.hash, HashOf(bytes));

    RoadMapTiles tiles{RoadMapSetup{}};
    bool loaded = false;
    std::string stored;
    RoadMapLoaderSetup setup;
    setup.folder = docs.Data() / "kaart";
    int downloads = 0;
    setup.fetch = [&](const std::string& path, std::string& body, size_t limit) {
        if (path == "/wegen.bin") ++downloads;
        return WebGet(address, path, body) && body.size() <= limit;
    };
    EXPECT_EQ(LoadRoadMap(tiles, setup, loaded, stored), RoadMapLoad::Done);
    EXPECT_EQ(tiles.Status(), RoadMapStatus::Present);
    EXPECT_EQ(ReadAll(docs.Data() / "kaart" / "wegen.bin"), bytes);
    EXPECT_EQ(ReadAll(docs.Data() / "kaart" / "wegen.sha"), announced.hash);
    EXPECT_EQ(downloads, 1);

    // The next start of the game: the local copy, and no download.
    RoadMapTiles next{RoadMapSetup{}};
    bool next_loaded = false;
    std::string next_hash;
    EXPECT_EQ(LoadRoadMap(next, setup, next_loaded, next_hash), RoadMapLoad::Done);
    EXPECT_EQ(downloads, 1);
    EXPECT_TRUE(next.HasMap());
}

}  // namespace
}  // namespace vorlan
