// Tile pixels against values worked out by hand: area colours inside shapes and their blend on a
// half-covered edge, road colours on centre lines (overlapping segments and joints never more than
// full), the background elsewhere, the drawing order, the class-0 fading by level; tile keys,
// level choice and the overlays' helpers.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "core/tablet/road_map.h"
#include "tests/core_tablet/road_map_bytes.h"

namespace vorlan {
namespace {

using test::MapBytes;
using Pixels = std::vector<uint8_t>;

Rgba At(const Pixels& px, int x, int y) {
    const uint8_t* p = &px[(size_t(y) * 256 + size_t(x)) * 4];
    return {p[0], p[1], p[2], p[3]};
}

// old + ((new - old) * k) / 256 with k = int(coverage * 256)
Rgba Blend(Rgba old, Rgba col, float coverage) {
    int k = int(coverage * 256);
    Rgba out = old;
    for (int c = 0; c < 3; ++c) out[c] = uint8_t(old[c] + ((int(col[c]) - int(old[c])) * k) / 256);
    return out;
}

Pixels Render(const RoadMap& map, int level, int column, int row) {
    Pixels px(kTileBytes);
    TileCoverage cov;
    RenderTile(map, level, column, row, cov, px.data());
    return px;
}

std::shared_ptr<const RoadMap> MapOf(MapBytes& m) {
    auto map = ParseRoadMap(m.bytes);
    EXPECT_TRUE(map);
    return map;
}

// Level 0: 0.5 m a pixel, tile (0, 0) covers 0..128 m.
TEST(RoadMapTile, AreaInsideEdgeAndOutside) {
    MapBytes m;
    m.Header();
    // A square from pixel 20 to 100 (whole pixels) and one from 140.5 to 180.5 (half pixels).
    m.U32(2)
        .Area(1, {{10, 10}, {50, 10}, {50, 50}, {10, 50}})
        .Area(3, {{70.25f, 70.25f}, {90.25f, 70.25f}, {90.25f, 90.25f}, {70.25f, 90.25f}});
    m.U32(0).U32(0);
    auto map = MapOf(m);
    Pixels px = Render(*map, 0, 0, 0);
    EXPECT_EQ(At(px, 60, 60), kAreaColours[1]);
    EXPECT_EQ(At(px, 20, 20), kAreaColours[1]);
    EXPECT_EQ(At(px, 99, 99), kAreaColours[1]);
    EXPECT_EQ(At(px, 19, 60), kTileBackground);
    EXPECT_EQ(At(px, 100, 60), kTileBackground);
    EXPECT_EQ(At(px, 5, 5), kTileBackground);
    EXPECT_EQ(At(px, 160, 160), kAreaColours[3]);
    // Half a pixel covered on the left edge, a quarter in the corner.
    EXPECT_EQ(At(px, 140, 160), Blend(kTileBackground, kAreaColours[3], 0.5f));
    EXPECT_EQ(At(px, 140, 140), Blend(kTileBackground, kAreaColours[3], 0.25f));
    EXPECT_EQ(At(px, 180, 160), Blend(kTileBackground, kAreaColours[3], 0.5f));
    EXPECT_EQ(At(px, 181, 160), kTileBackground);
    for (int i = 0; i < 256 * 256; ++i) ASSERT_EQ(px[size_t(i) * 4 + 3], 255);
    // The same area seen from the neighbouring tiles: nothing of it there.
    Pixels right = Render(*map, 0, 1, 0);
    EXPECT_EQ(At(right, 0, 60), kTileBackground);
}

// A road of class 1, 8 m wide, at level 0 is 16 pixels wide: its colour on the centre line, at the
// bend (segments and round joints overlap there, still full colour only), none 9 pixels off.
TEST(RoadMapTile, RoadOnItsCentreLine) {
    MapBytes m;
    m.Header().U32(1).Area(2, {{0, 0}, {128, 0}, {128, 128}, {0, 128}});
    m.U32(1).Road(1, 8, {{-20, 64}, {64, 64}, {64, 200}});
    m.U32(0);
    auto map = MapOf(m);
    Pixels px = Render(*map, 0, 0, 0);
    for (int x : {0, 40, 127, 128, 135}) EXPECT_EQ(At(px, x, 128), kRoadColours[1]) << x;
    EXPECT_EQ(At(px, 128, 200), kRoadColours[1]);
    EXPECT_EQ(At(px, 128, 255), kRoadColours[1]);
    EXPECT_EQ(At(px, 40, 120), kRoadColours[1]);  // inside the half-width of 8
    EXPECT_EQ(At(px, 40, 137), kAreaColours[2]);  // the area under it, past the road
    EXPECT_EQ(At(px, 40, 119), kAreaColours[2]);
    EXPECT_EQ(At(px, 200, 128), kAreaColours[2]);
    // The tile left of it: the road comes in from x = -20 m, i.e. pixels 216..255 of tile -1.
    Pixels left = Render(*map, 0, -1, 0);
    EXPECT_EQ(At(left, 230, 128), kRoadColours[1]);
    EXPECT_EQ(At(left, 100, 128), kTileBackground);
}

// Thin roads are drawn at their class's minimum width; class 0 fades and goes at wide levels. A
// 1.1-pixel line centred on a pixel row covers that row fully.
TEST(RoadMapTile, ClassZeroFadesByLevel) {
    struct Row {
        int level;
        float width;
        float factor;  // 0: not drawn
    };
    const Row rows[] = {{0, 0.2f, 1},   {6, 5, 1},   {7, 5, 0.35f},  {9, 5, 0.35f},  {10, 5, 0},
                        {13, 11.9f, 0}, {10, 12, 1}, {11, 12, 0.6f}, {13, 150, 0.6f}};
    for (const Row& r : rows) {
        SCOPED_TRACE("level " + std::to_string(r.level) + " width " + std::to_string(r.width));
        const double p = TilePixelMetres(r.level);
        const float z = float(100.5 * p);  // pixel row 100's centre
        MapBytes m;
        m.Header().U32(0).U32(1).Road(0, r.width, {{float(-10 * p), z}, {float(300 * p), z}}).U32(0);
        auto map = MapOf(m);
        Pixels px = Render(*map, r.level, 0, 0);
        const float h = std::max<float>(1.1f, float(r.width / p)) / 2;
        if (h > 0.55f) continue;  // wider lines: only the rows below are worked out
        Rgba want = r.factor > 0 ? Blend(kTileBackground, kRoadColours[0], r.factor) : kTileBackground;
        EXPECT_EQ(At(px, 128, 100), want);
        EXPECT_EQ(At(px, 128, 98), kTileBackground);
        EXPECT_EQ(At(px, 128, 102), kTileBackground);
    }
    // Class 1 and 2 never fade.
    for (int cls : {1, 2}) {
        MapBytes m;
        const double p = TilePixelMetres(12);
        const float z = float(100.5 * p);
        m.Header().U32(0).U32(1).Road(uint8_t(cls), 3, {{0, z}, {float(300 * p), z}}).U32(0);
        Pixels px = Render(*MapOf(m), 12, 0, 0);
        EXPECT_EQ(At(px, 128, 100), kRoadColours[cls]);
    }
}

// Areas in file order, then roads in file order, whatever the cells they come from.
TEST(RoadMapTile, DrawingOrder) {
    MapBytes m;
    m.Header();
    m.U32(2).Area(0, {{0, 0}, {100, 0}, {100, 100}, {0, 100}}).Area(3, {{20, 20}, {5000, 20}, {5000, 80}, {20, 80}});
    m.U32(2).Road(2, 4, {{0, 50}, {120, 50}}).Road(1, 4, {{60, 0}, {60, 120}});
    m.U32(0);
    auto map = MapOf(m);
    Pixels px = Render(*map, 0, 0, 0);
    EXPECT_EQ(At(px, 10, 10), kAreaColours[0]);
    EXPECT_EQ(At(px, 50, 50), kAreaColours[3]);
    EXPECT_EQ(At(px, 50, 100), kRoadColours[2]);
    EXPECT_EQ(At(px, 120, 100), kRoadColours[1]);  // the later road crosses over the earlier one
}

// An area whose larger side is under one pixel is skipped; at a finer level it shows.
TEST(RoadMapTile, AreasSmallerThanAPixelAreSkipped) {
    MapBytes m;
    m.Header().U32(1).Area(0, {{1.0f, 1.0f}, {1.6f, 1.0f}, {1.6f, 1.6f}, {1.0f, 1.6f}}).U32(0).U32(0);
    auto map = MapOf(m);
    EXPECT_EQ(At(Render(*map, 1, 0, 0), 1, 1), kTileBackground);  // 1 m a pixel
    EXPECT_NE(At(Render(*map, 0, 0, 0), 2, 2), kTileBackground);  // 0.5 m a pixel
}

TEST(RoadMapTile, MapWithoutGridDrawsBackground) {
    MapBytes m;
    const float far = 2001 * 2048.0f;
    m.Header().U32(1).Area(1, {{0, 0}, {100, 0}, {100, 100}}).U32(1).Road(1, 4, {{far, far}, {far + 1, far}}).U32(0);
    auto map = MapOf(m);
    ASSERT_FALSE(map->grid.built);
    Pixels px = Render(*map, 0, 0, 0);
    for (int y = 0; y < 256; y += 15)
        for (int x = 0; x < 256; x += 15) ASSERT_EQ(At(px, x, y), kTileBackground);
}

// A coverage buffer used for many shapes leaves nothing behind between fills.
TEST(RoadMapTile, CoverageIsClearedAfterEachFill) {
    TileCoverage cov;
    Pixels px(kTileBytes, 0);
    const Rgba red = {255, 0, 0, 255};
    cov.AddEdge(-50, 10, 300, 10);  // horizontal: nothing
    cov.AddEdge(-50, 10, -50, 20);  // left of the tile, downward: covers the rows to the right
    cov.AddEdge(300, 20, 300, 10);
    cov.Fill(px.data(), red, 1);
    EXPECT_EQ(At(px, 0, 15)[0], 255);
    EXPECT_EQ(At(px, 255, 15)[0], 255);
    EXPECT_EQ(At(px, 0, 9)[0], 0);
    Pixels again(kTileBytes, 0);
    cov.Fill(again.data(), red, 1);
    EXPECT_EQ(again, Pixels(kTileBytes, 0));
}

TEST(RoadMapTiles, KeysRoundTrip) {
    for (auto [l, c, r] : {std::array<int, 3>{0, 0, 0}, {13, -5, 7}, {4, (1 << 27) - 1, -(1 << 27)}}) {
        TileKey k = MakeTileKey(l, c, r);
        EXPECT_EQ(TileKeyLevel(k), l);
        EXPECT_EQ(TileKeyColumn(k), c);
        EXPECT_EQ(TileKeyRow(k), r);
    }
    EXPECT_EQ(MakeTileKey(1, 0, 0), (uint64_t{1} << 56) + (uint64_t{1} << 27 << 28) + (uint64_t{1} << 27));
}

TEST(RoadMapTiles, LevelChoice) {
    struct L {
        float zoom, width, height;
        int level;
    };
    const L cases[] = {
        {2, 1280, 720, 0},     {1, 1280, 720, 1},        {0.5f, 1280, 720, 2},
        {0.01f, 1280, 720, 8}, {0.0002f, 1280, 720, 13}, {100, 1280, 720, 0},
        {2, 3000, 2000, 0},    {2, 4000, 2000, 1},       {0.0001f, 100000, 100000, 13},
    };
    for (const L& c : cases) {
        TileSpan s = VisibleTileSpan(0, 0, c.zoom, c.width, c.height);
        EXPECT_EQ(s.level, c.level) << c.zoom << " " << c.width;
        if (s.level < kTileMaxLevel) {
            EXPECT_LE((s.last_column - s.first_column + 1) * (s.last_row - s.first_row + 1), kMaxVisibleTiles);
        }
    }
    TileSpan s = VisibleTileSpan(-10, 300, 2, 512, 256);  // 256 x 128 m around (-10, 300) at level 0
    EXPECT_EQ(s.first_column, -2);
    EXPECT_EQ(s.last_column, 0);
    EXPECT_EQ(s.first_row, 1);
    EXPECT_EQ(s.last_row, 2);
}

TEST(RoadMapOverlays, LabelUpperCase) {
    EXPECT_EQ(LabelUpperCase("noord-brabant"), "NOORD-BRABANT");
    EXPECT_EQ(LabelUpperCase("\xC3\xA9le-de-france"), "\xC3\x89LE-DE-FRANCE");
    EXPECT_EQ(LabelUpperCase("\xC3\xB7\xC3\xBF\xC3\x9F"), "\xC3\xB7\xC3\xBF\xC3\x9F");
    EXPECT_EQ(LabelUpperCase("\xC3\xBE"), "\xC3\x9E");
    EXPECT_EQ(LabelUpperCase("\xD0\xB0z"), "\xD0\xB0Z");
}

TEST(RoadMapOverlays, ClipSegment) {
    float x0 = -10, y0 = 5, x1 = 110, y1 = 5;
    ASSERT_TRUE(ClipSegment(x0, y0, x1, y1, 0, 0, 100, 10));
    EXPECT_FLOAT_EQ(x0, 0);
    EXPECT_FLOAT_EQ(x1, 100);
    x0 = -10, y0 = -10, x1 = -5, y1 = 50;
    EXPECT_FALSE(ClipSegment(x0, y0, x1, y1, 0, 0, 100, 10));
    x0 = 50, y0 = -10, x1 = 50, y1 = 20;
    ASSERT_TRUE(ClipSegment(x0, y0, x1, y1, 0, 0, 100, 10));
    EXPECT_FLOAT_EQ(y0, 0);
    EXPECT_FLOAT_EQ(y1, 10);
}

// Two labels whose boxes overlap: only the first is drawn.
TEST(RoadMapOverlays, OccupancyFirstWins) {
    OccupancyGrid grid;
    grid.Reset(0, 0, 800, 600);
    EXPECT_TRUE(grid.Take(100, 100, 160, 115));
    EXPECT_FALSE(grid.Take(150, 110, 200, 125));
    EXPECT_TRUE(grid.Take(170, 100, 200, 115));  // next 8-px cell column
    grid.Reset(0, 0, 800, 600);
    EXPECT_TRUE(grid.Take(150, 110, 200, 125));
}

}  // namespace
}  // namespace vorlan
