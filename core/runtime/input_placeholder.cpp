// Stands in for the input capture until it joins: the overlay calls it, nothing is captured.
#include "core/runtime/input.h"

namespace vorlan {

bool InstallInputCapture(void*) { return false; }
void RemoveInputCapture() {}
void SetInputMessageHandler(InputMessageHandler) {}
void SetTabletFocus(bool) {}
bool TabletFocus() { return false; }
TabletMouseState TabletMouse(int, int) { return {}; }
void ReserveKey(int, bool) {}
void ReserveKeyInWindow(int, bool) {}
void ReserveJoystickButton(uint32_t, int, bool) {}
void BlockKey(int, bool) {}
int BlockedKeyPresses() { return 0; }
void CaptureWheel(bool) {}
int TakeWheelDelta() { return 0; }
int ControllerCount() { return 0; }
uint32_t ControllerProduct(int) { return 0; }
void ControllerButtons(int, uint64_t out_mask[2]) { out_mask[0] = out_mask[1] = 0; }
const char* ControllerName(uint32_t) { return ""; }
bool ControllerButtonDown(uint32_t, int) { return false; }

}  // namespace vorlan
