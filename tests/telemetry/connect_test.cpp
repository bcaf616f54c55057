// The plug-in's connection start with real settings and sockets: how the `server` setting is split,
// which failures leave the plug-in without a socket, and that a socket whose connect failed still
// lets the plug-in publish the player's own state to the core.
#include <gtest/gtest.h>

#include <string>

#include "foundation/log.h"
#include "foundation/settings.h"
#include "protocol/access.h"
#include "telemetry/plugin.h"
#include "tests/support/temp_documents.h"

namespace vorlan::telemetry {
namespace {

TEST(TelemetryConnect, ServerSettingSplitsAtTheFirstColon) {
    struct Case {
        const char* text;
        ServerAddress expected;
    } cases[] = {
        {"127.0.0.1:27500", {"127.0.0.1", "27500"}},
        {"vorlan.example", {"vorlan.example", "27500"}},  // no colon: the default port
        {"vorlan.example:", {"vorlan.example", ""}},      // a colon: the port is what follows it
        {":27600", {"", "27600"}},
        {":", {"", ""}},
        {"", {"", "27500"}},
        {"::1:27500", {"", ":1:27500"}},  // the first colon, even in an IPv6 address
        {"host:1:2", {"host", "1:2"}},
    };
    for (const auto& c : cases) EXPECT_EQ(SplitServerSetting(c.text), c.expected) << c.text;
}

// Which step of the connection start fails decides whether the plug-in has a socket, and each
// failure has its own log line.
TEST(TelemetryConnect, ConnectionStartOutcomes) {
    // The working case talks to a receiver of our own, never to a server that may run on the
    // default port.
    platform::SocketAddress any, receiver_address;
    ASSERT_TRUE(platform::ResolveAddress("127.0.0.1", "0", any));
    platform::UdpSocket receiver;
    ASSERT_TRUE(receiver.Bind(any));
    ASSERT_TRUE(receiver.LocalAddress(receiver_address));
    const std::string loopback = receiver_address.ToString();
    const std::wstring loopback_w = platform::WideFromUtf8(loopback);
    const std::string sends_to = "Verstuur naar " + loopback + " als \"Jan\"";

    struct Case {
        const char* name;
        std::wstring server;
        bool random_fails;
        bool connected;
        std::string logged;      // a line the log must hold
        std::string not_logged;  // a line it must not hold
    } cases[] = {
        {"loopback", loopback_w, false, true, sends_to, "mislukt"},
        // The broadcast address refuses a plain socket's connect, as a missing route would.
        {"connect fails", L"255.255.255.255:27500", false, true, "connect() mislukt: ", "socket() mislukt"},
        {"unknown host", L"name.that.does.not.resolve.invalid:27500", false, false,
         "Server-adres niet gevonden: name.that.does.not.resolve.invalid:27500", "Verstuur naar"},
        {"no random bytes", loopback_w, true, false, "Spelerssleutel niet gemaakt", "Verstuur naar"},
    };
    for (const auto& c : cases) {
        test::TempDocuments env;
        ConfigWrite(L"server", c.server);
        ConfigWrite(L"name", L"Jan");
        OpenLog(L"telemetry");
        const std::string log_file = LogFilePath().string();
        LocalBlocks blocks;
        {
            Plugin p;
            p.blocks = blocks.View();
            platform::SimulateRandomFailure(c.random_fails);
            const bool connected = ConnectToServer(p);
            platform::SimulateRandomFailure(false);
            EXPECT_EQ(connected, c.connected) << c.name;
            EXPECT_EQ(p.connected.load(), c.connected) << c.name;
            EXPECT_EQ(p.link != nullptr, c.connected) << c.name;
            EXPECT_EQ(p.key.size(), c.random_fails ? 0u : 32u) << c.name;

            // The own state reaches the state block whenever there is a socket, connected or not.
            p.values.truck = Placement{1000.5, 40.0, -2000.25, 0.25f, 0.f, 0.f};
            p.values.speed = 12.5f;
            for (int frame = 0; frame < 3; ++frame) FrameHandler(p);
            EXPECT_EQ(LoadField(blocks.state->active), c.connected ? 1u : 0u) << c.name;
            if (c.connected) {
                EXPECT_EQ(LoadField(blocks.state->version), kStateBlockVersion) << c.name;
                EXPECT_EQ(blocks.state->x, 1000.5) << c.name;
                EXPECT_EQ(blocks.state->speed, 12.5f) << c.name;
            }
            // The working connection delivers the frame's messages, the state among them.
            if (c.server == loopback_w && c.connected) {
                bool state_seen = false;
                char datagram[2048];
                platform::SocketAddress from;
                for (int i = 0; i < 8 && !state_seen && receiver.WaitReadable(5000); ++i) {
                    const int n = receiver.ReceiveFrom(datagram, sizeof datagram, from);
                    state_seen = n > 0 && std::string(datagram, n).rfind(R"({"t":"state")", 0) == 0;
                }
                EXPECT_TRUE(state_seen) << c.name;
            }
            p.blocks = Blocks{};
        }
        CloseLog();
        const std::string log = test::ReadFile(log_file);
        EXPECT_NE(log.find(c.logged), std::string::npos) << c.name << "\n" << log;
        EXPECT_EQ(log.find(c.not_logged), std::string::npos) << c.name << "\n" << log;
    }
    char rest[2048];
    platform::SocketAddress from;
    while (receiver.ReceiveFrom(rest, sizeof rest, from) > 0) {}
}

}  // namespace
}  // namespace vorlan::telemetry
