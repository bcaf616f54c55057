#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/ui/hud_layout.h"
#include "core/ui/hud_placement.h"
#include "imgui.h"

namespace vorlan {
namespace {

struct Display {
    float w, h;
};
constexpr Display kDisplays[] = {{800, 600}, {1280, 720}, {1920, 1080}, {2560, 1440}, {3840, 2160}};

std::string Name(const Display& d) { return std::to_string(int(d.w)) + "x" + std::to_string(int(d.h)); }

void ExpectOnDisplay(const char* what, const HudBox& b, const Display& d) {
    EXPECT_GE(b.x, 0) << what;
    EXPECT_GE(b.y, 0) << what;
    EXPECT_LE(b.Right(), d.w) << what;
    EXPECT_LE(b.Bottom(), d.h) << what;
    EXPECT_GT(b.w, 0) << what;
    EXPECT_GT(b.h, 0) << what;
}

// Every pair of what can be on the screen at the same time is apart, and all of it on the display.
void ExpectApart(const std::vector<std::pair<const char*, HudBox>>& shown, const Display& d) {
    for (size_t i = 0; i < shown.size(); ++i) {
        ExpectOnDisplay(shown[i].first, shown[i].second, d);
        for (size_t j = i + 1; j < shown.size(); ++j)
            EXPECT_FALSE(HudBoxesOverlap(shown[i].second, shown[j].second))
                << shown[i].first << " and " << shown[j].first << " overlap";
    }
}

void ExpectNothingCovered(const Display& d, const HudPanelSizes& sizes) {
    HudLayout l = DefaultHudLayout(d.w, d.h, sizes);
    {
        SCOPED_TRACE("driving, tablet closed");
        ExpectApart({{"CB", l.cb},
                     {"VDO", l.vdo},
                     {"notices", l.notices},
                     {"zone", l.zone},
                     {"rules", l.rules},
                     {"chat", l.chat}},
                    d);
        EXPECT_GE(l.rules.h, 70) << "room for a title and two lines";
    }
    {
        SCOPED_TRACE("in the menus");
        ExpectApart({{"notices", l.notices}, {"profile", l.profile}, {"chat", l.chat}}, d);
    }
    {
        SCOPED_TRACE("tablet open");
        ExpectApart({{"tablet", l.tablet}, {"CB", l.cb}, {"VDO", l.vdo}}, d);
        EXPECT_GE(l.tablet.w, 640);
        EXPECT_GE(l.tablet.h, 420);
    }
}

TEST(HudLayout, NothingCoversAnythingElseAtTheCommonDisplaySizes) {
    for (const Display& d : kDisplays) {
        SCOPED_TRACE(Name(d));
        ExpectNothingCovered(d, DefaultHudPanelSizes(d.h));
    }
}

// At 800 x 600 the CB panel used to cover the VDO's row labels and the VDO the tablet's close
// button; the VDO that shows nearby players (three rows more) and the panels at other sizes keep
// apart too, where the display has the room.
TEST(HudLayout, PanelsOfOtherSizesKeepApart) {
    struct Case {
        const char* what;
        float cb_percent, vdo_percent;
        int vdo_rows;
    } cases[] = {
        {"VDO with three nearby players and a warning", 100, 100, 10},
        {"small panels", 50, 50, 6},
        {"large CB panel", 150, 100, 6},
        {"large VDO", 100, 150, 6},
    };
    for (const Case& c : cases) {
        for (const Display& d : kDisplays) {
            if (d.h < 1000 && c.cb_percent + c.vdo_percent > 200) continue;  // no room for both on a small display
            if (d.h < 700 && c.vdo_rows > 6) continue;
            SCOPED_TRACE(std::string(c.what) + " at " + Name(d));
            float s = d.h / 1080 > 1 ? d.h / 1080 : 1;
            HudPanelSizes sizes{360 * s * c.cb_percent / 100, 96 * s * c.cb_percent / 100,
                                330 * s * c.vdo_percent / 100, (c.vdo_rows * 18 + 48) * s * c.vdo_percent / 100};
            ExpectNothingCovered(d, sizes);
        }
    }
}

TEST(HudLayout, WhereThereIsRoomThePanelsKeepTheirUsualPlaces) {
    HudLayout l = DefaultHudLayout(1920, 1080, DefaultHudPanelSizes(1080));
    EXPECT_EQ(l.cb.x, 780);  // centred
    EXPECT_EQ(l.cb.y, 12);
    EXPECT_EQ(l.vdo.x, 1150);  // right of the CB panel
    EXPECT_EQ(l.vdo.y, 12);
    EXPECT_EQ(l.tablet.w, 1376);  // the tablet keeps its size
    EXPECT_EQ(l.tablet.h, 860);
    EXPECT_EQ(l.tablet.x, 272);
    EXPECT_EQ(l.chat.Bottom(), 1080 - 160);

    // Too narrow for the VDO right of a centred CB panel: the pair is centred together.
    l = DefaultHudLayout(800, 600, DefaultHudPanelSizes(600));
    EXPECT_EQ(l.cb.x, 50);
    EXPECT_EQ(l.vdo.x, 420);
    // Tall enough to centre the tablet without touching the panels.
    l = DefaultHudLayout(3840, 2160, DefaultHudPanelSizes(2160));
    EXPECT_EQ(l.tablet.y, (2160 - 860) / 2);
}

TEST(HudLayout, ThePanelsReportedSizesMoveTheOthers) {
    ReportHudPanelSize(true, 330, 228);  // a VDO showing nearby players
    HudLayout l = CurrentHudLayout(1920, 1080);
    EXPECT_EQ(l.notices.y, 12 + 228 + kHudGap);
    EXPECT_GE(l.tablet.y, 12 + 228 + kHudGap);
    ReportHudPanelSize(true, 330, 156);
    EXPECT_EQ(CurrentHudLayout(1920, 1080).notices.y, 12 + 156 + kHudGap);
}

TEST(HudMouse, TheTabletUnderThePointerWinsOverAPanel) {
    const HudBox panel{100, 10, 360, 96};
    const HudBox tablet{50, 80, 700, 480};  // over the panel's lower strip
    struct Case {
        const char* what;
        float x, y;
        bool tablet_shown, dragging, panel_takes;
    } cases[] = {
        {"on the panel, clear of the tablet", 200, 40, true, false, true},
        {"where the tablet lies over the panel", 200, 90, true, false, false},
        {"the same place with the tablet closed", 200, 90, false, false, true},
        {"on the tablet, clear of the panel", 200, 300, true, false, false},
        {"a drag begun on the panel goes on over the tablet", 200, 300, true, true, true},
        {"beside both", 700, 40, true, false, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HudPanelTakesMouse(panel, c.tablet_shown ? &tablet : nullptr, c.x, c.y, c.dragging), c.panel_takes)
            << c.what;
}

// The panel's invisible drag window under a real frame: a press where a tablet window lies over the
// panel's lower strip leaves the panel where it is (the tablet's window gets the press); a press on
// the panel's free part drags it.
class HudPlacementUnderTheTablet : public ::testing::Test {
protected:
    HudPlacementUnderTheTablet() {
        ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = ImVec2(1280, 720);
        io.DeltaTime = 1.0f / 60;
        io.IniFilename = nullptr;
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    }
    ~HudPlacementUnderTheTablet() override {
        ReportTabletBox(nullptr);
        ImGui::DestroyContext();
    }

    // One frame as the core draws it: the tablet first (it reports its window), then the panel.
    void Frame(float mouse_x, float mouse_y, bool down) {
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = ImVec2(mouse_x, mouse_y);
        io.MouseDown[0] = down;
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(tablet.x, tablet.y));
        ImGui::SetNextWindowSize(ImVec2(tablet.w, tablet.h));
        ImGui::Begin("Vorlan tablet", nullptr, ImGuiWindowFlags_NoTitleBar);
        ImGui::End();
        ReportTabletBox(&tablet);
        HudPlacement("CB-bakkie", x, y, 360, 96, 3.6f, percent, saved_x, saved_y);
        ImGui::EndFrame();
    }
    void Drag(float from_x, float from_y, float dx, float dy) {
        Frame(from_x, from_y, false);
        Frame(from_x, from_y, true);
        for (int i = 1; i <= 4; ++i) Frame(from_x + dx * i / 4, from_y + dy * i / 4, true);
        Frame(from_x + dx, from_y + dy, false);
    }

    HudBox tablet{200, 80, 880, 560};
    float x = 460, y = 12;
    int percent = 100, saved_x = -1, saved_y = -1;
};

TEST_F(HudPlacementUnderTheTablet, APressWhereTheTabletLiesOverThePanelDoesNotMoveIt) {
    Drag(560, 95, 40, 200);  // in the tablet's top strip, over the panel's lower part
    EXPECT_EQ(x, 460);
    EXPECT_EQ(y, 12);
    EXPECT_EQ(saved_x, -1);
}

TEST_F(HudPlacementUnderTheTablet, APressOnThePanelsFreePartDragsItEvenOverTheTablet) {
    Drag(560, 40, 40, 200);
    EXPECT_EQ(x, 500);
    EXPECT_EQ(y, 212);
    EXPECT_EQ(saved_x, 500);
    EXPECT_EQ(saved_y, 212);
}

}  // namespace
}  // namespace vorlan
