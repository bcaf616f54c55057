// The road map's reader: what it keeps and drops, every count and coordinate limit, files cut at
// every section boundary, the extension's failure modes (the map stays usable without it), the
// icon atlas packing and the grid; and the announcement line.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "core/tablet/road_map.h"
#include "tests/core_tablet/road_map_bytes.h"

namespace vorlan {
namespace {

using test::MapBytes;
constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// One of each record, with an extension, and the section starts marked.
MapBytes FullMap() {
    MapBytes m;
    m.Header();
    m.Mark("areas");
    m.U32(2).Area(1, {{0, 0}, {100, 0}, {100, 100}}).Area(3, {{-50, -50}, {-10, -50}, {-10, -10}, {-50, -10}}, 7);
    m.Mark("roads");
    m.U32(1).Road(1, 8, {{0, 0}, {500, 300}});
    m.Mark("cities");
    m.U32(1).City(10, 20, "Utrecht");
    m.Mark("extension");
    m.Tag("VLNX");
    m.Mark("labels");
    m.U32(1).F32(5).F32(6).Name("Nederland");
    m.Mark("icons");
    m.U32(2).Icon(3, 2).Icon(1, 1);
    m.Mark("placements");
    m.U32(2).Placement(1, 2, 0, 0).Placement(3, 4, 1, 10);
    m.Mark("borders");
    m.U32(1).Border({{0, 0}, {1000, 0}, {1000, 1000}});
    m.Mark("end");
    return m;
}

std::shared_ptr<const RoadMap> Parse(const MapBytes& m, std::string* why = nullptr) {
    return ParseRoadMap(m.bytes, why);
}

TEST(RoadMapParse, ReadsEverySection) {
    auto map = Parse(FullMap());
    ASSERT_TRUE(map);
    ASSERT_EQ(map->areas.size(), 2u);
    EXPECT_EQ(map->areas[1].kind, 3);
    EXPECT_EQ(map->areas[1].second, 7);
    EXPECT_EQ(map->areas[1].first, 3u);
    EXPECT_FLOAT_EQ(map->areas[1].box.min_x, -50);
    EXPECT_FLOAT_EQ(map->areas[1].box.max_z, -10);
    ASSERT_EQ(map->roads.size(), 1u);
    EXPECT_EQ(map->roads[0].first, 7u);
    EXPECT_FLOAT_EQ(map->roads[0].box.max_x, 500);
    ASSERT_EQ(map->cities.size(), 1u);
    EXPECT_EQ(map->cities[0].name, "Utrecht");
    ASSERT_EQ(map->labels.size(), 1u);
    EXPECT_EQ(map->labels[0].name, "Nederland");
    EXPECT_EQ(map->icons.size(), 2u);
    // Kind 10 has rank 0, kind 0 rank 7: the second placement comes first.
    ASSERT_EQ(map->placements.size(), 2u);
    EXPECT_EQ(map->placements[0].kind, 10);
    ASSERT_EQ(map->borders.size(), 1u);
    EXPECT_EQ(map->borders[0].first, 9u);
    EXPECT_EQ(map->points.size(), 12u);
    EXPECT_FALSE(map->extension_dropped);
    EXPECT_TRUE(map->grid.built);
}

// Every cut that ends inside the part before the extension makes the file unreadable; a cut
// inside the extension keeps the roads and drops the extension; a cut exactly at the extension's
// start (or inside its tag) is a file without one.
TEST(RoadMapParse, CutAtEverySectionBoundary) {
    MapBytes m = FullMap();
    size_t extension = 0;
    for (auto& [name, at] : m.marks)
        if (name == "extension") extension = at;
    for (auto& [name, at] : m.marks) {
        for (size_t cut : {at, at + 1, at + 3}) {
            if (cut >= m.bytes.size()) continue;
            SCOPED_TRACE(name + " +" + std::to_string(cut - at));
            std::vector<uint8_t> part(m.bytes.begin(), m.bytes.begin() + long(cut));
            auto map = ParseRoadMap(part);
            if (cut < extension) {
                EXPECT_FALSE(map);
            } else {
                ASSERT_TRUE(map);
                EXPECT_EQ(map->roads.size(), 1u);
                EXPECT_TRUE(map->labels.empty());
                EXPECT_TRUE(map->borders.empty());
                EXPECT_EQ(map->extension_dropped, cut >= extension + 4);
            }
        }
    }
    // Every single byte short of the whole file, too.
    for (size_t cut = 0; cut < m.bytes.size(); ++cut) {
        std::vector<uint8_t> part(m.bytes.begin(), m.bytes.begin() + long(cut));
        auto map = ParseRoadMap(part);
        EXPECT_EQ(!map, cut < extension) << cut;
        if (map) {
            EXPECT_EQ(map->points.size(), 9u) << cut;  // no border points left behind
        }
    }
}

struct Case {
    const char* name;
    std::function<void(MapBytes&)> build;
    bool readable;
    size_t areas, roads;
};

TEST(RoadMapParse, HeaderCountsAndCoordinates) {
    auto head = [](MapBytes& m) { m.Header(); };
    auto rest = [](MapBytes& m) { m.U32(0).U32(0); };  // roads and cities
    const Case cases[] = {
        {"empty", [](MapBytes&) {}, false, 0, 0},
        {"23 bytes",
         [](MapBytes& m) {
             m.Header();
             m.bytes.resize(23);
         },
         false, 0, 0},
        {"wrong tag",
         [](MapBytes& m) {
             m.Header();
             m.bytes[0] = 'X';
             m.U32(0).U32(0).U32(0);
         },
         false, 0, 0},
        {"version 2",
         [](MapBytes& m) {
             m.Header(2);
             m.U32(0).U32(0).U32(0);
         },
         false, 0, 0},
        {"24 bytes, no counts", [&](MapBytes& m) { head(m); }, false, 0, 0},
        {"nothing at all",
         [&](MapBytes& m) {
             head(m);
             m.U32(0);
             rest(m);
         },
         true, 0, 0},
        {"5,000,000 areas announced, none there",
         [&](MapBytes& m) {
             head(m);
             m.U32(5'000'000);
         },
         false, 0, 0},
        {"5,000,001 areas",
         [&](MapBytes& m) {
             head(m);
             m.U32(5'000'001);
         },
         false, 0, 0},
        {"5,000,001 roads",
         [&](MapBytes& m) {
             head(m);
             m.U32(0).U32(5'000'001);
         },
         false, 0, 0},
        {"100,001 cities",
         [&](MapBytes& m) {
             head(m);
             m.U32(0).U32(0).U32(100'001);
         },
         false, 0, 0},
        {"100,000 empty-named cities",
         [&](MapBytes& m) {
             head(m);
             m.U32(0).U32(0).U32(100'000);
             for (int i = 0; i < 100'000; ++i) m.City(float(i), 0, "");
         },
         true, 0, 0},
        {"area kind 4 dropped",
         [&](MapBytes& m) {
             head(m);
             m.U32(2).Area(4, {{0, 0}, {1, 0}, {1, 1}}).Area(0, {{0, 0}, {1, 0}, {1, 1}});
             rest(m);
         },
         true, 1, 0},
        {"area of 2 points dropped",
         [&](MapBytes& m) {
             head(m);
             m.U32(1).Area(0, {{0, 0}, {1, 0}});
             rest(m);
         },
         true, 0, 0},
        {"area point at 10,000,000 kept",
         [&](MapBytes& m) {
             head(m);
             m.U32(1).Area(0, {{1e7f, -1e7f}, {0, 0}, {1, 1}});
             rest(m);
         },
         true, 1, 0},
        {"area point beyond 10,000,000",
         [&](MapBytes& m) {
             head(m);
             m.U32(1).Area(0, {{1.0000001e7f, 0}, {0, 0}, {1, 1}});
             rest(m);
         },
         false, 0, 0},
        {"NaN in a dropped area still refuses the file",
         [&](MapBytes& m) {
             head(m);
             m.U32(1).Area(9, {{kNan, 0}, {0, 0}, {1, 1}});
             rest(m);
         },
         false, 0, 0},
        {"infinite road point",
         [&](MapBytes& m) {
             head(m);
             m.U32(0).U32(1).Road(0, 5, {{0, kInf}, {1, 1}});
             m.U32(0);
         },
         false, 0, 0},
        {"road width 200 dropped, 199.9 kept",
         [&](MapBytes& m) {
             head(m);
             m.U32(0).U32(2).Road(0, 200, {{0, 0}, {1, 1}}).Road(0, 199.9f, {{0, 0}, {1, 1}});
             m.U32(0);
         },
         true, 0, 1},
        {"road width NaN and negative dropped",
         [&](MapBytes& m) {
             head(m);
             m.U32(0).U32(2).Road(0, kNan, {{0, 0}, {1, 1}}).Road(0, -1, {{0, 0}, {1, 1}});
             m.U32(0);
         },
         true, 0, 0},
        {"road width 0 kept",
         [&](MapBytes& m) {
             head(m);
             m.U32(0).U32(1).Road(2, 0, {{0, 0}, {1, 1}});
             m.U32(0);
         },
         true, 0, 1},
        {"road of 1 point dropped",
         [&](MapBytes& m) {
             head(m);
             m.U32(0).U32(1).Road(0, 5, {{0, 0}});
             m.U32(0);
         },
         true, 0, 0},
        {"road of 255 points",
         [&](MapBytes& m) {
             head(m);
             std::vector<std::pair<float, float>> pts;
             for (int i = 0; i < 255; ++i) pts.emplace_back(float(i), float(i % 7));
             m.U32(0).U32(1).Road(1, 5, pts);
             m.U32(0);
         },
         true, 0, 1},
        {"city name running past the end",
         [&](MapBytes& m) {
             head(m);
             m.U32(0).U32(0).U32(1).F32(0).F32(0).U8(10).Raw("abc", 3);
         },
         false, 0, 0},
        {"trailing bytes that are no extension",
         [&](MapBytes& m) {
             head(m);
             m.U32(0);
             rest(m);
             m.Raw("VLNY1234", 8);
         },
         true, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MapBytes m;
        c.build(m);
        std::string why;
        auto map = Parse(m, &why);
        ASSERT_EQ(bool(map), c.readable) << why;
        if (!map) {
            EXPECT_FALSE(why.empty());
            continue;
        }
        EXPECT_EQ(map->areas.size(), c.areas);
        EXPECT_EQ(map->roads.size(), c.roads);
    }
}

TEST(RoadMapParse, RoadClassThreeOrMoreIsZero) {
    MapBytes m;
    m.Header()
        .U32(0)
        .U32(3)
        .Road(5, 4, {{0, 0}, {1, 1}})
        .Road(3, 4, {{0, 0}, {1, 1}})
        .Road(2, 4, {{0, 0}, {1, 1}})
        .U32(0);
    auto map = Parse(m);
    ASSERT_TRUE(map);
    ASSERT_EQ(map->roads.size(), 3u);
    EXPECT_EQ(map->roads[0].road_class, 0);
    EXPECT_EQ(map->roads[1].road_class, 0);
    EXPECT_EQ(map->roads[2].road_class, 2);
}

// The extension: a failure anywhere in it keeps the roads and drops labels, icons, placements and
// borders all together.
TEST(RoadMapParse, ExtensionFailureModes) {
    auto base = [] {
        MapBytes m;
        m.Header()
            .U32(1)
            .Area(0, {{0, 0}, {10, 0}, {10, 10}})
            .U32(1)
            .Road(1, 6, {{0, 0}, {5, 5}})
            .U32(1)
            .City(0, 0, "A");
        m.Tag("VLNX");
        return m;
    };
    struct Ext {
        const char* name;
        std::function<void(MapBytes&)> build;
        bool dropped;
        size_t labels, icons, placements, borders;
    };
    const Ext cases[] = {
        {"all empty", [](MapBytes& m) { m.U32(0).U32(0).U32(0).U32(0); }, false, 0, 0, 0, 0},
        {"1000 labels",
         [](MapBytes& m) {
             m.U32(1000);
             for (int i = 0; i < 1000; ++i) m.F32(0).F32(0).Name("L");
             m.U32(0).U32(0).U32(0);
         },
         false, 1000, 0, 0, 0},
        {"1001 labels", [](MapBytes& m) { m.U32(1001); }, true, 0, 0, 0, 0},
        {"65,536 icons", [](MapBytes& m) { m.U32(65'536); }, true, 0, 0, 0, 0},
        {"icon of width 0",
         [](MapBytes& m) {
             m.U32(0).U32(1).U8(0).U8(4);
             m.U32(0).U32(0);
         },
         true, 0, 0, 0, 0},
        {"icon of height 0",
         [](MapBytes& m) {
             m.U32(0).U32(1).U8(4).U8(0);
             m.U32(0).U32(0);
         },
         true, 0, 0, 0, 0},
        {"icon pixels past the end", [](MapBytes& m) { m.U32(0).U32(1).U8(4).U8(4).Raw("abcd", 4); }, true, 0, 0, 0, 0},
        {"1,000,001 placements", [](MapBytes& m) { m.U32(0).U32(1).Icon(1, 1).U32(1'000'001); }, true, 0, 0, 0, 0},
        {"placements cut", [](MapBytes& m) { m.U32(0).U32(1).Icon(1, 1).U32(2).Placement(0, 0, 0, 0).U8(1); }, true, 0,
         0, 0, 0},
        {"bad placements dropped",
         [](MapBytes& m) {
             m.U32(0).U32(1).Icon(1, 1);
             m.U32(5)
                 .Placement(0, 0, 1, 0)
                 .Placement(0, 0, 0, 12)
                 .Placement(kNan, 0, 0, 0)
                 .Placement(0, kInf, 0, 0)
                 .Placement(1e30f, 0, 0, 11);
             m.U32(0);
         },
         false, 0, 1, 1, 0},
        {"10,001 borders", [](MapBytes& m) { m.U32(0).U32(0).U32(0).U32(10'001); }, true, 0, 0, 0, 0},
        {"border point not finite",
         [](MapBytes& m) {
             m.U32(0).U32(0).U32(0).U32(1).Border({{0, 0}, {kNan, 1}});
         },
         true, 0, 0, 0, 0},
        {"border of 1 point dropped",
         [](MapBytes& m) {
             m.U32(0).U32(0).U32(0).U32(2).Border({{0, 0}}).Border({{0, 0}, {1, 1}});
         },
         false, 0, 0, 0, 1},
        {"border far out is allowed",
         [](MapBytes& m) {
             m.U32(0).U32(0).U32(0).U32(1).Border({{3e8f, 0}, {1, 1}});
         },
         false, 0, 0, 0, 1},
        {"no border count", [](MapBytes& m) { m.U32(0).U32(0).U32(0); }, true, 0, 0, 0, 0},
    };
    for (const Ext& c : cases) {
        SCOPED_TRACE(c.name);
        MapBytes m = base();
        c.build(m);
        auto map = Parse(m);
        ASSERT_TRUE(map);
        EXPECT_EQ(map->extension_dropped, c.dropped);
        EXPECT_EQ(map->roads.size(), 1u);
        EXPECT_EQ(map->areas.size(), 1u);
        EXPECT_EQ(map->labels.size(), c.labels);
        EXPECT_EQ(map->icons.size(), c.icons);
        EXPECT_EQ(map->placements.size(), c.placements);
        EXPECT_EQ(map->borders.size(), c.borders);
        if (c.dropped) {
            EXPECT_TRUE(map->atlas.empty());
            EXPECT_EQ(map->points.size(), 5u);
        }
    }
}

// A full row: icons of width w placed while x + w + 1 <= 2048, then a new row below the tallest.
TEST(RoadMapParse, AtlasPacking) {
    MapBytes m;
    m.Header().U32(0).U32(0).U32(0).Tag("VLNX").U32(0);
    // 8 icons of 255 fill x to 8 * 256 = 2048: the 8th ends at 2047, 2047 + 1 = 2048 still fits.
    m.U32(10);
    for (int i = 0; i < 8; ++i) m.Icon(255, i == 3 ? 9 : 4, uint8_t(i + 1));
    m.Icon(1, 1, 0x77).Icon(2, 3, 0x66);
    m.U32(0).U32(0);
    auto map = Parse(m);
    ASSERT_TRUE(map);
    ASSERT_EQ(map->icons.size(), 10u);
    // Row 2 starts at 9 + 1 = 10 and is 3 tall: H = 10 + 3 + 1 = 14.
    EXPECT_EQ(map->atlas_height, 14u);
    ASSERT_EQ(map->atlas.size(), 2048u * 14 * 4);
    EXPECT_FLOAT_EQ(map->icons[7].u0, 7 * 256 / 2048.0f);
    EXPECT_FLOAT_EQ(map->icons[7].u1, (7 * 256 + 255) / 2048.0f);
    EXPECT_FLOAT_EQ(map->icons[8].u0, 0);
    EXPECT_FLOAT_EQ(map->icons[8].v0, 10 / 14.0f);
    EXPECT_FLOAT_EQ(map->icons[9].u0, 2 / 2048.0f);
    EXPECT_FLOAT_EQ(map->icons[9].v1, 13 / 14.0f);
    EXPECT_EQ(map->atlas[(10 * 2048 + 0) * 4], 0x77);
    EXPECT_EQ(map->atlas[(12 * 2048 + 3) * 4 + 3], 0x66);
    EXPECT_EQ(map->atlas[(12 * 2048 + 4) * 4], 0);  // the gap column stays clear
    EXPECT_EQ(map->atlas[(3 * 2048 + 7 * 256 + 254) * 4], 8);
}

// Rows of 8 icons 255 wide, the first of each 255 tall, take 256 rows of the atlas each: 32 rows
// give H = 31 * 256 + 255 + 1 = 8192 (the highest allowed), 33 rows are too high.
TEST(RoadMapParse, AtlasHigherThan8192DropsTheExtension) {
    for (int rows : {32, 33}) {
        MapBytes m;
        m.Header().U32(0).U32(1).Road(1, 5, {{0, 0}, {1, 1}}).U32(0).Tag("VLNX").U32(0);
        m.U32(uint32_t(rows * 8));
        for (int i = 0; i < rows * 8; ++i) m.Icon(255, i % 8 == 0 ? 255 : 1);
        m.U32(0).U32(0);
        auto map = Parse(m);
        ASSERT_TRUE(map);
        EXPECT_EQ(map->extension_dropped, rows == 33) << rows;
        if (rows == 32) {
            EXPECT_EQ(map->atlas_height, 8192u);
        }
        EXPECT_EQ(map->roads.size(), 1u);
    }
}

TEST(RoadMapParse, PlacementsSortedStablyByRank) {
    MapBytes m;
    m.Header().U32(0).U32(0).U32(0).Tag("VLNX").U32(0).U32(1).Icon(1, 1);
    // kinds 11 (rank 11), 0 (7), 10 (0), 0 (7), 6 (1)
    m.U32(5)
        .Placement(1, 0, 0, 11)
        .Placement(2, 0, 0, 0)
        .Placement(3, 0, 0, 10)
        .Placement(4, 0, 0, 0)
        .Placement(5, 0, 0, 6);
    m.U32(0);
    auto map = Parse(m);
    ASSERT_TRUE(map);
    std::vector<float> order;
    for (auto& p : map->placements) order.push_back(p.x);
    EXPECT_EQ(order, (std::vector<float>{3, 5, 2, 4, 1}));
}

// One million placements (the largest count) read; memory stays with the file's size.
TEST(RoadMapParse, MillionPlacements) {
    MapBytes m;
    m.Header().U32(0).U32(0).U32(0).Tag("VLNX").U32(0).U32(1).Icon(2, 2);
    m.U32(1'000'000);
    for (int i = 0; i < 1'000'000; ++i) m.Placement(float(i), 0, 0, uint8_t(i % 12));
    m.U32(0);
    auto map = Parse(m);
    ASSERT_TRUE(map);
    EXPECT_EQ(map->placements.size(), 1'000'000u);
    EXPECT_EQ(map->placements.front().kind, 10);
}

TEST(RoadMapParse, GridRegistersEachShapeInTheCellsItsBoxOverlaps) {
    MapBytes m;
    m.Header();
    // An area over cells (0,0)..(1,0) and a road in cell (-1,-1) and (0,-1).
    m.U32(1).Area(0, {{10, 10}, {3000, 10}, {3000, 100}});
    m.U32(1).Road(1, 4, {{-100, -5}, {50, -10}});
    m.U32(0);
    auto map = Parse(m);
    ASSERT_TRUE(map);
    const MapGrid& g = map->grid;
    ASSERT_TRUE(g.built);
    EXPECT_EQ(g.first_column, -1);
    EXPECT_EQ(g.first_row, -1);
    EXPECT_EQ(g.columns, 3);
    EXPECT_EQ(g.rows, 2);
    ASSERT_EQ(g.offsets.size(), 7u);
    auto cell = [&](int c, int r) {
        size_t i = size_t(r - g.first_row) * size_t(g.columns) + size_t(c - g.first_column);
        return std::vector<uint32_t>(g.items.begin() + g.offsets[i], g.items.begin() + g.offsets[i + 1]);
    };
    EXPECT_EQ(cell(-1, -1), (std::vector<uint32_t>{kGridRoadBit | 0}));
    EXPECT_EQ(cell(0, -1), (std::vector<uint32_t>{kGridRoadBit | 0}));
    EXPECT_EQ(cell(1, -1), (std::vector<uint32_t>{}));
    EXPECT_EQ(cell(0, 0), (std::vector<uint32_t>{0}));
    EXPECT_EQ(cell(1, 0), (std::vector<uint32_t>{0}));
    EXPECT_EQ(cell(-1, 0), (std::vector<uint32_t>{}));
}

// Two roads 4,096 km apart would need 2000 x 2000 + ... cells: no grid, the map is kept (its cities
// still show) and its tiles are drawn empty.
TEST(RoadMapParse, GridOfMoreThanFourMillionCellsIsNotBuilt) {
    for (float far : {2000 * 2048.0f - 1, 2000 * 2048.0f + 1}) {
        MapBytes m;
        m.Header()
            .U32(0)
            .U32(2)
            .Road(1, 4, {{0, 0}, {1, 1}})
            .Road(1, 4, {{far, far}, {far - 1, far - 1}})
            .U32(1)
            .City(0, 0, "A");
        auto map = Parse(m);
        ASSERT_TRUE(map);
        EXPECT_EQ(map->grid.built, far < 2000 * 2048.0f) << far;
        EXPECT_EQ(map->cities.size(), 1u);
    }
}

// Large shapes over a large grid: past the item limit no grid either (memory stays bounded).
TEST(RoadMapParse, GridItemLimit) {
    MapBytes m;
    m.Header();
    const float e = 1999 * 2048.0f;  // 2000 x 2000 cells, every area covering all of them
    m.U32(9);
    for (int i = 0; i < 9; ++i) m.Area(0, {{0, 0}, {e, 0}, {e, e}});
    m.U32(0).U32(0);
    auto map = Parse(m);
    ASSERT_TRUE(map);
    EXPECT_FALSE(map->grid.built);
    EXPECT_EQ(map->areas.size(), 9u);
}

TEST(RoadMapAnnouncementText, Fields) {
    const std::string hash(64, 'a');
    struct A {
        std::string text;
        bool ok;
        uint64_t size;
    };
    const A cases[] = {
        {"VLNK 123 " + hash + "\n", true, 123},
        {"VLNK 67108864 " + hash, true, 67108864},
        {"VLNK 67108865 " + hash, false, 0},
        {"VLNK 123 " + hash.substr(1), false, 0},
        {"VLNK 123", false, 0},
        {"VLNX 123 " + hash, false, 0},
        {"", false, 0},
        {"VLNK -1 " + hash, false, 0},
        {"VLNK 123 " + hash + std::string(5000, ' '), false, 0},
    };
    for (const A& c : cases) {
        RoadMapAnnouncement a;
        EXPECT_EQ(ParseRoadMapAnnouncement(c.text, a), c.ok) << c.text.substr(0, 80);
        if (c.ok) {
            EXPECT_EQ(a.size, c.size);
            EXPECT_EQ(a.hash, hash);
        }
    }
}

}  // namespace
}  // namespace vorlan
