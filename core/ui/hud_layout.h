// Where everything drawn over the game goes by default, so that nothing covers anything else: the
// CB panel and the VDO side by side at the top, the notices in a column below them, the chat
// pop-ups at the bottom left, the tablet below the panels. Plain functions of the display's size
// and the panels' sizes; a place the player dragged is not decided here and stays as it is.
#pragma once

namespace vorlan {

struct HudBox {
    float x = 0, y = 0, w = 0, h = 0;
    float Right() const { return x + w; }
    float Bottom() const { return y + h; }
};

// True when the two boxes share more than an edge.
bool HudBoxesOverlap(const HudBox& a, const HudBox& b);
bool HudBoxHolds(const HudBox& box, float x, float y);

// The panels' sizes in display pixels as they are drawn now (their size settings, and for the VDO
// its rows).
struct HudPanelSizes {
    float cb_w = 0, cb_h = 0;
    float vdo_w = 0, vdo_h = 0;
};
// Both panels at 100 % with the VDO's default rows, at this display height.
HudPanelSizes DefaultHudPanelSizes(float display_height);

// Distance of the panels from the display's top edge, and between two things stacked.
inline constexpr float kHudTopMargin = 12;
inline constexpr float kHudGap = 6;
// Room kept for the stack of centred notices (access, welcome, announcement): two notices of a
// title and up to three lines each, in the overlay's 15 px font (which does not grow with the
// display).
inline constexpr float kHudNoticeStackHeight = 160;
// Room kept for the chat pop-ups: six lines of the overlay's font and the window's padding.
inline constexpr float kHudChatHeight = 120;

struct HudLayout {
    HudBox cb;       // the CB panel's default place
    HudBox vdo;      // the VDO's default place
    HudBox notices;  // the centred notices, the first one's top at notices.y
    HudBox zone;     // the no-collision zone notice
    HudBox rules;    // the server rules' notices (limiter, pause, console) while driving
    HudBox profile;  // the profile warning
    HudBox chat;     // the chat pop-ups, anchored at the bottom-left corner
    HudBox tablet;   // the tablet's default place and size
};

// What can be on the screen at once must not overlap in the default layout:
// - driving with the tablet closed: the CB panel, the VDO, the notices, the zone notice, the rules'
//   notice and the chat pop-ups;
// - in the game's menus (no panels, no zone notice): the notices, the profile warning and the chat
//   pop-ups;
// - with the tablet open: the tablet, the CB panel and the VDO (the notices shown then are drawn
//   above the tablet).
HudLayout DefaultHudLayout(float display_width, float display_height, const HudPanelSizes& sizes);

// The panels report their size every frame they are drawn; the others' places follow it. Until a
// panel has reported, its default size is assumed.
void ReportHudPanelSize(bool vdo, float width, float height);
HudPanelSizes CurrentHudPanelSizes(float display_height);
HudLayout CurrentHudLayout(float display_width, float display_height);

// The tablet's window as drawn in this frame (none while it is closed): a panel under it does not
// take the mouse there.
void ReportTabletBox(const HudBox* box);
const HudBox* TabletBoxNow();

// Whether a panel's drag and resize areas take the mouse at this point: not where the tablet lies
// over the panel, unless a drag of the panel has already begun.
bool HudPanelTakesMouse(const HudBox& panel, const HudBox* tablet, float mouse_x, float mouse_y, bool dragging);

}  // namespace vorlan
