// The tablet shell's rules: keys and views, where the window goes, the home grid, the status bar,
// the formatting helpers, the fonts per script and the picture folder.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "core/tablet/tablet_internal.h"
#include "core/tablet/tablet_logic.h"
#include "core/ui/format.h"
#include "tests/support/temp_documents.h"

namespace vorlan {
namespace {

const char* Same(const char* text) { return text; }

// ---- Keys and views ------------------------------------------------------------------------------

struct KeyStep {
    TabletKeys keys;
    bool toggles;
};

struct KeyCase {
    const char* what;
    bool start_open;
    std::vector<KeyStep> steps;
};

TEST(TabletKeys, TogglesOnFreshPressesOnlyAndEscapeOnlyCloses) {
    const TabletKeys none{true, false, false, false};
    const TabletKeys tab{true, true, false, false};
    const TabletKeys esc{true, false, true, false};
    const TabletKeys esc_binding{true, false, true, true};
    const TabletKeys tab_elsewhere{false, true, false, false};
    const KeyCase cases[] = {
        {"held toggle key toggles once", false, {{tab, true}, {tab, false}, {tab, false}, {none, false}, {tab, true}}},
        {"Escape does not open a closed tablet", false, {{esc, false}, {none, false}, {esc, false}}},
        {"Escape closes an open tablet on a fresh press", true, {{esc, true}, {esc, false}}},
        {"Escape is the CB binding's while it waits for a key", true, {{esc_binding, false}, {none, false}}},
        {"keys outside the game window do not count", false, {{tab_elsewhere, false}, {tab, true}}},
        {"a key held while the window had no focus counts as a fresh press",
         false,
         {{tab, true}, {tab_elsewhere, false}, {tab, true}}},
    };
    for (const KeyCase& c : cases) {
        TabletShell shell;
        shell.open = c.start_open;
        for (size_t i = 0; i < c.steps.size(); ++i) {
            bool flip = TabletKeyStep(shell, c.steps[i].keys);
            EXPECT_EQ(flip, c.steps[i].toggles) << c.what << ", step " << i;
            if (flip) ToggleTablet(shell);
        }
    }
}

// The tablet's own apps, as the shell has them before any feature brings its own.
TabletAppTable OwnApps() {
    TabletAppTable table;
    for (const TabletAppRow& row : TabletOwnApps()) table.Add(row);
    return table;
}

TEST(TabletViews, OpeningStartsAtLockOrHomeAndNeverAtTheLastApp) {
    const TabletAppTable apps = OwnApps();
    for (bool lock_first : {true, false}) {
        TabletShell shell;
        shell.lock_first = lock_first;
        ToggleTablet(shell);
        ASSERT_TRUE(shell.open);
        EXPECT_EQ(shell.view, lock_first ? kViewLock : kViewHome);
        UnlockTablet(shell);
        OpenApp(shell, apps, kAppChat);
        EXPECT_EQ(shell.view, kAppChat);
        ToggleTablet(shell);
        EXPECT_FALSE(shell.open);
        ToggleTablet(shell);
        EXPECT_EQ(shell.view, lock_first ? kViewLock : kViewHome) << "reopened at the last app";
    }
}

TEST(TabletViews, ClicksMoveBetweenLockHomeAndPages) {
    const TabletAppTable apps = OwnApps();
    TabletShell shell;
    ToggleTablet(shell);
    ASSERT_EQ(shell.view, kViewLock);
    UnlockTablet(shell);
    EXPECT_EQ(shell.view, kViewHome);
    OpenApp(shell, apps, kAppSpelers);
    EXPECT_EQ(shell.view, kAppSpelers);
    UnlockTablet(shell);  // no lock screen to leave: stays on the page
    EXPECT_EQ(shell.view, kAppSpelers);
    GoHome(shell);
    EXPECT_EQ(shell.view, kViewHome);
    OpenApp(shell, apps, 11);  // no such app
    EXPECT_EQ(shell.view, kViewHome);
    OpenApp(shell, apps, 5);  // the CB's place, but no CB in this table
    EXPECT_EQ(shell.view, kViewHome);
    ToggleTablet(shell);
    OpenApp(shell, apps, kAppChat);  // a closed tablet has no tiles to click
    EXPECT_EQ(shell.view, kViewHome);
}

TEST(TabletApps, BeheerOnlyForAdmins) {
    const TabletAppTable apps = OwnApps();
    EXPECT_EQ(apps.Rows().size(), 9u);
    EXPECT_EQ(apps.Visible(), (std::vector<int>{kAppJobs, kAppSpelers, kAppKaart, kAppVrachtlog, kAppChat, kAppVrienden,
                                                kAppBedrijf, kAppInstellingen}))
        << "no admin feature yet: nobody is an admin";
    ASSERT_NE(apps.Find(kAppBeheer), nullptr);
    EXPECT_STREQ(apps.Find(kAppInstellingen)->name, "Instellingen");
}

bool g_visible = true;

TEST(TabletApps, RowsKeepTheHomeScreensOrderWhateverTheOrderTheyCameIn) {
    auto row = [](const char* name, int place) {
        TabletAppRow r;
        r.name = name;
        r.place = place;
        return r;
    };
    TabletAppTable table;
    EXPECT_TRUE(table.Add(row("VDO", 6)));
    EXPECT_TRUE(table.Add(row("Jobs", 0)));
    EXPECT_TRUE(table.Add(row("CB", 5)));
    EXPECT_TRUE(table.Add(row("Chat", 4)));
    EXPECT_EQ(table.Visible(), (std::vector<int>{0, 4, 5, 6}));

    // The same name again replaces its row (a feature started twice); another name on a taken
    // place is left out.
    TabletAppRow moved = row("CB", 7);
    moved.shown = [] { return g_visible; };
    EXPECT_TRUE(table.Add(moved));
    EXPECT_FALSE(table.Add(row("Kaart", 6)));
    EXPECT_EQ(table.Visible(), (std::vector<int>{0, 4, 6, 7}));
    EXPECT_EQ(table.Find(5), nullptr);
    EXPECT_STREQ(table.Find(6)->name, "VDO");

    g_visible = false;
    EXPECT_EQ(table.Visible(), (std::vector<int>{0, 4, 6}));
    EXPECT_NE(table.Find(7), nullptr) << "hidden, not gone";
    table.Remove("VDO");
    EXPECT_EQ(table.Visible(), (std::vector<int>{0, 4}));
}

TEST(TabletApps, SwitchesByGroupInOrder) {
    auto row = [](const char* label, TabletSwitchGroup group, int place) {
        TabletSwitchRow r;
        r.label = label;
        r.group = group;
        r.place = place;
        return r;
    };
    TabletSwitchTable table;
    table.Add(row("VDO", TabletSwitchGroup::Panels, 2));
    table.Add(row("verkeer", TabletSwitchGroup::Test, 2));
    table.Add(row("CB", TabletSwitchGroup::Panels, 1));
    table.Add(row("proeftruck", TabletSwitchGroup::Test, 1));
    table.Add(row("CB", TabletSwitchGroup::Panels, 3));  // replaces
    auto labels = [&](TabletSwitchGroup group) {
        std::vector<std::string> out;
        for (const TabletSwitchRow& r : table.Group(group)) out.push_back(r.label);
        return out;
    };
    EXPECT_EQ(labels(TabletSwitchGroup::Panels), (std::vector<std::string>{"VDO", "CB"}));
    EXPECT_EQ(labels(TabletSwitchGroup::Test), (std::vector<std::string>{"proeftruck", "verkeer"}));
    table.Remove("proeftruck");
    EXPECT_EQ(labels(TabletSwitchGroup::Test), (std::vector<std::string>{"verkeer"}));
}

// ---- Geometry ------------------------------------------------------------------------------------

// Centred horizontally; vertically centred only where that leaves the panels at the top free (12 px
// from the top, 96 and 156 px tall, more on tall displays), else 6 px below them, and lower than
// usual where the display is short.
TEST(TabletGeometry, DefaultIsCentredClearOfThePanelsAndBounded) {
    struct Case {
        float w, h;
        TabletRect expected;
    } cases[] = {
        {1920, 1080, {272, 174, 1376, 860}},
        {1280, 720, {208, 174, 864, 540}},
        {1024, 640, {144, 174, 736, 460}},
        {3840, 2160, {(3840 - 1376) / 2.0f, (2160 - 860) / 2.0f, 1376, 860}},
        // Narrow display: the width is the bound.
        {800, 1000, {40, 174, 720, 800}},
        // The smallest display the tablet fits below the panels: at its minimum height.
        {800, 600, {64, 174, 672, 420}},
    };
    for (const Case& c : cases) {
        TabletRect r = DefaultTabletRect(c.w, c.h);
        EXPECT_NEAR(r.x, c.expected.x, 0.01) << c.w << "x" << c.h;
        EXPECT_NEAR(r.y, c.expected.y, 0.01) << c.w << "x" << c.h;
        EXPECT_NEAR(r.w, c.expected.w, 0.01) << c.w << "x" << c.h;
        EXPECT_NEAR(r.h, c.expected.h, 0.01) << c.w << "x" << c.h;
    }
}

TEST(TabletGeometry, SavedGeometryOnlyWhenItFitsTheDisplay) {
    struct Case {
        const char* what;
        SavedGeometry saved;
        bool used;
    } cases[] = {
        {"never saved", {-1, -1, 0, 0}, false},
        {"x = -1 with a size", {-1, 100, 800, 600}, false},
        {"fits", {100, 50, 800, 600}, true},
        {"at the corner exactly", {1120, 480, 800, 600}, true},
        {"one pixel past the right edge", {1121, 480, 800, 600}, false},
        {"one pixel past the bottom", {1120, 481, 800, 600}, false},
        {"too narrow", {0, 0, 639, 600}, false},
        {"too low", {0, 0, 800, 419}, false},
        {"minimum", {0, 0, 640, 420}, true},
        {"negative width", {0, 0, -800, 600}, false},
    };
    for (const Case& c : cases) {
        FirstPlacement p = FirstTabletPlacement(c.saved, 1920, 1080);
        EXPECT_EQ(p.saved, c.used) << c.what;
        if (c.used) {
            EXPECT_EQ(p.rect.x, c.saved.x) << c.what;
            EXPECT_EQ(p.rect.w, c.saved.w) << c.what;
        } else {
            EXPECT_EQ(p.rect.w, 1376) << c.what;
            EXPECT_EQ(p.rect.x, 272) << c.what;
        }
    }
}

TEST(TabletGeometry, SizeLimitsNeverExceedTheDisplay) {
    float min_w, min_h, max_w, max_h;
    TabletSizeLimits(1920, 1080, min_w, min_h, max_w, max_h);
    EXPECT_EQ(min_w, 640);
    EXPECT_EQ(min_h, 420);
    EXPECT_EQ(max_w, 1920);
    EXPECT_EQ(max_h, 1080);
    TabletSizeLimits(600, 400, min_w, min_h, max_w, max_h);
    EXPECT_LE(min_w, max_w);
    EXPECT_LE(min_h, max_h);
    EXPECT_EQ(max_w, 600);
}

TEST(TabletGeometry, SavedWhenChangedAndTheMouseIsUp) {
    SavedGeometry stored{-1, -1, 0, 0};
    EXPECT_FALSE(TabletGeometryChanged(stored, {10.4f, 20.6f, 800.2f, 600.0f}, true)) << "still dragging";
    EXPECT_EQ(stored.x, -1);
    EXPECT_TRUE(TabletGeometryChanged(stored, {10.4f, 20.6f, 800.2f, 600.0f}, false));
    EXPECT_EQ(stored.x, 10);
    EXPECT_EQ(stored.y, 21);
    EXPECT_EQ(stored.w, 800);
    EXPECT_FALSE(TabletGeometryChanged(stored, {10.3f, 20.9f, 799.8f, 600.4f}, false)) << "same whole pixels";
    EXPECT_TRUE(TabletGeometryChanged(stored, {11, 21, 800, 600}, false));
}

// ---- Home grid -----------------------------------------------------------------------------------

TEST(TabletHomeGrid, ColumnsAndTileSize) {
    struct Case {
        const char* what;
        TabletRect window;
        int apps;
        int columns;
        float tile;
    } cases[] = {
        // Large tablet: the 110 px cap decides; four columns.
        {"large", {0, 0, 1376, 860}, 10, 4, 110},
        // Low tablet: three rows of four leave less height per row than four rows of three leave
        // width? Height A = (420-26) - (30+72) = 292; 4 cols: 3 rows -> 292/3-56 = 41.33;
        // 3 cols: 4 rows -> 292/4-56 = 17; four columns stay.
        {"minimum size", {0, 0, 640, 420}, 10, 4, 41.333f},
        // Narrow and tall: width per 4 columns (500-40)/6.7 = 68.66; 3 columns (460)/4.8 = 95.83;
        // height A = 1200-26-30-140 = 1004 -> 4 rows of 3: 195 -> 3 columns win.
        {"narrow and tall", {0, 0, 500, 1200}, 10, 3, 95.833f},
        // A minimum of 32 px.
        {"tiny", {0, 0, 200, 200}, 11, 4, 32},
    };
    for (const Case& c : cases) {
        HomeGrid g = LayoutHomeGrid(c.window, c.apps);
        EXPECT_EQ(g.columns, c.columns) << c.what;
        EXPECT_NEAR(g.tile, c.tile, 0.01) << c.what;
        EXPECT_EQ(g.rows, (c.apps + g.columns - 1) / g.columns) << c.what;
        // Centred: as much room left of the first tile as right of the last.
        float right = g.left + g.pitch_x * (g.columns - 1) + g.tile;
        EXPECT_NEAR(g.left - c.window.x, c.window.x + c.window.w - right, 0.01) << c.what;
    }
}

TEST(TabletHomeGrid, ThreeColumnsOnlyWhenMoreThanHalfAPixelLarger) {
    // Choose a height where both candidates are limited by the height: 4 columns give 3 rows,
    // 3 columns 4 rows, so three columns are never larger there; then widths where 3 columns win by
    // exactly 0.5 px (stays 4) and by more.
    // 4 cols by width: (w-40)/6.7; 3 cols by width: (w-40)/4.8; height generous.
    TabletRect tall{0, 0, 0, 3000};
    // w such that (w-40)/4.8 - (w-40)/6.7 <= 0.5 while both below 110: (w-40)*0.05908 = 0.5 -> w-40 = 8.46
    tall.w = 40 + 8.0f;
    HomeGrid g = LayoutHomeGrid(tall, 10);
    EXPECT_EQ(g.columns, 4);
    tall.w = 40 + 9.0f;
    g = LayoutHomeGrid(tall, 10);
    EXPECT_EQ(g.columns, 3);
}

TEST(TabletHomeGrid, TilesInRowsInTableOrder) {
    HomeGrid g = LayoutHomeGrid({100, 50, 1376, 860}, 10);
    float x0, y0, x4, y4, x5, y5;
    HomeTilePosition(g, 0, x0, y0);
    HomeTilePosition(g, 4, x4, y4);
    HomeTilePosition(g, 5, x5, y5);
    EXPECT_EQ(x4, x0);
    EXPECT_EQ(y4, y0 + g.tile + 56);
    EXPECT_NEAR(x5 - x4, 1.9f * g.tile, 0.001);
    EXPECT_NEAR(y0, 50 + 30 + HomeClockSize(860), 0.001);
}

// ---- Status bar and formatting -------------------------------------------------------------------

TEST(TabletStatusBar, Texts) {
    EXPECT_EQ(ClockText(-1, 9, 5), "09:05");
    EXPECT_EQ(ClockText(0, 9, 5), "00:00") << "midnight of the game clock is a time, not 'none'";
    EXPECT_EQ(ClockText(13 * 60 + 7, 9, 5), "13:07");
    EXPECT_EQ(StatusCentreText(true, "Proefserver", Same), "Proefserver");
    EXPECT_EQ(StatusCentreText(true, "", Same), "Vorlan");
    EXPECT_EQ(StatusCentreText(false, "Proefserver", Same), "geen server");
    EXPECT_EQ(StatusRightText(true, 12, Same), "12 online");
    EXPECT_EQ(StatusRightText(false, 12, Same), "offline");
}

TEST(TabletFormat, Distance) {
    struct Case {
        double metres;
        const char* text;
    } cases[] = {
        {0, "0 m"},       {999, "999 m"},     {999.4, "999 m"},   {1000, "1,0 km"},
        {1500, "1,5 km"}, {99949, "99,9 km"}, {100000, "100 km"}, {150000, "150 km"},
    };
    for (const Case& c : cases) EXPECT_EQ(FormatDistance(c.metres), c.text) << c.metres;
}

TEST(TabletFormat, Money) {
    struct Case {
        int64_t amount;
        const char* text;
    } cases[] = {
        {0, "\xE2\x82\xAC 0"},
        {-500, "-\xE2\x82\xAC 500"},
        {999, "\xE2\x82\xAC 999"},
        {1000, "\xE2\x82\xAC 1.000"},
        {1234567, "\xE2\x82\xAC 1.234.567"},
        {-100000, "-\xE2\x82\xAC 100.000"},
        {INT64_MIN, "-\xE2\x82\xAC 9.223.372.036.854.775.808"},
    };
    for (const Case& c : cases) EXPECT_EQ(FormatMoney(c.amount), c.text) << c.amount;
}

TEST(TabletFormat, DateAndWeekday) {
    EXPECT_EQ(WeekdayOf(2026, 12, 14), 1);  // a Monday
    EXPECT_EQ(WeekdayOf(2000, 1, 1), 6);
    EXPECT_EQ(WeekdayOf(2024, 2, 29), 4);
    EXPECT_EQ(FormatDate(1, 14, 12, Same), "maandag 14 december");
    EXPECT_EQ(FormatDate(0, 1, 1, Same), "zondag 1 januari");
    EXPECT_EQ(FormatDate(6, 31, 5, Same), "zaterdag 31 mei");
}

TEST(TabletFormat, PlayerColoursAreOpaqueSaturatedAndSpread) {
    std::set<uint32_t> seen;
    for (unsigned i = 0; i < 8; ++i) {
        uint32_t c = PlayerColour(i);
        EXPECT_EQ(c >> 24, 255u) << i;
        int r = c & 0xFF, g = (c >> 8) & 0xFF, b = (c >> 16) & 0xFF;
        // Value 1: the brightest channel is full; saturation 0.65: the darkest is 35 % of it.
        EXPECT_EQ(std::max({r, g, b}), 255) << i;
        EXPECT_NEAR(std::min({r, g, b}), 89, 1) << i;
        seen.insert(c);
    }
    EXPECT_EQ(seen.size(), 8u);
    EXPECT_EQ(PlayerColour(0), 0xFF5959FFu) << "hue 0 is red";
}

TEST(TabletFormat, DamageNote) {
    EXPECT_LT(DamageNotePercent(0), 0);
    EXPECT_LT(DamageNotePercent(0.004f), 0);
    EXPECT_LT(DamageNotePercent(0.005f), 0);
    EXPECT_NEAR(DamageNotePercent(0.25f), 25, 1e-4);
}

TEST(TabletFormat, PlayerName) {
    struct Case {
        std::string in;
        std::string out;
    } cases[] = {
        {"Jan", "Jan"},
        {"", "Trucker"},
        {"\"\\\x01\x1f", "Trucker"},
        {"Ja\"n\\ de\tVries", "Jan deVries"},
        {std::string(40, 'a'), std::string(32, 'a')},
        // 31 ASCII bytes and then a two-byte letter: the letter does not fit and is not cut in half.
        {std::string(31, 'a') + "\xC3\xA9", std::string(31, 'a')},
    };
    for (const Case& c : cases) EXPECT_EQ(CleanPlayerName(c.in), c.out) << c.in;
}

// ---- Fonts ---------------------------------------------------------------------------------------

TEST(TabletFonts, ExtraAndNameFontsFollowTheFilesThatExist) {
    struct Case {
        const char* what;
        int script;
        std::set<std::string> files;
        bool base;
        std::string extra;
        std::string names[kNameFontSlots];
    } cases[] = {
        {"latin, every file",
         0,
         {"segoeui.ttf", "sylfaen.ttf", "LeelawUI.ttf", "tahoma.ttf", "malgun.ttf", "msyh.ttc", "YuGothM.ttc"},
         true,
         "",
         {"sylfaen.ttf", "LeelawUI.ttf", "malgun.ttf", "msyh.ttc"}},
        {"thai without Leelawadee", 4, {"segoeui.ttf", "tahoma.ttf"}, true, "tahoma.ttf", {"", "", "", ""}},
        {"japanese falls back to MS Gothic",
         5,
         {"segoeui.ttf", "msgothic.ttc"},
         true,
         "msgothic.ttc",
         {"", "", "", ""}},
        {"japanese, the name slot takes YuGothic when msyh is missing",
         5,
         {"segoeui.ttf", "YuGothM.ttc", "sylfaen.ttf"},
         true,
         "YuGothM.ttc",
         {"sylfaen.ttf", "", "", ""}},
        {"georgian: the extra font is not loaded twice",
         3,
         {"sylfaen.ttf", "malgun.ttf"},
         false,
         "sylfaen.ttf",
         {"", "", "malgun.ttf", ""}},
        {"korean missing", 6, {"segoeui.ttf"}, true, "", {"", "", "", ""}},
        {"chinese simplified", 7, {"msyh.ttc"}, false, "msyh.ttc", {"", "", "", ""}},
        {"chinese traditional", 8, {"msjh.ttc", "msyh.ttc"}, false, "msjh.ttc", {"", "", "", "msyh.ttc"}},
        {"no fonts at all", 2, {}, false, "", {"", "", "", ""}},
    };
    for (const Case& c : cases) {
        FontPlan plan = PlanFonts(c.script, [&](const char* f) { return c.files.count(f) > 0; });
        EXPECT_EQ(plan.base, c.base) << c.what;
        EXPECT_EQ(plan.extra, c.extra) << c.what;
        for (int i = 0; i < kNameFontSlots; ++i) EXPECT_EQ(plan.names[i], c.names[i]) << c.what << ", slot " << i;
    }
}

TEST(TabletFonts, WithoutSegoeSmallSizesGetTheBuiltInFontAndLargeOnesNone) {
    FontPlan with;
    with.base = true;
    FontPlan without;
    EXPECT_EQ(FontSourceFor(with, 15), FontSource::Files);
    EXPECT_EQ(FontSourceFor(with, 26), FontSource::Files);
    EXPECT_EQ(FontSourceFor(without, 15), FontSource::BuiltIn);
    EXPECT_EQ(FontSourceFor(without, 19), FontSource::None);
    EXPECT_EQ(FontSourceFor(without, 26), FontSource::None);
    EXPECT_EQ(NameFontScripts(3).size(), 3u);
    EXPECT_TRUE(NameFontScripts(4).empty());
}

TEST(TabletFonts, AClockIsDrawnFromABakedSizeNeverScaledUpNorDownByMoreThanAThird) {
    // Every size the lock screen (min(0.22 h, 140)) and the home screen (33-64 px) draw at.
    for (float size = 30; size <= 140; size += 0.5f) {
        const float baked = kClockFontSizes[ClockFontIndex(size)];
        EXPECT_GE(baked, size) << size;
        if (size >= 33) EXPECT_LE(baked / size, 1.41f) << size;
    }
    EXPECT_EQ(ClockFontIndex(400), kClockFontCount - 1);
    EXPECT_EQ(ClockFontIndex(0), 0);
    EXPECT_FLOAT_EQ(kClockFontSizes[kClockFontCount - 1], 140);
}

// ---- Pictures ------------------------------------------------------------------------------------

TEST(TabletPictures, FolderScanKeepsPicturesSorted) {
    test::TempDocuments docs;
    auto folder = docs.Data() / "tablet";
    for (const char* name : {"zee.JPG", "bos.png", "auto.jpeg", "kaart.bmp", "notities.txt", "geen_punt", "b.gif"})
        test::WriteFile(folder / name, "x");
    std::filesystem::create_directories(folder / "map.png");  // a folder with a picture's name
    std::vector<std::string> names = ScanPictureFolder(folder);
    EXPECT_EQ(names, (std::vector<std::string>{"auto.jpeg", "bos.png", "kaart.bmp", "zee.JPG"}));
    auto created = docs.Data() / "nieuw";
    EXPECT_TRUE(ScanPictureFolder(created).empty());
    EXPECT_TRUE(std::filesystem::is_directory(created)) << "the folder is created when missing";
}

TEST(TabletPictures, LongerSideAtMost2560AndCropKeepsTheAspect) {
    struct Case {
        uint32_t w, h, out_w, out_h;
    } cases[] = {
        {5120, 1000, 2560, 500}, {1000, 5120, 500, 2560}, {2560, 2560, 2560, 2560},
        {800, 600, 800, 600},    {100000, 10, 2560, 1},
    };
    for (const Case& c : cases) {
        uint32_t w, h;
        ScaledPictureSize(c.w, c.h, w, h);
        EXPECT_EQ(w, c.out_w) << c.w << "x" << c.h;
        EXPECT_EQ(h, c.out_h) << c.w << "x" << c.h;
    }
    float u0, v0, u1, v1;
    CropUv(2000, 1000, 1000, 1000, u0, v0, u1, v1);  // wide picture, square window
    EXPECT_FLOAT_EQ(u0, 0.25f);
    EXPECT_FLOAT_EQ(u1, 0.75f);
    EXPECT_FLOAT_EQ(v0, 0);
    CropUv(1000, 2000, 1000, 1000, u0, v0, u1, v1);
    EXPECT_FLOAT_EQ(v0, 0.25f);
    EXPECT_FLOAT_EQ(u0, 0);
}

}  // namespace
}  // namespace vorlan
