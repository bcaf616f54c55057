// game.log.txt: whose run wrote it, what its mount lines confirm, the follower that reads only what
// was appended, and the profile lines.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/world/game_log.h"
#include "foundation/log.h"
#include "tests/support/temp_documents.h"

namespace vorlan {
namespace {

const LogClock kStart{2027, 1, 4, 13, 24, 30};
const std::string kHeader = "log created on : Monday January 04 2027 @ 13:24:31\n";

TEST(GameLog, TheFirstLineTellsWhetherThisRunWroteIt) {
    struct Case {
        const char* name;
        std::string log;
        bool ours;
    } cases[] = {
        {"created after the start", kHeader, true},
        {"two seconds before the start", "log created on : Monday January 04 2027 @ 13:24:28\r\n", true},
        {"three seconds before", "log created on : Monday January 04 2027 @ 13:24:27\n", false},
        {"the day before", "log created on : Sunday January 03 2027 @ 23:59:59\n", false},
        {"an earlier year", "log created on : Monday January 04 2026 @ 13:24:31\n", false},
        {"broken first line", "log created on : Monday Janvier 04 2027 @ 13:24:31\n", false},
        {"cut first line", "log created on : Monday January 04", false},
        {"another first line", "00:00:00.000 : [fs] device x mounted to scs pool.\n" + kHeader, false},
        {"byte-order mark", "\xEF\xBB\xBF" + kHeader, true},
        {"empty", "", false},
        {"hour out of range", "log created on : Monday January 04 2027 @ 25:24:31\n", false},
    };
    for (const Case& c : cases) EXPECT_EQ(LogIsOfThisRun(c.log, kStart), c.ours) << c.name;
    // Across midnight and a month's end the comparison still holds.
    EXPECT_TRUE(LogIsOfThisRun("log created on : Monday February 01 2027 @ 00:00:01\n", {2027, 1, 31, 23, 59, 59}));
}

TEST(GameLog, MountLinesConfirmArchivesOpenInTheModPool) {
    const std::string log = kHeader +
                            "00:00:01.000 : [fs] device C:\\Mods\\A.scs mounted to mod pool.\n"
                            "00:00:01.001 : [fs] device c:/mods/a.scs mounted to mod pool.\n"
                            "00:00:01.004 : [fs] device C:\\Mods\\c.scs mounted to user pool.\n"
                            "00:00:01.005 : [fs] device C:\\Mods\\d.scs unmounted to mod pool.\n"
                            "00:00:01.006 : [fs] device C:\\Mods\\d.scs mounted to mod pool.\n";
    EXPECT_TRUE(FindArchiveInLog(log, "C:\\Mods\\a.scs").Open());
    EXPECT_EQ(FindArchiveInLog(log, "C:\\Mods\\a.scs").mounted, 2);
    EXPECT_EQ(FindArchiveInLog(log, "C:\\Mods\\c.scs").pool, "user");
    const ArchiveInLog d = FindArchiveInLog(log, "C:\\Mods\\d.scs");
    EXPECT_EQ(d.unmounted, 1);
    EXPECT_FALSE(d.Open());
    EXPECT_FALSE(FindArchiveInLog(log, "C:\\Mods\\e.scs").named);
    OpenLog(L"core");
    test::TempDocuments documents;
    OpenLog(L"core");
    const std::vector<std::string> archives = {"C:\\Mods\\a.scs", "C:\\Mods\\c.scs", "C:\\Mods\\e.scs",
                                               "C:\\Mods\\a.scs"};
    EXPECT_EQ(VerifyMountsInLog(log, true, kStart, archives, true), 2);
    const std::string lines = test::ReadFile(LogFilePath());
    EXPECT_NE(lines.find("[mods] game.log: C:\\Mods\\c.scs -> user, open"), std::string::npos);
    EXPECT_NE(lines.find("[mods] game.log: C:\\Mods\\e.scs -> geen mount-regel"), std::string::npos);
    EXPECT_NE(lines.find("[mods] game.log bevestigt 2 van 4 in de mod-pool"), std::string::npos);
    // A stale log or none confirms nothing.
    EXPECT_EQ(VerifyMountsInLog("log created on : Monday January 04 2027 @ 10:00:00\n" + log.substr(kHeader.size()),
                                true, kStart, archives, true),
              -1);
    EXPECT_EQ(VerifyMountsInLog(log, false, kStart, archives, false), -1);
    EXPECT_NE(test::ReadFile(LogFilePath()).find("[mods] game.log niet te lezen voor de controle"), std::string::npos);
}

// A log in memory that the test appends to, truncates and replaces, counting what is read.
struct GrowingLog {
    std::string text;
    size_t bytes_read = 0;
    LogFollower follower;
    std::vector<std::string> lines;
    size_t Poll() {
        const size_t n = PollGameLog(
            follower, text.size(),
            [&](uint64_t offset, char* out, size_t size) {
                const size_t take = std::min<size_t>(size, text.size() - offset);
                std::memcpy(out, text.data() + offset, take);
                bytes_read += take;
                return take;
            },
            kStart, [&](std::string_view line) { lines.emplace_back(line); });
        return n;
    }
};

TEST(GameLogFollower, ReadsOnlyWhatWasAppendedAndHoldsAnUnfinishedLine) {
    GrowingLog g;
    g.text = kHeader + "a\r\nb";
    g.Poll();
    EXPECT_EQ(g.lines, (std::vector<std::string>{kHeader.substr(0, kHeader.size() - 1), "a"}));
    g.bytes_read = 0;
    g.text += "c\nd\n";
    EXPECT_EQ(g.Poll(), 4u);
    EXPECT_EQ(g.bytes_read, 4u);
    EXPECT_EQ(g.lines.back(), "d");
    EXPECT_EQ(g.lines[g.lines.size() - 2], "bc");
    EXPECT_EQ(g.Poll(), 0u);  // nothing new: nothing read
}

TEST(GameLogFollower, AStaleLogIsReadAgainUntilTheGameWritesItsOwn) {
    GrowingLog g;
    g.text = "log created on : Monday January 04 2027 @ 09:00:00\nSet profile finished: 'Old'\n";
    g.Poll();
    g.Poll();
    EXPECT_TRUE(g.lines.empty());
    EXPECT_EQ(g.follower.offset, 0u);
    g.text = kHeader + "Set profile finished: 'New'\n";  // the game starts a fresh log, longer than the old
    g.Poll();
    ASSERT_EQ(g.lines.size(), 2u);
    EXPECT_EQ(g.lines[1], "Set profile finished: 'New'");
}

TEST(GameLogFollower, ATruncatedLogIsFollowedFromItsNewStart) {
    GrowingLog g;
    g.text = kHeader + std::string(1000, 'x') + "\nline one\n";
    g.Poll();
    g.text = kHeader + "after\n";  // shorter than what was read
    g.lines.clear();
    g.Poll();
    EXPECT_EQ(g.lines, (std::vector<std::string>{kHeader.substr(0, kHeader.size() - 1), "after"}));
}

TEST(GameLogFollower, AnEndlessLineIsDroppedAndTheNextLineStillCounts) {
    GrowingLog g;
    g.text = kHeader;
    g.Poll();
    for (int i = 0; i < 40; ++i) {
        g.text += std::string(kGameLogLineLimit / 8, 'z');
        g.Poll();
    }
    EXPECT_LE(g.follower.unfinished.size(), kGameLogLineLimit);
    g.text += "\nLoading save.\n";
    g.Poll();
    EXPECT_EQ(g.lines.back(), "Loading save.");
    EXPECT_EQ(g.lines.size(), 2u);
}

TEST(GameLogFollower, A100MbLogIsReadInPiecesOfAtMostTheLimit) {
    GrowingLog g;
    g.text = kHeader;
    const std::string line = std::string(99, 'q') + "\n";
    g.text.reserve(100u << 20);
    while (g.text.size() < (100u << 20)) g.text += line;
    size_t polls = 0;
    while (g.Poll() > 0) {
        ++polls;
        EXPECT_LE(g.bytes_read, polls * kGameLogPollLimit);
    }
    EXPECT_EQ(g.follower.offset, g.text.size());
    EXPECT_EQ(g.lines.size(), 1 + (g.text.size() - kHeader.size()) / line.size());
}

TEST(ProfileLines, TheProfileAndItsTypeAskForACheckAndASaveLoadIsReported) {
    struct Step {
        const char* line;
        bool warning;
        ProfileLineAction action;
        const char* name;
        const char* type;
    } steps[] = {
        {"00:00:05.000 : Profile type: local", false, ProfileLineAction::None, "", ""},  // nothing awaited
        {"00:00:05.100 : Set profile finished: 'Jan's truck'", false, ProfileLineAction::None, "", ""},
        {"00:00:05.200 : Profile type: Cloud  \r", false, ProfileLineAction::Check, "Jan's truck", "cloud"},
        {"00:00:05.300 : Profile type: local", false, ProfileLineAction::None, "", ""},  // answered already
        {"00:00:05.400 : Set profile finished: 'no end quote", false, ProfileLineAction::None, "", ""},
        {"00:00:05.500 : Profile type: local", false, ProfileLineAction::None, "", ""},
        {"00:00:06.000 : Loading save.", false, ProfileLineAction::None, "", ""},
        {"00:00:06.000 : Loading save.", true, ProfileLineAction::SaveLoaded, "", ""},
        {"Set profile finished: ''", false, ProfileLineAction::None, "", ""},
        {"Profile type: local", false, ProfileLineAction::None, "", ""},  // an empty name awaits nothing
    };
    ProfileLineState state;
    for (const Step& s : steps) {
        const ProfileLineOutcome got = HandleProfileLogLine(state, s.line, s.warning);
        EXPECT_EQ(got.action, s.action) << s.line;
        if (s.action == ProfileLineAction::Check) {
            EXPECT_EQ(got.name, s.name);
            EXPECT_EQ(got.type, s.type);
        }
    }
    EXPECT_EQ(ProfileFolderName("Ab"), "4162");
    EXPECT_EQ(ProfileFolderName("\xC3\xA9"), "C3A9");
}

}  // namespace
}  // namespace vorlan
