// The web port over real loopback HTTP, the config file reader and the impairment layer.
#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "tools/devserver/config.h"
#include "tools/devserver/impair.h"
#include "tools/devserver/server.h"
#include "tools/devserver/web.h"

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
