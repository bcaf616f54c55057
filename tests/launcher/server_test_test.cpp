#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <iterator>
#include <mutex>
#include <thread>

#include "foundation/settings.h"
#include "launcher/server_test.h"
#include "platform/platform.h"
#include "tests/support/temp_documents.h"

namespace vorlan::launcher {
namespace {

using namespace std::string_literals;

struct AnswerCase {
    const char* what;
    std::string datagram;
    TestAnswer answer;
    bool welkom;
    std::string server, code, reden;
    int32_t spelers, max;
};

TEST(ReadTestAnswer, Table) {
    const AnswerCase cases[] = {
        {"pong", R"({"t":"pong","ts":5})", TestAnswer::Pong, false, "", "", "", -1, -1},
        {"pong is looked for first", R"({"t":"welkom","x":{"t":"pong"}})", TestAnswer::Pong, false, "", "", "", -1, -1},
        {"welkom", R"({"t":"welkom","id":0,"admin":0,"spelers":3,"max":10,"server":"Testserver","tekst":"Hoi"})",
         TestAnswer::Verdict, true, "Testserver", "", "", 3, 10},
        {"welkom without counts", R"({"t":"welkom","server":"S"})", TestAnswer::Verdict, true, "S", "", "", -1, -1},
        {"weiger", R"({"t":"weiger","spelers":1,"max":1,"code":"vol","server":"S","reden":"De server is vol."})",
         TestAnswer::Verdict, false, "S", "vol", "De server is vol.", 1, 1},
        {"anywhere in the text", R"(xx{"a":1,"t":"weiger"})", TestAnswer::Verdict, false, "", "", "", -1, -1},
        {"escapes in strings", R"({"t":"weiger","reden":"A\"B\\C\u00e9\n\rD\t\u0001E\ud83d\ude9a"})",
         TestAnswer::Verdict, false, "", "", "A\"B\\C\xC3\xA9 D E\xF0\x9F\x9A\x9A", -1, -1},
        {"a bad \\u ends the value", R"({"t":"weiger","reden":"ab\u12G4cd"})", TestAnswer::Verdict, false, "", "", "ab",
         -1, -1},
        {"unterminated string value", R"({"t":"weiger","reden":"loopt door)", TestAnswer::Verdict, false, "", "",
         "loopt door", -1, -1},
        {"spaces and colons before a value", R"({"t":"weiger","code" :: "naam","spelers": 7})", TestAnswer::Verdict,
         false, "", "naam", "", 7, -1},
        {"a value that is no string is absent", R"({"t":"welkom","server":5,"spelers":"3","max":-2})",
         TestAnswer::Verdict, true, "", "", "", -1, -2},
        {"the text ends at a zero byte", "{\"t\":\"welkom\",\"spelers\":4\0,\"server\":\"weg\"}"s, TestAnswer::Verdict,
         true, "", "", "", 4, -1},
        {"type after a zero byte is not seen", "{\"a\":1}\0{\"t\":\"welkom\"}"s, TestAnswer::Ignored, false, "", "", "",
         -1, -1},
        {"white space in the type", R"({ "t" : "welkom" })", TestAnswer::Ignored, false, "", "", "", -1, -1},
        {"other messages", R"({"t":"chat","naam":"x","tekst":"y"})", TestAnswer::Ignored, false, "", "", "", -1, -1},
        {"garbage", "\xff\xfe\x01garbage\x80", TestAnswer::Ignored, false, "", "", "", -1, -1},
        {"empty", "", TestAnswer::Ignored, false, "", "", "", -1, -1},
        {"huge count is clamped", R"({"t":"welkom","spelers":99999999999999,"max":-99999999999999})",
         TestAnswer::Verdict, true, "", "", "", 2147483647, -2147483647 - 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ServerStatus s;
        EXPECT_EQ(ReadTestAnswer(c.datagram, s), c.answer);
        if (c.answer != TestAnswer::Verdict) {
            EXPECT_FALSE(s.beantwoord);
            continue;
        }
        EXPECT_TRUE(s.bereikbaar);
        EXPECT_TRUE(s.beantwoord);
        EXPECT_EQ(s.welkom, c.welkom);
        EXPECT_EQ(s.server, c.server);
        EXPECT_EQ(s.code, c.code);
        EXPECT_EQ(s.reden, c.reden);
        EXPECT_EQ(s.spelers, c.spelers);
        EXPECT_EQ(s.max, c.max);
    }
}

TEST(TestHello, FieldsInOrderAndEscaped) {
    const std::string key = "0123456789abcdef0123456789abcdef";
    EXPECT_EQ(BuildTestHello(L"Henk", key, L"ab12"),
              R"({"t":"hello","pv":1,"cv":121,"name":"Henk","sleutel":"0123456789abcdef0123456789abcdef",)"
              R"("dlc":"","mods":"ab12","proef":1})");
    EXPECT_EQ(BuildTestHello(L"", key, L""),
              R"({"t":"hello","pv":1,"cv":121,"name":"Trucker","sleutel":"0123456789abcdef0123456789abcdef",)"
              R"("dlc":"","mods":"","proef":1})");
    // Quotes and backslashes cannot end the string early; control characters become spaces.
    const std::string hello = BuildTestHello(L"a\"b\\c\nd\u00eb", key, L"x\"y");
    EXPECT_NE(hello.find(R"("name":"a\"b\\c d)"
                         "\xC3\xAB\""),
              std::string::npos)
        << hello;
    EXPECT_NE(hello.find(R"("mods":"x\"y")"), std::string::npos) << hello;
}

TEST(SplitServerAddress, HostAndPort) {
    struct Case {
        std::string address, host, port;
    };
    const Case cases[] = {
        {"127.0.0.1:27500", "127.0.0.1", "27500"},
        {"server.example:1234", "server.example", "1234"},
        {"zonderpoort", "zonderpoort", "27500"},
        {"", "", "27500"},
        {"a:b:c", "a:b", "c"},
        {"host:", "host", ""},
    };
    for (const auto& c : cases) {
        std::string host, port;
        SplitServerAddress(c.address, host, port);
        EXPECT_EQ(host, c.host) << c.address;
        EXPECT_EQ(port, c.port) << c.address;
    }
}

struct ViewCase {
    const char* what;
    ServerStatus status;
    std::wstring text;
    uint32_t colour;
    bool start;
};

ServerStatus Answer(bool welkom, std::string server, std::string code, std::string reden, int spelers, int max) {
    return ServerStatus{true, true, welkom, std::move(server), std::move(code), std::move(reden), spelers, max};
}

TEST(DescribeServerStatus, Table) {
    constexpr uint32_t red = Rgb(235, 90, 85), green = Rgb(60, 195, 110), orange = Rgb(235, 160, 60);
    const ViewCase cases[] = {
        {"not reached", {}, L"✖ Server niet bereikbaar (staat hij aan?)", red, false},
        {"only a pong", ServerStatus{true, false, false, "", "", "", -1, -1}, L"✔ Server online", green, true},
        {"welkom", Answer(true, "Testserver", "", "", 3, 10), L"✔ Server online: Testserver (3/10 spelers)", green,
         true},
        {"welkom without name", Answer(true, "", "", "", 0, 64), L"✔ Server online (0/64 spelers)", green, true},
        {"welkom without count", Answer(true, "T", "", "", -1, 10), L"✔ Server online: T", green, true},
        {"welkom with max 0", Answer(true, "T", "", "", 3, 0), L"✔ Server online: T", green, true},
        {"name outside ASCII", Answer(true, "Zo\xC3\xAB", "", "", -1, -1), L"✔ Server online: Zo\u00eb", green, true},
        {"mods", Answer(false, "T", "mods", "Je mods kloppen niet.", 1, 8),
         L"● Server online: T - jouw mods kloppen nog niet, Start zet ze eerst goed", orange, true},
        {"mods without name", Answer(false, "", "mods", "", 1, 8),
         L"● Server online - jouw mods kloppen nog niet, Start zet ze eerst goed", orange, true},
        {"full", Answer(false, "T", "vol", "De server is vol (1 spelers).", 1, 1), L"✖ De server is vol (1 spelers).",
         orange, true},
        {"kicked", Answer(false, "T", "gekickt", "Weg (nog 5 min)", 1, 1), L"✖ Weg (nog 5 min)", orange, true},
        {"name", Answer(false, "T", "naam", "Kies een eigen naam.", 1, 1), L"✖ Kies een eigen naam.", orange, true},
        {"wrong version", Answer(false, "T", "versie", "Je Vorlan is te oud.", 1, 1), L"✖ Je Vorlan is te oud.", red,
         false},
        {"unknown code without reason", Answer(false, "T", "iets", "", 1, 1), L"✖ De server laat je niet toe.", red,
         false},
        {"no code", Answer(false, "", "", "Nee.", -1, -1), L"✖ Nee.", red, false},
        {"code compared exactly", Answer(false, "", "VOL", "", -1, -1), L"✖ De server laat je niet toe.", red, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const TestView v = DescribeServerStatus(c.status);
        EXPECT_EQ(v.text, c.text);
        EXPECT_EQ(v.colour, c.colour);
        EXPECT_EQ(v.start_enabled, c.start);
    }
    EXPECT_EQ(ClosedServerView().text, L"✖ Server gesloten");
    EXPECT_EQ(ClosedServerView().colour, red);
    EXPECT_FALSE(ClosedServerView().start_enabled);
}

// A loopback UDP server that answers the test as the script says.
class Responder {
public:
    using Script = std::function<void(Responder&, const std::string& datagram, const platform::SocketAddress& from)>;
    explicit Responder(Script script) : script_(std::move(script)) {
        platform::SocketAddress local;
        EXPECT_TRUE(platform::ResolveAddress("127.0.0.1", "0", local));
        EXPECT_TRUE(socket_.Bind(local));
        platform::SocketAddress bound;
        EXPECT_TRUE(socket_.LocalAddress(bound));
        port_ = bound.Port();
        thread_ = std::thread([this] { Run(); });
    }
    ~Responder() {
        stop_ = true;
        thread_.join();
    }
    std::wstring Address() const { return L"127.0.0.1:" + std::to_wstring(port_); }
    void Send(const std::string& text, const platform::SocketAddress& to) {
        socket_.SendTo(text.data(), text.size(), to);
    }
    std::vector<std::string> Received() {
        std::lock_guard<std::mutex> lock(mutex_);
        return received_;
    }

private:
    void Run() {
        char buffer[4096];
        while (!stop_) {
            if (!socket_.WaitReadable(20)) continue;
            platform::SocketAddress from;
            const int n = socket_.ReceiveFrom(buffer, sizeof buffer, from);
            if (n <= 0) continue;
            const std::string datagram(buffer, size_t(n));
            {
                std::lock_guard<std::mutex> lock(mutex_);
                received_.push_back(datagram);
            }
            script_(*this, datagram, from);
        }
    }
    Script script_;
    platform::UdpSocket socket_;
    uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<std::string> received_;
    std::thread thread_;
};

bool IsHello(const std::string& d) { return d.find(R"("t":"hello")") != std::string::npos; }
bool IsPing(const std::string& d) { return d == R"({"t":"ping"})"; }

class TestServerLoopback : public ::testing::Test {
protected:
    test::TempDocuments docs_;
};

TEST_F(TestServerLoopback, SendsPingAndTestHelloWithKeyAndModsHash) {
    ConfigWrite(L"mods", L"c0ffee");
    Responder r([](Responder& self, const std::string& d, const platform::SocketAddress& from) {
        if (IsPing(d)) self.Send(R"({"t":"pong"})", from);
        if (IsHello(d)) self.Send(R"({"t":"welkom","id":0,"spelers":2,"max":8,"server":"Lus"})", from);
    });
    const ServerStatus s = TestServer(r.Address(), L"Henk");
    EXPECT_TRUE(s.bereikbaar && s.beantwoord && s.welkom);
    EXPECT_EQ(DescribeServerStatus(s).text, L"✔ Server online: Lus (2/8 spelers)");
    const auto received = r.Received();
    ASSERT_EQ(received.size(), 2u);
    EXPECT_TRUE(IsPing(received[0]));
    const std::string key = ConfigStringA("sleutel");  // created by the test when missing
    ASSERT_EQ(key.size(), 32u);
    EXPECT_EQ(received[1], BuildTestHello(L"Henk", key, L"c0ffee"));
}

TEST_F(TestServerLoopback, GarbageAndOtherMessagesAreIgnored) {
    Responder r([](Responder& self, const std::string& d, const platform::SocketAddress& from) {
        if (!IsHello(d)) return;
        self.Send("\xff\x00\x13garbage"s, from);
        self.Send(R"({"t":"chat","tekst":"\"t\":\"pong\" is geen pong"})", from);
        self.Send(std::string(3000, '{'), from);  // longer than the receive buffer
    });
    const ServerStatus s = TestServer(r.Address(), L"Henk");
    // The chat line's escaped quotes do not spell the type; nothing counted as an answer.
    EXPECT_FALSE(s.bereikbaar);
    EXPECT_EQ(DescribeServerStatus(s).text, L"✖ Server niet bereikbaar (staat hij aan?)");
}

TEST_F(TestServerLoopback, APongAloneCountsAsOnline) {
    Responder r([](Responder& self, const std::string& d, const platform::SocketAddress& from) {
        if (IsPing(d)) self.Send(R"({"t":"pong"})", from);
        if (IsHello(d)) {
            // Far beyond the 400 ms that follow a pong: the test no longer listens.
            std::this_thread::sleep_for(std::chrono::milliseconds(1200));
            self.Send(R"({"t":"weiger","code":"versie","reden":"te laat"})", from);
        }
    });
    const ServerStatus s = TestServer(r.Address(), L"Henk");
    EXPECT_TRUE(s.bereikbaar);
    EXPECT_FALSE(s.beantwoord);
    EXPECT_EQ(DescribeServerStatus(s).text, L"✔ Server online");
}

TEST_F(TestServerLoopback, AnEmptyDatagramEndsTheTest) {
    Responder r([](Responder& self, const std::string& d, const platform::SocketAddress& from) {
        if (IsPing(d)) {
            self.Send(R"({"t":"pong"})", from);
            self.Send("", from);
            self.Send(R"({"t":"welkom"})", from);
        }
    });
    const ServerStatus s = TestServer(r.Address(), L"Henk");
    EXPECT_TRUE(s.bereikbaar);
    EXPECT_FALSE(s.beantwoord);
}

TEST_F(TestServerLoopback, AFloodOfJunkDoesNotKeepTheTestWaiting) {
    // Every datagram answered with hundreds of junk ones: the test must still end at its deadline,
    // and junk never counts as an answer however much of it there is.
    Responder r([](Responder& self, const std::string& d, const platform::SocketAddress& from) {
        if (!IsPing(d) && !IsHello(d)) return;
        const std::string junk[] = {"\xff\xfe junk"s, R"({"t":)", std::string(kTestReceiveBytes + 10, 'x'),
                                    R"({"t":"pongpong"})", "{\"t\":\"po\0ng\"}"s};
        for (int i = 0; i < 600; ++i) self.Send(junk[i % std::size(junk)], from);
    });
    const uint64_t start = platform::SteadyMs();
    const ServerStatus s = TestServer(r.Address(), L"Henk");
    const uint64_t took = platform::SteadyMs() - start;
    EXPECT_FALSE(s.bereikbaar);
    EXPECT_FALSE(s.beantwoord);
    EXPECT_EQ(DescribeServerStatus(s).text, L"✖ Server niet bereikbaar (staat hij aan?)");
    // Not a speed figure: a test that restarted its wait per datagram would never end.
    EXPECT_LT(took, 10 * kTestDeadlineMs);
}

TEST_F(TestServerLoopback, NobodyAnswers) {
    Responder silent([](Responder&, const std::string&, const platform::SocketAddress&) {});
    const uint64_t start = platform::SteadyMs();
    const ServerStatus s = TestServer(silent.Address(), L"Henk");
    EXPECT_FALSE(s.bereikbaar);
    EXPECT_EQ(DescribeServerStatus(s).text, L"✖ Server niet bereikbaar (staat hij aan?)");
    EXPECT_GE(platform::SteadyMs() - start, kTestDeadlineMs);  // it waited for the whole time-out
    EXPECT_EQ(silent.Received().size(), 2u);
}

TEST_F(TestServerLoopback, UnresolvableAddress) {
    const ServerStatus s = TestServer(L"host.invalid:27500", L"Henk");
    EXPECT_FALSE(s.bereikbaar);
    EXPECT_FALSE(TestServer(L"127.0.0.1:geenpoort", L"Henk").bereikbaar);
}

}  // namespace
}  // namespace vorlan::launcher
