// Tiles of the road map: a signed-area coverage rasteriser (antialiased, one fill per shape, so a
// road's segments and joints never darken where they overlap), and the arithmetic of levels, keys
// and the overlays' helpers.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/tablet/road_map.h"

namespace vorlan {

// ---- Tiles and keys -----------------------------------------------------------------------------

double TilePixelMetres(int level) { return std::ldexp(0.5, level); }
double TileMetres(int level) { return std::ldexp(128.0, level); }

TileKey MakeTileKey(int level, int32_t column, int32_t row) {
    return (uint64_t(level) << 56) + ((uint64_t(int64_t{column} + (int64_t{1} << 27)) & 0xFFFFFFFull) << 28) +
           (uint64_t(int64_t{row} + (int64_t{1} << 27)) & 0xFFFFFFFull);
}
int TileKeyLevel(TileKey key) { return static_cast<int>(key >> 56); }
int32_t TileKeyColumn(TileKey key) {
    return static_cast<int32_t>(int64_t((key >> 28) & 0xFFFFFFFull) - (int64_t{1} << 27));
}
int32_t TileKeyRow(TileKey key) { return static_cast<int32_t>(int64_t(key & 0xFFFFFFFull) - (int64_t{1} << 27)); }

// ---- Coverage -----------------------------------------------------------------------------------

TileCoverage::TileCoverage()
    : acc_(size_t{kStride} * kTilePixels, 0.0f),
      min_y_(kTilePixels),
      max_y_(-1),
      row_first_(kTilePixels, kStride),
      row_last_(kTilePixels, -1) {}

void TileCoverage::AddEdge(float x0, float y0, float x1, float y1) {
    if (y0 == y1 || !(std::isfinite(x0) && std::isfinite(y0) && std::isfinite(x1) && std::isfinite(y1))) return;
    if ((y0 <= 0 && y1 <= 0) || (y0 >= kTilePixels && y1 >= kTilePixels)) return;
    constexpr float right = kTilePixels;
    // Right of the tile an edge changes nothing inside it; left of it, it still covers every pixel
    // to its right, so it is kept as a vertical edge on x = 0.
    if (x0 >= right && x1 >= right) return;
    if (x0 > right || x1 > right) {
        float t = (right - x0) / (x1 - x0);
        float ym = y0 + (y1 - y0) * t;
        if (x0 > right)
            x0 = right, y0 = ym;
        else
            x1 = right, y1 = ym;
    }
    if (x0 < 0 && x1 < 0) {
        AddClippedEdge(0, y0, 0, y1);
        return;
    }
    if (x0 < 0 || x1 < 0) {
        float t = (0 - x0) / (x1 - x0);
        float ym = y0 + (y1 - y0) * t;
        if (x0 < 0) {
            AddClippedEdge(0, y0, 0, ym);
            AddClippedEdge(0, ym, x1, y1);
        } else {
            AddClippedEdge(x0, y0, 0, ym);
            AddClippedEdge(0, ym, 0, y1);
        }
        return;
    }
    AddClippedEdge(x0, y0, x1, y1);
}

void TileCoverage::AddClippedEdge(float x0, float y0, float x1, float y1) {
    if (y0 == y1) return;
    float dir = 1.0f;  // downward edges count +1
    if (y0 > y1) {
        std::swap(x0, x1);
        std::swap(y0, y1);
        dir = -1.0f;
    }
    const float dxdy = (x1 - x0) / (y1 - y0);
    float x = x0;
    if (y0 < 0) {
        x -= y0 * dxdy;
    }
    int row_begin = std::max(0, static_cast<int>(std::floor(y0)));
    int row_end = std::min(kTilePixels, static_cast<int>(std::ceil(y1)));
    if (row_begin >= row_end) return;
    min_y_ = std::min(min_y_, row_begin);
    max_y_ = std::max(max_y_, row_end - 1);
    for (int y = row_begin; y < row_end; ++y) {
        float* line = &acc_[size_t(y) * kStride];
        float dy = std::min(float(y + 1), y1) - std::max(float(y), y0);
        float xnext = x + dxdy * dy;
        float d = dy * dir;
        float xa = x < xnext ? x : xnext;
        float xb = x < xnext ? xnext : x;
        // Rounding may carry a point a hair outside the clipped range.
        xa = std::clamp(xa, 0.0f, float(kTilePixels));
        xb = std::clamp(xb, 0.0f, float(kTilePixels));
        float xa_floor = std::floor(xa);
        int xai = static_cast<int>(xa_floor);
        float xb_ceil = std::ceil(xb);
        int xbi = static_cast<int>(xb_ceil);
        row_first_[size_t(y)] = static_cast<int16_t>(std::min<int>(row_first_[size_t(y)], xai));
        row_last_[size_t(y)] = static_cast<int16_t>(std::max<int>(row_last_[size_t(y)], std::max(xai + 1, xbi)));
        if (xbi <= xai + 1) {
            float xmf = 0.5f * (xa + xb) - xa_floor;
            line[xai] += d - d * xmf;
            line[xai + 1] += d * xmf;
        } else {
            float s = 1.0f / (xb - xa);
            float xaf = xa - xa_floor;
            float a0 = 0.5f * s * (1.0f - xaf) * (1.0f - xaf);
            float xbf = xb - xb_ceil + 1.0f;
            float am = 0.5f * s * xbf * xbf;
            line[xai] += d * a0;
            if (xbi == xai + 2) {
                line[xai + 1] += d * (1.0f - a0 - am);
            } else {
                float a1 = s * (1.5f - xaf);
                line[xai + 1] += d * (a1 - a0);
                for (int xi = xai + 2; xi < xbi - 1; ++xi) line[xi] += d * s;
                float a2 = a1 + float(xbi - xai - 3) * s;
                line[xbi - 1] += d * (1.0f - a2 - am);
            }
            line[xbi] += d * am;
        }
        x = xnext;
    }
}

void TileCoverage::Fill(uint8_t* pixels, const Rgba& colour, float factor) {
    // Full coverage gives the colour itself (old + (new - old) * 256 / 256), and the pixels' alpha
    // is always 255: one store.
    uint32_t solid;
    const uint8_t opaque[4] = {colour[0], colour[1], colour[2], 255};
    std::memcpy(&solid, opaque, 4);
    auto weight = [factor](float sum) {
        const float coverage = std::min(std::fabs(sum), 1.0f) * factor;
        return coverage < 1.0f / 255.0f ? 0 : static_cast<int>(coverage * 256.0f);
    };
    auto blend = [&](uint8_t* p, int k) {
        if (k >= 256) {
            std::memcpy(p, &solid, 4);
            return;
        }
        for (int c = 0; c < 3; ++c) p[c] = static_cast<uint8_t>(p[c] + ((int(colour[c]) - int(p[c])) * k) / 256);
    };
    for (int y = min_y_; y <= max_y_; ++y) {
        const int first = row_first_[size_t(y)], last = row_last_[size_t(y)];
        if (last < first) continue;
        float* line = &acc_[size_t(y) * kStride];
        uint8_t* px = pixels + (size_t(y) * kTilePixels) * 4;
        float sum = 0;
        const int walk_end = std::min(last, kTilePixels - 1);
        for (int x = first; x <= walk_end; ++x) {
            sum += line[x];
            if (int k = weight(sum)) blend(px + size_t(x) * 4, k);
        }
        // A shape cut off at the right side covers the rest of the row evenly.
        if (int k = weight(sum); k && walk_end + 1 < kTilePixels)
            for (int x = walk_end + 1; x < kTilePixels; ++x) blend(px + size_t(x) * 4, k);
        std::memset(line + first, 0, sizeof(float) * size_t(last - first + 1));
        row_first_[size_t(y)] = kStride;
        row_last_[size_t(y)] = -1;
    }
    min_y_ = kTilePixels;
    max_y_ = -1;
}

// ---- Tiles --------------------------------------------------------------------------------------

namespace {

bool BoxMeets(const MapBox& b, double grow, double x0, double z0, double x1, double z1) {
    return b.max_x + grow >= x0 && b.min_x - grow <= x1 && b.max_z + grow >= z0 && b.min_z - grow <= z1;
}

// The road's fading by level: class 0 (the smallest roads) thins out and goes as the view widens.
float RoadFactor(const MapRoad& road, int level) {
    if (road.road_class != 0) return 1.0f;
    if (road.width < 12) {
        if (level >= 10) return 0.0f;
        if (level >= 7) return 0.35f;
        return 1.0f;
    }
    return level >= 11 ? 0.6f : 1.0f;
}

// Every outline of one road goes in with the same orientation, so that where segments and joints
// overlap their coverage adds up to at most full instead of cancelling.
void AddRoad(TileCoverage& cov, const MapPoint* points, int n, double ox, double oz, double p, float h) {
    auto px = [&](const MapPoint& q) { return static_cast<float>((q.x - ox) / p); };
    auto pz = [&](const MapPoint& q) { return static_cast<float>((q.z - oz) / p); };
    for (int i = 0; i + 1 < n; ++i) {
        float x0 = px(points[i]), y0 = pz(points[i]), x1 = px(points[i + 1]), y1 = pz(points[i + 1]);
        float dx = x1 - x0, dy = y1 - y0;
        float len = std::sqrt(dx * dx + dy * dy);
        if (!(len > 0.0001f)) continue;
        float nx = -dy / len * h, ny = dx / len * h;
        cov.AddEdge(x0 + nx, y0 + ny, x1 + nx, y1 + ny);
        cov.AddEdge(x1 + nx, y1 + ny, x1 - nx, y1 - ny);
        cov.AddEdge(x1 - nx, y1 - ny, x0 - nx, y0 - ny);
        cov.AddEdge(x0 - nx, y0 - ny, x0 + nx, y0 + ny);
    }
    if (h <= 0.9f) return;
    const int sides = h > 6 ? 12 : 8;
    float cs[13], sn[13];
    for (int k = 0; k <= sides; ++k) {
        // Clockwise like the rectangles above.
        double a = -2.0 * 3.14159265358979323846 * k / sides;
        cs[k] = static_cast<float>(std::cos(a)) * h;
        sn[k] = static_cast<float>(std::sin(a)) * h;
    }
    for (int i = 0; i < n; ++i) {
        float cx = px(points[i]), cy = pz(points[i]);
        if (cx < -h || cy < -h || cy > kTilePixels + h || cx > kTilePixels + h) continue;
        for (int k = 0; k < sides; ++k) cov.AddEdge(cx + cs[k], cy + sn[k], cx + cs[k + 1], cy + sn[k + 1]);
    }
}

}  // namespace

void RenderTile(const RoadMap& map, int level, int32_t column, int32_t row, TileCoverage& cov, uint8_t* pixels) {
    for (size_t i = 0; i < size_t{kTilePixels} * kTilePixels; ++i)
        std::memcpy(pixels + i * 4, kTileBackground.data(), 4);
    const MapGrid& grid = map.grid;
    if (!grid.built) return;
    const double p = TilePixelMetres(level);
    const double ox = column * 256.0 * p, oz = row * 256.0 * p;
    const double ex = ox + 256.0 * p, ez = oz + 256.0 * p;
    const double grow = 2 * p + 40;
    auto cell = [](double v) { return static_cast<int64_t>(std::floor(v / kGridCellMetres)); };
    int64_t c0 = std::max<int64_t>(cell(ox - grow), grid.first_column);
    int64_t c1 = std::min<int64_t>(cell(ex + grow), int64_t{grid.first_column} + grid.columns - 1);
    int64_t r0 = std::max<int64_t>(cell(oz - grow), grid.first_row);
    int64_t r1 = std::min<int64_t>(cell(ez + grow), int64_t{grid.first_row} + grid.rows - 1);
    if (c0 > c1 || r0 > r1) return;

    thread_local std::vector<uint32_t> items;
    items.clear();
    for (int64_t r = r0; r <= r1; ++r)
        for (int64_t c = c0; c <= c1; ++c) {
            size_t i = size_t(r - grid.first_row) * size_t(grid.columns) + size_t(c - grid.first_column);
            for (uint32_t k = grid.offsets[i]; k < grid.offsets[i + 1]; ++k) {
                uint32_t item = grid.items[k];
                if (item & kGridRoadBit) {
                    const MapRoad& road = map.roads[item & ~kGridRoadBit];
                    if (!BoxMeets(road.box, 2 * p + road.width / 2, ox, oz, ex, ez)) continue;
                } else {
                    const MapArea& area = map.areas[item];
                    const MapBox& b = area.box;
                    if (std::max(b.max_x - b.min_x, b.max_z - b.min_z) < p) continue;
                    if (!BoxMeets(b, 0, ox, oz, ex, ez)) continue;
                }
                items.push_back(item);
            }
        }
    // Areas (file order) come before roads (file order); an item met in several cells counts once.
    std::sort(items.begin(), items.end());
    items.erase(std::unique(items.begin(), items.end()), items.end());

    for (uint32_t item : items) {
        if (!(item & kGridRoadBit)) {
            const MapArea& area = map.areas[item];
            const MapPoint* pts = &map.points[area.first];
            for (int i = 0; i < area.count; ++i) {
                const MapPoint& a = pts[i];
                const MapPoint& b = pts[(i + 1) % area.count];
                cov.AddEdge(static_cast<float>((a.x - ox) / p), static_cast<float>((a.z - oz) / p),
                            static_cast<float>((b.x - ox) / p), static_cast<float>((b.z - oz) / p));
            }
            cov.Fill(pixels, kAreaColours[area.kind], 1.0f);
            continue;
        }
        const MapRoad& road = map.roads[item & ~kGridRoadBit];
        float factor = RoadFactor(road, level);
        if (factor <= 0) continue;
        float h = static_cast<float>(std::max<double>(kRoadMinPixels[road.road_class], road.width / p) / 2);
        AddRoad(cov, &map.points[road.first], road.count, ox, oz, p, h);
        cov.Fill(pixels, kRoadColours[road.road_class], factor);
    }
}

// ---- Views --------------------------------------------------------------------------------------

TileSpan VisibleTileSpan(double cx, double cz, float zoom, float width, float height) {
    TileSpan span;
    int level = static_cast<int>(std::lround(std::log2(2.0 / zoom)));
    level = std::clamp(level, 0, kTileMaxLevel);
    double w = width / 2.0 / zoom, v = height / 2.0 / zoom;
    while (level < kTileMaxLevel &&
           (2 * w / TileMetres(level) + 2) * (2 * v / TileMetres(level) + 2) > kMaxVisibleTiles)
        ++level;
    double t = TileMetres(level);
    span.level = level;
    span.tile_metres = t;
    span.first_column = static_cast<int32_t>(std::floor((cx - w) / t));
    span.last_column = static_cast<int32_t>(std::floor((cx + w) / t));
    span.first_row = static_cast<int32_t>(std::floor((cz - v) / t));
    span.last_row = static_cast<int32_t>(std::floor((cz + v) / t));
    return span;
}

std::string LabelUpperCase(std::string_view name) {
    std::string out(name);
    for (size_t i = 0; i < out.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(out[i]);
        if (c >= 'a' && c <= 'z') {
            out[i] = static_cast<char>(c - 0x20);
        } else if (c == 0xC3 && i + 1 < out.size()) {
            unsigned char d = static_cast<unsigned char>(out[i + 1]);
            if (d >= 0xA0 && d <= 0xBF && d != 0xB7 && d != 0xBF) out[i + 1] = static_cast<char>(d - 0x20);
            ++i;
        }
    }
    return out;
}

bool ClipSegment(float& x0, float& y0, float& x1, float& y1, float left, float top, float right, float bottom) {
    float t0 = 0, t1 = 1;
    const float dx = x1 - x0, dy = y1 - y0;
    const float p[4] = {-dx, dx, -dy, dy};
    const float q[4] = {x0 - left, right - x0, y0 - top, bottom - y0};
    for (int i = 0; i < 4; ++i) {
        if (p[i] == 0) {
            if (q[i] < 0) return false;
            continue;
        }
        float t = q[i] / p[i];
        if (p[i] < 0) {
            if (t > t1) return false;
            t0 = std::max(t0, t);
        } else {
            if (t < t0) return false;
            t1 = std::min(t1, t);
        }
    }
    float nx0 = x0 + t0 * dx, ny0 = y0 + t0 * dy;
    x1 = x0 + t1 * dx;
    y1 = y0 + t1 * dy;
    x0 = nx0;
    y0 = ny0;
    return true;
}

void OccupancyGrid::Reset(float left, float top, float width, float height) {
    left_ = left;
    top_ = top;
    columns_ = std::clamp(static_cast<int>(std::ceil(width / kCell)), 0, kMaxColumns);
    rows_ = std::clamp(static_cast<int>(std::ceil(height / kCell)), 0, kMaxRows);
    cells_.assign(size_t(columns_) * size_t(rows_), 0);
}

bool OccupancyGrid::Take(float x0, float y0, float x1, float y1) {
    int c0 = std::clamp(static_cast<int>(std::floor((x0 - left_) / kCell)), 0, columns_ - 1);
    int c1 = std::clamp(static_cast<int>(std::floor((x1 - left_) / kCell)), 0, columns_ - 1);
    int r0 = std::clamp(static_cast<int>(std::floor((y0 - top_) / kCell)), 0, rows_ - 1);
    int r1 = std::clamp(static_cast<int>(std::floor((y1 - top_) / kCell)), 0, rows_ - 1);
    if (columns_ == 0 || rows_ == 0) return true;
    for (int r = r0; r <= r1; ++r)
        for (int c = c0; c <= c1; ++c)
            if (cells_[size_t(r) * size_t(columns_) + size_t(c)]) return false;
    for (int r = r0; r <= r1; ++r)
        for (int c = c0; c <= c1; ++c) cells_[size_t(r) * size_t(columns_) + size_t(c)] = 1;
    return true;
}

}  // namespace vorlan
