// The VDO around the counting: its settings, the panel's layout and placement, the beeps through
// their seam, the switches of the VDO page, and the panel and page drawn in a frame without a screen.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "core/ui/hud_placement.h"
#include "core/ui/format.h"
#include "core/tablet/tablet.h"
#include "core/tablet/web_data.h"
#include "core/tacho/vdo.h"
#include "foundation/player.h"
#include "foundation/settings.h"
#include "imgui.h"
#include "platform/platform.h"
#include "protocol/blocks.h"
#include "tests/support/temp_documents.h"

namespace vorlan {
namespace {

// ---- settings and layout ------------------------------------------------------------------------

TEST(VdoSettings, ToonCharactersPickRows) {
    struct {
        const char* text;
        const char* rows;
    } cases[] = {
        {"", "1111110"},        {"1111111", "1111111"},     {"0", "0111110"},        {"1x1", "1011110"},
        {"0000000", "0000000"}, {"11111111111", "1111111"}, {"       1", "0000000"},
    };
    for (const auto& c : cases) EXPECT_EQ(FormatVdoToon(ParseVdoToon(c.text)), c.rows) << '"' << c.text << '"';
}

TEST(VdoSettings, ReadClampsAndCutsTheDriverName) {
    test::TempDocuments documents;
    ConfigWrite(L"vdo", L"0");
    ConfigWrite(L"vdo_grootte", L"10");
    ConfigWrite(L"vdo_zichtbaar", L"900");
    ConfigWrite(L"vdo_x", L"40");
    ConfigWrite(L"vdo_toon", L"1111111111");
    std::wstring name;
    for (int i = 0; i < 20; ++i) name += L"\u00e9";  // two bytes each in UTF-8
    ConfigWrite(L"vdo_chauffeur", name);
    VdoSettings s = ReadVdoSettings();
    EXPECT_FALSE(s.aan);
    EXPECT_EQ(s.grootte, 50);
    EXPECT_EQ(s.zichtbaar, 100);
    EXPECT_EQ(s.x, 40);
    EXPECT_EQ(s.y, -1);
    EXPECT_EQ(FormatVdoToon(s.toon), "1111111");
    EXPECT_EQ(s.chauffeur.size(), 30u);  // 31 bytes would split the sixteenth letter

    ConfigWrite(L"vdo_grootte", L"250");
    ConfigWrite(L"vdo_zichtbaar", L"3");
    s = ReadVdoSettings();
    EXPECT_EQ(s.grootte, 200);
    EXPECT_EQ(s.zichtbaar, 20);
}

TEST(VdoLayout, TextShortensOnlyBetweenCharacters) {
    auto ten_per_character = [](std::string_view t) {
        float n = 0;
        for (unsigned char c : t) n += (c & 0xC0) != 0x80 ? 10.0f : 0.0f;
        return n;
    };
    EXPECT_EQ(FitWidth("Jans\xc3\xa9n", 45, ten_per_character), "Jans");
    EXPECT_EQ(FitWidth("J\xc3\xa9\xc3\xa9", 25, ten_per_character), "J\xc3\xa9");
    EXPECT_EQ(FitWidth("\xc3\xa9\xc3\xa9", 1, ten_per_character), "\xc3\xa9");  // one character stays
    EXPECT_EQ(FitWidth("kort", 100, ten_per_character), "kort");
}

TEST(VdoLayout, NearbyPlayersNearestFirstWithoutOneself) {
    VdoWeb web;
    web.online = 6;
    web.players = {{"Ik", true, 0, 0, 10},      {"Ver", true, 3000, 4000, 50}, {"Menu", false, 0, 0, -1},
                   {"Dicht", true, 30, 40, 20}, {"Midden", true, 600, 800, 5}, {"Hoog", true, 0, 0, 1}};
    std::vector<VdoBuur> list = NearbyPlayers(web, "Ik", true, 0, 0);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].name, "Hoog");
    EXPECT_EQ(list[1].name, "Dicht");
    EXPECT_DOUBLE_EQ(list[1].distance, 50);
    EXPECT_EQ(list[2].name, "Midden");

    web.players.resize(3);
    list = NearbyPlayers(web, "Ik", true, 0, 0);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[1].name, "Menu");
    EXPECT_FALSE(list[1].distance_known);
    // Without an own position no distance is known.
    list = NearbyPlayers(web, "Ik", false, 0, 0);
    EXPECT_FALSE(list[0].distance_known);
}

TEST(VdoLayout, RowsAndHeight) {
    struct {
        const char* toon;
        size_t nearby;
        bool warning;
        int rows;
        float height;
    } cases[] = {
        {"1111110", 0, false, 6, 6 * 18 + 48}, {"1111110", 0, true, 7, 7 * 18 + 48},
        {"1111111", 0, false, 7, 7 * 18 + 48}, {"1111111", 3, true, 10, 10 * 18 + 48},
        {"0000000", 0, false, 0, 18 + 48},     {"0000001", 2, false, 2, 2 * 18 + 48},
    };
    for (const auto& c : cases) {
        int rows = VdoPanelRows(ParseVdoToon(c.toon), c.nearby, c.warning);
        EXPECT_EQ(rows, c.rows) << c.toon;
        EXPECT_FLOAT_EQ(VdoPanelHeight(rows), c.height) << c.toon;
    }
}

TEST(VdoLayout, PlacementRightOfTheCbPanelAndOnTheDisplay) {
    struct {
        float w, h;
        int grootte, x, y;
        VdoGeometry expect;
    } cases[] = {
        {1920, 1080, 100, -1, -1, {1150, 12, 1, 330, 156}},
        {1280, 720, 100, -1, -1, {830, 12, 1, 330, 156}},  // small displays do not shrink it
        {2560, 1440, 100, -1, -1, {1533, 12, 4.0f / 3, 440, 208}},
        {3840, 2160, 200, -1, -1, {2320, 12, 4, 1320, 624}},  // right of the CB panel at its own size
        {800, 600, 100, -1, -1, {420, 12, 1, 330, 156}},      // no room right of it: the pair centred
        {1920, 1080, 100, 100, 200, {100, 200, 1, 330, 156}},
        {1920, 1080, 100, 100, -1, {1150, 12, 1, 330, 156}},  // both or neither
        {1920, 1080, 100, 5000, 5000, {1590, 924, 1, 330, 156}},
        {200, 100, 100, 10, 10, {0, 0, 1, 330, 156}},  // larger than the display
    };
    for (const auto& c : cases) {
        VdoSettings s;
        s.grootte = c.grootte;
        s.x = c.x;
        s.y = c.y;
        VdoGeometry g = PlaceVdoPanel(c.w, c.h, s, 6);
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " at " + std::to_string(c.x));
        EXPECT_NEAR(g.x, c.expect.x, 0.01);
        EXPECT_NEAR(g.y, c.expect.y, 0.01);
        EXPECT_NEAR(g.scale, c.expect.scale, 0.001);
        EXPECT_NEAR(g.width, c.expect.width, 0.01);
        EXPECT_NEAR(g.height, c.expect.height, 0.01);
    }
}

TEST(VdoLayout, ResizeCarriesFractionsAndStaysInRange) {
    float remainder = 0;
    int size = 100;
    // 3.3 px per percent: small drags add up instead of getting lost.
    for (int i = 0; i < 10; ++i) size = HudResizeStep(size, remainder, 1, 1, 3.3f);
    EXPECT_EQ(size, 103);
    EXPECT_NEAR(remainder, 10 / 3.3 - 3, 1e-3);
    EXPECT_EQ(HudResizeStep(190, remainder, 1000, 1000, 1), 200);
    EXPECT_EQ(HudResizeStep(60, remainder, -1000, -1000, 1), 50);
    EXPECT_EQ(HudResizeStep(60, remainder, 5, 5, 0), 60);

    float x = -20, y = 2000;
    HudClamp(x, y, 330, 156, 1920, 1080);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 924);
    EXPECT_FLOAT_EQ(HudCornerSize(330, 156), 28.08f);
    EXPECT_FLOAT_EQ(HudCornerSize(50, 40), 14);
}

TEST(VdoLayout, Distances) {
    EXPECT_EQ(FormatDistance(0), "0 m");
    EXPECT_EQ(FormatDistance(999.4), "999 m");
    EXPECT_EQ(FormatDistance(1500), "1,5 km");
    EXPECT_EQ(FormatDistance(99940), "99,9 km");
    EXPECT_EQ(FormatDistance(100000), "100 km");
}

// ---- the running VDO ----------------------------------------------------------------------------

struct Recorder : TachoBeeper {
    std::vector<int> plays;
    void Play(int count) override { plays.push_back(count); }
    int Total() const {
        int n = 0;
        for (int p : plays) n += p;
        return n;
    }
};

struct Vdo : testing::Test {
    test::TempDocuments documents;
    Recorder beeps;
    StateBlock state{};
    TachoNow now{.real_minutes = 222000000, .local_clock = 600, .tick_ms = 1000000};

    Vdo() {
        OpenLog(L"core");
        ResetTachoForTests();
        SetTachoBeeper(&beeps);
        state.version = 4;
        state.active = 1;
        state.game_time = 1440 + 8 * 60;
    }
    ~Vdo() override {
        SetTachoBeeper(nullptr);
        ResetTachoForTests();
    }

    // Minutes of driving (or standing) in game time, one update per minute.
    void Minutes(int count, bool driving, bool actor = true) {
        state.speed = driving ? 20.0f : 0.0f;
        for (int i = 0; i < count; ++i) {
            state.game_time += 1;
            now.real_minutes += 1;
            now.tick_ms += 60000;
            TachoStep(&state, actor, now);
        }
    }
    std::string Ini() { return test::ReadFile(TachoPath()); }
};

TEST_F(Vdo, CountsOnlyWhileThePlayersActorExists) {
    EXPECT_EQ(TachoClockMinutes(), -1);
    Minutes(1, false);
    EXPECT_EQ(TachoClockMinutes(), static_cast<int>(state.game_time % 1440));
    Minutes(30, true, false);
    EXPECT_EQ(TachoRead().rij, 0);
    EXPECT_FALSE(TachoRead().driving);
    Minutes(30, true);
    EXPECT_EQ(TachoRead().rij, 29);  // the first minute back covers the gap: more than 5 minutes is rest
    EXPECT_EQ(TachoRead().pauze, 0);
}

TEST_F(Vdo, WarningsBeepThroughTheSeamAndTheCardIsSaved) {
    Minutes(1, false);
    Minutes(255, true);
    EXPECT_EQ(beeps.plays, std::vector<int>({1}));
    Minutes(15, true);
    EXPECT_EQ(beeps.plays, std::vector<int>({1, 3}));
    Minutes(2, true);
    EXPECT_EQ(beeps.Total(), 1 + 3 + 3 + 3);
    // Saved at least every 30 s of ticks: the file is never more than one update behind here.
    EXPECT_NE(Ini().find("rij=272\r\n"), std::string::npos) << Ini();
}

TEST_F(Vdo, BeepSwitch) {
    ConfigWrite(L"vdo_piep", L"0");
    Minutes(1, false);
    Minutes(270, true);
    EXPECT_TRUE(beeps.plays.empty());
    EXPECT_FALSE(VdoPiep());
    SetVdoPiep(true);
    EXPECT_EQ(beeps.plays, std::vector<int>({1}));
    EXPECT_EQ(ConfigString(L"vdo_piep"), L"1");
    SetVdoPiep(false);
    EXPECT_EQ(ConfigString(L"vdo_piep"), L"0");
    EXPECT_EQ(beeps.plays.size(), 1u);
}

TEST_F(Vdo, ChangingTheTimeModeStartsANewCard) {
    Minutes(1, false);
    Minutes(100, true);
    ASSERT_EQ(TachoRead().rij, 100);
    SetVdoTijd(TachoTijd::Echt);
    EXPECT_EQ(ConfigString(L"vdo_tijd"), L"echt");
    EXPECT_EQ(TachoRead().rij, 0);
    EXPECT_NE(Ini().find("echt=1\r\nlaatste=-1\r\n"), std::string::npos) << Ini();

    // Counted in real time from now on, also after a restart; the game's clock no longer matters.
    state.game_time = 0;
    Minutes(1, false);
    Minutes(20, true);
    EXPECT_EQ(TachoRead().rij, 20);
    ResetTachoForTests();
    ConfigWrite(L"vdo_tijd", L"ECHT");
    EXPECT_EQ(VdoTijd(), TachoTijd::Echt);
    EXPECT_EQ(TachoRead().rij, 20);
    EXPECT_NE(test::ReadFile(LogFilePath()).find("[tacho] echte tijd, rij 20, dag 20, week 20 min"), std::string::npos);

    SetVdoTijd(TachoTijd::Spel);
    EXPECT_EQ(ConfigString(L"vdo_tijd"), L"spel");
    EXPECT_EQ(TachoRead().rij, 0);
}

TEST_F(Vdo, ManualResetClearsTheCard) {
    Minutes(1, false);
    Minutes(280, true);
    ASSERT_EQ(TachoRead().warning_level, 2);
    VdoManualReset();
    EXPECT_EQ(TachoRead().rij, 0);
    EXPECT_EQ(TachoRead().warning_level, 0);
    EXPECT_NE(Ini().find("rij=0\r\n"), std::string::npos);
    EXPECT_NE(test::ReadFile(LogFilePath()).find("[tacho] handmatig gewist"), std::string::npos);
    // The card goes on from here, and the next warning beeps again from the start.
    beeps.plays.clear();
    Minutes(255, true);
    EXPECT_EQ(beeps.plays, std::vector<int>({1}));
}

TEST_F(Vdo, PanelSwitchAndWebDataNeed) {
    EXPECT_TRUE(VdoShown());
    EXPECT_TRUE(VdoNeedsWebData());
    SetVdoShown(false);
    EXPECT_EQ(ConfigString(L"vdo"), L"0");
    EXPECT_FALSE(VdoNeedsWebData());
    ResetTachoForTests();
    ConfigWrite(L"vdo", L"1");
    ConfigWrite(L"vdo_toon", L"1111100");
    EXPECT_FALSE(VdoNeedsWebData());
    ResetTachoForTests();
    ConfigWrite(L"vdo_toon", L"1111101");
    EXPECT_TRUE(VdoNeedsWebData());
}

// The VDO shows the name the tablet shows (not config.ini's raw `name`), and leaves the player's
// own row of the server's list out of the nearby list: the server lists the name as the plug-in
// sends it, quotes dropped and cut at 32 bytes even inside a character.
TEST_F(Vdo, UsesTheTabletsNameAndLeavesTheOwnRowOut) {
    const std::string han = "\xE6\xBC\xA2";
    std::wstring configured = L"\"Jan\" ";
    for (int i = 0; i < 10; ++i) configured += L'\x6F22';
    const std::wstring ini = L"[Vorlan]\r\nname=" + configured + L"\r\n";
#ifdef _WIN32
    // The profile functions keep characters outside the ANSI code page only in a UTF-16 file.
    std::string bytes = "\xFF\xFE";
    for (wchar_t c : ini) {
        bytes += static_cast<char>(c & 0xFF);
        bytes += static_cast<char>((c >> 8) & 0xFF);
    }
    test::WriteFile(documents.Data() / "config.ini", bytes);
#else
    test::WriteFile(documents.Data() / "config.ini", platform::Utf8FromWide(ini));
#endif
    std::string shown = "Jan ";
    for (int i = 0; i < 9; ++i) shown += han;
    const std::string sent = SanitizeName();
    ASSERT_EQ(sent.size(), 32u);

    auto line = [](int id, const std::string& name) {
        return "P\t" + std::to_string(id) + "\t" + name +
               "\t1\t10.5\t20.25\t0.25\t22.5\t1\thout\tHout\tbouw\tBouwmarkt\tams\tAmsterdam\thaven\tHaven\trot\t"
               "Rotterdam\t12500\t80\t1\t40\t1\tKLM\tff8800\n";
    };
    const std::string text = "O\t2\nN\tProefserver\n" + line(1, sent) + line(2, "Piet");
    WebPollerSetup setup;
    setup.address = "http://127.0.0.1:1";
    setup.fetch = [text](std::string_view path, std::string& body) {
        if (path != "/tablet.txt") return false;
        body = text;
        return true;
    };
    StartWebDataWith(std::move(setup));
    VdoInput input = ReadVdoInput();  // asks for the status while the tablet is closed
    for (int i = 0; i < 500 && !input.web_known; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        input = ReadVdoInput();
    }
    StopWebData();

    EXPECT_EQ(input.player_name, shown);
    ASSERT_TRUE(input.web_known);
    EXPECT_EQ(input.web.online, 2);
    ASSERT_EQ(input.web.players.size(), 1u);
    EXPECT_EQ(input.web.players[0].name, "Piet");
    std::vector<VdoBuur> nearby = NearbyPlayers(input.web, input.player_name, true, 0, 0);
    ASSERT_EQ(nearby.size(), 1u);
    EXPECT_EQ(nearby[0].name, "Piet");
}

// ---- drawn in a frame without a screen ----------------------------------------------------------

struct Headless : Vdo {
    Headless() {
        ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = ImVec2(1920, 1080);
        io.DeltaTime = 1.0f / 60;
        io.IniFilename = nullptr;
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    }
    ~Headless() override { ImGui::DestroyContext(); }

    // The bounding box of everything drawn on the panels' layer in one frame.
    ImVec4 Frame(const VdoWeb* web, bool tablet_open) {
        ImGui::NewFrame();
        VdoFrame(&state, true, "Jansen", tablet_open, true, web);
        ImGui::Render();
        ImVec4 box(1e9f, 1e9f, -1e9f, -1e9f);
        ImDrawList* draw = ImGui::GetBackgroundDrawList();
        for (const ImDrawVert& v : draw->VtxBuffer) {
            box.x = std::min(box.x, v.pos.x);
            box.y = std::min(box.y, v.pos.y);
            box.z = std::max(box.z, v.pos.x);
            box.w = std::max(box.w, v.pos.y);
        }
        return box;
    }
};

TEST_F(Headless, PanelIsScaledAboutItsCornerAndStaysInItsBox) {
    struct {
        const char* grootte;
        const char* zichtbaar;
        const char* toon;
        bool warning;
        bool web;
        bool tablet_open;
    } cases[] = {
        {"100", "100", "1111110", false, false, false},
        {"200", "60", "1111111", true, true, false},
        {"50", "100", "1111111", true, true, true},
        {"150", "20", "0000000", false, false, true},
    };
    VdoWeb web;
    web.online = 4;
    web.players = {{"Jansen", true, 0, 0, 9},
                   {"Pietje met een heel lange naam die niet past", true, 300, 400, 30},
                   {"\xc3\x89\xc3\xa9n", false, 0, 0, -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.grootte) + " " + c.toon);
        ResetTachoForTests();
        ConfigWrite(L"vdo_grootte", platform::WideFromUtf8(c.grootte));
        ConfigWrite(L"vdo_zichtbaar", platform::WideFromUtf8(c.zichtbaar));
        ConfigWrite(L"vdo_toon", platform::WideFromUtf8(c.toon));
        Minutes(1, false);
        Minutes(c.warning ? 280 : 10, true);
        ImVec4 box = Frame(c.web ? &web : nullptr, c.tablet_open);

        VdoSettings s = ReadVdoSettings();
        size_t nearby = c.web ? NearbyPlayers(web, "Jansen", true, state.x, state.z).size() : 0;
        VdoGeometry g = PlaceVdoPanel(1920, 1080, s, VdoPanelRows(s.toon, nearby, TachoRead().warning_level > 0));
        // The outline's half width and its anti-aliased fringe reach a little past the box.
        double slack = 1 + 1.5 * g.scale;
        EXPECT_NEAR(box.x, g.x, slack);
        EXPECT_NEAR(box.y, g.y, slack);
        EXPECT_NEAR(box.z, g.x + g.width, slack);
        EXPECT_NEAR(box.w, g.y + g.height, slack);
    }
}

TEST_F(Headless, PanelDrawsWhileWaitingForGameTimeAndPageDrawsEveryState) {
    state.game_time = 0;
    Frame(nullptr, false);
    EXPECT_FALSE(TachoRead().time_known);
    state.game_time = 5000;
    for (int frame = 0; frame < 3; ++frame) {
        ImGui::NewFrame();
        ImGui::Begin("tablet");
        VdoPage();
        ImGui::End();
        ImGui::Render();
    }
    SUCCEED();
}

}  // namespace
}  // namespace vorlan
