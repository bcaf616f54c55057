// The synthetic map: land with a ragged coast, forests, towns with their built-up area, blocks of
// buildings and a street grid, main roads between neighbouring towns, motorways between the larger
// ones, regions with their names and borders, and icons along the roads. Everything comes from one
// 64-bit generator of our own, so the bytes do not depend on the standard library's distributions.
#include "tools/map/generate.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

namespace vorlan::mapgen {

namespace {

constexpr double kPi = 3.14159265358979323846;

class Random {
public:
    explicit Random(uint64_t seed) : s_(seed * 0x9E3779B97F4A7C15ull + 0x632BE59BD9B4E019ull) {}
    uint64_t Next() {
        uint64_t z = (s_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    double Unit() { return double(Next() >> 11) * (1.0 / 9007199254740992.0); }
    double Range(double a, double b) { return a + (b - a) * Unit(); }
    int Int(int a, int b) { return a + int(Next() % uint64_t(b - a + 1)); }

private:
    uint64_t s_;
};

struct P {
    double x, z;
};

class Writer {
public:
    std::string out;
    void Raw(const void* p, size_t n) { out.append(static_cast<const char*>(p), n); }
    void U8(uint8_t v) { out.push_back(char(v)); }
    void U16(uint16_t v) {
        U8(uint8_t(v));
        U8(uint8_t(v >> 8));
    }
    void U32(uint32_t v) {
        for (int i = 0; i < 4; ++i) U8(uint8_t(v >> (8 * i)));
    }
    void F32(double d) {
        float f = float(d);
        uint32_t u;
        std::memcpy(&u, &f, 4);
        U32(u);
    }
    void Points(const std::vector<P>& pts) {
        for (const P& p : pts) F32(p.x), F32(p.z);
    }
    void Name(const std::string& s) {
        U8(uint8_t(std::min<size_t>(s.size(), 255)));
        Raw(s.data(), std::min<size_t>(s.size(), 255));
    }
};

struct Area {
    uint8_t kind;
    std::vector<P> pts;
};
struct Road {
    uint8_t cls;
    float width;
    std::vector<P> pts;
};
struct Town {
    P at;
    double radius;
    std::string name;
    bool large;
};
struct Spot {
    P at;
    uint16_t icon;
    uint8_t kind;
};

std::string MakeName(Random& r, bool region) {
    static const char* kStart[] = {"Ber", "Ams", "Rot", "Zand", "Gro",  "Lim", "Dor",  "Hel", "Bre",  "Vlie", "Mar",
                                   "Ede", "Hoo", "Lan", "Oos",  "Wes",  "Zui", "Noor", "Kla", "Stee", "Bra",  "Fri",
                                   "Kam", "Del", "Ha",  "Mid",  "Rijs", "Vel", "Wa",   "Al",  "Ter",  "Mon"};
    static const char* kMiddle[] = {"en", "er", "el", "an", "o", "a", "i", "ste", "mer", "ven", "ling", ""};
    static const char* kEnd[] = {"dam",  "berg", "burg",   "dorp", "veen", "hoven", "stad", "wijk",  "broek", "horst",
                                 "zijl", "mond", "huizen", "sum",  "um",   "rode",  "lo",   "haven", "loo",   "ingen"};
    static const char* kRegion[] = {"land", "gouw", "mark", "gebied", "streek"};
    std::string s = kStart[r.Int(0, 31)];
    s += kMiddle[r.Int(0, 11)];
    s += region ? kRegion[r.Int(0, 4)] : kEnd[r.Int(0, 19)];
    if (!region && r.Int(0, 30) == 0) s = "\xC3\x89" + s.substr(1);  // a few accented names
    return s;
}

// An irregular closed outline around `c`.
std::vector<P> Blob(Random& r, P c, double radius, int n, double ragged) {
    std::vector<P> pts;
    double phase = r.Range(0, 2 * kPi), phase2 = r.Range(0, 2 * kPi);
    for (int i = 0; i < n; ++i) {
        double a = 2 * kPi * i / n;
        double k = 1 + ragged * (0.5 * std::sin(3 * a + phase) + 0.3 * std::sin(7 * a + phase2) + r.Range(-0.25, 0.25));
        pts.push_back({c.x + std::cos(a) * radius * k, c.z + std::sin(a) * radius * k});
    }
    return pts;
}

// A winding line from a to b with points about every `step` metres, cut into roads of at most
// 40 points.
void Route(Random& r, P a, P b, double step, double wiggle, uint8_t cls, float width, std::vector<Road>& roads) {
    double len = std::hypot(b.x - a.x, b.z - a.z);
    int n = std::max(2, int(len / step) + 1);
    double nx = -(b.z - a.z) / std::max(len, 1.0), nz = (b.x - a.x) / std::max(len, 1.0);
    double f1 = r.Range(-1, 1), f2 = r.Range(-1, 1);
    std::vector<P> pts;
    for (int i = 0; i < n; ++i) {
        double t = double(i) / (n - 1);
        double off = (f1 * std::sin(kPi * t) + 0.35 * f2 * std::sin(3 * kPi * t)) * wiggle * len;
        pts.push_back({a.x + (b.x - a.x) * t + nx * off, a.z + (b.z - a.z) * t + nz * off});
    }
    for (size_t s = 0; s + 1 < pts.size(); s += 39) {
        size_t e = std::min(pts.size(), s + 40);
        roads.push_back({cls, width, std::vector<P>(pts.begin() + long(s), pts.begin() + long(e))});
    }
}

// One icon picture per kind: a filled disc or square in the kind's colour with a white centre mark.
std::vector<uint8_t> IconPixels(int kind, int size) {
    static const std::array<uint8_t, 3> kColour[12] = {{230, 120, 40},  {60, 140, 230}, {60, 180, 90},  {200, 60, 60},
                                                       {150, 90, 200},  {230, 190, 40}, {40, 170, 170}, {230, 90, 150},
                                                       {120, 130, 140}, {90, 200, 60},  {220, 80, 60},  {180, 120, 60}};
    std::vector<uint8_t> px(size_t(size) * size * 4, 0);
    double c = (size - 1) / 2.0, rad = size / 2.0 - 0.5;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            double dx = x - c, dy = y - c, d = std::hypot(dx, dy);
            bool square = kind % 3 == 1;
            double edge = square ? std::max(std::fabs(dx), std::fabs(dy)) : d;
            if (edge > rad) continue;
            uint8_t* p = &px[(size_t(y) * size + size_t(x)) * 4];
            bool border = edge > rad - 1.2;
            bool mark =
                (kind % 2 == 0) ? (std::fabs(dx) < 1.1 || std::fabs(dy) < 1.1) && d < rad * 0.55 : d < rad * 0.35;
            std::array<uint8_t, 3> col = border ? std::array<uint8_t, 3>{20, 24, 32}
                                         : mark ? std::array<uint8_t, 3>{255, 255, 255}
                                                : kColour[kind];
            p[0] = col[0], p[1] = col[1], p[2] = col[2], p[3] = 255;
        }
    return px;
}

}  // namespace

std::string GenerateRoadMap(uint64_t seed, MapSize size) {
    Random r(seed);
    const bool europe = size == MapSize::Europe;
    const double half = europe ? 100'000 : 10'000;
    const int town_count = europe ? 2000 : 24;
    const size_t area_target = europe ? 100'000 : 1'200;
    const size_t road_target = europe ? 200'000 : 2'500;

    std::vector<Area> areas;
    std::vector<Road> roads;
    std::vector<Town> towns;

    // Land: one outline with a ragged coast a little inside the square.
    {
        std::vector<P> land;
        const int per_side = europe ? 2000 : 200;
        double phase = r.Range(0, 10);
        for (int side = 0; side < 4; ++side)
            for (int i = 0; i < per_side; ++i) {
                double t = double(i) / per_side;
                double along = -half * 0.955 + 1.91 * half * t;
                double in = half * (0.04 + 0.025 * std::sin(t * 17 + phase + side) +
                                    0.012 * std::sin(t * 71 + side * 3) + r.Range(0, 0.004));
                P p = side == 0   ? P{along, -half + in}
                      : side == 1 ? P{half - in, along}
                      : side == 2 ? P{-along, half - in}
                                  : P{-half + in, -along};
                land.push_back(p);
            }
        areas.push_back({2, land});
    }

    // Towns, kept apart from each other.
    const double min_gap = europe ? 2200 : 2000;
    for (int tries = 0; int(towns.size()) < town_count && tries < town_count * 50; ++tries) {
        P p{r.Range(-half * 0.88, half * 0.88), r.Range(-half * 0.88, half * 0.88)};
        bool ok = true;
        for (const Town& t : towns)
            if (std::hypot(t.at.x - p.x, t.at.z - p.z) < min_gap) {
                ok = false;
                break;
            }
        if (!ok) continue;
        bool large = r.Int(0, 9) == 0 || towns.size() < 3;
        towns.push_back({p, large ? r.Range(900, 1500) : r.Range(300, 700), MakeName(r, false), large});
    }

    // Forests between the towns.
    const int forests = europe ? 3000 : 30;
    for (int i = 0; i < forests; ++i) {
        P c{r.Range(-half * 0.9, half * 0.9), r.Range(-half * 0.9, half * 0.9)};
        areas.push_back({3, Blob(r, c, r.Range(300, europe ? 2500 : 1200), r.Int(10, 24), 0.45)});
    }
    // Built-up areas.
    for (const Town& t : towns) areas.push_back({1, Blob(r, t.at, t.radius * 1.15, 20, 0.25)});

    // Motorways between the large towns (each to its two nearest), main roads between neighbours
    // (each to its three nearest).
    auto nearest = [&](size_t i, int k, bool large_only) {
        std::vector<std::pair<double, size_t>> d;
        for (size_t j = 0; j < towns.size(); ++j)
            if (j != i && (!large_only || towns[j].large))
                d.emplace_back(std::hypot(towns[i].at.x - towns[j].at.x, towns[i].at.z - towns[j].at.z), j);
        size_t n = std::min<size_t>(size_t(k), d.size());
        std::partial_sort(d.begin(), d.begin() + long(n), d.end());
        d.resize(n);
        return d;
    };
    for (size_t i = 0; i < towns.size(); ++i) {
        if (towns[i].large)
            for (auto [dist, j] : nearest(i, 2, true))
                if (j > i || !towns[j].large) Route(r, towns[i].at, towns[j].at, 350, 0.06, 1, 14, roads);
        for (auto [dist, j] : nearest(i, 3, false))
            if (j > i) Route(r, towns[i].at, towns[j].at, 220, 0.12, 2, 9, roads);
    }
    // Some wide class-0 roads (ring roads) around the large towns.
    for (const Town& t : towns)
        if (t.large) {
            std::vector<P> ring = Blob(r, t.at, t.radius * 1.3, 36, 0.1);
            ring.push_back(ring.front());
            roads.push_back({0, 12.5f, ring});
        }

    // Street grids and building blocks in the towns, as far as the targets allow.
    std::vector<Spot> spots;
    const size_t streets_per_town = (road_target - std::min(road_target, roads.size())) / towns.size();
    const size_t blocks_per_town = (area_target - std::min(area_target, areas.size())) / towns.size();
    for (const Town& t : towns) {
        double angle = r.Range(0, kPi / 2);
        double ca = std::cos(angle), sa = std::sin(angle);
        auto place = [&](double u, double v) { return P{t.at.x + u * ca - v * sa, t.at.z + u * sa + v * ca}; };
        // The grid is as fine as the town's share of the street budget allows.
        double spacing = 70;
        std::vector<Road> streets;
        for (;;) {
            streets.clear();
            Random local(r.Next());
            int lines = std::max(2, int(t.radius / spacing));
            for (int dir = 0; dir < 2; ++dir)
                for (int k = -lines; k <= lines; ++k) {
                    double v = k * spacing;
                    double reach = std::sqrt(std::max(0.0, t.radius * t.radius - v * v));
                    if (reach < 60) continue;
                    // Each street in pieces of two to four points, with a gap now and then.
                    double u = -reach;
                    while (u < reach) {
                        int n = local.Int(2, 4);
                        std::vector<P> pts;
                        for (int q = 0; q < n && u <= reach; ++q, u += local.Range(40, 90))
                            pts.push_back(dir == 0 ? place(u, v + local.Range(-2, 2))
                                                   : place(v + local.Range(-2, 2), u));
                        if (pts.size() >= 2) streets.push_back({0, float(local.Range(5, 7.5)), pts});
                        if (local.Int(0, 7) == 0) u += 60;
                    }
                }
            if (streets.size() <= streets_per_town + streets_per_town / 4 || spacing > 300) break;
            spacing *= 1.25;
        }
        roads.insert(roads.end(), streets.begin(), streets.end());
        // Buildings in the blocks between the streets, one to four a block, as many as the budget.
        const int lines = std::max(2, int(t.radius / spacing));
        const size_t block_count = size_t(2 * lines + 1) * size_t(2 * lines + 1);
        // About two thirds of that square of blocks lies inside the town.
        const double per_block =
            std::clamp(double(blocks_per_town) / (0.7 * double(std::max<size_t>(1, block_count))), 0.3, 4.0);
        for (int i = -lines; i <= lines; ++i)
            for (int k = -lines; k <= lines; ++k) {
                double bu = (i + 0.5) * spacing, bv = (k + 0.5) * spacing;
                if (bu * bu + bv * bv > t.radius * t.radius * 0.9) continue;
                int n = int(per_block) + (r.Unit() < per_block - std::floor(per_block) ? 1 : 0);
                for (int q = 0; q < n; ++q) {
                    double room = spacing / 2 - 8;
                    double w = r.Range(0.25, 0.45) * room, h = r.Range(0.25, 0.45) * room;
                    double u = bu + (q % 2 ? 1 : -1) * (n > 1 ? room / 2 : 0) + r.Range(-2, 2);
                    double v = bv + (q / 2 ? 1 : -1) * (n > 2 ? room / 2 : 0) + r.Range(-2, 2);
                    areas.push_back(
                        {0, {place(u - w, v - h), place(u + w, v - h), place(u + w, v + h), place(u - w, v + h)}});
                }
            }
        // Icons: a fuel station and a parking place at the edge, a depot or two in the large towns.
        spots.push_back({place(t.radius * 1.1, 0), 0, 0});
        spots.push_back({place(-t.radius * 1.05, 0), 1, 5});
        if (t.large) spots.push_back({t.at, 10, 10});
        if (t.large) spots.push_back({place(0, t.radius * 0.6), 6, 6});
        spots.push_back({place(0, -t.radius * 0.7), uint16_t(3 + r.Int(0, 2)), uint8_t(r.Int(1, 4))});
    }
    // Rest areas along the main roads and motorways.
    for (size_t i = 0; i < roads.size(); i += europe ? 23 : 11)
        if (roads[i].cls != 0) {
            const P& p = roads[i].pts[roads[i].pts.size() / 2];
            uint8_t kind = roads[i].cls == 1 ? 3 : uint8_t(r.Int(7, 9));
            spots.push_back({{p.x + 40, p.z + 40}, uint16_t(kind), kind});
        }

    // Regions: a 4 x 4 (or 2 x 2) grid with wavering borders and a name in each cell.
    const int cells = europe ? 4 : 2;
    std::vector<std::vector<P>> borders;
    std::vector<std::pair<P, std::string>> labels;
    for (int k = 1; k < cells; ++k) {
        double at = -half + 2 * half * k / cells;
        for (int dir = 0; dir < 2; ++dir) {
            std::vector<P> line;
            double phase = r.Range(0, 6);
            for (int i = 0; i <= 200; ++i) {
                double along = -half * 0.93 + 1.86 * half * i / 200;
                double off = half * 0.03 * std::sin(along / half * 9 + phase) +
                             half * 0.006 * std::sin(along / half * 41 + phase) + r.Range(-20, 20);
                line.push_back(dir == 0 ? P{at + off, along} : P{along, at + off});
            }
            borders.push_back(line);
        }
    }
    for (int cx = 0; cx < cells; ++cx)
        for (int cz = 0; cz < cells; ++cz)
            labels.push_back(
                {{-half + 2 * half * (cx + 0.5) / cells, -half + 2 * half * (cz + 0.5) / cells}, MakeName(r, true)});

    // ---- The file ----
    Writer w;
    w.Raw("VLNK", 4);
    w.U32(1);
    for (int i = 0; i < 16; ++i) w.U8(0);
    w.U32(uint32_t(areas.size()));
    for (const Area& a : areas) {
        w.U8(a.kind);
        w.U8(0);
        w.U16(uint16_t(a.pts.size()));
        w.Points(a.pts);
    }
    w.U32(uint32_t(roads.size()));
    for (const Road& rd : roads) {
        w.U8(rd.cls);
        w.U8(uint8_t(rd.pts.size()));
        w.F32(rd.width);
        w.Points(rd.pts);
    }
    w.U32(uint32_t(towns.size()));
    for (const Town& t : towns) {
        w.F32(t.at.x);
        w.F32(t.at.z);
        w.Name(t.name);
    }
    w.Raw("VLNX", 4);
    w.U32(uint32_t(labels.size()));
    for (auto& [p, name] : labels) {
        w.F32(p.x);
        w.F32(p.z);
        w.Name(name);
    }
    w.U32(12);
    for (int kind = 0; kind < 12; ++kind) {
        int s = kind == 10 ? 20 : 14;
        w.U8(uint8_t(s));
        w.U8(uint8_t(s));
        auto px = IconPixels(kind, s);
        w.Raw(px.data(), px.size());
    }
    w.U32(uint32_t(spots.size()));
    for (const Spot& s : spots) {
        w.F32(s.at.x);
        w.F32(s.at.z);
        w.U16(s.icon);
        w.U8(s.kind);
    }
    w.U32(uint32_t(borders.size()));
    for (const auto& b : borders) {
        w.U8(uint8_t(b.size()));
        w.Points(b);
    }
    return w.out;
}

}  // namespace vorlan::mapgen
