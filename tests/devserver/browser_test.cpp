// The live map page in a real browser (headless Chromium): two stand-in games with the real
// plug-in drive on the real dev server, the page shows both where they are, names with markup
// stay text, and the page copes without a road map and without its map library. Screenshots of a
// desktop and a phone window are left in the build folder to be looked at.
#include <gtest/gtest.h>
#include <httplib.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <regex>
#include <thread>

#include "tests/devserver/server_process.h"
#include "tests/support/child_process.h"
#include "tests/support/standin_game.h"
#include "tools/map/generate.h"

namespace vorlan::devserver::test {
namespace {

namespace fs = std::filesystem;
using vorlan::test::ChildProcess;
using vorlan::test::ChildSpec;
using vorlan::test::StandInGame;
using vorlan::test::SteadyNowMs;
using vorlan::test::WaitUntil;

constexpr int kSkipped = 77;
// A name that would become an element with this id if the page ever parsed names as markup.
const std::string kMarkupName = "<i id=vorlanxss>Bert</i>";

fs::path Chromium() {
    if (const char* c = std::getenv("VORLAN_CHROMIUM")) return c;
    for (const char* c : {"/usr/bin/chromium", "/usr/bin/chromium-browser"})
        if (fs::exists(c)) return c;
    return {};
}

// One headless run; the DOM after the page's scripts ran (`--dump-dom`), or a screenshot.
struct BrowserRun {
    int exit_code = -1;
    std::string output;
    uint64_t dumped_at = 0;  // when the end of the page's DOM arrived (steady ms)
};
BrowserRun RunChromium(const std::vector<std::string>& what, const std::string& url, int width, int height,
                       const fs::path& profile) {
    ChildSpec spec;
    spec.program = Chromium();
    spec.args = {"--headless",
                 "--no-sandbox",
                 "--disable-gpu",
                 "--hide-scrollbars",
                 "--no-first-run",
                 "--user-data-dir=" + profile.string(),
                 "--window-size=" + std::to_string(width) + "," + std::to_string(height),
                 "--virtual-time-budget=2500"};
    spec.args.insert(spec.args.end(), what.begin(), what.end());
    spec.args.push_back(url);
    ChildProcess child;
    BrowserRun run;
    if (!child.Start(spec)) return run;
    if (child.WaitForLine("</html>", std::chrono::seconds(60))) run.dumped_at = SteadyNowMs();
    run.exit_code = child.WaitOrKill(std::chrono::seconds(60)).value_or(-1);
    run.output = child.Output();
    return run;
}

std::string Url(int port, const std::string& path) { return "http://127.0.0.1:" + std::to_string(port) + path; }

struct Shown {
    double x = 0, z = 0;
};
// The players the page shows: its markers keep id and position in data attributes.
std::map<uint32_t, Shown> ShownPlayers(const std::string& dom) {
    std::map<uint32_t, Shown> out;
    static const std::regex marker(R"re(data-speler="(\d+)"[^>]*?data-x="([-0-9.e]+)"[^>]*?data-z="([-0-9.e]+)")re");
    for (auto it = std::sregex_iterator(dom.begin(), dom.end(), marker); it != std::sregex_iterator(); ++it)
        out[static_cast<uint32_t>(std::stoul((*it)[1]))] = {std::stod((*it)[2]), std::stod((*it)[3])};
    return out;
}

// What the server said, sampled all along.
struct Sample {
    uint64_t t;
    uint32_t id;
    double x, z;
};

// The latest time (steady ms, at most `looked`) at which `pos` may have been the server's position
// for `id`: it lies within a metre (or a tenth of the stretch, for a bend) of the way between two
// successive samples, the first taken by `looked`. 0: it never was.
uint64_t LastTimeOnTheWay(const std::vector<Sample>& history, uint32_t id, Shown pos, uint64_t looked) {
    uint64_t latest = 0;
    const Sample* before = nullptr;
    auto near = [&](const Sample& a, const Sample& b) {
        const double dx = b.x - a.x, dz = b.z - a.z, length2 = dx * dx + dz * dz;
        double f = length2 > 0 ? ((pos.x - a.x) * dx + (pos.z - a.z) * dz) / length2 : 0;
        f = std::clamp(f, 0.0, 1.0);
        const double off = std::hypot(a.x + f * dx - pos.x, a.z + f * dz - pos.z);
        return off < std::max(1.0, 0.1 * std::sqrt(length2));
    };
    for (const Sample& s : history) {
        if (s.id != id) continue;
        if (before && before->t <= looked && near(*before, s)) latest = std::min(s.t, looked);
        before = &s;
    }
    if (before && before->t <= looked && near(*before, *before)) latest = before->t;
    return latest;
}

class LiveMap : public ::testing::Test {
protected:
    void SetUp() override {
        if (Chromium().empty()) {
            std::puts("chromium ontbreekt: de browsertest wordt overgeslagen");
            std::fflush(stdout);
            std::_Exit(kSkipped);
        }
        root_ = fs::temp_directory_path() / ("vorlan_livemap_" + std::to_string(::getpid()));
        fs::remove_all(root_);
        fs::create_directories(root_ / "www");
        std::ofstream(root_ / "devserver.json") << R"({
            "naam": "Kaartproef",
            "steden": [ { "id": "proef", "naam": "Proefstad", "x": -31000, "z": 9600 } ],
            "botsvrij": [ { "x": -31100, "z": 9700, "straal": 120 } ]
        })";
    }
    void TearDown() override { fs::remove_all(root_); }

    void WriteMap() {
        std::ofstream(root_ / "www" / "wegen.bin", std::ios::binary)
            << mapgen::GenerateRoadMap(11, mapgen::MapSize::Europe);
    }

    bool StartServer(bool with_library) {
        std::vector<std::string> args = {"--config", (root_ / "devserver.json").string(), "--dir",
                                         (root_ / "www").string()};
        if (with_library) args.insert(args.end(), {"--kaart-lib", VORLAN_LEAFLET_DIR});
        return server_.Start(args);
    }

    std::string Dom(const std::string& path, uint64_t* dumped_at = nullptr) {
        BrowserRun run = RunChromium({"--dump-dom"}, Url(server_.http_port(), path), 1280, 800, root_ / "profiel");
        EXPECT_EQ(run.exit_code, 0) << run.output;
        if (dumped_at) *dumped_at = run.dumped_at;
        return run.output;
    }

    fs::path root_;
    ServerProcess server_;
};

TEST_F(LiveMap, TwoDrivingGamesAreShownWhereTheyAreAndNamesStayText) {
    ASSERT_TRUE(fs::exists(fs::path(VORLAN_LEAFLET_DIR) / "leaflet.js"))
        << "the map library is missing: scripts/setup installs it into " << VORLAN_LEAFLET_DIR;
    WriteMap();
    ASSERT_TRUE(StartServer(true)) << server_.Output();
    StandInGame a(root_, "a", {"Anna", "0123456789abcdef0123456789abcdef", server_.udp_port(), 120});
    StandInGame b(root_, "b", {kMarkupName, "fedcba9876543210fedcba9876543210", server_.udp_port(), 120, "straight"});
    ASSERT_TRUE(a.Attach());
    ASSERT_TRUE(b.Attach());

    // What the server says, sampled all along: (time, id) -> position.
    std::mutex mu;
    std::vector<Sample> history;
    std::map<uint32_t, std::string> names;
    std::atomic<bool> stop{false};
    std::thread sampler([&] {
        httplib::Client c("127.0.0.1", server_.http_port());
        c.set_read_timeout(2, 0);
        while (!stop) {
            if (auto r = c.Get("/spelers.json"); r && r->status == 200) {
                const uint64_t t = SteadyNowMs();
                auto j = nlohmann::json::parse(r->body, nullptr, false);
                std::lock_guard lock(mu);
                for (const auto& p : j["spelers"]) {
                    if (!p["in_wereld"].get<bool>()) continue;
                    history.push_back({t, p["id"].get<uint32_t>(), p["x"].get<double>(), p["z"].get<double>()});
                    names[p["id"].get<uint32_t>()] = p["naam"].get<std::string>();
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    auto both_in_world = [&] {
        std::lock_guard lock(mu);
        return names.size() == 2;
    };
    const bool driving = WaitUntil(15000, both_in_world);
    if (!driving) {
        stop = true;
        sampler.join();
        FAIL() << server_.Output();
    }
    // Let them get under way and apart (both start at one spot), then look at where they drive.
    std::this_thread::sleep_for(std::chrono::seconds(8));
    const std::string view = "/?x=-31150&z=9750&zoom=-1";
    uint64_t looked = 0;
    const std::string dom = Dom(view, &looked);
    ASSERT_GT(looked, 0u) << "no DOM came out of the browser";

    for (auto [file, w, h] :
         {std::tuple{"livemap_1280x800.png", 1280, 800}, std::tuple{"livemap_390x844.png", 390, 844}}) {
        const fs::path shot = fs::path(VORLAN_SCREENSHOT_DIR) / file;
        fs::remove(shot);
        BrowserRun run =
            RunChromium({"--screenshot=" + shot.string()}, Url(server_.http_port(), view), w, h, root_ / "profiel");
        EXPECT_EQ(run.exit_code, 0) << run.output;
        EXPECT_GT(fs::exists(shot) ? fs::file_size(shot) : 0, 10000u) << shot;
    }
    // A player's card, opened by the address: name, speed and job as text.
    uint32_t anna = 0;
    {
        std::lock_guard lock(mu);
        for (const auto& [id, name] : names)
            if (name == "Anna") anna = id;
    }
    const std::string card_view = "/?speler=" + std::to_string(anna) + "&zoom=0";
    const std::string card_dom = Dom(card_view);
    const size_t card = card_dom.find("leaflet-popup-content");
    ASSERT_NE(card, std::string::npos) << card_dom.substr(0, 4000);
    const std::string card_text = card_dom.substr(card, 600);
    EXPECT_NE(card_text.find("Anna"), std::string::npos) << card_text;
    EXPECT_NE(card_text.find(" km/u"), std::string::npos) << card_text;
    EXPECT_NE(card_text.find("Amsterdam \u2192 Rotterdam"), std::string::npos) << card_text;
    RunChromium({"--screenshot=" + (fs::path(VORLAN_SCREENSHOT_DIR) / "livemap_speler_390x844.png").string()},
                Url(server_.http_port(), card_view), 390, 844, root_ / "profiel");
    stop = true;
    sampler.join();

    // Both players, each at a position the server gave for him in the 2 s before the page was read.
    const std::map<uint32_t, Shown> shown = ShownPlayers(dom);
    ASSERT_EQ(shown.size(), 2u) << dom.substr(0, 4000);
    for (const auto& [id, pos] : shown) {
        ASSERT_TRUE(names.count(id)) << "the page shows an id the server does not have: " << id;
        // The sampler sees the server's positions only now and then (the more so on a loaded
        // machine), so the page may show one it never saw: it lies on the way between two samples.
        // The newest such stretch tells how far the page was behind the server.
        const uint64_t matched = LastTimeOnTheWay(history, id, pos, looked);
        ASSERT_GT(matched, 0u) << names[id] << " shown at " << pos.x << ", " << pos.z << ", never there";
        EXPECT_LE(looked - matched, 2000u) << names[id];
        std::printf("%s: shown where the server had him %llu ms before the page was read\n", names[id].c_str(),
                    static_cast<unsigned long long>(looked - matched));
    }

    // The page kept asking while it was open (it is never reloaded).
    std::smatch updates;
    ASSERT_TRUE(std::regex_search(dom, updates, std::regex(R"re(data-verversd="(\d+)")re")));
    EXPECT_GE(std::stoi(updates[1]), 3);
    std::printf("the page updated %s times while it was open\n", updates[1].str().c_str());

    // The markup name is text: shown escaped, never an element.
    EXPECT_EQ(dom.find("id=\"vorlanxss\""), std::string::npos);
    EXPECT_NE(dom.find("&lt;i id=vorlanxss&gt;Bert&lt;/i&gt;"), std::string::npos);
    // Tiles came from the server's renderer, the zone and the map's cities are drawn.
    EXPECT_NE(dom.find("/tegels/"), std::string::npos);
    EXPECT_NE(dom.find("class=\"zone"), std::string::npos) << "no zone drawn";
    const std::string whole = Dom("/");
    EXPECT_TRUE(std::regex_search(whole, std::regex(R"(class="[^"]*\bstad\b)"))) << "no city names over the whole map";
}

// No wegen.bin and nobody online: the page explains that there are no roads yet; with driven
// cells it says it only shows where people drove, and draws the config's city.
TEST_F(LiveMap, WithoutARoadMapThePageFallsBackToTheDrivenCells) {
    ASSERT_TRUE(StartServer(true)) << server_.Output();
    std::string dom = Dom("/kaart/");
    EXPECT_NE(dom.find("Nog geen wegen op de kaart"), std::string::npos) << dom.substr(0, 3000);
    EXPECT_NE(dom.find("data-spelers=\"0\""), std::string::npos);
    EXPECT_NE(dom.find("Proefstad"), std::string::npos);
    EXPECT_EQ(dom.find("/tegels/"), std::string::npos) << "tiles asked for without a map";

    StandInGame a(root_, "a", {"Anna", "0123456789abcdef0123456789abcdef", server_.udp_port(), 30});
    ASSERT_TRUE(a.Attach());
    httplib::Client c("127.0.0.1", server_.http_port());
    ASSERT_TRUE(WaitUntil(15000, [&] {
        auto r = c.Get("/kaart/gegevens.json");
        return r && r->body.find("\"vakken\":[[") != std::string::npos;
    })) << server_.Output();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const fs::path shot = fs::path(VORLAN_SCREENSHOT_DIR) / "livemap_zonder_kaart.png";
    RunChromium({"--screenshot=" + shot.string()}, Url(server_.http_port(), "/"), 390, 844, root_ / "profiel");
    dom = Dom("/");
    EXPECT_NE(dom.find("geen wegenkaart: je ziet alleen waar er gereden is"), std::string::npos);
    EXPECT_EQ(ShownPlayers(dom).size(), 1u);
}

// A server without the map library still lists its players and says what is missing.
TEST_F(LiveMap, WithoutTheMapLibraryThePageListsThePlayers) {
    ASSERT_TRUE(StartServer(false)) << server_.Output();
    StandInGame a(root_, "a", {"Anna", "0123456789abcdef0123456789abcdef", server_.udp_port(), 30});
    ASSERT_TRUE(a.Attach());
    httplib::Client c("127.0.0.1", server_.http_port());
    ASSERT_TRUE(WaitUntil(15000, [&] {
        auto r = c.Get("/spelers.json");
        return r && r->body.find("\"in_wereld\":true") != std::string::npos;
    }));
    const std::string dom = Dom("/");
    EXPECT_NE(dom.find("kaartbibliotheek ontbreekt"), std::string::npos) << dom.substr(0, 3000);
    EXPECT_EQ(ShownPlayers(dom).size(), 1u);
    EXPECT_NE(dom.find("Anna"), std::string::npos);
}

}  // namespace
}  // namespace vorlan::devserver::test
