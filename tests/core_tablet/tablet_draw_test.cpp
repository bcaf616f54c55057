// The tablet drawn headless with Dear ImGui: the shell opened with its key, unlocked, every app
// page opened from its tile, the settings written by a move, the notices; every frame must end
// with balanced ImGui stacks (the library checks them at the end of each frame).
#include <gtest/gtest.h>

#include <string>

#include "core/runtime/lifecycle.h"
#include "core/tablet/tablet.h"
#include "core/tablet/tablet_logic.h"
#include "core/tablet/tablet_platform.h"
#include "foundation/log.h"
#include "foundation/settings.h"
#include "imgui.h"
#include "protocol/blocks.h"
#include "tests/support/temp_documents.h"

namespace vorlan {
namespace {

constexpr int kTab = 9;
constexpr int kEscape = 0x1B;
constexpr float kWidth = 1280, kHeight = 720;

class TabletDraw : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        docs_ = new test::TempDocuments();
        test::WriteFile(docs_->Data() / "config.ini", "[Vorlan]\r\nname=Jan \"de\" Rijder\r\n");
        ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(kWidth, kHeight);
        TabletInit(nullptr);
        unsigned char* pixels;
        int w, h;
        io.Fonts->GetTexDataAsAlpha8(&pixels, &w, &h);
        SetTestTabletFocus(true);
    }
    static void TearDownTestSuite() {
        ImGui::DestroyContext();
        delete docs_;
    }

    // One presented frame: input step, UI frame with the tablet and the notices.
    void Frame(int mouse_x = 0, int mouse_y = 0, bool left = false) {
        SetTestTabletMouse(mouse_x, mouse_y, left);
        ImGui::GetIO().DeltaTime = 1.0f / 60;
        TabletInputStep(kWidth, kHeight);
        ImGui::NewFrame();
        FrameContext frame;
        frame.state = nullptr;
        TabletFrameStep(frame);
        NoticesFrameStep(frame);
        ImGui::Render();
    }
    void Press(int key) {
        SetTestTabletKey(key, true);
        Frame();
        SetTestTabletKey(key, false);
        Frame();
    }
    void Click(float x, float y) {
        int ix = static_cast<int>(x), iy = static_cast<int>(y);
        Frame(ix, iy, false);
        Frame(ix, iy, true);
        Frame(ix, iy, false);
    }
    // From closed to the home screen.
    void OpenHome() {
        ASSERT_FALSE(IsTabletOpen());
        Press(kTab);
        ASSERT_TRUE(IsTabletOpen());
        EXPECT_EQ(TabletCurrentView(), kViewLock);
        Frame();
        Click(kWidth / 2, kHeight / 2);
        ASSERT_EQ(TabletCurrentView(), kViewHome);
        Frame();
    }
    TabletRect Window() const { return DefaultTabletRect(kWidth, kHeight); }

    static test::TempDocuments* docs_;
};
test::TempDocuments* TabletDraw::docs_ = nullptr;

TEST_F(TabletDraw, EveryPageOpensFromItsTileAndTheTabletClosesWithEscape) {
    EXPECT_EQ(PlayerName(), "Jan de Rijder");
    std::vector<int> apps = VisibleApps(false);
    HomeGrid grid = LayoutHomeGrid(Window(), static_cast<int>(apps.size()));
    for (size_t k = 0; k < apps.size(); ++k) {
        SCOPED_TRACE(TabletApps()[apps[k]].name);
        OpenHome();
        float x, y;
        HomeTilePosition(grid, static_cast<int>(k), x, y);
        Click(x + grid.tile / 2, y + grid.tile / 2);
        EXPECT_EQ(TabletCurrentView(), apps[k]);
        for (int i = 0; i < 3; ++i) Frame();
        if (k == 0) {
            // "<  Terug" at the top left leads home, a tile opens the page again.
            TabletRect r = Window();
            Click(r.x + 30, r.y + 54);
            EXPECT_EQ(TabletCurrentView(), kViewHome);
            Click(x + grid.tile / 2, y + grid.tile / 2);
            // The home bar at the bottom centre leads home too.
            Click(r.x + r.w / 2, r.y + r.h - 13);
            EXPECT_EQ(TabletCurrentView(), kViewHome);
        }
        Press(kEscape);
        EXPECT_FALSE(IsTabletOpen());
    }
}

TEST_F(TabletDraw, TheCloseButtonClosesAndAMoveIsSaved) {
    OpenHome();
    TabletRect r = Window();
    // Drag the window by its home screen's empty corner, 40 px right.
    float gx = r.x + 30, gy = r.y + r.h - 60;
    Frame(static_cast<int>(gx), static_cast<int>(gy), false);
    Frame(static_cast<int>(gx), static_cast<int>(gy), true);
    Frame(static_cast<int>(gx + 40), static_cast<int>(gy), true);
    Frame(static_cast<int>(gx + 40), static_cast<int>(gy), false);
    Frame();
    EXPECT_EQ(ConfigInt(L"tablet_x", -1), static_cast<int>(r.x) + 40);
    EXPECT_EQ(ConfigInt(L"tablet_breedte", 0), static_cast<int>(r.w));
    // The close button sits in the status bar, 36 px from the right edge.
    Click(r.x + 40 + r.w - 21, r.y + 15);
    EXPECT_FALSE(IsTabletOpen());
}

}  // namespace
}  // namespace vorlan
