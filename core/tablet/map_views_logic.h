// The arithmetic of the three map views, free of ImGui, the game and the OS: the driven-cell
// levels, zoom and scale-bar rules, the heading arrow, the driving map's layout and keys, and the
// game minimap's projection read from the widget's own bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace vorlan {

struct WebKaart;

// ---- Map page -----------------------------------------------------------------------------------
constexpr float kMapPageMinZoom = 0.0002f;
constexpr float kMapPageMaxZoom = 2.0f;
constexpr float kMapPageStartZoom = 0.01f;

// The distinct cells of the driven-cell map at the factors 1, 4, 16 and 64, in first-seen order.
struct CellLevel {
    int factor = 1;
    std::vector<std::pair<int32_t, int32_t>> cells;
};
std::array<CellLevel, 4> BuildCellLevels(const WebKaart& kaart);
// The first level whose squares are at least 1.5 pixels at `zoom`, else the last.
size_t ChooseCellLevel(const std::array<CellLevel, 4>& levels, int cell_size, float zoom);

// Wheel notches n: zoom x 1.25^n within the page's limits.
float WheelZoom(float zoom, int notches);
// The centre that keeps the world point under the mouse in place when the zoom changes.
// `mouse_dx`, `mouse_dz`: the mouse's offset from the region's centre, in pixels.
void KeepPointUnderMouse(double& centre_x, double& centre_z, float old_zoom, float new_zoom, float mouse_dx,
                         float mouse_dy);
// The scale bar's step in metres for a bar of about 100 pixels: 1, 2 or 5 times a power of ten.
double ScaleBarStep(float zoom);

// The heading arrow: tip and the two base corners. Heading 0 points up the screen.
struct ArrowPoints {
    float x[3];
    float y[3];
};
ArrowPoints HeadingArrowPoints(float x, float y, float heading_turns, float size);

// ---- Driving map --------------------------------------------------------------------------------
constexpr float kDrivingMapMinKm = 2.0f;
constexpr float kDrivingMapMaxKm = 2000.0f;
float ClampDrivingMapKm(float km);
float WheelKm(float km, int notches);

struct ScreenRect {
    float left = 0, top = 0, right = 0, bottom = 0;
};
ScreenRect DrivingMapRect(float display_width, float display_height);

// A key code of the game's controls ("navmap"): bit 0x80 marks an extended key.
uint32_t ControlCodeToScanCode(int code);
constexpr int kDefaultNavmapCode = 50;

// The map key's latch: a new press toggles `shown` unless the tablet is open or text is typed.
struct MapKeyLatch {
    bool down_before = false;
    // Returns whether `shown` flipped.
    bool Step(bool in_front, bool down_now, bool blocked, bool& shown);
};

// ---- Game minimap -------------------------------------------------------------------------------
constexpr size_t kMinimapWidgetBytes = 2048;

struct MinimapProjection {
    double camera[3] = {};
    double right[3] = {}, up[3] = {}, forward[3] = {};
    double scale_x = 0, scale_y = 0;
    ScreenRect screen;
};

// The widget's projection from a copy of its first 2048 bytes, or false when any field fails the
// plausibility tests (another game version, a widget not yet laid out).
bool ReadMinimapProjection(const uint8_t (&widget)[kMinimapWidgetBytes], uint64_t vtable, float display_width,
                           float display_height, double own_x, double own_z, MinimapProjection& out);
// A world point at height 0 on the screen; false behind the camera.
bool ProjectOnMinimap(const MinimapProjection& p, double x, double z, float& sx, float& sy);

// Name boxes placed this frame; a box that overlaps one of them (strictly) is not placed.
struct LabelBoxes {
    std::vector<ScreenRect> placed;
    bool Place(const ScreenRect& box);
};

}  // namespace vorlan
