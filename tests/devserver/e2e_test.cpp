// End to end: stand-in games with the real telemetry plug-in talk to each other through the real
// dev server on loopback. Each game gets its own documents folder (config.ini) and its own set of
// shared blocks, which this test reads the way the core would.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include "platform/platform.h"
#include "protocol/access.h"
#include "protocol/blocks.h"
#include "protocol/messages.h"
#include "protocol/reader.h"
#include "tests/devserver/server_process.h"
#include "tests/support/standin_game.h"

namespace vorlan::devserver::test {
namespace {

namespace fs = std::filesystem;

using vorlan::test::StandInGame;
using vorlan::test::WaitUntil;

uint64_t NowMs() { return vorlan::test::SteadyNowMs(); }

TEST(EndToEnd, TwoGamesThroughTheDevServer) {
    const fs::path root = fs::temp_directory_path() / ("vorlan_e2e_" + std::to_string(::getpid()));
    fs::remove_all(root);
    const std::string key_a = "0123456789abcdef0123456789abcdef", key_b = "fedcba9876543210fedcba9876543210",
                      key_c = "00000000000000000000000000000001";
    ServerProcess server;
    ASSERT_TRUE(server.Start({"--admin", key_a, "--kick-minutes", "1"})) << server.Output();

    // A spectator on the wire reads the chat numbering itself.
    UdpPeer spectator(server.udp_port());
    char hello[kHelloBufferSize];
    HelloMessage hm;
    hm.dlc = "";
    hm.mods = "";
    hm.name = "Toeschouwer";
    hm.sleutel = "11111111111111111111111111111111";
    spectator.Send(std::string_view(hello, FormatHello(hm, hello)));

    StandInGame a(root, "a", {"Anna", key_a, server.udp_port(), 40});
    StandInGame b(root, "b", {"Bert", key_b, server.udp_port(), 40});
    StandInGame c(root, "c", {"Trucker", key_c, server.udp_port(), 5});
    ASSERT_TRUE(a.Attach());
    ASSERT_TRUE(b.Attach());
    ASSERT_TRUE(c.Attach());

    // Welcome, ids, and the admin flag for the configured key only.
    ASSERT_TRUE(WaitUntil(8000, [&] { return a.State() == kConnectionWelcomed && b.State() == kConnectionWelcomed; }))
        << server.Output();
    const int32_t id_a = a.OwnId(), id_b = b.OwnId();
    EXPECT_GT(id_a, 0);
    EXPECT_GT(id_b, 0);
    EXPECT_NE(id_a, id_b);
    EXPECT_TRUE(WaitUntil(3000, [&] { return LoadField(a.Server().admin) == 1u; }));
    EXPECT_EQ(LoadField(b.Server().admin), 0u);

    // A generic name is refused and never admitted.
    ASSERT_TRUE(WaitUntil(5000, [&] { return c.State() == kConnectionRefused; }));
    EXPECT_FALSE(c.Reason().empty());

    // Each finds the other in its remote ring with the right id and name.
    auto sees = [](StandInGame& g, int32_t id, const char* name) {
        bool found = false;
        RingCursor cursor;
        ReadRemoteSamples(g.Remote(), cursor, [&](const RemoteSample& s) {
            if (s.id == id && std::string(s.name) == name && s.x != 0) found = true;
        });
        return found;
    };
    EXPECT_TRUE(WaitUntil(5000, [&] { return sees(a, id_b, "Bert"); }));
    EXPECT_TRUE(WaitUntil(5000, [&] { return sees(b, id_a, "Anna"); }));
    RingCursor own;
    bool self_seen = false;
    ReadRemoteSamples(a.Remote(), own, [&](const RemoteSample& s) { self_seen = self_seen || s.id == id_a; });
    EXPECT_FALSE(self_seen) << "a player's own state is not relayed back to him";

    // Clock offset on loopback: both sides use the same monotonic clock, so it settles near 0.
    // The games run at 250 frames per second: the plug-in reads answers once per frame, so a
    // round trip is at most a few milliseconds and half of it is the error bound.
    ASSERT_TRUE(WaitUntil(6000, [&] { return LoadField(a.Remote().clock_valid) == 1u; }));
    EXPECT_TRUE(WaitUntil(10000,
                          [&] {
                              return std::llabs(LoadField(a.Remote().clock_offset)) <= 5 &&
                                     std::llabs(LoadField(b.Remote().clock_offset)) <= 5;
                          }))
        << "offsets " << LoadField(a.Remote().clock_offset) << " and " << LoadField(b.Remote().clock_offset)
        << ", round trips " << LoadField(a.Remote().clock_rtt) << " and " << LoadField(b.Remote().clock_rtt);

    // A chat line round trip: typed in game A, shown in both games, numbered on the wire.
    RingCursor chat_b;
    ReadChatEntries(b.Server(), chat_b, [](const ChatEntry&) {});
    ASSERT_TRUE(QueueChatLine(a.Server(), "Hallo \"Bert\" {\"nr\":99}"));
    ASSERT_TRUE(QueueChatLine(a.Server(), "tweede regel"));
    std::vector<std::pair<int32_t, std::string>> got;
    EXPECT_TRUE(WaitUntil(5000, [&] {
        ReadChatEntries(b.Server(), chat_b, [&](const ChatEntry& e) {
            if (e.kind == kChatOrdinary) got.emplace_back(e.sender_id, e.text);
        });
        return got.size() >= 2;
    }));
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].first, id_a);
    EXPECT_EQ(got[0].second, "Hallo \"Bert\" {\"nr\":99}");
    EXPECT_EQ(got[1].second, "tweede regel");
    std::vector<uint32_t> numbers;
    WaitUntil(2000, [&] {
        for (std::string d = spectator.Receive(); !d.empty(); d = spectator.Receive())
            if (ClassifyDatagram(d) == ServerMessage::Chat && ParseChat(d).kind == kChatOrdinary)
                numbers.push_back(ParseChat(d).number);
        return numbers.size() >= 2;
    });
    ASSERT_EQ(numbers.size(), 2u);
    EXPECT_EQ(numbers[1], numbers[0] + 1);

    // The admin kicks B: B is told, and its re-join 15 s later is refused with "gekickt", so it
    // stays kicked with the kick's reason.
    QueueAdminRequest(a.Server(), "kick", static_cast<uint32_t>(id_b), 0, "test");
    ASSERT_TRUE(WaitUntil(5000, [&] { return b.State() == kConnectionKicked; })) << server.Output();
    const std::string reason = b.Reason();
    EXPECT_NE(reason.find("test"), std::string::npos) << reason;
    const uint64_t kicked_at = NowMs();
    EXPECT_TRUE(WaitUntil(20000, [&] {
        return server.Output().find("geweigerd (gekickt)") != std::string::npos && NowMs() > kicked_at + 1000;
    })) << server.Output();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(b.State(), kConnectionKicked);
    EXPECT_EQ(b.Reason(), reason);
    EXPECT_NE(b.Log().find("Gekickt: "), std::string::npos);

    // A refused test hello (the launcher's) for a generic name, and an accepted one that admits
    // nobody.
    UdpPeer launcher(server.udp_port());
    char buf[kHelloBufferSize];
    TestHelloMessage t{"Gast", "22222222222222222222222222222222", ""};
    launcher.Send(std::string_view(buf, FormatTestHello(t, buf)));
    std::string answer;
    WaitUntil(2000, [&] { return !(answer = launcher.Receive()).empty(); });
    EXPECT_TRUE(IsTestWeiger(answer)) << answer;
    EXPECT_EQ(ScanString(answer, "code").value_or(""), "naam");

    EXPECT_TRUE(server.Alive());
    EXPECT_EQ(server.Stop(), 0);
    fs::remove_all(root);
}

}  // namespace
}  // namespace vorlan::devserver::test
