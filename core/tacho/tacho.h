// The tachograph as the rest of the core sees it: its start, stop and frame step, and the switch
// of its panel over the game. The counting is in tacho_logic.h, the VDO (panel, tablet page,
// settings, beeps) in vdo.h.
#pragma once

namespace vorlan {

struct FrameContext;

// Brings the VDO app, the panel switch and the tablet's game clock to the tablet.
void TachoStart();
// Takes them back.
void TachoStop();
// The frame's work: counting, beeps, saving the card, and the panel while the driving view shows.
void TachoFrameStep(FrameContext& frame);

// The panel over the game while driving (`vdo` in config.ini).
bool VdoShown();
void SetVdoShown(bool on);

// Minutes since midnight of the counted time, -1 while unknown.
int TachoClockMinutes();

}  // namespace vorlan
