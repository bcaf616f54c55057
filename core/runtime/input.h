// Input capture: sits on the game's DirectInput reads and on its window procedure, so that the
// tablet can take the keyboard and mouse, the core can keep its own keys (tablet key, CB
// push-to-talk) from the game, and keys that the server forbids never reach it.
//
// Everything here may be called from any thread; per-key tables are single atomic bytes.
#pragma once

#include <cstdint>
#include <vector>

namespace vorlan {

// Hooks DirectInput 8 and subclasses the game window. `window` is the game's HWND. Logs its own
// lines; false when DirectInput could not be reached (the tablet then works without a mouse).
bool InstallInputCapture(void* window);
// Puts the previous window procedure back. The DirectInput hooks are disabled with all others by
// the overlay's stop step.
void RemoveInputCapture();

// While focus is on, key-down and character messages go to this handler (ImGui's Win32 back end)
// instead of the game. Signature of a window procedure: (HWND, UINT, WPARAM, LPARAM) -> LRESULT.
using InputMessageHandler = intptr_t (*)(void* window, unsigned message, uintptr_t wparam, intptr_t lparam);
void SetInputMessageHandler(InputMessageHandler handler);
// Called on every read the game makes through the hooks and every message of its window, from
// whichever thread that is: the test builds' focus and blocked-key switches hang here, so that
// the shipped library reads no test control. Nothing is set in the shipped library.
using InputTestTick = void (*)();
void SetInputTestTick(InputTestTick tick);

void SetTabletFocus(bool on);
bool TabletFocus();

struct TabletMouseState {
    int x = 0;
    int y = 0;
    bool buttons[3] = {};
    int wheel = 0;  // notches since the last call
};
TabletMouseState TabletMouse(int display_width, int display_height);

void ReserveKey(int virtual_key, bool on);
void ReserveKeyInWindow(int virtual_key, bool on);
void ReserveJoystickButton(uint32_t product_id, int button, bool on);
void BlockKey(int dik, bool on);
int BlockedKeyPresses();
void CaptureWheel(bool on);
int TakeWheelDelta();

// For hot keys: whether the game window has the foreground, and whether a key (virtual-key code)
// is down right now. Both false before the capture knows the game window.
bool GameWindowInForeground();
bool KeyDown(int virtual_key);
// Whether the foreground window belongs to this process (any of its windows, known or not), and a
// key's live state without waiting for the capture to know the game window: the CB's push-to-talk
// runs on its own thread from the core's start.
bool OwnProcessInForeground();
bool LiveKeyDown(int virtual_key);
// One synthetic press and release of a key, as if typed.
void SendKeyPressAndRelease(int virtual_key);

int ControllerCount();
uint32_t ControllerProduct(int index);
// Copies the 128-bit pressed-button mask (bit b = button b) of controller `index`.
void ControllerButtons(int index, uint64_t out_mask[2]);
// The name for a product id (UTF-8), empty when unknown.
const char* ControllerName(uint32_t product_id);
bool ControllerButtonDown(uint32_t product_id, int button);

#if !defined(_WIN32)
// ---- Off Windows: the answers above are what the native tests set ----------------------------------
// Key and foreground answers are atomics (the CB thread reads them while a test writes them).
void SetTestKeyDown(int virtual_key, bool down);
void SetTestOwnProcessInForeground(bool in_front);
// Registers the controller at its first mention (at most as many as the capture keeps) and sets
// the button's state as its state read would report it.
void SetTestControllerButton(uint32_t product_id, const char* name, int button, bool down);
// The keys sent with SendKeyPressAndRelease since the last call, oldest first.
std::vector<int> TakeTestSentKeys();
// Whether an input is withheld from the game now.
bool TestKeyReserved(int virtual_key);
bool TestJoystickButtonReserved(uint32_t product_id, int button);
// Every key up, not in front, nothing sent, nothing reserved, no controllers. Only while no other
// thread uses the input.
void ResetTestInput();
#endif

}  // namespace vorlan
