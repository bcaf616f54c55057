#include "core/tablet/map_views_logic.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>

#include "core/runtime/quaternion.h"
#include "core/tablet/web_data.h"

namespace vorlan {

namespace {
constexpr double kTwoPi = 6.28318530717958647692;

int64_t FloorDiv(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
}  // namespace

std::array<CellLevel, 4> BuildCellLevels(const WebKaart& kaart) {
    std::array<CellLevel, 4> levels;
    const int factors[4] = {1, 4, 16, 64};
    for (size_t i = 0; i < 4; ++i) {
        levels[i].factor = factors[i];
        std::set<std::pair<int32_t, int32_t>> seen;
        for (auto [c, r] : kaart.cells) {
            std::pair<int32_t, int32_t> cell{int32_t(FloorDiv(c, factors[i])), int32_t(FloorDiv(r, factors[i]))};
            if (seen.insert(cell).second) levels[i].cells.push_back(cell);
        }
    }
    return levels;
}

size_t ChooseCellLevel(const std::array<CellLevel, 4>& levels, int cell_size, float zoom) {
    for (size_t i = 0; i < levels.size(); ++i)
        if (float(levels[i].factor) * float(cell_size) * zoom >= 1.5f) return i;
    return levels.size() - 1;
}

float WheelZoom(float zoom, int notches) {
    return std::clamp(zoom * std::pow(1.25f, float(notches)), kMapPageMinZoom, kMapPageMaxZoom);
}

void KeepPointUnderMouse(double& centre_x, double& centre_z, float old_zoom, float new_zoom, float mouse_dx,
                         float mouse_dy) {
    centre_x += double(mouse_dx) / old_zoom - double(mouse_dx) / new_zoom;
    centre_z += double(mouse_dy) / old_zoom - double(mouse_dy) / new_zoom;
}

double ScaleBarStep(float zoom) {
    const double d = 100.0 / zoom;
    const double p = std::pow(10.0, std::floor(std::log10(d)));
    if (d >= 5 * p) return 5 * p;
    if (d >= 2 * p) return 2 * p;
    return p;
}

ArrowPoints HeadingArrowPoints(float x, float y, float heading, float size) {
    const double a = heading * kTwoPi;
    const float s = float(std::sin(a)), c = float(std::cos(a)), t = 0.6f * size;
    return {{x - s * size, x + t * s + t * c, x + t * s - t * c}, {y - c * size, y + t * c - t * s, y + t * c + t * s}};
}

float ClampDrivingMapKm(float km) {
    if (!(km >= kDrivingMapMinKm)) return kDrivingMapMinKm;
    return std::min(km, kDrivingMapMaxKm);
}

float WheelKm(float km, int notches) { return ClampDrivingMapKm(km * std::pow(0.8f, float(notches))); }

ScreenRect DrivingMapRect(float w, float h) {
    const float m = std::min(1.6f * h, w), g = (w - m) / 2;
    return {g + m / 32, 0.06555556f * h, g + m * 31 / 32, 0.8433333f * h};
}

uint32_t ControlCodeToScanCode(int code) {
    return (code & 0x80) ? (0xE000u | uint32_t(code & 0x7F)) : uint32_t(code & 0x7F);
}

bool MapKeyLatch::Step(bool in_front, bool down_now, bool blocked, bool& shown) {
    if (!in_front) {
        down_before = false;
        return false;
    }
    const bool press = down_now && !down_before;
    down_before = down_now;
    if (!press || blocked) return false;
    shown = !shown;
    return true;
}

namespace {

float F32At(const uint8_t* b, size_t off) {
    float f;
    std::memcpy(&f, b + off, 4);
    return f;
}

bool Between(double v, double lo, double hi) { return v > lo && v < hi; }

}  // namespace

bool ReadMinimapProjection(const uint8_t (&w)[kMinimapWidgetBytes], uint64_t vtable, float W, float H, double own_x,
                           double own_z, MinimapProjection& out) {
    uint64_t first;
    std::memcpy(&first, w, 8);
    if (first != vtable) return false;
    const double x0 = F32At(w, 24), x1 = F32At(w, 28), y0 = F32At(w, 32), y1 = F32At(w, 36);
    if (!Between(x1 - x0, 20, 5000) || !Between(y1 - y0, 20, 5000) || (x0 == 0 && y0 == 0)) return false;
    double cam[3] = {F32At(w, 424), F32At(w, 428), F32At(w, 432)};
    float q[4] = {F32At(w, 464), F32At(w, 468), F32At(w, 472), F32At(w, 476)};
    const double len2 = double(q[0]) * q[0] + double(q[1]) * q[1] + double(q[2]) * q[2] + double(q[3]) * q[3];
    if (!(std::fabs(len2 - 1) <= 0.01)) return false;
    const double distance = F32At(w, 480), fov = F32At(w, 484);
    // The limits as the game's own single-precision numbers (0.05f itself is not above them).
    const float sx = F32At(w, 2012), sy = F32At(w, 2032);
    if (!Between(distance, 1, 100000) || !(fov > 0 && fov <= 90) || !(sx > 0.05f && sx < 50.0f) ||
        !(sy > 0.05f && sy < 50.0f))
        return false;
    for (double c : cam)
        if (!std::isfinite(c)) return false;
    const double ex[3] = {1, 0, 0}, ey[3] = {0, 1, 0}, ez[3] = {0, 0, -1};
    QuatRotate(q, ex, out.right);
    QuatRotate(q, ey, out.up);
    QuatRotate(q, ez, out.forward);
    const double look_x = cam[0] + distance * out.forward[0], look_z = cam[2] + distance * out.forward[2];
    if (!(std::hypot(look_x - own_x, look_z - own_z) <= 25)) return false;
    std::memcpy(out.camera, cam, sizeof cam);
    out.scale_x = sx;
    out.scale_y = sy;
    const double b = H / 900.0;
    out.screen = {float(W - (1440 - x0) * b), float(H - y1 * b), float(W - (1440 - x1) * b), float(H - y0 * b)};
    return true;
}

bool ProjectOnMinimap(const MinimapProjection& p, double x, double z, float& sx, float& sy) {
    const double r[3] = {x - p.camera[0], -p.camera[1], z - p.camera[2]};
    auto dot = [&](const double(&v)[3]) { return r[0] * v[0] + r[1] * v[1] + r[2] * v[2]; };
    const double d = dot(p.forward);
    if (!(d >= 1)) return false;
    const ScreenRect& s = p.screen;
    sx = float(dot(p.right) / d * p.scale_x * (s.right - s.left) / 2 + (s.left + s.right) / 2);
    sy = float((s.top + s.bottom) / 2 - dot(p.up) / d * p.scale_y * (s.bottom - s.top) / 2);
    return std::isfinite(sx) && std::isfinite(sy);
}

bool LabelBoxes::Place(const ScreenRect& box) {
    for (const ScreenRect& o : placed)
        if (box.left < o.right && box.right > o.left && box.top < o.bottom && box.bottom > o.top) return false;
    placed.push_back(box);
    return true;
}

}  // namespace vorlan
