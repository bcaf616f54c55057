// Moving and resizing a panel drawn over the game while the tablet is open: an invisible window
// over the panel with a drag area and a resize corner. The CB panel and the tachograph's VDO share it.
#pragma once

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

}  // namespace vorlan
