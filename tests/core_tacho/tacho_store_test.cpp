// tacho.ini: whatever lies on disk, the card starts fresh or within range, and a save that is cut
// off halfway never costs the previous card.
#include <gtest/gtest.h>

#include <string>

#include "core/tacho/tacho_logic.h"
#include "platform/platform.h"
#include "tests/support/temp_documents.h"

namespace vorlan {
namespace {

struct TachoFile : testing::Test {
    TachoFile() { OpenLog(L"core"); }
    test::TempDocuments documents;
    std::filesystem::path file = TachoPath();

    TachoCard Load(TachoTijd tijd) {
        TachoCard card;
        card.tijd = tijd;
        LoadTachoCard(file, card);
        return card;
    }
};

struct Loaded {
    int64_t laatste;
    int rij, pauze;
    bool deel15;
    int dag, week, vorigeweek, verlengd;
};

struct FileCase {
    const char* name;
    std::string content;  // empty: no file at all
    TachoTijd tijd;
    Loaded expect;
};

// Bytes that make no profile file, NULs included.
constexpr char kJunk[] =
    "\x01\x02\x00 tacho\x00"
    "echt=0\r\n\x7f";

constexpr Loaded kFresh{-1, 0, 0, false, 0, 0, 0, 0};

const FileCase kFileCases[] = {
    {"missing", "", TachoTijd::Spel, kFresh},
    {"game time",
     "[tacho]\r\necht=0\r\nlaatste=4500\r\nrij=100\r\npauze=20\r\ndeel15=1\r\ndag=300\r\nweek=900\r\nvorigeweek="
     "2400\r\nverlengd=1\r\n",
     TachoTijd::Spel,
     {4500, 100, 20, true, 300, 900, 2400, 1}},
    {"written in real time, read in game time", "[tacho]\r\necht=1\r\nlaatste=222000000\r\nrij=100\r\ndag=300\r\n",
     TachoTijd::Spel, kFresh},
    {"written in game time, read in real time", "[tacho]\r\necht=0\r\nlaatste=4500\r\nrij=100\r\n", TachoTijd::Echt,
     kFresh},
    {"real time",
     "[tacho]\r\necht=1\r\nlaatste=222000000\r\nrij=7\r\n",
     TachoTijd::Echt,
     {222000000, 7, 0, false, 0, 0, 0, 0}},
    {"no echt key", "[tacho]\r\nlaatste=4500\r\nrij=100\r\n", TachoTijd::Spel, kFresh},
    {"truncated in the middle",
     "[tacho]\r\necht=0\r\nlaatste=4500\r\nrij=100\r\npau",
     TachoTijd::Spel,
     {4500, 100, 0, false, 0, 0, 0, 0}},
    {"truncated in the header", "[tac", TachoTijd::Spel, kFresh},
    {"text instead of numbers", "[tacho]\r\necht=nee\r\nlaatste=gisteren\r\nrij=veel\r\n", TachoTijd::Spel, kFresh},
    {"text in the counters",
     "[tacho]\r\necht=0\r\nlaatste=gisteren\r\nrij=veel\r\ndag=12abc\r\n",
     TachoTijd::Spel,
     {-1, 0, 0, false, 12, 0, 0, 0}},
    {"negative numbers",
     "[tacho]\r\necht=0\r\nlaatste=-7\r\nrij=-50\r\npauze=-1\r\ndag=-2147483648\r\nweek=-3\r\nvorigeweek=-9\r\n"
     "verlengd=-1\r\n",
     TachoTijd::Spel,
     {-1, 0, 0, false, 0, 0, 0, 0}},
    {"huge numbers",
     "[tacho]\r\necht=0\r\nlaatste=99999999999999999999999\r\nrij=4294967296\r\npauze=99999999999\r\ndeel15=77\r\n"
     "dag=2147483647\r\nweek=2147483648\r\nvorigeweek=99999999999\r\nverlengd=9\r\n",
     TachoTijd::Spel,
     {INT64_MAX, kMaxCounter, kMaxCounter, true, kMaxCounter, kMaxCounter, kMaxCounter, 2}},
    {"binary junk", std::string(kJunk, sizeof kJunk - 1), TachoTijd::Spel, kFresh},
};

class TachoFileCases : public TachoFile, public testing::WithParamInterface<FileCase> {};

TEST_P(TachoFileCases, StartsFreshOrWithinRange) {
    const FileCase& c = GetParam();
    if (!c.content.empty()) test::WriteFile(file, c.content);
    TachoCard card = Load(c.tijd);
    const TachoStand& s = card.stand;
    EXPECT_EQ(card.laatste, c.expect.laatste);
    EXPECT_EQ(s.rij, c.expect.rij);
    EXPECT_EQ(s.pauze, c.expect.pauze);
    EXPECT_EQ(s.deel15, c.expect.deel15);
    EXPECT_EQ(s.dag, c.expect.dag);
    EXPECT_EQ(s.week, c.expect.week);
    EXPECT_EQ(s.vorigeweek, c.expect.vorigeweek);
    EXPECT_EQ(s.verlengd, c.expect.verlengd);
    EXPECT_GE(s.week_limit, 0);

    // Whatever was loaded, counting goes on within range.
    TachoNow now{.real_minutes = 222000100, .local_clock = 600, .tick_ms = 100000};
    TachoSnapshot snapshot{.version = 4, .paused = false, .speed = 20.0f, .game_time = 5000};
    for (int i = 0; i < 300; ++i) {
        snapshot.game_time += 1;
        now.real_minutes += 1;
        now.tick_ms += 60000;
        TachoUpdate(card, &snapshot, now);
        snapshot.speed = i % 50 < 40 ? 20.0f : 0.0f;
    }
    for (int counter : {s.rij, s.pauze, s.dag, s.week, s.vorigeweek})
        EXPECT_TRUE(counter >= 0 && counter <= kMaxCounter) << counter;
    EXPECT_LE(s.verlengd, 2);
    EXPECT_TRUE(card.laatste == snapshot.game_time || card.laatste == now.real_minutes) << card.laatste;
}

INSTANTIATE_TEST_SUITE_P(Tacho, TachoFileCases, testing::ValuesIn(kFileCases),
                         [](const testing::TestParamInfo<FileCase>& info) {
                             return "file" + std::to_string(info.index);
                         });

TEST_F(TachoFile, SaveAndLoadKeepTheCard) {
    TachoCard card;
    card.laatste = 123456;
    card.stand.rij = 61;
    card.stand.pauze = 17;
    card.stand.deel15 = true;
    card.stand.dag = 480;
    card.stand.week = 2000;
    card.stand.vorigeweek = 3000;
    card.stand.verlengd = 2;
    ASSERT_TRUE(SaveTachoCard(file, card));
    EXPECT_FALSE(std::filesystem::exists(platform::ReplacementPath(file)));

    TachoCard back = Load(TachoTijd::Spel);
    EXPECT_EQ(FormatTachoIni(back), FormatTachoIni(card));
    EXPECT_EQ(back.stand.week_limit, 2400);
    EXPECT_EQ(back.stand.day_limit, 540);
    EXPECT_NE(test::ReadFile(LogFilePath()).find("[tacho] speltijd, rij 61, dag 480, week 2000 min"),
              std::string::npos);
}

TEST_F(TachoFile, AnInterruptedSaveKeepsThePreviousCard) {
    TachoCard before;
    before.laatste = 9000;
    before.stand.rij = 100;
    before.stand.week = 700;
    ASSERT_TRUE(SaveTachoCard(file, before));

    // The next save got as far as its temporary file (here even half of it) and no further.
    TachoCard after = before;
    after.stand.rij = 0;
    after.stand.week = 0;
    std::string half = FormatTachoIni(after).substr(0, 30);
    test::WriteFile(platform::ReplacementPath(file), half);

    TachoCard loaded = Load(TachoTijd::Spel);
    EXPECT_EQ(loaded.laatste, 9000);
    EXPECT_EQ(loaded.stand.rij, 100);
    EXPECT_EQ(loaded.stand.week, 700);

    // The leftover does not stand in the way of the next save.
    after.stand.rij = 5;
    ASSERT_TRUE(SaveTachoCard(file, after));
    EXPECT_EQ(Load(TachoTijd::Spel).stand.rij, 5);
    EXPECT_FALSE(std::filesystem::exists(platform::ReplacementPath(file)));
}

TEST_F(TachoFile, AFailedSaveKeepsThePreviousCard) {
    TachoCard before;
    before.laatste = 9000;
    before.stand.rij = 100;
    ASSERT_TRUE(SaveTachoCard(file, before));
    // A folder where the temporary file should go: the write cannot even start.
    std::filesystem::create_directories(platform::ReplacementPath(file) / "x");
    TachoCard after = before;
    after.stand.rij = 1;
    EXPECT_FALSE(SaveTachoCard(file, after));
    EXPECT_EQ(Load(TachoTijd::Spel).stand.rij, 100);
}

}  // namespace
}  // namespace vorlan
