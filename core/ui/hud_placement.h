// Moving and resizing a panel drawn over the game while the tablet is open: an invisible window
// over the panel with a drag area and a resize corner. The CB panel and the tachograph's VDO share it.
#pragma once

#include <string_view>

#include "imgui.h"

namespace vorlan {

// Size of the resize corner for a panel of this size (pixels).
float HudCornerSize(float width, float height);
// One frame of a held resize corner: the drag, half of x plus y, in size percent with the fraction
// carried over; the result stays within 50..200.
int HudResizeStep(int size_percent, float& remainder, float delta_x, float delta_y, float pixels_per_percent);
// Keeps a panel of this size on the display (0 when the panel is larger than the display).
void HudClamp(float& x, float& y, float width, float height, float display_width, float display_height);

// The invisible interaction window named `id`: moves the position (saved x and y truncated into
// `saved_x`/`saved_y`) and changes `size_percent`. True in the frame a drag or resize ends.
bool HudPlacement(const char* id, float& x, float& y, float width, float height, float pixels_per_percent,
                  int& size_percent, int& saved_x, int& saved_y);
// The resize corner's three strokes, orange while it is in use.
void DrawResizeHandle(float x, float y, float width, float height);

// Draws in a panel's base units from its top-left corner; HudScaleAndFade then brings what was
// drawn to the panel's size and opacity.
class HudPen {
public:
    HudPen(ImDrawList* draw, ImVec2 origin) : draw_(draw), origin_(origin), font_(ImGui::GetFont()) {}

    ImVec2 At(float x, float y) const { return ImVec2(origin_.x + x, origin_.y + y); }
    ImDrawList* Draw() const { return draw_; }
    float Width(std::string_view text, float size) const {
        return font_->CalcTextSizeA(size, FLT_MAX, 0, text.data(), text.data() + text.size()).x;
    }
    void Text(float x, float y, float size, ImU32 colour, std::string_view text) const {
        draw_->AddText(font_, size, At(x, y), colour, text.data(), text.data() + text.size());
    }
    void Centred(float centre_x, float y, float size, ImU32 colour, std::string_view text) const {
        Text(centre_x - Width(text, size) / 2, y, size, colour, text);
    }
    void TextRight(float right, float y, float size, ImU32 colour, std::string_view text) const {
        Text(right - Width(text, size), y, size, colour, text);
    }

private:
    ImDrawList* draw_;
    ImVec2 origin_;
    ImFont* font_;
};

// The vertices added since `first_vertex`: scaled by `scale` about `origin` (unless it is 1 within
// 0.001) and their alpha multiplied by `opacity` (unless it is 0.999 or more).
void HudScaleAndFade(ImDrawList* draw, int first_vertex, ImVec2 origin, float scale, float opacity);

}  // namespace vorlan
