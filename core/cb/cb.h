// The CB radio as the rest of the core sees it: the "cb" row of the subsystem table, the panel's
// switch for the tablet's settings, and the tablet's "CB" page. Everything else of the CB stays
// inside core/cb.
#pragma once

namespace vorlan {

struct FrameContext;

// Reads the settings and starts the CB thread (unless `cb` is 0). CbStop asks the thread to finish
// its round and clean up, and returns once the thread runs none of our code any more; it is safe
// under the loader lock (the core's unload).
void CbStart();
void CbStop();
// Every overlay frame: the channel keys, a capture cancelled by the tablet's closing, the panel.
void CbFrameStep(FrameContext& frame);

// Whether the panel is shown while driving (`cb_in_beeld`); setting it saves it.
bool CbInBeeld();
void SetCbInBeeld(bool shown);
// A binding capture is in progress: Escape belongs to it, not to the tablet.
bool IsKeyCaptureActive();
// The tablet's "CB" page, drawn inside its content area.
void CbPage();

}  // namespace vorlan
