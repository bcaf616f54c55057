#include "core/ui/hud_layout.h"

#include <algorithm>
#include <cmath>

namespace vorlan {

namespace {

// The panels' base sizes at 100 % (the VDO with its six default rows) and their growth with tall
// displays.
constexpr float kCbBaseWidth = 360, kCbBaseHeight = 96;
constexpr float kVdoBaseWidth = 330, kVdoBaseDefaultHeight = 6 * 18 + 48;
constexpr float kTabletMinWidth = 640, kTabletMinHeight = 420;

float DisplayScale(float display_height) { return std::max(display_height / 1080.0f, 1.0f); }

// Filled by the frame thread only: the panels and the tablet report, the others read.
struct HudReports {
    HudPanelSizes sizes;
    bool cb_known = false, vdo_known = false;
    HudBox tablet;
    bool tablet_shown = false;
};

HudReports& Reports() {
    static HudReports reports;
    return reports;
}

}  // namespace

bool HudBoxesOverlap(const HudBox& a, const HudBox& b) {
    return a.x < b.Right() && b.x < a.Right() && a.y < b.Bottom() && b.y < a.Bottom();
}

bool HudBoxHolds(const HudBox& box, float x, float y) {
    return x >= box.x && x < box.Right() && y >= box.y && y < box.Bottom();
}

HudPanelSizes DefaultHudPanelSizes(float display_height) {
    float s = DisplayScale(display_height);
    return {kCbBaseWidth * s, kCbBaseHeight * s, kVdoBaseWidth * s, kVdoBaseDefaultHeight * s};
}

HudLayout DefaultHudLayout(float display_width, float display_height, const HudPanelSizes& sizes) {
    const float W = display_width, H = display_height;
    const float s = DisplayScale(H);
    HudLayout l;

    // The CB panel centred at the top, the VDO right of it; where the pair does not fit that way it
    // is centred together, and where not even that fits the VDO goes below the CB panel.
    l.cb = {std::round((W - sizes.cb_w) / 2), kHudTopMargin, sizes.cb_w, sizes.cb_h};
    const float pair_gap = 10 * sizes.vdo_w / kVdoBaseWidth;
    l.vdo = {std::round(W / 2 + sizes.cb_w / 2 + pair_gap), kHudTopMargin, sizes.vdo_w, sizes.vdo_h};
    if (l.vdo.Right() > W) {
        const float pair = sizes.cb_w + pair_gap + sizes.vdo_w;
        if (pair <= W) {
            l.cb.x = std::round((W - pair) / 2);
            l.vdo.x = std::round(l.cb.x + sizes.cb_w + pair_gap);
        } else {
            l.vdo.x = std::round((W - sizes.vdo_w) / 2);
            l.vdo.y = l.cb.Bottom() + kHudGap;
        }
    }
    const float panels_bottom = std::max(l.cb.Bottom(), l.vdo.Bottom());

    // The notices in a column below the panels.
    const float notice_w = std::min(W * 0.8f, 760.0f);
    l.notices = {std::round((W - notice_w) / 2), panels_bottom + kHudGap, notice_w, kHudNoticeStackHeight};

    // Below the notices: the zone notice while driving, the profile warning in the menus (never
    // both at once, so they share the place).
    const float zone_w = std::min(300 * s, W), zone_h = 50 * s;
    l.zone = {std::round((W - zone_w) / 2), l.notices.Bottom() + kHudGap, zone_w, zone_h};
    const float profile_w = std::min(std::min(760 * s, 0.6f * W) + 28 * s, W), profile_h = 130 * s;
    l.profile = {std::floor((W - profile_w) / 2), l.notices.Bottom() + kHudGap, profile_w, profile_h};
    // The rules' notice below the zone notice, inside the profile warning's height (the two are
    // never shown together: one while driving, the other in the menus).
    const float rules_w = std::min(W * 0.8f, 600 * s);
    l.rules = {std::round((W - rules_w) / 2), l.zone.Bottom() + kHudGap, rules_w,
               l.profile.Bottom() - l.zone.Bottom() - kHudGap};

    // The chat pop-ups at the bottom left, 160 px above the bottom edge where there is room, lower
    // where the column above would reach them.
    const float chat_w = std::min(W * 0.45f, 560.0f);
    const float above = std::max(l.zone.Bottom(), l.profile.Bottom()) + kHudGap;
    const float chat_bottom = std::min(std::max(H - 160, above + kHudChatHeight), H - kHudGap);
    l.chat = {20, chat_bottom - kHudChatHeight, chat_w, kHudChatHeight};

    // The tablet centred on the display where that leaves the panels free, else just below them,
    // and lower than its usual height where the display is short (not below its minimum).
    const float tablet_top = panels_bottom + kHudGap;
    float h = std::min(0.8f * H, 860.0f);
    if (tablet_top + h > H - kHudGap) h = std::max(H - kHudGap - tablet_top, std::min(kTabletMinHeight, H));
    float w = std::max(std::min(1.6f * h, 0.9f * W), std::min(kTabletMinWidth, W));
    float y = std::max(std::round((H - h) / 2), tablet_top);
    if (y + h > H) y = std::max(H - h, 0.0f);
    l.tablet = {std::round((W - w) / 2), y, w, h};
    return l;
}

void ReportHudPanelSize(bool vdo, float width, float height) {
    HudReports& r = Reports();
    if (vdo) {
        r.sizes.vdo_w = width;
        r.sizes.vdo_h = height;
        r.vdo_known = true;
    } else {
        r.sizes.cb_w = width;
        r.sizes.cb_h = height;
        r.cb_known = true;
    }
}

HudPanelSizes CurrentHudPanelSizes(float display_height) {
    const HudReports& r = Reports();
    HudPanelSizes sizes = DefaultHudPanelSizes(display_height);
    if (r.cb_known) {
        sizes.cb_w = r.sizes.cb_w;
        sizes.cb_h = r.sizes.cb_h;
    }
    if (r.vdo_known) {
        sizes.vdo_w = r.sizes.vdo_w;
        sizes.vdo_h = r.sizes.vdo_h;
    }
    return sizes;
}

HudLayout CurrentHudLayout(float display_width, float display_height) {
    return DefaultHudLayout(display_width, display_height, CurrentHudPanelSizes(display_height));
}

void ReportTabletBox(const HudBox* box) {
    HudReports& r = Reports();
    r.tablet_shown = box != nullptr;
    if (box) r.tablet = *box;
}

const HudBox* TabletBoxNow() { return Reports().tablet_shown ? &Reports().tablet : nullptr; }

bool HudPanelTakesMouse(const HudBox& panel, const HudBox* tablet, float mouse_x, float mouse_y, bool dragging) {
    if (dragging) return true;
    if (!HudBoxHolds(panel, mouse_x, mouse_y)) return false;
    return !(tablet && HudBoxHolds(*tablet, mouse_x, mouse_y));
}

}  // namespace vorlan
