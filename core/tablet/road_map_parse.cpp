// The road map's reader: the file exactly as the server publishes it, every read checked against
// what is left, so a cut or hostile file is refused instead of read past its end.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/tablet/road_map.h"

namespace vorlan {

namespace {

class Reader {
public:
    explicit Reader(std::span<const uint8_t> bytes) : p_(bytes.data()), left_(bytes.size()) {}
    size_t Left() const { return left_; }
    size_t Offset(const uint8_t* start) const { return static_cast<size_t>(p_ - start); }
    const uint8_t* Here() const { return p_; }

    bool Bytes(void* out, size_t n) {
        if (n > left_) return false;
        if (n) std::memcpy(out, p_, n);
        p_ += n;
        left_ -= n;
        return true;
    }
    bool Skip(size_t n) {
        if (n > left_) return false;
        p_ += n;
        left_ -= n;
        return true;
    }
    bool U8(uint8_t& v) { return Bytes(&v, 1); }
    bool U16(uint16_t& v) {
        uint8_t b[2];
        if (!Bytes(b, 2)) return false;
        v = static_cast<uint16_t>(b[0] | (b[1] << 8));
        return true;
    }
    bool U32(uint32_t& v) {
        uint8_t b[4];
        if (!Bytes(b, 4)) return false;
        v = uint32_t{b[0]} | (uint32_t{b[1]} << 8) | (uint32_t{b[2]} << 16) | (uint32_t{b[3]} << 24);
        return true;
    }
    bool F32(float& v) {
        uint32_t u;
        if (!U32(u)) return false;
        std::memcpy(&v, &u, 4);
        return true;
    }
    bool Point(MapPoint& p) { return F32(p.x) && F32(p.z); }
    bool Name(std::string& name) {
        uint8_t n;
        if (!U8(n) || n > left_) return false;
        name.assign(reinterpret_cast<const char*>(p_), n);
        p_ += n;
        left_ -= n;
        return true;
    }

private:
    const uint8_t* p_;
    size_t left_;
};

bool InRange(const MapPoint& p) {
    return std::isfinite(p.x) && std::isfinite(p.z) && std::fabs(p.x) <= kRoadMapMaxCoordinate &&
           std::fabs(p.z) <= kRoadMapMaxCoordinate;
}

MapBox BoxOf(const MapPoint* points, size_t n) {
    MapBox box{points[0].x, points[0].z, points[0].x, points[0].z};
    for (size_t i = 1; i < n; ++i) {
        box.min_x = std::min(box.min_x, points[i].x);
        box.max_x = std::max(box.max_x, points[i].x);
        box.min_z = std::min(box.min_z, points[i].z);
        box.max_z = std::max(box.max_z, points[i].z);
    }
    return box;
}

struct Fail {
    std::string* reason;
    std::shared_ptr<const RoadMap> operator()(const char* why) const {
        if (reason) *reason = why;
        return nullptr;
    }
};

// Reads n points into the map's point array (appended); false on a short read or a point outside
// the coordinate limits (`coordinate_fault` tells which).
bool ReadPoints(Reader& in, size_t n, std::vector<MapPoint>& points, bool& coordinate_fault) {
    if (n * 8 > in.Left()) return false;
    size_t start = points.size();
    points.resize(start + n);
    for (size_t i = 0; i < n; ++i) {
        in.Point(points[start + i]);
        if (!InRange(points[start + i])) {
            coordinate_fault = true;
            return false;
        }
    }
    return true;
}

// The extension after the cities: labels, icons (packed into the atlas), placements, borders.
// False when any part of it does not read; the map is then left as it was before.
bool ReadExtension(Reader& in, RoadMap& map) {
    uint32_t n;
    std::vector<MapLabel> labels;
    if (!in.U32(n) || n > kRoadMapMaxLabels) return false;
    labels.resize(n);
    for (auto& label : labels)
        if (!in.F32(label.x) || !in.F32(label.z) || !in.Name(label.name)) return false;

    if (!in.U32(n) || n > kRoadMapMaxIcons) return false;
    // First pass: sizes and places, and where each icon's pixels are in the file.
    struct Placed {
        uint32_t x, y, w, h;
        const uint8_t* pixels;
    };
    std::vector<Placed> placed(n);
    uint32_t x = 0, row_top = 0, row_tall = 0;
    for (auto& icon : placed) {
        uint8_t w, h;
        if (!in.U8(w) || !in.U8(h) || w == 0 || h == 0) return false;
        icon.pixels = in.Here();
        if (!in.Skip(size_t{w} * h * 4)) return false;
        if (x + w + 1 > kAtlasWidth) {
            row_top += row_tall + 1;
            x = 0;
            row_tall = 0;
        }
        icon = {x, row_top, w, h, icon.pixels};
        x += w + 1u;
        row_tall = std::max<uint32_t>(row_tall, h);
        if (row_top + row_tall + 1 > kAtlasMaxHeight) return false;
    }
    uint32_t height = n ? row_top + row_tall + 1 : 0;

    std::vector<IconPlacement> placements;
    if (!in.U32(n) || n > kRoadMapMaxPlacements || size_t{n} * 11 > in.Left()) return false;
    placements.reserve(n);
    for (uint32_t i = 0; i < n; ++i) {
        IconPlacement p;
        in.F32(p.x);
        in.F32(p.z);
        in.U16(p.icon);
        in.U8(p.kind);
        if (p.icon < placed.size() && p.kind < kIconKinds && std::isfinite(p.x) && std::isfinite(p.z))
            placements.push_back(p);
    }
    std::stable_sort(placements.begin(), placements.end(), [](const IconPlacement& a, const IconPlacement& b) {
        return kIconKindRank[a.kind] < kIconKindRank[b.kind];
    });

    size_t points_before = map.points.size();
    std::vector<BorderLine> borders;
    if (!in.U32(n) || n > kRoadMapMaxBorders) return false;
    auto undo = [&] {
        map.points.resize(points_before);
        return false;
    };
    for (uint32_t i = 0; i < n; ++i) {
        uint8_t count;
        if (!in.U8(count) || size_t{count} * 8 > in.Left()) return undo();
        BorderLine line{static_cast<uint32_t>(map.points.size()), count};
        for (uint8_t k = 0; k < count; ++k) {
            MapPoint p;
            in.Point(p);
            if (!std::isfinite(p.x) || !std::isfinite(p.z)) return undo();
            map.points.push_back(p);
        }
        if (count >= 2)
            borders.push_back(line);
        else
            map.points.resize(line.first);
    }

    map.labels = std::move(labels);
    map.atlas_height = height;
    map.atlas.assign(size_t{kAtlasWidth} * height * 4, 0);
    map.icons.resize(placed.size());
    for (size_t i = 0; i < placed.size(); ++i) {
        const Placed& icon = placed[i];
        for (uint32_t y = 0; y < icon.h; ++y)
            std::memcpy(&map.atlas[((size_t{icon.y} + y) * kAtlasWidth + icon.x) * 4],
                        icon.pixels + size_t{y} * icon.w * 4, size_t{icon.w} * 4);
        MapIcon& out = map.icons[i];
        out.width = static_cast<uint16_t>(icon.w);
        out.height = static_cast<uint16_t>(icon.h);
        out.u0 = static_cast<float>(icon.x) / kAtlasWidth;
        out.v0 = static_cast<float>(icon.y) / static_cast<float>(height);
        out.u1 = static_cast<float>(icon.x + icon.w) / kAtlasWidth;
        out.v1 = static_cast<float>(icon.y + icon.h) / static_cast<float>(height);
    }
    map.placements = std::move(placements);
    map.borders = std::move(borders);
    return true;
}

int32_t CellOf(float v) { return static_cast<int32_t>(std::floor(static_cast<double>(v) / kGridCellMetres)); }

void BuildGrid(RoadMap& map) {
    MapGrid& grid = map.grid;
    if (map.areas.empty() && map.roads.empty()) return;
    MapBox all = !map.areas.empty() ? map.areas[0].box : map.roads[0].box;
    auto grow = [&all](const MapBox& b) {
        all.min_x = std::min(all.min_x, b.min_x);
        all.min_z = std::min(all.min_z, b.min_z);
        all.max_x = std::max(all.max_x, b.max_x);
        all.max_z = std::max(all.max_z, b.max_z);
    };
    for (const auto& a : map.areas) grow(a.box);
    for (const auto& r : map.roads) grow(r.box);
    int64_t first_column = CellOf(all.min_x), first_row = CellOf(all.min_z);
    int64_t columns = int64_t{CellOf(all.max_x)} - first_column + 1;
    int64_t rows = int64_t{CellOf(all.max_z)} - first_row + 1;
    if (columns < 1 || rows < 1 || static_cast<uint64_t>(columns * rows) > kGridMaxCells) return;

    struct Span {
        int32_t c0, c1, r0, r1;
    };
    auto span = [&](const MapBox& b) {
        return Span{
            static_cast<int32_t>(CellOf(b.min_x) - first_column), static_cast<int32_t>(CellOf(b.max_x) - first_column),
            static_cast<int32_t>(CellOf(b.min_z) - first_row), static_cast<int32_t>(CellOf(b.max_z) - first_row)};
    };
    std::vector<uint32_t> counts(static_cast<size_t>(columns * rows) + 1, 0);
    uint64_t total = 0;
    auto count = [&](const MapBox& b) {
        Span s = span(b);
        total += uint64_t(s.c1 - s.c0 + 1) * uint64_t(s.r1 - s.r0 + 1);
        if (total > kGridMaxItems) return false;
        for (int32_t r = s.r0; r <= s.r1; ++r)
            for (int32_t c = s.c0; c <= s.c1; ++c) ++counts[size_t(r) * size_t(columns) + size_t(c)];
        return true;
    };
    for (const auto& a : map.areas)
        if (!count(a.box)) return;
    for (const auto& r : map.roads)
        if (!count(r.box)) return;

    grid.first_column = static_cast<int32_t>(first_column);
    grid.first_row = static_cast<int32_t>(first_row);
    grid.columns = static_cast<int32_t>(columns);
    grid.rows = static_cast<int32_t>(rows);
    grid.offsets.assign(counts.size(), 0);
    for (size_t i = 0; i + 1 < counts.size(); ++i) grid.offsets[i + 1] = grid.offsets[i] + counts[i];
    grid.items.resize(total);
    std::vector<uint32_t> cursor(grid.offsets.begin(), grid.offsets.end() - 1);
    auto fill = [&](const MapBox& b, uint32_t item) {
        Span s = span(b);
        for (int32_t r = s.r0; r <= s.r1; ++r)
            for (int32_t c = s.c0; c <= s.c1; ++c) grid.items[cursor[size_t(r) * size_t(columns) + size_t(c)]++] = item;
    };
    for (uint32_t i = 0; i < map.areas.size(); ++i) fill(map.areas[i].box, i);
    for (uint32_t i = 0; i < map.roads.size(); ++i) fill(map.roads[i].box, i | kGridRoadBit);
    grid.built = true;
}

}  // namespace

std::shared_ptr<const RoadMap> ParseRoadMap(std::span<const uint8_t> bytes, std::string* reason) {
    Fail fail{reason};
    if (bytes.size() <= 23) return fail("shorter than the header");
    Reader in(bytes);
    char tag[4];
    uint32_t version, n;
    in.Bytes(tag, 4);
    if (std::memcmp(tag, "VLNK", 4) != 0) return fail("not a VLNK file");
    in.U32(version);
    if (version != 1) return fail("version is not 1");
    in.Skip(16);
    auto map = std::make_shared<RoadMap>();
    bool coordinate_fault = false;
    auto cut_or_coordinate = [&](const char* cut) {
        return fail(coordinate_fault ? "a point is not finite or beyond 10,000,000 m" : cut);
    };

    if (!in.U32(n)) return fail("cut in the area count");
    if (n > kRoadMapMaxAreas) return fail("more than 5,000,000 areas");
    for (uint32_t i = 0; i < n; ++i) {
        uint8_t kind, second;
        uint16_t count;
        if (!in.U8(kind) || !in.U8(second) || !in.U16(count)) return fail("cut in the areas");
        size_t first = map->points.size();
        if (!ReadPoints(in, count, map->points, coordinate_fault)) return cut_or_coordinate("cut in the areas");
        if (count < 3 || kind >= kAreaKinds) {
            map->points.resize(first);
            continue;
        }
        map->areas.push_back({static_cast<uint32_t>(first), count, kind, second, BoxOf(&map->points[first], count)});
    }

    if (!in.U32(n)) return fail("cut in the road count");
    if (n > kRoadMapMaxRoads) return fail("more than 5,000,000 roads");
    for (uint32_t i = 0; i < n; ++i) {
        uint8_t road_class, count;
        float width;
        if (!in.U8(road_class) || !in.U8(count) || !in.F32(width)) return fail("cut in the roads");
        size_t first = map->points.size();
        if (!ReadPoints(in, count, map->points, coordinate_fault)) return cut_or_coordinate("cut in the roads");
        if (count < 2 || !std::isfinite(width) || width < 0 || width >= kRoadMapMaxRoadWidth) {
            map->points.resize(first);
            continue;
        }
        map->roads.push_back({static_cast<uint32_t>(first), count,
                              static_cast<uint8_t>(road_class < kRoadClasses ? road_class : 0), width,
                              BoxOf(&map->points[first], count)});
    }

    if (!in.U32(n)) return fail("cut in the city count");
    if (n > kRoadMapMaxCities) return fail("more than 100,000 cities");
    map->cities.resize(n);
    for (auto& city : map->cities)
        if (!in.F32(city.x) || !in.F32(city.z) || !in.Name(city.name)) return fail("cut in the cities");

    if (in.Left() >= 4 && std::memcmp(in.Here(), "VLNX", 4) == 0) {
        in.Skip(4);
        if (!ReadExtension(in, *map)) map->extension_dropped = true;
    }
    BuildGrid(*map);
    return map;
}

bool ParseRoadMapAnnouncement(std::string_view text, RoadMapAnnouncement& out) {
    if (text.size() > kRoadMapAnnouncementLimit) return false;
    std::string line(text);
    unsigned long long size = 0;
    char hash[65] = {};
    if (std::sscanf(line.c_str(), "VLNK %llu %64s", &size, hash) != 2) return false;
    if (std::strlen(hash) != 64 || size > kRoadMapMaxBytes) return false;
    out.size = size;
    out.hash = hash;
    return true;
}

}  // namespace vorlan
