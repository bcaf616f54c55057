// The web port over real loopback HTTP, the config file reader and the impairment layer.
#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "core/tablet/road_map.h"
#include "tools/devserver/config.h"
#include "tools/devserver/impair.h"
#include "tools/devserver/server.h"
#include "tools/devserver/web.h"
#include "tools/map/generate.h"
#include "tests/devserver/tile_picture.h"

namespace vorlan::devserver {
namespace {

namespace fs = std::filesystem;

void WriteFile(const fs::path& p, const std::string& data) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << data;
}

class Web : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() / ("vorlan_devserver_web_" + std::to_string(::getpid()));
        fs::remove_all(root_);
        served_ = root_ / "www";
        WriteFile(served_ / "mods.json", "{\"mods\":[],\"hash\":\"\"}");
        mod_.resize(300000);
        for (size_t i = 0; i < mod_.size(); ++i) mod_[i] = static_cast<char>(i * 7 + i / 251);
        WriteFile(served_ / "mods" / "Grote Mod (v2).scs", mod_);
        WriteFile(served_ / "update" / "manifest.json", "{\"version\":122,\"files\":[]}");
        WriteFile(served_ / ".geheim", "nee");
        WriteFile(root_ / "buiten.txt", "buiten de map");
        fs::create_symlink(root_ / "buiten.txt", served_ / "link.txt");
        WriteFile(served_ / "wegen.bin", "VLNK-kaart-bytes");

        ServerConfig cfg;
        cfg.max_appearance_bytes = 4096;
        server_ = std::make_unique<Server>(cfg, nullptr);
        InstallWebRoutes(
            http_, *server_, served_, [] { return uint64_t{1000}; }, counters_);
        port_ = http_.bind_to_any_port("127.0.0.1");
        ASSERT_GT(port_, 0);
        thread_ = std::thread([this] { http_.listen_after_bind(); });
        while (!http_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        // A player admitted from this machine.
        server_->HandleDatagram(*Peer::FromText("127.0.0.1", 40000),
                                "{\"t\":\"hello\",\"pv\":1,\"cv\":121,\"name\":\"Anna\",\"sleutel\":"
                                "\"0123456789abcdef0123456789abcdef\",\"dlc\":\"\",\"mods\":\"\"}",
                                1000);
    }
    void TearDown() override {
        http_.stop();
        if (thread_.joinable()) thread_.join();
        fs::remove_all(root_);
    }

    httplib::Client Client() {
        httplib::Client c("127.0.0.1", port_);
        c.set_read_timeout(5, 0);
        c.set_connection_timeout(5, 0);
        return c;
    }

    fs::path root_, served_;
    std::string mod_;
    std::unique_ptr<Server> server_;
    httplib::Server http_;
    WebCounters counters_;
    std::thread thread_;
    int port_ = 0;
};

TEST_F(Web, StaticFilesWithRanges) {
    auto c = Client();
    auto r = c.Get("/mods.json");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->body, "{\"mods\":[],\"hash\":\"\"}");
    r = c.Get("/update/manifest.json");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);

    r = c.Get("/mods/Grote%20Mod%20(v2).scs");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->body, mod_);

    // A resumed download.
    r = c.Get("/mods/Grote%20Mod%20(v2).scs", {{"Range", "bytes=123456-"}});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 206);
    EXPECT_EQ(r->body, mod_.substr(123456));
    EXPECT_EQ(r->get_header_value("Content-Range"), "bytes 123456-299999/300000");
}

TEST_F(Web, NothingOutsideTheServedFolder) {
    auto c = Client();
    for (const char* path : {"/../buiten.txt", "/mods/../../buiten.txt", "/%2e%2e/buiten.txt", "/link.txt", "/.geheim",
                             "/mods/", "/mods", "/..%5cbuiten.txt", "/nietbestaand"}) {
        auto r = c.Get(path);
        if (r) {
            EXPECT_GE(r->status, 400) << path;
        }
    }
    EXPECT_TRUE(ResolveServedFile(served_, "/../buiten.txt").empty());
    EXPECT_TRUE(ResolveServedFile(served_, "/link.txt").empty());
    EXPECT_FALSE(ResolveServedFile(served_, "/mods.json").empty());
}

TEST_F(Web, GeneratedFiles) {
    auto c = Client();
    auto r = c.Get("/tablet.txt");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->body.rfind("O\t1\nN\tVorlan dev server\nP\t1\tAnna\t", 0), 0u) << r->body;
    r = c.Get("/sociaal.txt?sleutel=0123456789abcdef0123456789abcdef");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_TRUE(r->body.empty());
    r = c.Get("/kaart.txt");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->body.rfind("V 250\n", 0), 0u);
    r = c.Get("/botsvrij.txt");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    // The road map announcement is worked out from the map file.
    r = c.Get("/wegen.txt");
    ASSERT_TRUE(r);
    std::string bin = "VLNK-kaart-bytes";
    EXPECT_EQ(r->body, "VLNK 16 " + Sha256Hex(bin.data(), bin.size()) + "\n");
    unsigned long long size = 0;
    char hash[65] = {};
    EXPECT_EQ(std::sscanf(r->body.c_str(), "VLNK %llu %64s", &size, hash), 2);
}

TEST_F(Web, AppearanceUploadAndDownload) {
    auto c = Client();
    const std::string sii = "SiiNunit\n{\nvehicle : .v {\n}\n}\n";
    auto r = c.Post("/uiterlijk?id=1", sii, "text/plain");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->body, "1");
    r = c.Get("/uiterlijk/1");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->body, sii);
    r = c.Get("/uiterlijk/1?trailer=1");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 404);

    struct Case {
        std::string path, body;
        int status;
    } cases[] = {
        {"/uiterlijk?id=2", sii, 404},  // nobody with that id
        {"/uiterlijk", sii, 400},       // no id
        {"/uiterlijk?id=abc", sii, 400},
        {"/uiterlijk?id=1", "<html>", 415},                             // not text SII
        {"/uiterlijk?id=1", "SiiNunit" + std::string(5000, ' '), 413},  // over the limit
    };
    for (const Case& k : cases) {
        auto res = c.Post(k.path, k.body, "text/plain");
        ASSERT_TRUE(res) << k.path;
        EXPECT_EQ(res->status, k.status) << k.path;
    }
    EXPECT_GE(counters_.refused.load(), 5u);
}

// ---- The live map page ----------------------------------------------------------------------------

// The dev server with a real road map (the small synthetic one, 20 km around the origin), a zone
// and a player whose name is markup.
class LiveMapWeb : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() / ("vorlan_devserver_kaart_" + std::to_string(::getpid()));
        fs::remove_all(root_);
        map_bytes_ = mapgen::GenerateRoadMap(3, mapgen::MapSize::Small);
        WriteFile(root_ / "www" / "wegen.bin", map_bytes_);
        WriteFile(root_ / "lib" / "leaflet.js", "/* de bibliotheek */");
        ServerConfig cfg;
        cfg.map_library = root_ / "lib";
        cfg.zones.push_back({120, -40, 75});
        server_ = std::make_unique<Server>(cfg, nullptr);
        MapPageOptions options;
        options.tiles.recheck_ms = 0;  // a replaced map file is seen at once
        tiles_ = InstallWebRoutes(
            http_, *server_, root_ / "www", [] { return uint64_t{1000}; }, counters_, options);
        port_ = http_.bind_to_any_port("127.0.0.1");
        ASSERT_GT(port_, 0);
        thread_ = std::thread([this] { http_.listen_after_bind(); });
        while (!http_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    void TearDown() override {
        http_.stop();
        if (thread_.joinable()) thread_.join();
        fs::remove_all(root_);
    }
    void Join(const std::string& name, uint16_t port, double x, double z) {
        const Peer from = *Peer::FromText("127.0.0.1", port);
        char key[40];
        std::snprintf(key, sizeof key, "%032x", port);
        server_->HandleDatagram(from,
                                "{\"t\":\"hello\",\"pv\":1,\"cv\":121,\"name\":\"" + name + "\",\"sleutel\":\"" + key +
                                    "\",\"dlc\":\"\",\"mods\":\"\"}",
                                900);
        char state[256];
        std::snprintf(state, sizeof state,
                      "{\"t\":\"state\",\"n\":1,\"ts\":900,\"x\":%.1f,\"y\":0,\"z\":%.1f,\"h\":0.25,\"v\":12.5}", x, z);
        server_->HandleDatagram(from, state, 900);
    }
    httplib::Client Client() {
        httplib::Client c("127.0.0.1", port_);
        c.set_read_timeout(10, 0);
        return c;
    }
    std::string Expected(const std::string& bytes, int level, int32_t column, int32_t row) {
        return test::RenderedTilePng(bytes, level, column, row);
    }

    fs::path root_;
    std::string map_bytes_;
    std::unique_ptr<Server> server_;
    httplib::Server http_;
    WebCounters counters_;
    std::shared_ptr<TileService> tiles_;
    std::thread thread_;
    int port_ = 0;
};

TEST_F(LiveMapWeb, TileAddressesFromOutsideAreCheckedBeforeAnythingIsDrawn) {
    // 1e7 m is as far as a map's points may lie: 78125 tiles of 128 m at level 0.
    const struct {
        const char* path;
        int status;
    } cases[] = {
        {"/tegels/0/0/0.png", 200},
        {"/tegels/13/0/0.png", 200},
        {"/tegels/3/-5/-7.png", 200},
        {"/tegels/0/-78125/78124.png", 200},
        {"/tegels/14/0/0.png", 404},
        {"/tegels/0/78125/0.png", 404},
        {"/tegels/0/-78126/0.png", 404},
        {"/tegels/13/0/-10.png", 200},
        {"/tegels/13/0/-11.png", 404},
        {"/tegels/0/99999999999999999999999/0.png", 404},
        {"/tegels/99999999999/0/0.png", 404},
        {"/tegels/-1/0/0.png", 400},
        {"/tegels/a/0/0.png", 400},
        {"/tegels/0/0x10/0.png", 400},
        {"/tegels/0/1.5/0.png", 400},
        {"/tegels/0/+1/0.png", 400},
        {"/tegels/0/-/0.png", 400},
        {"/tegels/0/-0/0.png", 400},
        {"/tegels/00/0/0.png", 400},
        {"/tegels/0//0.png", 400},
        {"/tegels/0/0/0", 400},
        {"/tegels/0/0/0.PNG", 400},
        {"/tegels/0/0/0/0.png", 400},
        {"/tegels/0/0/%20.png", 400},
        {"/tegels/", 400},
    };
    auto c = Client();
    for (const auto& k : cases) {
        auto r = c.Get(k.path);
        ASSERT_TRUE(r) << k.path;
        EXPECT_EQ(r->status, k.status) << k.path;
        if (k.status == 200) EXPECT_EQ(r->get_header_value("Content-Type"), "image/png") << k.path;
    }
}

TEST_F(LiveMapWeb, TilesAreTheCoreRenderersWithAnEtagOfTheMapsHash) {
    auto c = Client();
    // A tile over the middle of the map, and one far outside it (plain background).
    for (auto [level, column, row] : {std::tuple{4, -2, 1}, std::tuple{6, 0, -1}, std::tuple{2, 500, 500}}) {
        const std::string path =
            "/tegels/" + std::to_string(level) + "/" + std::to_string(column) + "/" + std::to_string(row) + ".png";
        auto r = c.Get(path);
        ASSERT_TRUE(r);
        ASSERT_EQ(r->status, 200);
        EXPECT_EQ(r->body, Expected(map_bytes_, level, column, row)) << path;
        EXPECT_NE(r->get_header_value("Cache-Control").find("max-age"), std::string::npos);
    }
    auto r = c.Get("/tegels/4/-2/1.png");
    const std::string etag = r->get_header_value("ETag");
    ASSERT_FALSE(etag.empty());
    EXPECT_NE(etag.find(Sha256Hex(map_bytes_.data(), map_bytes_.size()).substr(0, 32)), std::string::npos);

    // The same map: not modified, nothing sent. Any other tag: the picture.
    r = c.Get("/tegels/4/-2/1.png", {{"If-None-Match", etag}});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 304);
    EXPECT_TRUE(r->body.empty());
    r = c.Get("/tegels/4/-2/1.png", {{"If-None-Match", "\"ander\""}});
    EXPECT_EQ(r->status, 200);

    // Another map under the same name: a new tag, the old one no longer matches, new pictures.
    const std::string other = mapgen::GenerateRoadMap(4, mapgen::MapSize::Small);
    WriteFile(root_ / "www" / "wegen.bin", other);
    r = c.Get("/tegels/4/-2/1.png", {{"If-None-Match", etag}});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_NE(r->get_header_value("ETag"), etag);
    EXPECT_EQ(r->body, Expected(other, 4, -2, 1));

    // No map any more: no tiles, and the page data says so.
    fs::remove(root_ / "www" / "wegen.bin");
    r = c.Get("/tegels/4/-2/1.png");
    EXPECT_EQ(r->status, 404);
    r = c.Get("/kaart/gegevens.json");
    ASSERT_TRUE(r);
    auto j = nlohmann::json::parse(r->body);
    EXPECT_FALSE(j["wegenkaart"].get<bool>());
}

TEST_F(LiveMapWeb, TheCacheStaysWithinItsBoundsOverManyDistinctTiles) {
    TileLimits limits;
    limits.cache_tiles = 12;
    limits.cache_bytes = 1 << 20;
    TileService tiles(root_ / "www", limits);
    auto shown = [&](int column, int row) { return tiles.Tile({0, column, row}, "", "a"); };
    // Level-0 tiles around the origin, where the small map has roads and areas.
    for (int i = 0; i < 60; ++i) ASSERT_EQ(shown(i % 10 - 5, i / 10 - 3).status, 200);
    TileStats s = tiles.Stats();
    EXPECT_EQ(s.rendered, 60u);
    EXPECT_LE(s.cached_tiles, 12u);
    EXPECT_LE(s.cached_bytes, limits.cache_bytes);
    // The most recent tiles come from the cache, the oldest are drawn again.
    shown(4, 2);
    EXPECT_EQ(tiles.Stats().hits, 1u);
    shown(-5, -3);
    EXPECT_EQ(tiles.Stats().rendered, 61u);

    // A byte bound below what the count allows: the bytes decide.
    const size_t one = shown(0, 0).png.size();
    limits.cache_tiles = 1000;
    limits.cache_bytes = one * 3;
    TileService small(root_ / "www", limits);
    for (int i = 0; i < 20; ++i) small.Tile({0, i - 10, 0}, "", "a");
    EXPECT_LE(small.Stats().cached_bytes, limits.cache_bytes);
    EXPECT_LE(small.Stats().cached_tiles, 6u);
}

TEST_F(LiveMapWeb, PlayersZonesAndThePageAsData) {
    Join("Anna", 40001, -150.5, 320.375);
    Join("<script>alert(1)</script>", 40002, 10, 20);
    auto c = Client();
    auto r = c.Get("/spelers.json");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->get_header_value("Content-Type"), "application/json");
    auto j = nlohmann::json::parse(r->body);
    ASSERT_EQ(j["spelers"].size(), 2u);
    std::map<std::string, nlohmann::json> by_name;
    for (const auto& p : j["spelers"]) by_name[p["naam"].get<std::string>()] = p;
    // Names travel as data, markup and all; the page makes text nodes of them.
    ASSERT_TRUE(by_name.count("<script>alert(1)</script>")) << r->body;
    const auto& anna = by_name["Anna"];
    EXPECT_TRUE(anna["in_wereld"].get<bool>());
    EXPECT_DOUBLE_EQ(anna["x"].get<double>(), -150.5);
    EXPECT_DOUBLE_EQ(anna["z"].get<double>(), 320.4);  // "/tablet.txt" has one decimal
    EXPECT_NEAR(anna["snelheid"].get<double>(), 12.5, 1e-6);
    EXPECT_EQ(anna["kleur"].get<std::string>().size(), 7u);
    EXPECT_NE(anna["kleur"], by_name["<script>alert(1)</script>"]["kleur"]);

    r = c.Get("/kaart/gegevens.json");
    ASSERT_TRUE(r);
    j = nlohmann::json::parse(r->body);
    EXPECT_TRUE(j["wegenkaart"].get<bool>());
    EXPECT_EQ(j["versie"].get<std::string>(), Sha256Hex(map_bytes_.data(), map_bytes_.size()));
    EXPECT_EQ(j["niveaus"].get<int>(), kTileMaxLevel);
    ASSERT_EQ(j["zones"].size(), 1u);
    EXPECT_DOUBLE_EQ(j["zones"][0]["straal"].get<double>(), 75);
    EXPECT_FALSE(j["steden"].empty());
    EXPECT_LT(j["bereik"][0].get<double>(), j["bereik"][2].get<double>());

    for (const char* page : {"/", "/kaart/"}) {
        r = c.Get(page);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 200);
        EXPECT_NE(r->body.find("/kaart/lib/leaflet.js"), std::string::npos);
    }
    r = c.Get("/kaart/kaart.js");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    // The script never hands text to the HTML parser.
    EXPECT_EQ(r->body.find("innerHTML"), std::string::npos);
    EXPECT_EQ(r->body.find("insertAdjacentHTML"), std::string::npos);
    r = c.Get("/kaart/lib/leaflet.js");
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->body, "/* de bibliotheek */");
    for (const char* path : {"/kaart/lib/../www/wegen.bin", "/kaart/lib/%2e%2e/www/wegen.bin", "/kaart/lib/nee.js"}) {
        r = c.Get(path);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 404) << path;
    }
}

TEST(Config, SampleFileReadsAndCommentsAreAllowed) {
    ServerConfig cfg;
    std::string error;
    ASSERT_TRUE(LoadConfigFile(fs::path(VORLAN_SOURCE_DIR) / "tools/devserver/devserver.sample.json", cfg, error))
        << error;
    EXPECT_EQ(cfg.udp_port, 27500);
    EXPECT_EQ(cfg.max_players, 64);

    ServerConfig c2;
    ASSERT_TRUE(LoadConfigText(R"({
        // comment
        "naam": "Test", "max_spelers": 3, "beheerders": ["sha256:abc"],
        "wereld": {"tijd": "14:30", "weer": 1},
        "steden": [{"id": "a", "naam": "A", "x": 1, "z": 2}],
        "botsvrij": [{"x": 1, "z": 2, "straal": 3}],
        "storing": {"zaad": 7, "in": {"verlies": 0.1, "jitter_ms": 50}}
    })",
                               c2, error))
        << error;
    EXPECT_EQ(c2.name, "Test");
    EXPECT_EQ(c2.time_minutes, 870);
    EXPECT_EQ(c2.weather, 1);
    ASSERT_EQ(c2.cities.size(), 1u);
    EXPECT_DOUBLE_EQ(c2.zones[0].radius, 3);
    EXPECT_DOUBLE_EQ(c2.impair_in.loss, 0.1);
    EXPECT_EQ(c2.impair_seed, 7u);

    for (const char* bad :
         {"[]", "{\"max_spelers\": 0}", "{\"max_spelers\": \"veel\"}", "{\"wereld\": {\"tijd\": \"25:00\"}}",
          "{\"storing\": {\"in\": {\"verlies\": 2}}}", "{\"udp_poort\": 70000}", "{"}) {
        ServerConfig c3;
        std::string e;
        EXPECT_FALSE(LoadConfigText(bad, c3, e)) << bad;
        EXPECT_FALSE(e.empty()) << bad;
    }
}

TEST(Config, ModsHashMatchesTheLaunchersCombinedHash) {
    const std::string a(64, 'b'), b(64, 'a');
    std::string list = "{\"mods\":[{\"sha256\":\"" + a + "\"},{\"sha256\":\"" + std::string(64, 'A') + "\"}]}";
    std::string joined = b + "\n" + a;  // lower-cased, sorted, joined by line feeds
    EXPECT_EQ(ModsHashFromList(list), Sha256Hex(joined.data(), joined.size()));
    EXPECT_EQ(ModsHashFromList("{\"mods\":[]}"), "");
    EXPECT_EQ(ModsHashFromList("kapot"), "");
}

TEST(Config, AdminKeysMayBeGivenAsHashes) {
    const std::string key = "0123456789abcdef0123456789abcdef";
    ServerConfig cfg;
    cfg.admins.push_back("sha256:" + Sha256Hex(key.data(), key.size()));
    Server server(cfg, nullptr);
    Peer p = Peer::V4(10, 0, 0, 1, 1000);
    server.HandleDatagram(p, "{\"t\":\"hello\",\"pv\":1,\"cv\":121,\"name\":\"Anna\",\"sleutel\":\"" + key + "\"}", 1);
    auto out = server.TakeOutgoing();
    ASSERT_FALSE(out.empty());
    EXPECT_NE(out[0].bytes.find("\"admin\":1"), std::string::npos);
}

TEST(Impair, LossDuplicationAndDelayAreSeededAndBounded) {
    ImpairSpec spec;
    spec.loss = 0.1;
    spec.duplicate = 0.05;
    spec.delay_ms = 40;
    spec.jitter_ms = 20;
    auto run = [&](uint64_t seed) {
        Impairment im(spec, seed);
        Peer p = Peer::V4(127, 0, 0, 1, 1);
        for (int i = 0; i < 10000; ++i) im.Push(1000, p, std::to_string(i));
        EXPECT_EQ(im.NextDueIn(1000), 20);
        std::vector<std::string> got;
        im.Release(1019, [&](const Peer&, const std::string& b) { got.push_back(b); });
        EXPECT_TRUE(got.empty());
        im.Release(1060, [&](const Peer&, const std::string& b) { got.push_back(b); });
        EXPECT_EQ(im.Waiting(), 0u);
        EXPECT_GT(im.lost, 800u);
        EXPECT_LT(im.lost, 1200u);
        EXPECT_GT(im.duplicated, 300u);
        return got;
    };
    auto a = run(1), b = run(1), c = run(2);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);

    // Reordering: some datagrams come out after later ones.
    ImpairSpec r;
    r.reorder = 0.2;
    Impairment im(r, 3);
    Peer p = Peer::V4(127, 0, 0, 1, 1);
    for (int i = 0; i < 100; ++i) im.Push(1000 + i, p, std::to_string(i));
    std::vector<int> order;
    im.Release(5000, [&](const Peer&, const std::string& b) { order.push_back(std::stoi(b)); });
    ASSERT_EQ(order.size(), 100u);
    EXPECT_FALSE(std::is_sorted(order.begin(), order.end()));
}

}  // namespace
}  // namespace vorlan::devserver
