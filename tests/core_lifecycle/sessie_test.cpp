// Convoy auto-connect: when the connect_lobby command is queued, and when never.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/runtime/console.h"
#include "core/runtime/guard.h"
#include "core/runtime/sessie.h"
#include "foundation/log.h"
#include "foundation/settings.h"
#include "protocol/blocks.h"
#include "tests/support/temp_documents.h"

namespace vorlan {
namespace {

uint64_t g_now = 0;
uint64_t TestClock() { return g_now; }

std::vector<std::string> g_ran;
VORLAN_GAME_ABI void RecordingConsole(const char** cell, int) { g_ran.push_back(*cell); }

struct Frame {
    uint64_t at_ms;
    double x, z;
};

struct Case {
    const char* what;
    const wchar_t* convoy;  // null: not set
    const wchar_t* lobby;   // null: not set
    bool console_known;
    std::vector<Frame> frames;
    std::optional<uint64_t> queued_at;  // the tick of the frame that queues the command
    const char* log_line;               // expected in the log, or null
};

// In the world from 10 s; every 100 ms a frame.
std::vector<Frame> Drive(uint64_t from, uint64_t to, double x, double z) {
    std::vector<Frame> f;
    for (uint64_t t = from; t <= to; t += 100) f.push_back({t, x, z});
    return f;
}
std::vector<Frame> Join(std::vector<std::vector<Frame>> parts) {
    std::vector<Frame> all;
    for (auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

class Sessie : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        std::filesystem::create_directories(docs_.Data());
        OpenLog(L"core");
        ResetSessie();
        SetSessieClock(&TestClock);
        UseConsoleFunction(0);
        while (ConsoleQueueSize()) DrainConsoleQueue();
        g_ran.clear();
    }
    void TearDown() override {
        SetSessieClock(nullptr);
        UseConsoleFunction(0);
        ResetSessie();
    }
    test::TempDocuments docs_;
};

TEST_P(Sessie, QueuesOnceAfterFiveSecondsInTheWorld) {
    const Case& c = GetParam();
    if (c.convoy) ConfigWrite(L"convoy", c.convoy);
    if (c.lobby) ConfigWrite(L"lobby", c.lobby);
    if (c.console_known) UseConsoleFunction(reinterpret_cast<uintptr_t>(&RecordingConsole));
    SessieInit();

    std::optional<uint64_t> queued_at;
    int queued = 0;
    for (const Frame& f : c.frames) {
        g_now = f.at_ms;
        StateBlock state{};
        state.active = 1;
        state.x = f.x;
        state.z = f.z;
        size_t before = ConsoleQueueSize();
        SessieTick(state);
        if (ConsoleQueueSize() > before) {
            ++queued;
            if (!queued_at) queued_at = f.at_ms;
        }
    }
    EXPECT_EQ(queued_at, c.queued_at);
    EXPECT_LE(queued, 1);
    std::string log = test::ReadFile(LogFilePath());
    if (c.log_line) {
        EXPECT_NE(log.find(c.log_line), std::string::npos) << log;
    }
    if (c.queued_at) {
        DrainConsoleQueue();
        ASSERT_EQ(g_ran.size(), 1u);
        EXPECT_EQ(g_ran[0], std::string("connect_lobby ") + platform::Utf8FromWide(c.lobby));
    }
}

const std::wstring kLongLobby(32, L'\u00E9');                        // 64 bytes in UTF-8
const std::wstring kFullLobby = std::wstring(31, L'\u00E9') + L"x";  // 63 bytes

INSTANTIATE_TEST_SUITE_P(
    Cases, Sessie,
    ::testing::Values(
        Case{"five seconds after arrival", nullptr, L"Konvooi", true, Drive(10000, 20000, 12.5, -3.0), 15000,
             "[sessie] verbindt straks vanzelf met lobby Konvooi"},
        Case{"3 s in the world, leave, return: from the return", nullptr, L"Konvooi", true,
             Join({Drive(10000, 13000, 5, 5), Drive(13100, 20000, 0, 0), Drive(20100, 30000, 5, 5)}), 25100, nullptr},
        Case{"x alone off the origin counts as in the world", nullptr, L"Konvooi", true, Drive(0, 6000, 1, 0), 5100,
             nullptr},
        Case{"z alone off the origin counts as in the world", nullptr, L"Konvooi", true, Drive(100, 6000, 0, -1), 5100,
             nullptr},
        Case{"the origin is not the world", nullptr, L"Konvooi", true, Drive(0, 20000, 0, 0), std::nullopt, nullptr},
        Case{"convoy=0", L"0", L"Konvooi", true, Drive(0, 20000, 7, 7), std::nullopt,
             "[sessie] convoy=0 in config.ini: blijft in singleplayer"},
        Case{"no lobby", nullptr, nullptr, true, Drive(0, 20000, 7, 7), std::nullopt, nullptr},
        Case{"console function missing", nullptr, L"Konvooi", false, Drive(0, 20000, 7, 7), std::nullopt,
             "[sessie] automatisch verbinden staat uit"},
        Case{"UTF-8 name of 64 bytes", nullptr, kLongLobby.c_str(), true, Drive(0, 20000, 7, 7), std::nullopt,
             "[sessie] lobbynaam is in UTF-8 langer dan 63 bytes: automatisch verbinden staat uit"},
        Case{"UTF-8 name of 63 bytes fits", nullptr, kFullLobby.c_str(), true, Drive(100, 6000, 7, 7), 5100, nullptr}),
    [](const ::testing::TestParamInfo<Case>& info) { return "case" + std::to_string(info.index); });

}  // namespace
}  // namespace vorlan
