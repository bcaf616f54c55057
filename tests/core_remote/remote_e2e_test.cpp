// End to end in one process: two stand-in games with the real plug-in play through the real dev
// server on loopback; one drives the 250 m loop, the other stands still. The standing player's
// remote ring (filled by its plug-in from the relayed "rs" datagrams) feeds the motion pipeline,
// which drives the spawner on a recording game world. The placements the world receives must
// follow the other player's route, smoothly and in driving order.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <thread>
#include <vector>

#include "core/remote/appearance.h"
#include "core/remote/remote_motion.h"
#include "core/remote/remote_vehicles.h"
#include "core/remote/spawner.h"
#include "foundation/http.h"
#include "foundation/log.h"
#include "tests/core_spawner/fake_game_world.h"
#include "tests/support/temp_documents.h"
#include "tests/devserver/server_process.h"
#include "tests/support/standin_game.h"

namespace vorlan {
namespace {

namespace fs = std::filesystem;
using test::FakeGameWorld;
using test::Op;
using test::StandInGame;
using test::WaitUntil;

// The stand-in's loop: a circle of 250 m radius whose centre lies 250 m east of the start.
constexpr double kCentreX = -31250.5 + 250.0, kCentreZ = 9876.125, kRadius = 250.0;
constexpr double kPi = 3.14159265358979323846;

SpawnerSettings WithoutDriver() {
    SpawnerSettings settings;
    settings.driver = false;
    return settings;
}

// The standing player's core: the motion pipeline driving the spawner on a recording game world,
// the player's own truck at the stand-in's start.
struct ViewingCore {
    ViewingCore() : spawner(world, WithoutDriver()), sink(spawner), pipeline(sink, &RemoteNow) {
        world.own_placement = ToSectorPlacement(-31250.5, 48.25, 9876.125, SectorPlacement{}.rotation);
        world.now = platform::TickMs();
    }
    // One game frame: the pipeline's frame, then the game's update.
    void Frame() {
        world.now = platform::TickMs();
        world.seconds = static_cast<double>(platform::SteadyMs()) / 1000.0;
        pipeline.Frame();
        spawner.FrameStep(false);
        spawner.AfterActorUpdate();
        spawner.AfterPublish();
    }

    FakeGameWorld world;
    Spawner spawner;
    SpawnerVehicleSink sink;
    RemotePipeline pipeline;
};

TEST(RemoteEndToEnd, PlacementsFollowTheOtherPlayersRoute) {
    const fs::path root = fs::temp_directory_path() / ("vorlan_remote_e2e_" + std::to_string(::getpid()));
    fs::remove_all(root);
    devserver::test::ServerProcess server;
    ASSERT_TRUE(server.Start({})) << server.Output();

    StandInGame viewer(root, "v", {"Vera", "0123456789abcdef0123456789abcdef", server.udp_port(), 30, "still", 120});
    StandInGame driver(root, "d", {"Dirk", "fedcba9876543210fedcba9876543210", server.udp_port(), 30, "loop", 120});
    ASSERT_TRUE(viewer.Attach()) << viewer.Output();
    ASSERT_TRUE(driver.Attach()) << driver.Output();
    ASSERT_TRUE(WaitUntil(8000, [&] { return driver.OwnId() > 0 && LoadField(viewer.Remote().clock_valid) == 1u; }))
        << server.Output();
    const uint32_t driver_id = static_cast<uint32_t>(driver.OwnId());

    ViewingCore core;
    FakeGameWorld& world = core.world;
    RemotePipeline& pipeline = core.pipeline;
    RemoteSettings settings;
    settings.echte_trucks = true;
    settings.uiterlijk = false;  // no web server here: the vehicle is a copy of the player's own truck
    ASSERT_TRUE(pipeline.Start(settings, &viewer.Remote()));

    // 14 s of game frames at about 60 per second: the pipeline's frame, then the game's update.
    const uint64_t end = test::SteadyNowMs() + 14000;
    while (test::SteadyNowMs() < end) {
        core.Frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(16));
    }
    pipeline.Stop();

    RemotePlayer player;
    ASSERT_TRUE(pipeline.CopyPlayer(driver_id, player)) << "the driving player never came into view";
    EXPECT_EQ(player.name, "Dirk");
    EXPECT_EQ(world.Count(Op::Create), 1) << "one vehicle for one player";

    // Every hold-place of the built vehicle lies on the loop, and the angle driven around the
    // centre only grows (no jumps back), by far more than the first few metres.
    std::vector<double> angles;
    double worst_off_path = 0, biggest_step = 0;
    double previous[3] = {0, 0, 0};
    for (const auto& r : world.ops) {
        if (r.op != Op::HoldPlace) continue;
        double w[3];
        ToWorld(r.placement, w);
        if (w[1] < -100) continue;  // hidden below the world on removal
        const double dx = w[0] - kCentreX, dz = w[2] - kCentreZ;
        worst_off_path = std::max(worst_off_path, std::abs(std::hypot(dx, dz) - kRadius));
        // Angle driven from the start (west of the centre), clockwise seen from above.
        angles.push_back(std::atan2(-dz, -dx));
        if (angles.size() > 1)
            biggest_step = std::max(biggest_step, std::hypot(w[0] - previous[0], w[2] - previous[2]));
        std::copy(w, w + 3, previous);
    }
    ASSERT_GT(angles.size(), 300u) << "placements: " << angles.size();
    EXPECT_LT(worst_off_path, 3.0) << "metres off the loop";
    // 22 m/s at 60 updates per second is under 0.4 m per update; allow frame-time hiccups.
    EXPECT_LT(biggest_step, 4.0) << "a jump between two updates";
    double driven = 0, backwards = 0;
    for (size_t i = 1; i < angles.size(); ++i) {
        double d = angles[i] - angles[i - 1];
        if (d > kPi) d -= 2 * kPi;
        if (d < -kPi) d += 2 * kPi;
        driven += d;
        backwards = std::min(backwards, d);
    }
    std::printf("%zu placements, at most %.2f m off the loop, largest step %.2f m, %.0f m followed\n", angles.size(),
                worst_off_path, biggest_step, driven * kRadius);
    EXPECT_GT(driven * kRadius, 100.0) << "metres followed along the loop";
    EXPECT_GT(backwards * kRadius, -0.5) << "the vehicle went back along the route";

    fs::remove_all(root);
}

// The driver's own truck file goes up to the dev server, the relayed states announce its version,
// and the viewer's pipeline fetches it and builds the vehicle from it: the whole way through the
// real server, the real HTTP helper and the real plug-ins.
// The driver's truck and trailer files reach the viewer through the server with the volatile lines
// stripped; the viewer's spawner checks each with the real check and builds from it; a changed
// file goes up again within the 5 s upload tick and is built again; a hostile file is refused with
// one line and the fallback, and bodies the server must not keep never reach the viewer.
TEST(RemoteEndToEnd, TheOtherPlayersOwnTruckAndTrailerTravelThroughTheServer) {
    const fs::path root = fs::temp_directory_path() / ("vorlan_appearance_e2e_" + std::to_string(::getpid()));
    fs::remove_all(root);
    test::TempDocuments docs;
    OpenLog(L"core");
    devserver::test::ServerProcess server;
    ASSERT_TRUE(server.Start({})) << server.Output();
    SetCoreWebBase(L"http://127.0.0.1:" + std::to_wstring(server.http_port()));

    StandInGame viewer(root, "v", {"Vera", "0123456789abcdef0123456789abcdef", server.udp_port(), 60, "still", 60});
    StandInGame driver(root, "d", {"Dirk", "fedcba9876543210fedcba9876543210", server.udp_port(), 60, "straight", 60});
    ASSERT_TRUE(viewer.Attach()) << viewer.Output();
    ASSERT_TRUE(driver.Attach()) << driver.Output();
    ASSERT_TRUE(WaitUntil(8000, [&] { return driver.OwnId() > 0 && LoadField(viewer.Remote().clock_valid) == 1u; }))
        << server.Output();
    const uint32_t driver_id = static_cast<uint32_t>(driver.OwnId());
    const std::string id_text = std::to_string(driver_id);

    auto environment = [](std::function<uint32_t()> own_id) {
        AppearanceSync::Environment env;
        env.http = [](std::wstring_view m, std::wstring_view p, const std::string* b, std::string* r) {
            return HttpRequest(m, p, b, r);
        };
        env.own_id = std::move(own_id);
        env.world_absent = [] { return false; };
        env.now_ms = &RemoteNow;
        env.sleep_ms = [](unsigned ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
        return env;
    };

    // The driver's side: the game has exported truck and trailer after this run started, and its
    // appearance thread runs as in the game.
    const fs::path driver_home = root / "driver_home";
    const std::string truck =
        "SiiNunit\n{\nvehicle : _nameless.1 {\n odometer: 80123\n license_plate: \"VL 01\"\n"
        " data_path: \"/def/vehicle/truck/scania.s_2016/data.sii\"\n}\n}\n";
    const std::string trailer =
        "SiiNunit\n{\ntrailer : _nameless.7 {\n trailer_definition: /def/vehicle/trailer/box.sii\n"
        " odometer: 511\n data_path: \"/def/vehicle/trailer/box/data.sii\"\n}\n}\n";
    AppearanceQueues driver_queues;
    AppearanceSync driver_sync(driver_queues, driver_home,
                               environment([&] { return static_cast<uint32_t>(driver.OwnId()); }));
    driver_sync.SetStartTime(fs::file_time_type::clock::now() - std::chrono::seconds(2));
    test::WriteFile(driver_home / "vorlan_truck.sii", truck);
    test::WriteFile(driver_home / "vorlan_trailer.sii", trailer);
    std::thread driver_thread([&] { driver_sync.Run(); });

    // The viewer's side: the pipeline with its appearance thread, on a recording game world whose
    // every vehicle file passes the real check against a game that has these files.
    ViewingCore core;
    FakeGameWorld& world = core.world;
    RemotePipeline& pipeline = core.pipeline;
    RemoteSettings settings;
    settings.echte_trucks = true;
    settings.uiterlijk = true;
    settings.home = root / "viewer_home";
    fs::create_directories(settings.home);
    GameFileSystem game_files;
    game_files.lookup = [](const std::string& path) {
        return path == "/def/vehicle/truck/scania.s_2016/data.sii" || path == "/def/vehicle/trailer/box/data.sii";
    };
    world.appearance_check = [&](uint32_t id, const char* file, bool is_trailer) {
        return CheckAppearanceFile(id, file, is_trailer, settings.home, game_files);
    };
    ASSERT_TRUE(pipeline.Start(settings, &viewer.Remote()));
    AppearanceSync viewer_sync(pipeline.Appearance(), settings.home, environment([] { return 0u; }));
    std::thread viewer_thread([&] { viewer_sync.Run(); });

    const std::string truck_file = "/home/vorlan_" + id_text + ".sii";
    const std::string trailer_file = "/home/vorlan_" + id_text + "_t.sii";
    auto loads = [&](const std::string& file) {
        int n = 0;
        for (const auto& r : world.ops)
            if (r.op == Op::LoadUnit && r.text == file) ++n;
        return n;
    };
    auto log = [] { return test::ReadFile(LogFilePath()); };
    auto frames_until = [&](uint64_t ms, const std::function<bool()>& done) {
        const uint64_t end = test::SteadyNowMs() + ms;
        while (test::SteadyNowMs() < end && !done()) {
            core.Frame();
            std::this_thread::sleep_for(std::chrono::milliseconds(16));
        }
        return done();
    };
    auto count = [](const std::string& text, const std::string& part) {
        int n = 0;
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
        return n;
    };

    EXPECT_TRUE(frames_until(15000, [&] { return loads(truck_file) >= 1 && loads(trailer_file) >= 1; }))
        << "truck " << loads(truck_file) << ", trailer " << loads(trailer_file) << "\n"
        << server.Output();
    EXPECT_EQ(test::ReadFile(settings.home / ("vorlan_" + id_text + ".sii")), StripVolatileLines(truck));
    EXPECT_EQ(test::ReadFile(settings.home / ("vorlan_" + id_text + "_t.sii")), StripVolatileLines(trailer));
    EXPECT_NE(
        log().find("[veilig] id " + id_text + " truck: " + truck_file + " - 1 paden gecontroleerd, 0 ontbreken - goed"),
        std::string::npos);
    EXPECT_NE(log().find("[veilig] id " + id_text + " trailer: " + trailer_file + " - 1 paden gecontroleerd"),
              std::string::npos);

    // A new paint job: on the server within the upload tick, and built again.
    const std::string repainted =
        truck.substr(0, truck.find("VL 01")) + "VL 02" + truck.substr(truck.find("VL 01") + 5);
    const int loads_before = loads(truck_file);
    const uint64_t changed_at = test::SteadyNowMs();
    test::WriteFile(driver_home / "vorlan_truck.sii", repainted);
    std::string on_server;
    ASSERT_TRUE(WaitUntil(8000, [&] {
        on_server.clear();
        return HttpRequest(L"GET", L"/uiterlijk/" + std::to_wstring(driver_id), nullptr, &on_server) == 200 &&
               on_server == StripVolatileLines(repainted);
    })) << on_server;
    const uint64_t upload_ms = test::SteadyNowMs() - changed_at;
    std::printf("changed truck file on the server after %llu ms\n", static_cast<unsigned long long>(upload_ms));
    EXPECT_LE(upload_ms, 5600u);
    EXPECT_TRUE(frames_until(8000, [&] { return loads(truck_file) > loads_before; }));
    EXPECT_EQ(test::ReadFile(settings.home / ("vorlan_" + id_text + ".sii")), StripVolatileLines(repainted));

    // Bodies the server must refuse never become a version the viewer fetches.
    const std::wstring upload = L"/uiterlijk?id=" + std::to_wstring(driver_id);
    std::string answer;
    const std::string with_nul = std::string("SiiNunit\n{\nvehicle : x {\0}\n}\n", 27);
    EXPECT_EQ(HttpRequest(L"POST", upload, &with_nul, &answer), 415);
    const std::string binary = std::string("ScsC\x01\0\0\0", 8) + std::string(64, 'x');
    EXPECT_EQ(HttpRequest(L"POST", upload, &binary, &answer), 415);
    const std::string huge = "SiiNunit\n{\nvehicle : x {\n" + std::string(10 * 1000 * 1000, ' ') + "}\n}\n";
    EXPECT_EQ(HttpRequest(L"POST", upload, &huge, &answer), 413);

    // A text file of the wrong kind is kept by the server, fetched, and refused by the check: one
    // line, and the vehicle is built from what the player has instead.
    const size_t log_before = log().size();
    const std::string wrong_root = "SiiNunit\n{\ntrailer : _nameless.9 {\n}\n}\n";
    ASSERT_EQ(HttpRequest(L"POST", upload, &wrong_root, &answer), 200) << answer;
    const std::string refusal =
        "[veilig] id " + id_text + " truck: wortel is 'trailer : _nameless.9 {', verwacht 'vehicle :' - standaard";
    EXPECT_TRUE(frames_until(8000, [&] {
        return log().find("id " + id_text + ": uiterlijk niet bruikbaar", log_before) != std::string::npos;
    })) << log().substr(log_before);
    const std::string after = log().substr(log_before);
    EXPECT_EQ(count(after, refusal), 1) << after;
    EXPECT_EQ(count(after, "[veilig] id " + id_text + " truck:"), 1) << after;
    EXPECT_EQ(count(after, "[remote] uiterlijk van speler " + id_text + " (versie"), 1) << after;

    pipeline.Stop();
    viewer_thread.join();
    {
        std::lock_guard<std::mutex> lock(driver_queues.mutex);
        driver_queues.stop = true;
    }
    driver_thread.join();
    CloseLog();
    fs::remove_all(root);
}

}  // namespace
}  // namespace vorlan
