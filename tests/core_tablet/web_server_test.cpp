// The web worker with its real fetch against the real dev server on loopback: nothing but the zones
// while nobody looks, the records once the tablet opens, an invalid status (and the old map, zones
// and social text) while the server is away, and a prompt stop.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "core/tablet/web_data.h"
#include "foundation/log.h"
#include "tests/devserver/server_process.h"
#include "tests/support/temp_documents.h"

namespace vorlan {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using std::chrono::steady_clock;

bool WaitUntil(const std::function<bool()>& done, milliseconds limit) {
    const auto end = steady_clock::now() + limit;
    while (!done()) {
        if (steady_clock::now() > end) return false;
        std::this_thread::sleep_for(milliseconds(20));
    }
    return true;
}

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

constexpr const char* kConfig = R"({
  "steden": [ { "id": "ams", "naam": "Amsterdam", "x": -34000.0, "z": -9800.0 },
              { "id": "rot", "naam": "Rotterdam", "x": -36000.0, "z": -5000.0 } ],
  "vak_grootte": 500,
  "botsvrij": [ { "x": 100.0, "z": 200.0, "straal": 150.0 } ]
})";

TEST(WebServer, FetchesPublishesSurvivesAnOutageAndStops) {
    test::TempDocuments documents;
    OpenLog(L"core");
    const auto config = documents.Root() / "devserver.json";
    test::WriteFile(config, kConfig);

    devserver::test::ServerProcess server;
    ASSERT_TRUE(server.Start({"--config", config.string(), "--name", "Proef"})) << server.Output();
    const int port = server.http_port();
    const std::string address = "http://127.0.0.1:" + std::to_string(port);

    WebData data;
    WebPollerSetup setup;
    setup.address = address;
    setup.key = "0123456789abcdef0123456789abcdef";
    ASSERT_TRUE(data.Start(setup));

    // Without a consumer: the zones, and nothing else however long we wait.
    ASSERT_TRUE(WaitUntil([&] { return data.ZonesLoaded(); }, seconds(10)));
    ASSERT_NE(data.Zones(), nullptr);
    ASSERT_EQ(data.Zones()->size(), 1u);
    EXPECT_FLOAT_EQ((*data.Zones())[0].radius, 150.0f);
    std::this_thread::sleep_for(milliseconds(700));
    EXPECT_EQ(data.Stand(), nullptr);
    EXPECT_EQ(data.Kaart(), nullptr);
    EXPECT_EQ(data.Sociaal(), nullptr);

    data.SetTabletOpen(true);
    ASSERT_TRUE(WaitUntil([&] { return data.Kaart() != nullptr; }, seconds(15)));
    const std::shared_ptr<const WebStand> stand = data.Stand();
    ASSERT_NE(stand, nullptr);
    EXPECT_TRUE(stand->valid);
    EXPECT_EQ(stand->server_name, "Proef");
    EXPECT_EQ(stand->online, 0);
    const std::shared_ptr<const WebKaart> kaart = data.Kaart();
    EXPECT_EQ(kaart->cell_size, 500);
    ASSERT_EQ(kaart->cities.size(), 2u);
    EXPECT_EQ(kaart->cities[1].name, "Rotterdam");
    const std::shared_ptr<const std::string> social = data.Sociaal();
    ASSERT_NE(social, nullptr);
    const std::shared_ptr<const std::vector<WebZone>> zones = data.Zones();

    // The server goes away: an invalid status, the rest as it was.
    EXPECT_GE(server.Stop(), 0);
    ASSERT_TRUE(WaitUntil([&] { return !data.Stand()->valid; }, seconds(20)));
    std::this_thread::sleep_for(milliseconds(2500));  // one more round that fails
    EXPECT_FALSE(data.Stand()->valid);
    EXPECT_EQ(data.Kaart(), kaart);
    EXPECT_EQ(data.Sociaal(), social);
    EXPECT_EQ(data.Zones(), zones);

    // And comes back on the same port.
    devserver::test::ServerProcess again;
    ASSERT_TRUE(again.Start({"--config", config.string(), "--name", "Weer", "--http", std::to_string(port)}))
        << again.Output();
    ASSERT_TRUE(WaitUntil([&] { return data.Stand()->valid; }, seconds(20)));
    EXPECT_EQ(data.Stand()->server_name, "Weer");

    EXPECT_TRUE(data.Stop(seconds(3)));
    EXPECT_FALSE(data.Running());

    const std::string log = test::ReadFile(LogFilePath());
    EXPECT_EQ(Count(log, "[web] botsvrije zones: 1\n"), 1u) << log;
    EXPECT_EQ(Count(log, "[web] kaart: 2 steden, 0 vakken\n"), 1u) << log;
    EXPECT_EQ(Count(log, "[web] " + address + "/tablet.txt niet bereikbaar\n"), 1u) << log;
    EXPECT_EQ(Count(log, "[web] server weer bereikbaar\n"), 1u) << log;
}

// Only a whole answer with status 200 counts: a body past the limit is a failure, not a cut text.
TEST(WebServer, WebGetTakesWholeAnswersUpToTheLimit) {
    test::TempDocuments documents;
    const auto served = documents.Root() / "web";
    std::filesystem::create_directories(served);
    test::WriteFile(served / "klein.txt", "O\t1\n");
    test::WriteFile(served / "precies.txt", std::string(kWebBodyLimit, 'x'));
    test::WriteFile(served / "groot.txt", std::string(kWebBodyLimit + 1, 'x'));

    devserver::test::ServerProcess server;
    ASSERT_TRUE(server.Start({"--dir", served.string()})) << server.Output();
    const std::string address = "http://127.0.0.1:" + std::to_string(server.http_port());

    std::string body = "oud";
    EXPECT_TRUE(WebGet(address, "/klein.txt", body));
    EXPECT_EQ(body, "O\t1\n");
    EXPECT_TRUE(WebGet(address, "/precies.txt", body));
    EXPECT_EQ(body.size(), kWebBodyLimit);
    EXPECT_FALSE(WebGet(address, "/groot.txt", body));
    EXPECT_TRUE(body.empty());
    EXPECT_FALSE(WebGet(address, "/bestaat-niet.txt", body));
    EXPECT_FALSE(WebGet("geen adres", "/klein.txt", body));

    // A set stop flag ends the transfer.
    const std::atomic<bool> stop{true};
    EXPECT_FALSE(WebGet(address, "/klein.txt", body, &stop));
}

}  // namespace
}  // namespace vorlan
