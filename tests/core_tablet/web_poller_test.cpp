// The web worker's rules on a scripted clock: the loop runs on the test thread, every sleep moves
// the clock forward and may change the consumer flags or the server's answers, and every fetch is
// recorded with its time. Nothing waits for real, so minutes of the worker's life take milliseconds.
#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/tablet/web_data.h"
#include "foundation/log.h"
#include "tests/support/temp_documents.h"

namespace vorlan {
namespace {

constexpr const char* kAddress = "http://proef:8080";
constexpr const char* kKey = "0123456789abcdef0123456789abcdef";
constexpr const char* kTablet = "O\t1\nN\tProef\n";
constexpr const char* kKaart = "V 250\nS\tams\tAmsterdam\t1\t2\n3 4\n";
constexpr const char* kZones = "# zones\n1 2 3\n4 5 6\n";

struct Fetch {
    uint64_t at;
    std::string path;
};

class ScriptedPoller : public ::testing::Test {
protected:
    void SetUp() override { OpenLog(L"core"); }

    // Runs the worker until the clock reaches `end_ms`; `at` runs after every sleep step.
    void RunUntil(uint64_t end_ms) {
        WebPollerSetup setup;
        setup.address = kAddress;
        setup.key = key;
        setup.now_ms = [this] { return now; };
        setup.sleep = [this, end_ms](uint32_t ms) {
            sleeps.push_back(ms);
            now += ms;
            if (at) at(now);
            if (now >= end_ms) data.SetStopFlag();
        };
        setup.fetch = [this](std::string_view path, std::string& body) {
            fetches.push_back({now, std::string(path)});
            std::string file(path.substr(0, path.find('?')));
            auto it = answers.find(file);
            if (it == answers.end() || !it->second) return false;
            body = *it->second;
            return true;
        };
        data.WebPoller(setup);
    }

    std::vector<uint64_t> TimesOf(const std::string& path) const {
        std::vector<uint64_t> out;
        for (const Fetch& f : fetches)
            if (f.path.substr(0, f.path.find('?')) == path) out.push_back(f.at);
        return out;
    }

    size_t LogCount(const std::string& text) const {
        std::string log = test::ReadFile(LogFilePath());
        std::erase(log, '\r');  // Windows ends the lines with CR LF
        size_t n = 0;
        for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
        return n;
    }

    test::TempDocuments documents;
    WebData data;
    std::string key = kKey;
    uint64_t now = 0;
    std::vector<uint32_t> sleeps;
    std::vector<Fetch> fetches;
    std::map<std::string, std::optional<std::string>> answers = {
        {"/tablet.txt", kTablet}, {"/kaart.txt", kKaart}, {"/botsvrij.txt", kZones}, {"/sociaal.txt", "vrienden"}};
    std::function<void(uint64_t)> at;
};

TEST_F(ScriptedPoller, WithoutConsumersOnlyZonesAreFetchedOnce) {
    RunUntil(300000);
    ASSERT_EQ(fetches.size(), 1u);
    EXPECT_EQ(fetches[0].path, "/botsvrij.txt");
    EXPECT_EQ(fetches[0].at, 0u);
    EXPECT_EQ(data.Stand(), nullptr);
    ASSERT_NE(data.Zones(), nullptr);
    EXPECT_EQ(data.Zones()->size(), 2u);
    EXPECT_TRUE(data.ZonesLoaded());
    EXPECT_EQ(LogCount("[web] botsvrije zones: 2\n"), 1u);
}

TEST_F(ScriptedPoller, ZonesAreRetriedAtMostEveryMinuteUntilTheyLoad) {
    answers["/botsvrij.txt"] = std::nullopt;
    at = [this](uint64_t t) {
        if (t == 130000) answers["/botsvrij.txt"] = kZones;
    };
    RunUntil(400000);
    EXPECT_EQ(TimesOf("/botsvrij.txt"), (std::vector<uint64_t>{0, 60000, 120000, 180000}));
    ASSERT_NE(data.Zones(), nullptr);
    EXPECT_EQ(data.Zones()->size(), 2u);
}

// Which files each consumer brings and how long the worker waits between rounds.
TEST_F(ScriptedPoller, ConsumersDecideWhatAndHowOften) {
    struct Case {
        bool tablet, map, tacho;
        uint64_t interval;
        bool social, kaart;
    };
    const Case cases[] = {
        {true, false, false, 2000, true, true},
        {false, true, false, 2000, false, false},
        {false, false, true, 5000, false, false},
        {true, true, true, 2000, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.tablet << c.map << c.tacho);
        fetches.clear();
        now = 0;
        WebData fresh;
        fresh.SetTabletOpen(c.tablet);
        fresh.SetMapShown(c.map);
        fresh.SetTacho(c.tacho);
        WebPollerSetup setup;
        setup.address = kAddress;
        setup.key = kKey;
        setup.now_ms = [this] { return now; };
        setup.sleep = [&](uint32_t ms) {
            now += ms;
            if (now >= 20000) fresh.SetStopFlag();
        };
        setup.fetch = [this](std::string_view path, std::string& body) {
            fetches.push_back({now, std::string(path)});
            body = path == "/tablet.txt" ? kTablet : "";
            return true;
        };
        fresh.WebPoller(setup);
        const std::vector<uint64_t> status = TimesOf("/tablet.txt");
        ASSERT_GE(status.size(), 2u);
        for (size_t i = 1; i < status.size(); ++i) EXPECT_EQ(status[i] - status[i - 1], c.interval);
        EXPECT_EQ(TimesOf("/sociaal.txt").size(), c.social ? status.size() : 0u);
        EXPECT_EQ(TimesOf("/kaart.txt").size(), c.kaart ? 1u : 0u);
        ASSERT_NE(fresh.Stand(), nullptr);
        EXPECT_TRUE(fresh.Stand()->valid);
    }
}

TEST_F(ScriptedPoller, PublishesWhatItFetchedWithTheKeyInTheSocialQuery) {
    data.SetTabletOpen(true);
    RunUntil(1000);
    EXPECT_EQ(fetches[0].path, "/botsvrij.txt");
    EXPECT_EQ(fetches[1].path, std::string("/sociaal.txt?sleutel=") + kKey);
    EXPECT_EQ(fetches[2].path, "/tablet.txt");
    EXPECT_EQ(fetches[3].path, "/kaart.txt");
    ASSERT_NE(data.Stand(), nullptr);
    EXPECT_EQ(data.Stand()->server_name, "Proef");
    ASSERT_NE(data.Kaart(), nullptr);
    EXPECT_EQ(data.Kaart()->cities.size(), 1u);
    ASSERT_NE(data.Sociaal(), nullptr);
    EXPECT_EQ(*data.Sociaal(), "vrienden");
    EXPECT_EQ(LogCount("[web] kaart: 1 steden, 1 vakken\n"), 1u);
}

TEST_F(ScriptedPoller, NoSocialFetchWithoutAKey) {
    key.clear();
    data.SetTabletOpen(true);
    RunUntil(10000);
    EXPECT_TRUE(TimesOf("/sociaal.txt").empty());
    EXPECT_FALSE(TimesOf("/tablet.txt").empty());
}

TEST_F(ScriptedPoller, MapAtMostOncePerMinuteEvenWhenTheTabletIsReopened) {
    data.SetTabletOpen(true);
    at = [this](uint64_t t) {
        if (t == 10000) data.SetTabletOpen(false);
        if (t == 20000) data.SetTabletOpen(true);
    };
    RunUntil(130000);
    // Rounds every 2 s from 20 s on; the first after 60 s have passed since the last attempt.
    EXPECT_EQ(TimesOf("/kaart.txt"), (std::vector<uint64_t>{0, 62000, 124000}));
    // Nothing at all while the tablet was closed.
    for (const Fetch& f : fetches) EXPECT_FALSE(f.at > 10000 && f.at < 20000) << f.path << " at " << f.at;
}

TEST_F(ScriptedPoller, WaitEndsEarlyOnRefreshAndWhenConsumersLeave) {
    data.SetTabletOpen(true);
    at = [this](uint64_t t) {
        if (t == 500) data.RequestRefresh();
        if (t == 3000) data.SetTabletOpen(false);
        if (t == 3200) data.SetTacho(true);
    };
    RunUntil(9000);
    // 0; 500 (refresh); 2500 (2 s); closed at 3000; tachograph from 3200 on (5 s rounds).
    EXPECT_EQ(TimesOf("/tablet.txt"), (std::vector<uint64_t>{0, 500, 2500, 3200, 8200}));
}

TEST_F(ScriptedPoller, UnreachableServerKeepsOldRecordsAndLogsEachChangeOnce) {
    data.SetTabletOpen(true);
    std::shared_ptr<const WebKaart> kaart;
    std::shared_ptr<const std::string> social;
    at = [&](uint64_t t) {
        if (t == 1000) {
            kaart = data.Kaart();
            social = data.Sociaal();
            for (auto& [path, answer] : answers)
                if (path != "/botsvrij.txt") answer = std::nullopt;
        }
        if (t == 9000) {
            // While the server is away: an invalid status, everything else as it was.
            ASSERT_NE(data.Stand(), nullptr);
            EXPECT_FALSE(data.Stand()->valid);
            EXPECT_EQ(data.Kaart(), kaart);
            EXPECT_EQ(data.Sociaal(), social);
            ASSERT_NE(data.Zones(), nullptr);
            answers["/tablet.txt"] = kTablet;
        }
    };
    RunUntil(70000);
    ASSERT_NE(data.Stand(), nullptr);
    EXPECT_TRUE(data.Stand()->valid);
    EXPECT_EQ(LogCount(std::string("[web] ") + kAddress + "/tablet.txt niet bereikbaar\n"), 1u);
    EXPECT_EQ(LogCount("[web] server weer bereikbaar\n"), 1u);
    // The map was not asked for while the status failed, and its minute runs from the last attempt.
    EXPECT_EQ(TimesOf("/kaart.txt"), (std::vector<uint64_t>{0, 62000}));
    EXPECT_EQ(data.Kaart(), kaart);  // the second attempt failed too
}

TEST_F(ScriptedPoller, StopFlagEndsTheRoundAfterTheCurrentFetch) {
    data.SetTabletOpen(true);
    WebPollerSetup setup;
    setup.address = kAddress;
    setup.key = kKey;
    setup.now_ms = [] { return uint64_t{0}; };
    setup.sleep = [](uint32_t) { FAIL() << "no wait after the stop flag"; };
    setup.fetch = [this](std::string_view path, std::string& body) {
        fetches.push_back({0, std::string(path)});
        if (path == "/tablet.txt") data.SetStopFlag();
        body = kTablet;
        return true;
    };
    data.WebPoller(setup);
    ASSERT_EQ(fetches.size(), 3u);
    EXPECT_EQ(fetches.back().path, "/tablet.txt");
}

// The worker on its own thread: Stop returns once it has left the loop, and gives up (with a log
// line) on one that does not leave within the limit.
TEST_F(ScriptedPoller, StopWaitsForTheWorkerWithinItsLimit) {
    std::mutex gate_lock;
    std::condition_variable gate;
    bool hold = false, inside = false;
    WebPollerSetup setup;
    setup.address = kAddress;
    setup.fetch = [&](std::string_view path, std::string& body) {
        std::unique_lock lock(gate_lock);
        inside = true;
        gate.notify_all();
        gate.wait_for(lock, std::chrono::seconds(20), [&] { return !hold; });
        body = path == "/tablet.txt" ? kTablet : "";
        return true;
    };
    setup.sleep = [](uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms / 10)); };

    data.SetTacho(true);
    ASSERT_TRUE(data.Start(setup));
    EXPECT_FALSE(data.Start(setup));  // one worker at a time
    EXPECT_TRUE(data.Stop(std::chrono::seconds(10)));
    EXPECT_FALSE(data.Running());

    // A fetch that hangs: Stop gives up after its limit, the worker leaves once the fetch returns.
    {
        std::lock_guard lock(gate_lock);
        hold = true;
        inside = false;
    }
    ASSERT_TRUE(data.Start(setup));
    {
        std::unique_lock lock(gate_lock);
        ASSERT_TRUE(gate.wait_for(lock, std::chrono::seconds(10), [&] { return inside; }));
    }
    EXPECT_FALSE(data.Stop(std::chrono::milliseconds(50)));
    EXPECT_EQ(LogCount("[web] webgegevens stoppen niet binnen 50 ms\n"), 1u);
    {
        std::lock_guard lock(gate_lock);
        hold = false;
    }
    gate.notify_all();
    EXPECT_TRUE(data.Stop(std::chrono::seconds(10)));
    EXPECT_FALSE(data.Running());
}

}  // namespace
}  // namespace vorlan
