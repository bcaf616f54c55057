// The friends, company and admin pages drawn headless against a server block of our own (its name
// kept apart with VORLAN_SHM_SUFFIX) and a social text full of hostile names: the "Beheer" tile
// shows only while the plug-in says the player is a welcomed admin, and every page draws with
// balanced ImGui stacks whatever the server sends. A program of its own: the core maps the server
// block once per process.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/tablet/social_logic.h"
#include "core/tablet/tablet.h"
#include "core/tablet/tablet_internal.h"
#include "core/tablet/tablet_logic.h"
#include "core/tablet/web_data.h"
#include "foundation/log.h"
#include "platform/platform.h"
#include "protocol/access.h"
#include "protocol/blocks.h"
#include "tests/support/tablet_driver.h"
#include "tests/support/temp_documents.h"

namespace vorlan {
namespace {

constexpr float kWidth = 1280, kHeight = 720;

std::string Hostile() {
    std::string t;
    t += "R\t%s%n%s\t%s%n wil je vriend worden\n";
    t += "F\tBert\t[VLT] Bert\t1\t2\n";
    t += "F\t" + std::string(500, 'W') + "\t" + std::string(500, 'W') + "\t0\t0\n";
    t += "F\t##\t##\t1\t3\n";  // an ImGui ID on its own
    for (int i = 0; i < 300; ++i)
        t += "M\tBert\t" + std::to_string(1700000000000 + i) + "\t" + (i % 2 ? "1" : "0") + "\tbericht " +
             std::to_string(i) + " %s\x01\n";
    t += "C\t1\t<b>\t" + std::string(300, 'N') + "\tzzzzzz\t1\n";
    t += "L\tAnna\t1\t1\nL\t%s\t0\t0\n";
    t += "U\t2\tX\t%n\t%s\n";
    return t;
}

class SocialDraw : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        test::SetEnv("VORLAN_SHM_SUFFIX", "_social_draw_" + std::to_string(getpid()));
        docs_ = new test::TempDocuments();
        test::WriteFile(docs_->Data() / "config.ini",
                        "[Vorlan]\r\nname=Anna\r\nsleutel=0123456789abcdef0123456789abcdef\r\n");
        OpenLog(L"core");
        memory_ = new platform::SharedMemory();
        ASSERT_TRUE(memory_->CreateOrOpen(std::wstring(kServerBlockName), sizeof(ServerBlock)));
        block_ = static_cast<ServerBlock*>(memory_->Data());
        ResetBlock(*block_, kServerBlockVersion);
        StoreField(block_->connection_state, uint32_t{kConnectionWelcomed});

        WebPollerSetup setup;
        setup.address = "http://127.0.0.1:1";
        setup.key = "0123456789abcdef0123456789abcdef";
        setup.fetch = [](std::string_view path, std::string& body) {
            if (path == "/tablet.txt") {
                body =
                    "O\t3\nN\t%s%s%n\nP\t1\tAnna\t1\t0\t0\t0\t0\t0\t\t\t\t\t\t\t\t\t\t\t0\t0\t0\t20\t1\t\t\n"
                    "P\t2\tBert\t1\t100\t50\t0\t0\t0\t\t\t\t\t\t\t\t\t\t\t0\t0\t0\t180\t0\tVLT\tff8800\n"
                    "P\t3\t%s%n\t0\t0\t0\t0\t0\t0\t\t\t\t\t\t\t\t\t\t\t0\t0\t0\t\t0\t\t\n";
                return true;
            }
            if (path.rfind("/sociaal.txt?sleutel=", 0) == 0) {
                body = Hostile();
                return true;
            }
            return false;
        };
        StartWebDataWith(std::move(setup));
        driver_ = new test::TabletDriver(kWidth, kHeight);
        driver_->Start();
    }
    static void TearDownTestSuite() {
        StopWebData();
        driver_->Stop();
        delete driver_;
        delete memory_;
        platform::SharedMemory::Unlink(std::wstring(kServerBlockName));
        CloseLog();
        delete docs_;
    }

    static void SetAdmin(uint32_t admin) { StoreField(block_->admin, admin); }
    static std::vector<int> Tiles() {
        driver_->Frame();
        return test::TabletDriver::Tiles();
    }
    static bool HasAdminTile() {
        std::vector<int> t = Tiles();
        return std::find(t.begin(), t.end(), kAppBeheer) != t.end();
    }
    static std::string CoreLog() {
        std::string all;
        for (const auto& e : std::filesystem::directory_iterator(docs_->Data() / "logs")) {
            std::ifstream in(e.path());
            std::stringstream ss;
            ss << in.rdbuf();
            all += ss.str();
        }
        return all;
    }

    static test::TempDocuments* docs_;
    static platform::SharedMemory* memory_;
    static ServerBlock* block_;
    static test::TabletDriver* driver_;
};
test::TempDocuments* SocialDraw::docs_ = nullptr;
platform::SharedMemory* SocialDraw::memory_ = nullptr;
ServerBlock* SocialDraw::block_ = nullptr;
test::TabletDriver* SocialDraw::driver_ = nullptr;

TEST_F(SocialDraw, TheAdminTileIsOnlyForAWelcomedAdmin) {
    SetAdmin(0);
    EXPECT_FALSE(HasAdminTile());
    SetAdmin(1);
    EXPECT_TRUE(HasAdminTile());
    // Kicked: the flag alone is not enough.
    StoreField(block_->connection_state, uint32_t{kConnectionKicked});
    EXPECT_FALSE(HasAdminTile());
    StoreField(block_->connection_state, uint32_t{kConnectionWelcomed});
    EXPECT_TRUE(HasAdminTile());
    SetAdmin(0);
    EXPECT_FALSE(HasAdminTile());
    const std::string log = CoreLog();
    EXPECT_NE(log.find("[beheer] tabblad Beheer zichtbaar (je bent admin)"), std::string::npos) << log;
    EXPECT_NE(log.find("[beheer] tabblad Beheer weg (geen admin)"), std::string::npos) << log;
}

TEST_F(SocialDraw, EveryPageDrawsHostileServerTexts) {
    SetAdmin(1);
    ASSERT_TRUE(driver_->OpenHome());
    // Opening a page sets the tablet open: the worker fetches the social text.
    for (int place : {kAppVrienden, kAppBedrijf, kAppBeheer}) {
        SCOPED_TRACE(place);
        ASSERT_TRUE(driver_->OpenApp(place));
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!GetWebSociaal() && std::chrono::steady_clock::now() < until) {
            driver_->Frame();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ASSERT_TRUE(GetWebSociaal());
        for (int i = 0; i < 10; ++i) driver_->Frame();
        EXPECT_EQ(TabletCurrentView(), place);
        driver_->Press(test::TabletDriver::kEscape);
        driver_->Frame();
        if (TabletCurrentView() != kViewHome) driver_->Press(test::TabletDriver::kEscape);
        if (!IsTabletOpen()) ASSERT_TRUE(driver_->OpenHome());
    }
    // Nothing was queued by merely looking.
    EXPECT_EQ(LoadField(block_->admin_queue_write), 0u);
    SetAdmin(0);
}

// A click takes frames: the social text and the tablet data are fetched again meanwhile (every
// poll while the tablet is open, at once after an action). A press on "Accepteren" whose release
// comes after such a fetch is still the player's click on that request.
TEST_F(SocialDraw, AClickCountsAcrossAFreshSocialText) {
    SetAdmin(0);
    if (!IsTabletOpen()) {
        ASSERT_TRUE(driver_->OpenHome());
    }
    if (TabletCurrentView() != kViewHome) driver_->Press(test::TabletDriver::kEscape);
    ASSERT_EQ(TabletCurrentView(), kViewHome);
    ASSERT_TRUE(driver_->OpenApp(kAppVrienden));
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!GetWebSociaal() && std::chrono::steady_clock::now() < until) {
        driver_->Frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(GetWebSociaal());
    // The request's "Accepteren" is the leftmost control below the page's title line: the headings
    // and the request's text are no controls, the friends' names start after their markers.
    const TabletRect r = driver_->Window();
    float ax = -1, ay = -1;
    for (float x = r.x + 12; x < r.x + r.w / 2 && ax < 0; x += 3) {
        for (float y = r.y + 90; y < r.y + r.h - 40; y += 3) {
            driver_->Frame(static_cast<int>(x), static_cast<int>(y));
            driver_->Frame(static_cast<int>(x), static_cast<int>(y));
            if (ImGui::GetCurrentContext()->HoveredIdPreviousFrame != 0) {
                ax = x + 4;
                ay = y + 2;
                break;
            }
        }
    }
    ASSERT_GE(ax, 0) << "no control on the friends list";
    DrainAdminQueue(*block_, [](const AdminRequest&) {});

    const int x = static_cast<int>(ax), y = static_cast<int>(ay);
    driver_->Frame(x, y, false);
    driver_->Frame(x, y, true);  // pressed
    const std::shared_ptr<const std::string> before = GetWebSociaal();
    RequestWebRefresh();
    const auto fetched = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (GetWebSociaal() == before && std::chrono::steady_clock::now() < fetched) {
        driver_->Frame(x, y, true);  // still held
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_NE(GetWebSociaal(), before) << "no new fetch while the button was held";
    driver_->Frame(x, y, true);   // the page reads the new text
    driver_->Frame(x, y, false);  // released
    driver_->Frame(x, y, false);
    std::vector<std::string> sent;
    DrainAdminQueue(*block_, [&](const AdminRequest& q) { sent.emplace_back(q.action, strnlen(q.action, 16)); });
    EXPECT_EQ(sent, std::vector<std::string>{"vja"});
    // Back home for the next test.
    driver_->Press(test::TabletDriver::kEscape);
    driver_->Frame();
    if (TabletCurrentView() != kViewHome) driver_->Press(test::TabletDriver::kEscape);
    if (!IsTabletOpen()) {
        ASSERT_TRUE(driver_->OpenHome());
    }
}

// Kick, ban and rights ask first; Escape closes the question, sends nothing, and leaves the tablet
// open on the page.
TEST_F(SocialDraw, EscapeClosesTheConfirmationAndSendsNothing) {
    SetAdmin(1);
    if (!IsTabletOpen()) ASSERT_TRUE(driver_->OpenHome());
    if (TabletCurrentView() != kViewHome) driver_->Press(test::TabletDriver::kEscape);
    ASSERT_EQ(TabletCurrentView(), kViewHome);
    ASSERT_TRUE(driver_->OpenApp(kAppBeheer));
    const uint32_t queued = LoadField(block_->admin_queue_write);
    AdminAction kick;
    kick.action = "kick";
    kick.target_id = 2;
    kick.target_name = "Bert";
    kick.text = "te hard";
    AskAdminConfirmation(kick);
    for (int i = 0; i < 5; ++i) driver_->Frame();
    EXPECT_TRUE(AdminConfirmationOpen());
    EXPECT_EQ(LoadField(block_->admin_queue_write), queued) << "asked, not sent";
    // Escape as the game's window hands it to the UI, and as the tablet's own key reader sees it.
    ImGuiIO& io = ImGui::GetIO();
    io.KeyMap[ImGuiKey_Escape] = test::TabletDriver::kEscape;
    io.KeysDown[test::TabletDriver::kEscape] = true;
    driver_->Press(test::TabletDriver::kEscape);
    io.KeysDown[test::TabletDriver::kEscape] = false;
    for (int i = 0; i < 3; ++i) driver_->Frame();
    EXPECT_FALSE(AdminConfirmationOpen());
    EXPECT_EQ(LoadField(block_->admin_queue_write), queued) << "Escape sends nothing";
    EXPECT_TRUE(IsTabletOpen()) << "the Escape was the question's";
    EXPECT_EQ(TabletCurrentView(), kAppBeheer);
    SetAdmin(0);
}

}  // namespace
}  // namespace vorlan
