// The CB set on screen while driving, its channel keys, and the tablet's "CB" page with the key
// binding and the sound devices. Everything here runs on the render thread inside the overlay frame
// and reaches the CB thread only through the radio's shared state and requests.
#pragma once

#include <cstdint>
#include <string>

#include "core/cb/cb_radio.h"

namespace vorlan {

// Every overlay frame after the tablet window: cancels a capture once the tablet is closed, takes
// the channel keys, and draws the panel when it is on and the driving view shows.
void CbPanelFrame(bool tablet_closed);

// What the panel shows in one frame.
struct CbPanelView {
    int channel = 19;
    bool transmitting = false;
    bool receiving = false;
    bool lit = false;
    std::string status;  // translated, or the talker's name
    int volume = 100;
    uint64_t now_ms = 0;  // for the signal meter's swing
};
// Draws the panel on the foreground layer; while the tablet is open also its placement window and
// resize corner, which may move and resize it through `look`. True when a drag or resize just
// finished.
bool DrawCbPanel(const CbPanelView& view, CbLook& look, bool tablet_open);

}  // namespace vorlan
