// The subsystem table: the three orders the core runs it in, and what the runners do with rows
// that have no operation yet.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/core_main.h"
#include "core/runtime/lifecycle.h"
#include "protocol/blocks.h"

namespace vorlan {
namespace {

std::vector<std::string> Names(Sequence which, std::span<const SubsystemRow> rows) {
    const SubsystemRow* order[64];
    size_t n = OrderRows(rows, which, order, 64);
    std::vector<std::string> names;
    for (size_t i = 0; i < n; ++i) names.push_back(order[i]->name);
    return names;
}

TEST(CoreSubsystems, StartOrder) {
    EXPECT_EQ(Names(Sequence::Start, CoreSubsystems()),
              (std::vector<std::string>{"haken", "overlay", "onderzoek", "sessie", "voertuigen", "verkeer", "remote",
                                        "minimap", "rijkaart", "cb", "mods", "wereld", "regels"}));
}

TEST(CoreSubsystems, StopOrderDiffersFromStart) {
    EXPECT_EQ(Names(Sequence::Stop, CoreSubsystems()),
              (std::vector<std::string>{"onderzoek", "cb", "mods", "regels", "wereld", "remote", "minimap", "verkeer",
                                        "voertuigen", "overlay", "blokken", "log"}));
}

TEST(CoreSubsystems, FrameOrder) {
    EXPECT_EQ(
        Names(Sequence::Frame, CoreSubsystems()),
        (std::vector<std::string>{"onderzoek", "console", "overlay", "tablet", "wereld", "voertuigen", "verkeer",
                                  "remote", "minimap", "rijkaart", "tacho", "botsvrij-melding", "cb", "spelers-chat",
                                  "regels", "regels-meldingen", "profielcheck-melding", "sessie"}));
}

TEST(CoreSubsystems, RanksAreUniquePerSequence) {
    for (Sequence which : {Sequence::Start, Sequence::Stop, Sequence::Frame}) {
        const SubsystemRow* order[64];
        size_t n = OrderRows(CoreSubsystems(), which, order, 64);
        for (size_t i = 1; i < n; ++i) {
            uint8_t a = which == Sequence::Start  ? order[i - 1]->start_rank
                        : which == Sequence::Stop ? order[i - 1]->stop_rank
                                                  : order[i - 1]->frame_rank;
            uint8_t b = which == Sequence::Start  ? order[i]->start_rank
                        : which == Sequence::Stop ? order[i]->stop_rank
                                                  : order[i]->frame_rank;
            EXPECT_LT(a, b) << order[i - 1]->name << " / " << order[i]->name;
        }
    }
}

// ---- the runners, on a table of recording operations ----

std::vector<std::string> g_calls;
const StateBlock* g_seen_state = nullptr;
StateBlock g_fake_copy{};

void StartA() { g_calls.push_back("start a"); }
void StartC() { g_calls.push_back("start c"); }
void StopA() { g_calls.push_back("stop a"); }
void StopB() { g_calls.push_back("stop b"); }
void FrameCopy(FrameContext& f) {
    g_calls.push_back("frame copy");
    f.state = &g_fake_copy;
}
void FrameUser(FrameContext& f) {
    g_calls.push_back("frame user");
    g_seen_state = f.state;
}

// Table order is deliberately not rank order.
constexpr SubsystemRow kRows[] = {
    {"c", 1, 0, 0, StartC, nullptr, nullptr},
    {"b", 3, 1, 0, nullptr, StopB, nullptr},  // start rank without an operation: skipped
    {"user", 0, 0, 2, nullptr, nullptr, FrameUser},
    {"a", 2, 2, 0, StartA, StopA, nullptr},
    {"empty", 4, 3, 3, nullptr, nullptr, nullptr},
    {"copy", 0, 0, 1, nullptr, nullptr, FrameCopy},
};

class Runners : public ::testing::Test {
protected:
    void SetUp() override {
        g_calls.clear();
        g_seen_state = nullptr;
    }
};

TEST_F(Runners, StartRunsByRankAndSkipsEmptyRows) {
    RunStartSequence(kRows);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"start c", "start a"}));
}

TEST_F(Runners, StopRunsByItsOwnRank) {
    RunStopSequence(kRows);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"stop b", "stop a"}));
}

TEST_F(Runners, FrameStepsShareTheFrame) {
    FrameContext frame;
    RunFrameSchedule(kRows, frame);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"frame copy", "frame user"}));
    EXPECT_EQ(g_seen_state, &g_fake_copy);
}

TEST(FileVersion, WordsInOrder) {
    struct Case {
        uint32_t ms, ls;
        const char* text;
    } cases[] = {
        {0x00010032, 0x00020007, "1.50.2.7"},
        {0, 0, "0.0.0.0"},
        {0xFFFFFFFF, 0x0000FFFF, "65535.65535.0.65535"},
    };
    for (const Case& c : cases) {
        char text[64];
        FormatFileVersion(c.ms, c.ls, text, sizeof text);
        EXPECT_STREQ(text, c.text);
    }
}

}  // namespace
}  // namespace vorlan
