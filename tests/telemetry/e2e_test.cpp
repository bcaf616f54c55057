// End to end: the stand-in game loads the real plug-in from a game folder, and this test plays the
// server on loopback. It checks what the plug-in sends (hello, state, clock, job, vracht, alive,
// chat, beheer, vk, bye) and that what the server sends lands in the shared blocks where the core
// reads it. Built natively and for Windows (the DLL and the Windows stand-in under wine).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <thread>
#include <string>
#include <utility>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#endif

#include "platform/platform.h"
#include "protocol/access.h"
#include "protocol/reader.h"
#include "tests/support/child_process.h"

namespace vorlan {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Build paths are Linux paths; under wine the root of the Linux file system is drive Z:.
fs::path BuildPath(const char* path) {
#if defined(_WIN32)
    std::string p = path;
    if (!p.empty() && p[0] == '/') p = "Z:" + p;
    for (char& c : p) c = c == '/' ? '\\' : c;
    return fs::path(platform::WideFromUtf8(p));
#else
    return fs::path(path);
#endif
}

void SetEnv(const char* name, const std::string& value) {
#if defined(_WIN32)
    SetEnvironmentVariableW(platform::WideFromUtf8(name).c_str(), platform::WideFromUtf8(value).c_str());
    _wputenv_s(platform::WideFromUtf8(name).c_str(), platform::WideFromUtf8(value).c_str());
#else
    setenv(name, value.c_str(), 1);
#endif
}

void UnsetEnv(const char* name) {
#if defined(_WIN32)
    SetEnvironmentVariableW(platform::WideFromUtf8(name).c_str(), nullptr);
    _wputenv_s(platform::WideFromUtf8(name).c_str(), L"");
#else
    unsetenv(name);
#endif
}

std::string Type(const std::string& d) {
    const size_t a = d.find("\"t\":\"");
    return a == std::string::npos ? std::string() : d.substr(a + 5, d.find('"', a + 5) - a - 5);
}

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

std::string ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

template <class Block>
Block* MapBlock(platform::SharedMemory& m, BlockKind kind) {
    return m.Open(std::wstring(BlockName(kind)), BlockSize(kind)) ? static_cast<Block*>(m.Data()) : nullptr;
}

struct Received {
    Clock::time_point at;
    std::string text;
};

TEST(TelemetryEndToEnd, StandInGameWithPluginAgainstScriptedServer) {
    // ---- Folders: a game with one DLC archive, a Documents folder with config.ini.
    const std::string tag = std::to_string(platform::ProcessId());
    const fs::path root = fs::temp_directory_path() / ("vorlan_tele_e2e_" + tag);
    fs::remove_all(root);
    const fs::path game = root / "game";
    const fs::path plugins = game / "bin" / "win_x64" / "plugins";
    fs::create_directories(plugins);
    const fs::path plugin = BuildPath(VORLAN_PLUGIN_PATH);
    const fs::path standin = BuildPath(VORLAN_STANDIN_PATH);
    fs::copy_file(plugin, plugins / plugin.filename());
    fs::copy_file(standin, game / standin.filename());
    std::ofstream(game / "DLC_East.SCS") << "x";
    std::ofstream(game / "base.scs") << "x";

    platform::UdpSocket server;
    platform::SocketAddress any;
    ASSERT_TRUE(platform::NetworkStartup());
    ASSERT_TRUE(platform::ResolveAddress("127.0.0.1", "0", any));
    ASSERT_TRUE(server.Bind(any));
    platform::SocketAddress bound;
    ASSERT_TRUE(server.LocalAddress(bound));

    const fs::path documents = root / "Documents";
    fs::create_directories(documents / "Vorlan");
    std::ofstream(documents / "Vorlan" / "config.ini")
        << "[Vorlan]\r\nserver=127.0.0.1:" << bound.Port() << "\r\nname=Tester\r\nmods=ABCDEF0123\r\n";
#if defined(_WIN32)
    SetEnv("VORLAN_DOCUMENTS", platform::Utf8FromWide(documents.wstring()));
#else
    SetEnv("HOME", root.string());  // DataFolder = $HOME/Documents/Vorlan
    UnsetEnv("VORLAN_DOCUMENTS");
#endif
    SetEnv("VORLAN_SHM_SUFFIX", "_e2e" + tag);  // parallel tests keep their own blocks

    // ---- The game: 5 s of driving at 60 frames per second, then 4 s in the menus.
    test::ChildProcess child;
    const auto started = Clock::now();
    ASSERT_TRUE(child.Start({game / standin.filename(),
                             {"--duration", "5", "--fps", "60", "--shutdown-wait", "4", "--route", "loop"},
                             {},
                             {}}))
        << child.Error();

    platform::SharedMemory state_map, remote_map, server_map, traffic_map;
    StateBlock* state = nullptr;
    RemoteBlock* remote = nullptr;
    ServerBlock* sblock = nullptr;
    TrafficBlock* traffic = nullptr;

    std::vector<Received> got;
    platform::SocketAddress client;
    bool welcomed = false, checked = false, kicked = false, kick_seen = false;
    Clock::time_point burst_at{}, kicked_at{};
    int exit_code = -1;
    bool ended = false;
    char buffer[9000];
    auto reply = [&](const std::string& text) { server.SendTo(text.data(), text.size(), client); };

    const auto deadline = started + std::chrono::seconds(60);
    while (Clock::now() < deadline) {
        if (const std::optional<int> code = child.Wait(std::chrono::milliseconds(0)); !ended && code) {
            exit_code = *code;
            ended = true;
            // Datagrams sent just before the exit may still be waiting.
            while (server.WaitReadable(200)) {
                const int n = server.ReceiveFrom(buffer, sizeof buffer, client);
                if (n > 0) got.push_back({Clock::now(), std::string(buffer, static_cast<size_t>(n))});
            }
            break;
        }
        if (server.WaitReadable(20)) {
            const int n = server.ReceiveFrom(buffer, sizeof buffer, client);
            if (n <= 0) continue;
            const std::string d(buffer, static_cast<size_t>(n));
            got.push_back({Clock::now(), d});
            const std::string type = Type(d);
            if (type == "hello" && !welcomed) {
                welcomed = true;
                burst_at = Clock::now();
                reply(R"({"t":"welkom","id":7,"server":"Proef","tekst":"Welkom!","admin":0})");
                reply(R"({"t":"chat","nr":1,"id":3,"soort":"mededeling","naam":"Piet","tekst":"Hallo daar"})");
                reply(R"({"t":"wereld","tijd":720,"snelheid":2,"weer":1})");
                reply(R"({"t":"regels","max":90,"pauze":1,"console":0,"verkeer":1.5})");
                reply(R"({"t":"verkeer","delen":1,"baas":1})");
                reply(R"({"t":"beheerder","aan":1})");
                reply(
                    R"({"t":"spelers","you":7,"online":2,"players":[{"id":7,"x":1,"y":2,"z":3,"h":0.5,"v":1,"name":"Tester"},{"id":3,"x":4,"y":5,"z":6,"h":0.1,"v":9,"paused":true,"name":"Piet"}]})");
                for (int i = 1; i <= 3; ++i) {
                    reply(R"({"t":"rs","id":3,"ts":)" + std::to_string(1000 * i) +
                          R"(,"x":100.5,"y":1,"z":-50,"v":12,"n":)" + std::to_string(i) + R"(,"name":"Piet"})");
                }
                reply(R"({"t":"vs","ts":5000,"a":[[1,2,3,4,5,1,0,0,0,6],[2,2,3,4,5,1,0,0,0,6]]})");
            } else if (type == "clock") {
                const auto c = ScanNumber(d, "c");
                if (c)
                    reply(R"({"t":"clock_reply","c":)" + std::to_string(static_cast<uint64_t>(*c)) +
                          R"(,"s":77000000})");
            } else if (type == "alive" && kick_seen == false && checked) {
                kick_seen = true;  // the game is in its menus: the keep-alive thread must handle this
                reply(R"({"t":"kick","reden":"even pauze"})");
            }
        }
        if (welcomed && !state) {
            state = MapBlock<StateBlock>(state_map, BlockKind::State);
            remote = MapBlock<RemoteBlock>(remote_map, BlockKind::Remote);
            sblock = MapBlock<ServerBlock>(server_map, BlockKind::Server);
            traffic = MapBlock<TrafficBlock>(traffic_map, BlockKind::Traffic);
        }
        if (!checked && welcomed && Clock::now() - burst_at > std::chrono::milliseconds(1200)) {
            checked = true;
            ASSERT_TRUE(state && remote && sblock && traffic);
            // Server block: connection, chat, world, rules, admin.
            EXPECT_EQ(LoadField(sblock->version), kServerBlockVersion);
            EXPECT_EQ(LoadField(sblock->connection_state), kConnectionWelcomed);
            EXPECT_EQ(LoadField(sblock->event_counter), 1u);
            EXPECT_EQ(LoadField(sblock->own_id), 7);
            char text[256];
            char name[64];
            EXPECT_EQ(LoadTextField(sblock->server_name, name), "Proef");
            EXPECT_EQ(LoadTextField(sblock->welcome_text, text), "Welkom!");
            EXPECT_EQ(LoadField(sblock->admin), 1u);
            RingCursor chat_cursor;
            std::vector<ChatEntry> chat;
            ReadChatEntries(*sblock, chat_cursor, [&](const ChatEntry& e) { chat.push_back(e); });
            ASSERT_EQ(chat.size(), 1u);
            EXPECT_EQ(std::string(chat[0].name), "Piet");
            EXPECT_EQ(std::string(chat[0].text), "Hallo daar");
            EXPECT_EQ(chat[0].kind, kChatAnnouncement);
            WorldRecord world;
            ASSERT_TRUE(ReadWorld(*sblock, world));
            EXPECT_EQ(world.time, 720);
            EXPECT_EQ(world.weather, 1);
            RulesRecord rules;
            ASSERT_TRUE(ReadRules(*sblock, rules));
            EXPECT_EQ(rules.speed_limit, 90);
            EXPECT_EQ(rules.pause_blocked, 1u);
            EXPECT_EQ(rules.density_code, 16);
            // Remote block: relayed states, own id, clock.
            RingCursor remote_cursor;
            std::vector<RemoteSample> samples;
            ReadRemoteSamples(*remote, remote_cursor, [&](const RemoteSample& s) { samples.push_back(s); });
            ASSERT_EQ(samples.size(), 3u);
            EXPECT_EQ(samples[2].id, 3);
            EXPECT_EQ(samples[2].ts, 3000u);
            EXPECT_EQ(samples[2].x, 100.5);
            EXPECT_EQ(std::string(samples[2].name), "Piet");
            EXPECT_EQ(LoadField(remote->own_id), 7);
            EXPECT_EQ(LoadField(remote->clock_valid), 1u);
            // Traffic block: roles and relayed rows.
            EXPECT_EQ(LoadField(traffic->shared), 1u);
            EXPECT_EQ(LoadField(traffic->leader), 1u);
            EXPECT_EQ(LoadField(traffic->ring_count), 2u);
            // State block: own truck and players list.
            EXPECT_TRUE(IsStateBlockLive(*state));
            EXPECT_LT(LoadField(state->x), -31000.0);
            EXPECT_EQ(LoadField(state->player_count), 2u);
            EXPECT_EQ(LoadField(state->players_online), 2);
            EXPECT_EQ(std::string(state->players[1].name), "Piet");
            EXPECT_EQ(state->players[1].paused, 1);
            // As the core would: a chat line, an admin request and an own traffic batch.
            EXPECT_TRUE(QueueChatLine(*sblock, "hallo vanuit de kern"));
            QueueAdminRequest(*sblock, "kick", 3, 0, "te \"hard\"");
            TrafficRow rows[3] = {};
            rows[0].vehicle_id = 11;
            WriteOwnBatch(*traffic, rows, 3, platform::SteadyMs());
        }
        if (sblock && kick_seen && !kicked && LoadField(sblock->connection_state) == kConnectionKicked) {
            kicked = true;
            kicked_at = Clock::now();
            char reason[256];
            EXPECT_EQ(LoadTextField(sblock->reason, reason), "even pauze");
        }
    }
    if (!ended) child.Kill();
    ASSERT_TRUE(ended) << child.Output();
    EXPECT_EQ(exit_code, 0) << child.Output();
    EXPECT_TRUE(checked);
    EXPECT_TRUE(kicked) << "the kick sent during the menus was not handled";

    // ---- What the plug-in sent.
    std::map<std::string, std::vector<const Received*>> by_type;
    for (const Received& r : got) by_type[Type(r.text)].push_back(&r);
    ASSERT_FALSE(by_type["state"].empty());
    ASSERT_FALSE(by_type["hello"].empty());
    const Received& hello = *by_type["hello"].front();
    EXPECT_EQ(hello.text.rfind(R"({"t":"hello","pv":1,"cv":121,"name":"Tester","sleutel":")", 0), 0u) << hello.text;
    EXPECT_NE(hello.text.find(R"("dlc":"East","mods":"","vk":1})"), std::string::npos) << hello.text;
    const double hello_after = Seconds(by_type["state"].front()->at, hello.at);
    EXPECT_GT(hello_after, 0.3);
    EXPECT_LT(hello_after, 2.5);
    EXPECT_EQ(by_type["hello"].size(), 1u);  // welcomed at once: no second hello

    // State: numbered 1, 2, 3, ... and about 20 per second while frames run, none after the kick.
    const auto& states = by_type["state"];
    for (size_t i = 0; i < states.size(); ++i) {
        const std::string n = "\"n\":" + std::to_string(i + 1);
        const size_t at = states[i]->text.find(n);
        ASSERT_NE(at, std::string::npos) << states[i]->text;
        const char next = states[i]->text[at + n.size()];
        ASSERT_TRUE(next == ',' || next == '}') << states[i]->text;
    }
    const double span = Seconds(states.front()->at, states.back()->at);
    ASSERT_GT(span, 3.0);
    const double rate = (states.size() - 1) / span;
    EXPECT_GT(rate, 10.0);
    EXPECT_LT(rate, 21.0);
    EXPECT_GE(by_type["clock"].size(), 2u);

    // Jobs: job A, then none after the delivery, then job B, then none after the cancellation.
    std::vector<std::string> jobs;
    for (const Received* r : by_type["job"]) {
        const bool active = r->text.find("\"actief\":true") != std::string::npos;
        const std::string word = active ? (r->text.find("\"lading\":\"Hout\"") != std::string::npos ? "B" : "A") : "-";
        if (jobs.empty() || jobs.back() != word) jobs.push_back(word);
    }
    EXPECT_EQ(jobs, (std::vector<std::string>{"A", "-", "B", "-"}));
    ASSERT_EQ(by_type["vracht"].size(), 2u);
    EXPECT_NE(
        by_type["vracht"][0]->text.find(
            R"("soort":"afgeleverd","lading":"Cement premium","van":"Amsterdam","naar":"Rotterdam","opbrengst":12345,"km":322,"schade":0.020)"),
        std::string::npos)
        << by_type["vracht"][0]->text;
    EXPECT_NE(by_type["vracht"][1]->text.find(R"("soort":"geannuleerd","lading":"Hout")"), std::string::npos);
    EXPECT_NE(by_type["vracht"][1]->text.find(R"("opbrengst":-2500,)"), std::string::npos);

    // The core's queue items and batch.
    ASSERT_EQ(by_type["chat"].size(), 1u);
    EXPECT_EQ(by_type["chat"][0]->text, R"({"t":"chat","tekst":"hallo vanuit de kern"})");
    ASSERT_EQ(by_type["beheer"].size(), 1u);
    EXPECT_EQ(by_type["beheer"][0]->text, R"({"t":"beheer","doe":"kick","id":3,"minuten":0,"tekst":"te \"hard\""})");
    ASSERT_EQ(by_type["vk"].size(), 1u);
    EXPECT_EQ(by_type["vk"][0]->text.find(R"("n":1,"a":[[11,0,)"), by_type["vk"][0]->text.find("\"n\":1"));

    // Menus: alive from the keep-alive thread; nothing but bye once kicked.
    ASSERT_FALSE(by_type["alive"].empty());
    for (const Received& r : got) {
        if (kicked && r.at > kicked_at + std::chrono::milliseconds(100)) {
            EXPECT_TRUE(Type(r.text) == "bye") << r.text;
        }
    }
    ASSERT_EQ(by_type["bye"].size(), 2u);
    EXPECT_EQ(got.back().text, R"({"t":"bye"})");

    // Shutdown marks in the blocks the core still holds.
    ASSERT_TRUE(state && sblock && traffic);
    EXPECT_EQ(LoadField(state->active), 0u);
    EXPECT_EQ(LoadField(sblock->connection_state), kConnectionNone);
    EXPECT_EQ(LoadField(traffic->shared), 0u);
    EXPECT_EQ(LoadField(traffic->leader), 0u);

    // The plug-in's log and the game's log lines.
    std::string log;
    for (const auto& e : fs::directory_iterator(documents / "Vorlan" / "logs")) log += ReadFile(e.path());
    EXPECT_NE(log.find("=== Vorlan telemetry geladen (game eut2 1.18) ==="), std::string::npos) << log;
    EXPECT_NE(log.find("Welkom op Proef als #7"), std::string::npos) << log;
    EXPECT_NE(log.find("Gekickt: even pauze"), std::string::npos) << log;
    EXPECT_NE(log.find("=== Vorlan telemetry afgesloten ==="), std::string::npos) << log;
    const std::string out = child.Output();
    EXPECT_NE(out.find("scs_telemetry_init(1.01) = -1"), std::string::npos) << out;
    EXPECT_NE(out.find("scs_telemetry_init(1.00) = 0"), std::string::npos) << out;
    EXPECT_NE(out.find("[game log message] [Vorlan] Telemetry-plugin actief"), std::string::npos) << out;

    state_map.Close();
    remote_map.Close();
    server_map.Close();
    traffic_map.Close();
    for (BlockKind k : {BlockKind::State, BlockKind::Remote, BlockKind::Server, BlockKind::Traffic}) {
        platform::SharedMemory::Unlink(std::wstring(BlockName(k)));
    }
    std::error_code ec;
    fs::remove_all(root, ec);
}

// Another game (the American one) gets "unsupported" for every version and no blocks; a server
// name that does not resolve leaves the plug-in loaded and quiet.
TEST(TelemetryEndToEnd, OtherGameIsRefusedAndUnresolvableServerCostsNothing) {
    const std::string tag = std::to_string(platform::ProcessId());
    const fs::path root = fs::temp_directory_path() / ("vorlan_tele_e2e2_" + tag);
    fs::remove_all(root);
    const fs::path documents = root / "Documents";
    fs::create_directories(documents / "Vorlan");
    std::ofstream(documents / "Vorlan" / "config.ini") << "[Vorlan]\r\nserver=nergens.invalid:27500\r\n";
#if defined(_WIN32)
    SetEnv("VORLAN_DOCUMENTS", platform::Utf8FromWide(documents.wstring()));
#else
    SetEnv("HOME", root.string());
    UnsetEnv("VORLAN_DOCUMENTS");
#endif
    SetEnv("VORLAN_SHM_SUFFIX", "_e2e2" + tag);
    const fs::path plugin = BuildPath(VORLAN_PLUGIN_PATH);
    const fs::path standin = BuildPath(VORLAN_STANDIN_PATH);

    // The exit code (-1 when the game had to be killed) and what the game printed.
    auto run = [&](const std::vector<std::string>& args) {
        test::ChildProcess child;
        EXPECT_TRUE(child.Start({standin, args, {}, {}})) << child.Error();
        const int code = child.WaitOrKill(std::chrono::seconds(60)).value_or(-1);
        return std::make_pair(code, child.Output());
    };
    const std::string plugin_text = platform::Utf8FromWide(plugin.wstring());
    const auto [ats_code, ats] = run({"--plugin", plugin_text, "--game-id", "ats", "--duration", "0.2"});
    EXPECT_EQ(ats_code, 2);
    EXPECT_NE(ats.find("scs_telemetry_init(1.00) = -1"), std::string::npos) << ats;
    platform::SharedMemory probe;
    EXPECT_FALSE(probe.Open(std::wstring(BlockName(BlockKind::Server)), BlockSize(BlockKind::Server)));

    const auto [quiet_code, quiet] = run({"--plugin", plugin_text, "--duration", "1", "--legacy-trailer"});
    EXPECT_EQ(quiet_code, 0);
    EXPECT_NE(quiet.find("[game log warning] [Vorlan] Geen verbinding met server, zie telemetry-log"),
              std::string::npos)
        << quiet;
    std::string log;
    for (const auto& e : fs::directory_iterator(documents / "Vorlan" / "logs")) log += ReadFile(e.path());
    EXPECT_NE(log.find("Geen ETS2, plugin doet niets"), std::string::npos) << log;
    EXPECT_NE(log.find("Server-adres niet gevonden: nergens.invalid:27500"), std::string::npos) << log;
    for (BlockKind k : {BlockKind::State, BlockKind::Remote, BlockKind::Server, BlockKind::Traffic}) {
        platform::SharedMemory::Unlink(std::wstring(BlockName(k)));
    }
    std::error_code ec;
    fs::remove_all(root, ec);
}

}  // namespace
}  // namespace vorlan
