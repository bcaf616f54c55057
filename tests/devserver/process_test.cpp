// The real vorlan_devserver program on loopback: start-up, signals, and a 30 s soak with 20
// players through deliberate loss and jitter.
#include <gtest/gtest.h>
#include <httplib.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <atomic>
#include <fstream>
#include <random>
#include <set>
#include <thread>

#include "protocol/messages.h"
#include "protocol/reader.h"
#include "tests/devserver/server_process.h"
#include "tools/map/generate.h"

namespace vorlan::devserver::test {
namespace {

uint64_t NowMs() {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

std::string HelloFor(const std::string& name, const std::string& key) {
    char buf[kHelloBufferSize];
    HelloMessage m;
    m.dlc = "";
    m.mods = "";
    m.name = name;
    m.sleutel = key;
    return std::string(buf, FormatHello(m, buf));
}

// Waits up to `ms` for a datagram on `p` that satisfies `pred`.
template <typename Pred>
std::string WaitFor(UdpPeer& p, int ms, Pred pred) {
    uint64_t end = NowMs() + static_cast<uint64_t>(ms);
    while (NowMs() < end) {
        pollfd f{p.fd(), POLLIN, 0};
        poll(&f, 1, 20);
        for (std::string d = p.Receive(); !d.empty(); d = p.Receive())
            if (pred(d)) return d;
    }
    return {};
}

TEST(Process, StartsAnswersAndStopsCleanly) {
    ServerProcess server;
    ASSERT_TRUE(server.Start({"--name", "Proef \"server\""})) << server.Output();
    UdpPeer p(server.udp_port());
    p.Send(kPingMessage);
    EXPECT_TRUE(IsPong(WaitFor(p, 2000, [](const std::string& d) { return IsPong(d); })));

    char buf[kHelloBufferSize];
    TestHelloMessage t{"Tessa", "0123456789abcdef0123456789abcdef", ""};
    p.Send(std::string_view(buf, FormatTestHello(t, buf)));
    std::string w = WaitFor(p, 2000, [](const std::string& d) { return IsTestWelkom(d); });
    ASSERT_FALSE(w.empty());
    EXPECT_EQ(ParseWelkom(w).server, "Proef \"server\"");

    p.Send(HelloFor("Anna", "0123456789abcdef0123456789abcdef"));
    ASSERT_FALSE(WaitFor(p, 2000, [](const std::string& d) { return IsType(d, "welkom"); }).empty());
    p.Send("{garbage");
    p.Send(std::string(70000 > 65507 ? 65000 : 1, 'x'));
    EXPECT_TRUE(server.Alive());
    EXPECT_EQ(server.Stop(), 0);
    const std::string& out = server.Output();
    EXPECT_NE(out.find("toegelaten"), std::string::npos) << out;
    EXPECT_NE(out.find("gestopt"), std::string::npos) << out;
}

TEST(Process, RefusesBadOptions) {
    for (std::vector<std::string> args :
         {std::vector<std::string>{"--udp", "70000"}, std::vector<std::string>{"--loss-in", "2"},
          std::vector<std::string>{"--onbekend", "1"}, std::vector<std::string>{"--config", "/nonexistent/x.json"}}) {
        ServerProcess server;
        EXPECT_FALSE(server.Start(args));
    }
}

// 20 players, 30 s, 10 % loss both ways and 50 ms jitter: the server stays up, its memory stays
// flat, and in every 5 s window every player hears from every other player.
TEST(Process, SoakTwentyPlayersThroughLossAndJitter) {
    ServerProcess server;
    ASSERT_TRUE(server.Start({"--loss-in", "0.1", "--loss-out", "0.1", "--jitter-in", "50", "--jitter-out", "50",
                              "--delay-out", "50", "--seed", "7"}))
        << server.Output();
    constexpr int kPlayers = 20;
    struct Sim {
        std::unique_ptr<UdpPeer> sock;
        std::string name, key;
        int32_t id = 0;
        uint32_t n = 0;
        uint64_t last_hello = 0;
        std::set<int32_t> heard;  // ids heard in the current window
        std::map<int32_t, std::string> names;
    };
    std::vector<Sim> sims(kPlayers);
    for (int i = 0; i < kPlayers; ++i) {
        sims[i].sock = std::make_unique<UdpPeer>(server.udp_port());
        sims[i].name = "Rijder " + std::to_string(i);
        char key[40];
        std::snprintf(key, sizeof key, "%032x", 0x1000 + i);
        sims[i].key = key;
    }

    const uint64_t start = NowMs();
    uint64_t next_state = start, next_clock = start, window_end = start + 5000;
    int windows_checked = 0, bad_windows = 0;
    long rss_early = -1;
    std::vector<pollfd> fds(kPlayers);
    while (NowMs() < start + 30000) {
        uint64_t now = NowMs();
        for (Sim& s : sims) {
            if (s.id == 0 && now >= s.last_hello + 300) {
                s.last_hello = now;
                s.sock->Send(HelloFor(s.name, s.key));
            }
        }
        if (now >= next_state) {
            next_state += 50;
            for (int i = 0; i < kPlayers; ++i) {
                Sim& s = sims[i];
                if (s.id == 0) continue;
                char buf[kStateBufferSize];
                StateMessage m;
                m.name = s.name;
                m.x = i * 100.0 + (now - start) / 100.0;
                m.z = -i * 50.0;
                m.ts = now;
                m.n = ++s.n;
                s.sock->Send(std::string_view(buf, FormatState(m, buf)));
            }
        }
        if (now >= next_clock) {
            next_clock += 2000;
            for (Sim& s : sims) {
                char buf[kClockBufferSize];
                if (s.id) s.sock->Send(std::string_view(buf, FormatClock(s.name, now, 1, buf)));
            }
        }
        for (int i = 0; i < kPlayers; ++i) fds[i] = {sims[i].sock->fd(), POLLIN, 0};
        poll(fds.data(), fds.size(), 5);
        for (Sim& s : sims) {
            for (std::string d = s.sock->Receive(); !d.empty(); d = s.sock->Receive()) {
                switch (ClassifyDatagram(d)) {
                    case ServerMessage::Welkom:
                        s.id = ParseWelkom(d).id;
                        break;
                    case ServerMessage::Wie:
                        s.id = 0;
                        break;
                    case ServerMessage::Rs: {
                        RemoteSample r{};
                        if (ParseRs(d, r)) {
                            s.heard.insert(r.id);
                            s.names[r.id] = r.name;
                        }
                        break;
                    }
                    default:
                        break;
                }
            }
        }
        if (NowMs() >= window_end) {
            window_end += 5000;
            // The first window includes joining through the loss; it does not count.
            if (windows_checked++ > 0) {
                for (const Sim& s : sims) {
                    if (static_cast<int>(s.heard.size()) != kPlayers - 1 || s.heard.count(s.id)) {
                        ++bad_windows;
                        ADD_FAILURE() << s.name << " heard " << s.heard.size() << " others in window "
                                      << windows_checked;
                    }
                }
            }
            for (Sim& s : sims) s.heard.clear();
            if (windows_checked == 2) rss_early = server.RssKib();
        }
    }
    EXPECT_EQ(bad_windows, 0);
    EXPECT_GE(windows_checked, 5);
    // Names belong to their ids.
    std::map<int32_t, std::string> own;
    for (const Sim& s : sims) own[s.id] = s.name;
    for (const Sim& s : sims)
        for (const auto& [id, name] : s.names) EXPECT_EQ(name, own[id]) << "id " << id;
    ASSERT_TRUE(server.Alive());
    long rss_late = server.RssKib();
    EXPECT_GT(rss_early, 0);
#if !defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer keeps freed memory in quarantine, so the bounds only hold without it.
    EXPECT_LT(rss_late, 64 * 1024) << "KiB";
    EXPECT_LT(rss_late - rss_early, 8 * 1024) << "KiB growth";
#endif
    for (Sim& s : sims) s.sock->Send(kByeMessage);
    EXPECT_EQ(server.Stop(), 0);
}

// Ten thousand tile requests from one address over many connections, while two players relay
// their states: every request is answered (a picture, or 503 when the address has used its share),
// the server's memory stays bounded, and the relay keeps the rate it had without the burst.
TEST(Process, TileBurstFromOneAddressIsBoundedAndLeavesTheRelayAlone) {
    namespace fs = std::filesystem;
    const fs::path www = fs::temp_directory_path() / ("vorlan_tegels_" + std::to_string(::getpid()));
    fs::remove_all(www);
    fs::create_directories(www);
    std::ofstream(www / "wegen.bin", std::ios::binary) << mapgen::GenerateRoadMap(5, mapgen::MapSize::Europe);
    ServerProcess server;
    ASSERT_TRUE(server.Start({"--dir", www.string()})) << server.Output();

    // Two players, 20 states a second each; each hears the other's as "rs".
    struct Player {
        std::unique_ptr<UdpPeer> sock;
        std::string name;
        int32_t id = 0;
        uint32_t n = 0;
        uint64_t heard = 0;
        uint64_t last_heard_at = 0;
    };
    Player players[2];
    uint64_t longest_gap = 0;  // between two relayed states heard by one player, in the current phase
    for (int i = 0; i < 2; ++i) {
        players[i].sock = std::make_unique<UdpPeer>(server.udp_port());
        players[i].name = i ? "Bert" : "Anna";
        players[i].sock->Send(HelloFor(players[i].name, std::string(32, i ? 'b' : 'a')));
        std::string w = WaitFor(*players[i].sock, 3000,
                                [](const std::string& d) { return ClassifyDatagram(d) == ServerMessage::Welkom; });
        ASSERT_FALSE(w.empty());
        players[i].id = ParseWelkom(w).id;
    }
    uint64_t next_state = NowMs();
    // Drives both players for `ms` and returns the relayed states per second heard in that time.
    auto drive = [&](uint64_t ms, const std::function<bool()>& until = {}) {
        const uint64_t start = NowMs();
        uint64_t heard = players[0].heard + players[1].heard;
        longest_gap = 0;
        for (Player& p : players) p.last_heard_at = start;
        while (until ? !until() : NowMs() < start + ms) {
            const uint64_t now = NowMs();
            if (now >= next_state) {
                next_state += 50;
                for (Player& p : players) {
                    char buf[kStateBufferSize];
                    StateMessage m;
                    m.name = p.name;
                    m.x = -31000 + static_cast<double>(now % 100000) / 100;
                    m.z = 9800;
                    m.ts = now;
                    m.n = ++p.n;
                    p.sock->Send(std::string_view(buf, FormatState(m, buf)));
                }
            }
            pollfd fds[2] = {{players[0].sock->fd(), POLLIN, 0}, {players[1].sock->fd(), POLLIN, 0}};
            poll(fds, 2, 5);
            for (Player& p : players)
                for (std::string d = p.sock->Receive(); !d.empty(); d = p.sock->Receive())
                    if (ClassifyDatagram(d) == ServerMessage::Rs) {
                        ++p.heard;
                        const uint64_t at = NowMs();
                        longest_gap = std::max(longest_gap, at - p.last_heard_at);
                        p.last_heard_at = at;
                    }
        }
        const double seconds = static_cast<double>(NowMs() - start) / 1000.0;
        return static_cast<double>(players[0].heard + players[1].heard - heard) / seconds;
    };
    drive(1000);  // under way
    const long rss_before = server.RssKib();
    const double baseline = drive(4000);
    const uint64_t gap_baseline = longest_gap;

    constexpr int kRequests = 10000, kConnections = 16;
    std::atomic<int> next{0}, pictures{0}, busy{0}, other{0};
    std::atomic<long> rss_peak{0};
    std::atomic<int> running{kConnections};
    std::vector<std::thread> burst;
    const uint64_t burst_start = NowMs();
    for (int t = 0; t < kConnections; ++t) {
        burst.emplace_back([&, t] {
            httplib::Client c("127.0.0.1", server.http_port());
            c.set_keep_alive(true);
            c.set_read_timeout(15, 0);
            std::mt19937 rng(static_cast<unsigned>(t));
            for (int i = next++; i < kRequests; i = next++) {
                // Distinct tiles all over the 200 km map, at levels 2 to 6: real work for the renderer.
                const int level = 2 + i % 5;
                const int span = static_cast<int>(200000 / (128 << level));
                const int column = static_cast<int>(rng() % (span + 1)) - span / 2;
                const int row = static_cast<int>(rng() % (span + 1)) - span / 2;
                auto r = c.Get("/tegels/" + std::to_string(level) + "/" + std::to_string(column) + "/" +
                               std::to_string(row) + ".png");
                if (r && r->status == 200)
                    ++pictures;
                else if (r && r->status == 503)
                    ++busy;
                else
                    ++other;
            }
            --running;
        });
    }
    std::thread watch([&] {
        while (running > 0) {
            rss_peak = std::max(rss_peak.load(), server.RssKib());
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    const double during = drive(0, [&] { return running == 0; });
    const double burst_seconds = static_cast<double>(NowMs() - burst_start) / 1000.0;
    const uint64_t gap_during = longest_gap;
    for (std::thread& t : burst) t.join();
    watch.join();
    const double after = drive(2000);

    std::printf(
        "relay: %.1f rs/s without the burst (longest gap %llu ms), %.1f during it (%.1f s, longest gap "
        "%llu ms), %.1f after; tiles: %d pictures, %d busy, %d other; RSS %ld KiB before, %ld KiB at most\n",
        baseline, static_cast<unsigned long long>(gap_baseline), during, burst_seconds,
        static_cast<unsigned long long>(gap_during), after, pictures.load(), busy.load(), other.load(), rss_before,
        rss_peak.load());
    EXPECT_TRUE(server.Alive());
    EXPECT_EQ(pictures + busy, kRequests) << other << " requests got no answer or another status";
    EXPECT_GT(pictures, 0);
    // 20 states a second from each player, each heard by the other.
    EXPECT_GT(baseline, 30);
    EXPECT_GT(during, baseline * 0.8);
    EXPECT_LT(gap_during, 1000u) << "ms without a relayed state during the burst";
#if !defined(__SANITIZE_ADDRESS__)
    // The map, the cache's 48 MiB and the workers' buffers; nothing that grows with the requests.
    EXPECT_LT(rss_peak - rss_before, 160 * 1024) << "KiB";
#endif
    for (Player& p : players) p.sock->Send(kByeMessage);
    EXPECT_EQ(server.Stop(), 0);
    fs::remove_all(www);
}

std::string BeheerFor(std::string_view action, uint32_t id, std::string_view text) {
    char buf[kBeheerBufferSize];
    return std::string(buf, FormatBeheer(action, id, 0, text, buf));
}

bool IsSystemLine(const std::string& d, const std::string& text) {
    return ClassifyDatagram(d) == ServerMessage::Chat && ParseChat(d).text == text;
}

// Kept by the server, killed with SIGKILL in the middle of a burst of direct messages: the file is
// sound, every message the server confirmed is in it, the friendship from before is too, and the
// program started again on the same file serves them.
TEST(Process, KilledMidWriteLeavesTheDatabaseSoundAndARestartFindsIt) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("vorlan_devserver_kill_" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path db = dir / "sociaal.db";
    const fs::path cfg = dir / "server.json";
    std::ofstream(cfg) << "{ \"database\": \"sociaal.db\", \"limieten\": { \"pakketten_per_seconde\": 100000, "
                          "\"pakketten_piek\": 100000 } }";
    const std::string key_a = "0123456789abcdef0123456789abcdef", key_b = "fedcba9876543210fedcba9876543210";

    auto server = std::make_unique<ServerProcess>();
    ASSERT_TRUE(server->Start({"--config", cfg.string()})) << server->Output();
    UdpPeer a(server->udp_port()), b(server->udp_port());
    a.Send(HelloFor("Anna", key_a));
    ASSERT_FALSE(WaitFor(a, 2000, [](const std::string& d) { return IsType(d, "welkom"); }).empty());
    b.Send(HelloFor("Bert", key_b));
    std::string wb = WaitFor(b, 2000, [](const std::string& d) { return IsType(d, "welkom"); });
    ASSERT_FALSE(wb.empty());
    const uint32_t bert = static_cast<uint32_t>(ParseWelkom(wb).id);
    a.Send(BeheerFor("vriend", bert, ""));
    ASSERT_FALSE(WaitFor(b, 2000, [](const std::string& d) {
                     return IsSystemLine(d, "Anna wil je vriend worden. Kijk bij Vrienden op de tablet.");
                 }).empty());
    b.Send(BeheerFor("vja", 0, "Anna"));
    ASSERT_FALSE(WaitFor(b, 2000, [](const std::string& d) {
                     return IsSystemLine(d, "Je bent nu vrienden met Anna.");
                 }).empty());

    // The burst: the kill comes while messages are still on their way in. The server answers a
    // whole batch of datagrams at once, and a slow disk makes a batch long, so the burst runs until
    // enough are confirmed (bounded in time) and stays a backlog ahead of the confirmations.
    int confirmed = 0, sent = 0;
    const int kAhead = 2000;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (confirmed < 400 && std::chrono::steady_clock::now() < deadline) {
        for (int k = 0; k < 20 && sent - confirmed < kAhead; ++k, ++sent) {
            char text[64];
            std::snprintf(text, sizeof text, "Bert|bericht %05d", sent);
            a.Send(BeheerFor("dm", 0, text));
        }
        pollfd f{a.fd(), POLLIN, 0};
        poll(&f, 1, 2);
        for (std::string d = a.Receive(); !d.empty(); d = a.Receive())
            if (IsSystemLine(d, "Bericht aan Bert verstuurd.")) ++confirmed;
    }
    server->Kill();
    ASSERT_GE(confirmed, 100) << server->Output();
    server.reset();

    {
        sqlite3* raw = nullptr;
        ASSERT_EQ(sqlite3_open_v2(db.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
        std::unique_ptr<sqlite3, int (*)(sqlite3*)> conn(raw, sqlite3_close);
        auto rows = [&](const char* sql) {
            std::vector<std::string> out;
            sqlite3_stmt* st = nullptr;
            EXPECT_EQ(sqlite3_prepare_v2(conn.get(), sql, -1, &st, nullptr), SQLITE_OK) << sql;
            while (st && sqlite3_step(st) == SQLITE_ROW) {
                const unsigned char* t = sqlite3_column_text(st, 0);
                out.push_back(t ? reinterpret_cast<const char*>(t) : "");
            }
            sqlite3_finalize(st);
            return out;
        };
        EXPECT_EQ(rows("PRAGMA integrity_check"), std::vector<std::string>{"ok"});
        EXPECT_EQ(rows("SELECT COUNT(*) FROM vrienden"), std::vector<std::string>{"1"});
        // The newest messages are kept, oldest dropped: the rows are one unbroken run that reaches
        // at least the last one confirmed.
        std::vector<int> numbers;
        for (const std::string& t : rows("SELECT tekst FROM berichten ORDER BY nr")) {
            int n = -1;
            ASSERT_EQ(std::sscanf(t.c_str(), "bericht %d", &n), 1) << t;
            numbers.push_back(n);
        }
        ASSERT_FALSE(numbers.empty());
        for (size_t i = 1; i < numbers.size(); ++i) ASSERT_EQ(numbers[i], numbers[i - 1] + 1) << i;
        EXPECT_GE(numbers.back(), confirmed - 1);
        EXPECT_EQ(numbers.size(), std::min<size_t>(static_cast<size_t>(numbers.back()) + 1, 200));
    }

    ServerProcess again;
    ASSERT_TRUE(again.Start({"--config", cfg.string()})) << again.Output();
    httplib::Client web("127.0.0.1", again.http_port());
    auto res = web.Get("/sociaal.txt?sleutel=" + key_a);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_NE(res->body.find("F\tBert\tBert\t0\t0\n"), std::string::npos) << res->body;
    EXPECT_NE(res->body.find("\t1\tbericht "), std::string::npos) << res->body;
    EXPECT_TRUE(web.Get("/sociaal.txt?sleutel=")->body.empty());
    EXPECT_EQ(again.Stop(), 0);
    EXPECT_EQ(again.Output().find(key_a), std::string::npos) << "the key is never logged";
    fs::remove_all(dir);
}

}  // namespace
}  // namespace vorlan::devserver::test
