// The tablet drawn headless with Dear ImGui: the shell opened with its key, unlocked, every app
// page opened from its tile, the settings written by a move, the notices, the apps and switches the
// features bring; every frame must end with balanced ImGui stacks (the library checks them at the
// end of each frame).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/tablet/tablet.h"
#include "core/tablet/tablet_logic.h"
#include "core/tablet/web_data.h"
#include "foundation/player.h"
#include "foundation/settings.h"
#include "imgui.h"
#include "platform/platform.h"
#include "protocol/access.h"
#include "protocol/blocks.h"
#include "imgui_internal.h"
#include "tests/support/tablet_driver.h"
#include "tests/support/temp_documents.h"

namespace vorlan {
namespace {

constexpr float kWidth = 1280, kHeight = 720;

std::atomic<int> g_rows{0};

std::string ServerText(int rows) {
    std::string text = "O\t" + std::to_string(rows) + "\nN\tProefserver\n";
    for (int i = 1; i <= rows; ++i) {
        const std::string n = std::to_string(i);
        text += "P\t" + n + "\tRijder " + n + "\t1\t" + std::to_string(i * 731 % 9000 - 4500) + ".5\t" +
                std::to_string(i * 377 % 9000 - 4500) + ".25\t0.25\t22.5\t" + (i % 2 ? "1" : "0") +
                "\thout\tHout\tbouw\tBouwmarkt\tams\tAmsterdam\thaven\tHaven\trot\tRotterdam\t12500\t80\t1\t" +
                std::to_string(20 + i * 7) + "\n";
        text += "L\t" + std::to_string(1765000000000 + int64_t{i} * 60000) + "\tRijder " + n +
                "\tafgeleverd\tHout\tAmsterdam\tRotterdam\t" + std::to_string(1000 + i) + "\t80\t0.02\n";
    }
    return text;
}

class TabletDraw : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The plug-in's server block of this run only (a test makes one), never one left behind.
        setenv("VORLAN_SHM_SUFFIX", ("_tablet_draw_" + std::to_string(getpid())).c_str(), 1);
        docs_ = new test::TempDocuments();
        // Quotes to drop, and long enough that the plug-in's 32-byte cut splits the last character.
        test::WriteFile(docs_->Data() / "config.ini",
                        "[Vorlan]\r\nname=Jan \"de\" Rijders \xE6\xBC\xA2\xE6\xBC\xA2\xE6\xBC\xA2\xE6\xBC\xA2"
                        "\xE6\xBC\xA2\xE6\xBC\xA2\r\n");
        // The server's status from a fetch of our own, with as many players and deliveries as a
        // test asks for.
        WebPollerSetup setup;
        setup.address = "http://127.0.0.1:1";
        setup.fetch = [](std::string_view path, std::string& body) {
            if (path != "/tablet.txt") return false;
            body = ServerText(g_rows.load());
            return true;
        };
        StartWebDataWith(std::move(setup));
        driver_ = new test::TabletDriver(kWidth, kHeight);
        driver_->Start();
    }
    static void TearDownTestSuite() {
        StopWebData();
        driver_->Stop();
        delete driver_;
        delete docs_;
    }

    test::TabletDriver& T() { return *driver_; }
    void OpenHome() {
        ASSERT_FALSE(IsTabletOpen());
        T().Press(test::TabletDriver::kTab);
        ASSERT_TRUE(IsTabletOpen());
        EXPECT_EQ(TabletCurrentView(), kViewLock);
        T().Frame();
        T().Click(kWidth / 2, kHeight / 2);
        ASSERT_EQ(TabletCurrentView(), kViewHome);
        T().Frame();
    }

    static test::TempDocuments* docs_;
    static test::TabletDriver* driver_;
};
test::TempDocuments* TabletDraw::docs_ = nullptr;
test::TabletDriver* TabletDraw::driver_ = nullptr;

TEST_F(TabletDraw, EveryPageOpensFromItsTileAndTheTabletClosesWithEscape) {
    // The tablet's own apps, the CB's and the tachograph's, in the home screen's order; "Beheer"
    // only for admins.
    EXPECT_EQ(test::TabletDriver::Tiles(), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    std::vector<int> apps = test::TabletDriver::Tiles();
    for (size_t k = 0; k < apps.size(); ++k) {
        SCOPED_TRACE(apps[k]);
        OpenHome();
        ASSERT_TRUE(T().OpenApp(apps[k]));
        for (int i = 0; i < 3; ++i) T().Frame();
        if (k == 0) {
            // "<  Terug" at the top left leads home, a tile opens the page again.
            TabletRect r = T().Window();
            T().Click(r.x + 30, r.y + 54);
            EXPECT_EQ(TabletCurrentView(), kViewHome);
            ASSERT_TRUE(T().OpenApp(apps[k]));
            // The home bar at the bottom centre leads home too.
            T().Click(r.x + r.w / 2, r.y + r.h - 13);
            EXPECT_EQ(TabletCurrentView(), kViewHome);
        }
        T().Press(test::TabletDriver::kEscape);
        EXPECT_FALSE(IsTabletOpen());
    }
}

TEST_F(TabletDraw, TheCloseButtonClosesAndAMoveIsSaved) {
    OpenHome();
    TabletRect r = T().Window();
    // Drag the window by its home screen's empty corner, 40 px right.
    float gx = r.x + 30, gy = r.y + r.h - 60;
    T().Frame(static_cast<int>(gx), static_cast<int>(gy), false);
    T().Frame(static_cast<int>(gx), static_cast<int>(gy), true);
    T().Frame(static_cast<int>(gx + 40), static_cast<int>(gy), true);
    T().Frame(static_cast<int>(gx + 40), static_cast<int>(gy), false);
    T().Frame();
    EXPECT_EQ(ConfigInt(L"tablet_x", -1), static_cast<int>(r.x) + 40);
    EXPECT_EQ(ConfigInt(L"tablet_breedte", 0), static_cast<int>(r.w));
    // The close button sits in the status bar, 36 px from the right edge.
    T().Click(r.x + 40 + r.w - 21, r.y + 15);
    EXPECT_FALSE(IsTabletOpen());
}

// ---- A feature's own app and switch ----

int g_page_frames = 0;
bool g_holds_escape = false;
int g_switch_reads = 0;
bool g_switch_on = false;

TabletAppRow ProbeApp() {
    TabletAppRow row;
    row.name = "Proef";
    row.place = 20;
    row.page = [](const TabletPageInput&) { ++g_page_frames; };
    row.holds_escape = [] { return g_holds_escape; };
    return row;
}

TEST_F(TabletDraw, AFeaturesAppGetsATileAtItsPlaceAndMayKeepEscape) {
    RegisterTabletApp(ProbeApp());
    EXPECT_EQ(test::TabletDriver::Tiles().back(), 20);
    OpenHome();
    ASSERT_TRUE(T().OpenApp(20));
    T().Frame();
    EXPECT_GT(g_page_frames, 0) << "the page is the row's";

    // While the page waits for a key, Escape is the page's.
    g_holds_escape = true;
    T().Press(test::TabletDriver::kEscape);
    EXPECT_TRUE(IsTabletOpen());
    g_holds_escape = false;

    // The feature stops while its page is open: the tablet goes home, the tile is gone.
    UnregisterTabletApp("Proef");
    T().Frame();
    EXPECT_EQ(TabletCurrentView(), kViewHome);
    EXPECT_EQ(test::TabletDriver::Tiles().back(), 9);
    int frames = g_page_frames;
    T().Frame();
    EXPECT_EQ(g_page_frames, frames);
    T().Press(test::TabletDriver::kEscape);
    EXPECT_FALSE(IsTabletOpen());
}

TEST_F(TabletDraw, TheSettingsPageDrawsTheFeaturesSwitches) {
    TabletSwitchRow row;
    row.label = "Proefschakelaar";
    row.group = TabletSwitchGroup::Test;
    row.place = 5;
    row.get = [] {
        ++g_switch_reads;
        return g_switch_on;
    };
    row.set = [](bool on) { g_switch_on = on; };
    RegisterTabletSwitch(row);
    OpenHome();
    ASSERT_TRUE(T().OpenApp(kAppInstellingen));
    T().Frame();
    EXPECT_GT(g_switch_reads, 0);

    UnregisterTabletSwitch("Proefschakelaar");
    int reads = g_switch_reads;
    T().Frame();
    EXPECT_EQ(g_switch_reads, reads);
    T().Press(test::TabletDriver::kEscape);
    EXPECT_FALSE(IsTabletOpen());
}

// The server lists the player under the name the plug-in sends, cut at 32 bytes even inside a
// character; the page's own row must be found by that name, not by the name shown.
TEST_F(TabletDraw, TheOwnRowIsFoundByTheNameAsSent) {
    const std::string shown = "Jan de Rijders \xE6\xBC\xA2\xE6\xBC\xA2\xE6\xBC\xA2\xE6\xBC\xA2\xE6\xBC\xA2";
    EXPECT_EQ(PlayerName(), shown);
    const std::string sent = SanitizeName();
    ASSERT_EQ(sent.size(), 32u);
    ASSERT_NE(sent, shown);
    EXPECT_TRUE(IsOwnListedName(sent));
    EXPECT_FALSE(IsOwnListedName(shown));
    EXPECT_FALSE(IsOwnListedName("Jan de Rijders"));
}

// The rows the tables of the last frame laid out (the UI library culls the drawing of rows out of
// view by itself; laying them out is the cost).
int RowsLaidOut() {
    ImGuiContext& g = *ImGui::GetCurrentContext();
    int rows = 0;
    for (int n = 0; n < g.Tables.GetMapSize(); ++n)
        if (ImGuiTable* table = g.Tables.TryGetMapData(n); table && table->LastFrameActive == g.FrameCount)
            rows = std::max(rows, table->CurrentRow + 1);
    return rows;
}

// The players page and the delivery log lay out only the rows in view: a server with fifty times
// the rows costs about as much.
TEST_F(TabletDraw, LongListsLayOutOnlyTheRowsInView) {
    auto laid_out = [&](int page, int rows) {
        g_rows = rows;
        OpenHome();
        EXPECT_TRUE(T().OpenApp(page));
        for (int i = 0; i < 500; ++i) {
            std::shared_ptr<const WebStand> stand = GetWebStand();
            if (stand && stand->players.size() == static_cast<size_t>(rows)) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        T().Frame();
        T().Frame();
        const int count = RowsLaidOut();
        T().Press(test::TabletDriver::kEscape);
        EXPECT_FALSE(IsTabletOpen());
        return count;
    };
    for (int page : {kAppSpelers, kAppVrachtlog}) {
        SCOPED_TRACE(page);
        const int few = laid_out(page, 40);
        const int many = laid_out(page, 2000);
        EXPECT_GT(few, 1);
        EXPECT_LT(many, few * 3 / 2);
    }
    g_rows = 0;
}

// A notice shown while the tablet is open (the kicked player's) lies over the tablet, also after a
// click has brought the tablet's window to the front.
TEST_F(TabletDraw, ANoticeLiesOverTheOpenTablet) {
    platform::SharedMemory memory;
    const std::wstring name(BlockName(BlockKind::Server));
    ASSERT_TRUE(memory.CreateOrOpen(name, sizeof(ServerBlock)));
    auto* block = static_cast<ServerBlock*>(memory.Data());
    StoreTextField(block->reason, "Gekickt door Dirk");
    StoreField(block->connection_state, static_cast<uint32_t>(kConnectionKicked));
    StoreField(block->event_counter, 1u);
    StoreField(block->version, kServerBlockVersion);
    // The core looks for the block at most once a second.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));

    OpenHome();
    auto display_place = [](const char* window) {
        const ImVector<ImGuiWindow*>& windows = ImGui::GetCurrentContext()->Windows;  // back to front
        for (int i = 0; i < windows.Size; ++i)
            if (std::string_view(windows[i]->Name).starts_with(window) && windows[i]->Active) return i;
        return -1;
    };
    T().Frame();
    const TabletRect r = T().Window();
    T().Click(r.x + r.w - 40, r.y + r.h - 60);  // on the home screen, beside the tiles
    T().Frame();
    const int notice = display_place("##vorlan_toegang"), tablet = display_place("Vorlan tablet");
    ASSERT_GE(notice, 0) << "no kicked notice while the tablet is open";
    ASSERT_GE(tablet, 0);
    EXPECT_GT(notice, tablet) << "the notice is drawn under the tablet";
    T().Press(test::TabletDriver::kEscape);
    EXPECT_FALSE(IsTabletOpen());
    platform::SharedMemory::Unlink(name);
}

}  // namespace
}  // namespace vorlan
