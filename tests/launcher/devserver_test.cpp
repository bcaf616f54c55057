// The connection test against the real dev server on loopback (started by run_with_devservers.sh).
#include <gtest/gtest.h>

#include <cstdlib>

#include "foundation/settings.h"
#include "launcher/server_test.h"
#include "platform/platform.h"
#include "protocol/messages.h"
#include "protocol/reader.h"
#include "tests/support/temp_documents.h"

namespace vorlan::launcher {
namespace {

constexpr uint32_t kRed = Rgb(235, 90, 85), kGreen = Rgb(60, 195, 110), kOrange = Rgb(235, 160, 60);

std::wstring Server(const char* variable) {
    const char* value = std::getenv(variable);
    return value ? platform::WideFromUtf8(value) : std::wstring();
}

class DevServer : public ::testing::Test {
protected:
    void SetUp() override {
        open_ = Server("VORLAN_TEST_SERVER_OPEN");
        versie_ = Server("VORLAN_TEST_SERVER_VERSIE");
        mods_ = Server("VORLAN_TEST_SERVER_MODS");
        if (open_.empty() || versie_.empty() || mods_.empty())
            GTEST_FAIL() << "run through tests/launcher/run_with_devservers.sh";
    }
    static void Expect(const ServerStatus& status, const std::wstring& text, uint32_t colour, bool start) {
        const TestView view = DescribeServerStatus(status);
        EXPECT_EQ(view.text, text);
        EXPECT_EQ(view.colour, colour);
        EXPECT_EQ(view.start_enabled, start);
    }
    test::TempDocuments docs_;
    std::wstring open_, versie_, mods_;
};

// One real player on the server: the open server takes just one.
class Player {
public:
    explicit Player(const std::wstring& address) {
        std::string host, port;
        SplitServerAddress(platform::Utf8FromWide(address), host, port);
        platform::SocketAddress peer;
        EXPECT_TRUE(platform::ResolveAddress(host, port, peer));
        EXPECT_TRUE(socket_.Connect(peer));
        char hello[kHelloBufferSize];
        const size_t size = FormatHello({"Bezetter", "fedcba9876543210fedcba9876543210", "", "", false}, hello);
        socket_.Send(hello, size);
        char buffer[kReceiveBufferSize];
        const uint64_t until = platform::SteadyMs() + 3000;
        while (!welkom_ && platform::SteadyMs() < until) {
            if (!socket_.WaitReadable(100)) continue;
            const int n = socket_.Receive(buffer, sizeof buffer - 1);
            if (n > 0) welkom_ = IsType(std::string_view(buffer, size_t(n)), "welkom");
        }
    }
    ~Player() { socket_.Send(kByeMessage.data(), kByeMessage.size()); }
    bool Welkom() const { return welkom_; }

private:
    platform::UdpSocket socket_;
    bool welkom_ = false;
};

TEST_F(DevServer, Reachable) {
    const ServerStatus s = TestServer(open_, L"Henk");
    EXPECT_TRUE(s.bereikbaar && s.beantwoord && s.welkom);
    Expect(s, L"✔ Server online: Lus server (0/1 spelers)", kGreen, true);
    // A test never joins: the server is still empty afterwards.
    Expect(TestServer(open_, L"Henk"), L"✔ Server online: Lus server (0/1 spelers)", kGreen, true);
}

TEST_F(DevServer, Full) {
    Player occupant(open_);
    ASSERT_TRUE(occupant.Welkom());
    Expect(TestServer(open_, L"Henk"), L"✖ De server is vol (1 spelers).", kOrange, true);
}

TEST_F(DevServer, RefusedName) {
    Expect(TestServer(open_, L"gast"), L"✖ Kies eerst een eigen naam in de launcher.", kOrange, true);
}

TEST_F(DevServer, WrongVersion) {
    Expect(TestServer(versie_, L"Henk"), L"✖ Je Vorlan is te oud voor deze server. Werk hem eerst bij.", kRed, false);
}

TEST_F(DevServer, ModsHash) {
    Expect(TestServer(mods_, L"Henk"),
           L"● Server online: Mods server - jouw mods kloppen nog niet, Start zet ze eerst goed", kOrange, true);
    ConfigWrite(L"mods", L"C0FFEE0123456789");  // the hash prepared for this server
    Expect(TestServer(mods_, L"Henk"), L"✔ Server online: Mods server (0/64 spelers)", kGreen, true);
}

}  // namespace
}  // namespace vorlan::launcher
