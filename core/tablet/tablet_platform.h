// The few operating-system questions the tablet asks, behind one seam: the Windows side in
// tablet_win32.cpp, quiet answers elsewhere.
#pragma once

#include <filesystem>
#include <string>

namespace vorlan {

// Whether `window` is the foreground window and whether a virtual key is held right now.
bool TabletWindowHasFocus(void* window);
bool TabletKeyHeld(int virtual_key);
// The Windows font folder (with its trailing separator); empty when unknown.
std::filesystem::path WindowsFontFolder();
// Opens a folder in the file manager.
void OpenFolderInExplorer(const std::filesystem::path& folder);

// Input capture of the game window (DirectInput and the window procedure exist on Windows only):
// install it and keep the toggle key from the game; give the tablet the input or take it back;
// read the tablet's own cursor.
void TabletCaptureInput(void* window, int toggle_key);
void TabletTakeInput(bool on);
struct TabletMouseState;
TabletMouseState TabletReadMouse(int display_width, int display_height);

#ifndef _WIN32
// Off Windows nothing reaches the tablet but what the native tests put here: held keys, the focus
// and the tablet's mouse.
void SetTestTabletKey(int virtual_key, bool held);
void SetTestTabletFocus(bool focus);
void SetTestTabletMouse(int x, int y, bool left);
#endif

}  // namespace vorlan
