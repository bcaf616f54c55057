// Drawing an app tile's picture in fractions of the tile: white strokes whose width grows with the
// tile, so every app's picture on the tablet's home screen has the same hand.
#pragma once

#include <algorithm>

#include "imgui.h"

namespace vorlan {

struct TileIcon {
    TileIcon(ImDrawList* draw, float x, float y, float size)
        : dl(draw), x(x), y(y), s(size), lw(std::max(2.0f, 0.05f * size)) {}

    // The point at fractions (`fx`, `fy`) of the tile.
    ImVec2 at(float fx, float fy) const { return ImVec2(x + fx * s, y + fy * s); }

    ImDrawList* dl;
    float x, y;
    float s;   // the tile's side
    float lw;  // stroke width
    const ImU32 white = IM_COL32(255, 255, 255, 240);
};

}  // namespace vorlan
