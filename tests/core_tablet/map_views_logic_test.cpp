// The map views' rules: zoom limits and the point kept under the mouse, the scale bar, the
// driven-cell levels, the heading arrow, the driving map's kilometres, layout and key latch, and
// the minimap's projection read from a widget's bytes (plausibility tests included).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "core/tablet/map_views_logic.h"
#include "core/tablet/map_views_platform.h"
#include "core/tablet/web_data.h"

namespace vorlan {
namespace {

TEST(MapPageRules, WheelZoomStopsAtItsLimits) {
    EXPECT_FLOAT_EQ(WheelZoom(2, 1), 2);
    EXPECT_FLOAT_EQ(WheelZoom(0.0002f, -1), 0.0002f);
    EXPECT_FLOAT_EQ(WheelZoom(0.01f, 2), 0.015625f);
    EXPECT_FLOAT_EQ(WheelZoom(1.9f, 3), 2);
}

TEST(MapPageRules, PointUnderTheMouseStays) {
    double cx = 1000, cz = -500;
    const float dx = 120, dy = -40, z0 = 0.01f, z1 = 0.0125f;
    const double wx = cx + dx / z0, wz = cz + dy / z0;
    KeepPointUnderMouse(cx, cz, z0, z1, dx, dy);
    EXPECT_NEAR(cx + dx / z1, wx, 1e-3);
    EXPECT_NEAR(cz + dy / z1, wz, 1e-3);
}

TEST(MapPageRules, ScaleBarSteps) {
    EXPECT_DOUBLE_EQ(ScaleBarStep(1), 100);        // d = 100
    EXPECT_DOUBLE_EQ(ScaleBarStep(0.5f), 200);     // d = 200
    EXPECT_DOUBLE_EQ(ScaleBarStep(0.25f), 200);    // d = 400
    EXPECT_DOUBLE_EQ(ScaleBarStep(0.15f), 500);    // d = 666
    EXPECT_DOUBLE_EQ(ScaleBarStep(0.01f), 10000);  // d = 10000
}

TEST(MapPageRules, CellLevels) {
    WebKaart k;
    k.cells = {{0, 0}, {1, 0}, {3, 3}, {4, 0}, {-1, -1}, {-4, -4}, {-5, 0}};
    auto levels = BuildCellLevels(k);
    EXPECT_EQ(levels[0].cells.size(), 7u);
    EXPECT_EQ(levels[1].cells, (std::vector<std::pair<int32_t, int32_t>>{{0, 0}, {1, 0}, {-1, -1}, {-2, 0}}));
    EXPECT_EQ(levels[3].cells, (std::vector<std::pair<int32_t, int32_t>>{{0, 0}, {-1, -1}, {-1, 0}}));
    // 250 m cells: 1.5 px needs zoom 0.006 at factor 1, 0.0015 at factor 4.
    EXPECT_EQ(ChooseCellLevel(levels, 250, 0.01f), 0u);
    EXPECT_EQ(ChooseCellLevel(levels, 250, 0.002f), 1u);
    EXPECT_EQ(ChooseCellLevel(levels, 250, 0.0000001f), 3u);
}

TEST(MapPageRules, HeadingArrowPointsUpAtZero) {
    ArrowPoints a = HeadingArrowPoints(100, 100, 0, 10);
    EXPECT_FLOAT_EQ(a.x[0], 100);
    EXPECT_FLOAT_EQ(a.y[0], 90);
    EXPECT_FLOAT_EQ(a.x[1], 106);
    EXPECT_FLOAT_EQ(a.y[1], 106);
    EXPECT_FLOAT_EQ(a.x[2], 94);
    a = HeadingArrowPoints(0, 0, 0.25f, 10);  // a quarter turn: to the left of the screen
    EXPECT_NEAR(a.x[0], -10, 1e-5);
    EXPECT_NEAR(a.y[0], 0, 1e-5);
}

TEST(DrivingMapRules, KilometresAndLayout) {
    EXPECT_FLOAT_EQ(ClampDrivingMapKm(1), 2);
    EXPECT_FLOAT_EQ(ClampDrivingMapKm(5000), 2000);
    EXPECT_FLOAT_EQ(WheelKm(2, 1), 2);
    EXPECT_FLOAT_EQ(WheelKm(2000, -1), 2000);
    EXPECT_FLOAT_EQ(WheelKm(40, 1), 32);
    ScreenRect r = DrivingMapRect(1920, 1080);  // m = 1728, g = 96
    EXPECT_FLOAT_EQ(r.left, 96 + 54);
    EXPECT_FLOAT_EQ(r.right, 96 + 1674);
    EXPECT_NEAR(r.top, 70.8, 0.01);
    EXPECT_NEAR(r.bottom, 910.8, 0.01);
}

TEST(DrivingMapRules, KeyCodesAndLatch) {
    EXPECT_EQ(ControlCodeToScanCode(50), 0x32u);
    EXPECT_EQ(ControlCodeToScanCode(0x80 | 0x1C), 0xE01Cu);
    EXPECT_EQ(VirtualKeyFromScanCode(ControlCodeToScanCode(kDefaultNavmapCode)), 'M');
    MapKeyLatch latch;
    bool shown = false;
    EXPECT_TRUE(latch.Step(true, true, false, shown));
    EXPECT_TRUE(shown);
    for (int i = 0; i < 5; ++i) EXPECT_FALSE(latch.Step(true, true, false, shown));  // held: once only
    EXPECT_FALSE(latch.Step(true, false, false, shown));
    EXPECT_FALSE(latch.Step(true, true, true, shown));  // tablet open: nothing
    EXPECT_TRUE(shown);
    EXPECT_FALSE(latch.Step(false, true, false, shown));  // window not in front clears the latch
    EXPECT_TRUE(latch.Step(true, true, false, shown));
    EXPECT_FALSE(shown);
}

// A widget laid out like the game's: rectangle, camera looking straight down from 100 m over the
// own truck, scales 1.
struct Widget {
    uint8_t b[kMinimapWidgetBytes] = {};
    void F(size_t off, float v) { std::memcpy(b + off, &v, 4); }
    Widget(uint64_t vtable) {
        std::memcpy(b, &vtable, 8);
        F(24, 1140), F(28, 1420), F(32, 20), F(36, 300);  // 280 x 280 units at the bottom right
        F(424, 500), F(428, 100), F(432, 800);
        // -90 degrees about x: forward (0,0,-1) becomes (0,-1,0), up (0,1,0) becomes (0,0,-1).
        const float h = float(std::sqrt(0.5));
        F(464, h), F(468, -h), F(472, 0), F(476, 0);
        F(480, 100), F(484, 60), F(2012, 1), F(2032, 1);
    }
};

TEST(MinimapRules, ProjectionFromTheWidget) {
    const uint64_t vt = 0x140123450;
    Widget w(vt);
    MinimapProjection p;
    ASSERT_TRUE(ReadMinimapProjection(w.b, vt, 1440, 900, 500, 800, p));
    EXPECT_FLOAT_EQ(p.screen.left, 1140);
    EXPECT_FLOAT_EQ(p.screen.right, 1420);
    EXPECT_FLOAT_EQ(p.screen.top, 600);
    EXPECT_FLOAT_EQ(p.screen.bottom, 880);
    float x, y;
    ASSERT_TRUE(ProjectOnMinimap(p, 500, 800, x, y));  // straight below: the centre
    EXPECT_NEAR(x, 1280, 1e-3);
    EXPECT_NEAR(y, 740, 1e-3);
    ASSERT_TRUE(ProjectOnMinimap(p, 510, 800, x, y));  // east: right
    EXPECT_GT(x, 1280);
    ASSERT_TRUE(ProjectOnMinimap(p, 500, 790, x, y));  // north (-z): up the screen
    EXPECT_LT(y, 740);
}

TEST(MinimapRules, ImplausibleWidgetsAreNotUsed) {
    const uint64_t vt = 0x140123450;
    struct Bad {
        const char* name;
        size_t off;
        float v;
    };
    const Bad rows[] = {{"narrow", 28, 1150},   {"huge", 36, 6000},           {"no unit quaternion", 464, 0.5f},
                        {"distance 1", 480, 1}, {"fov 91", 484, 91},          {"scale 0.05", 2012, 0.05f},
                        {"scale 50", 2032, 50}, {"looks 30 m away", 424, 530}};
    for (const Bad& r : rows) {
        Widget w(vt);
        w.F(r.off, r.v);
        MinimapProjection p;
        EXPECT_FALSE(ReadMinimapProjection(w.b, vt, 1440, 900, 500, 800, p)) << r.name;
    }
    Widget w(vt);
    MinimapProjection p;
    EXPECT_FALSE(ReadMinimapProjection(w.b, vt + 8, 1440, 900, 500, 800, p));
    w.F(24, 0), w.F(32, 0), w.F(28, 280), w.F(36, 280);
    EXPECT_FALSE(ReadMinimapProjection(w.b, vt, 1440, 900, 500, 800, p));
}

TEST(MinimapRules, OverlappingNamesFirstWins) {
    LabelBoxes boxes;
    EXPECT_TRUE(boxes.Place({0, 0, 50, 10}));
    EXPECT_FALSE(boxes.Place({40, 5, 90, 15}));
    EXPECT_TRUE(boxes.Place({50, 0, 90, 10}));  // touching is not overlapping
}

}  // namespace
}  // namespace vorlan
