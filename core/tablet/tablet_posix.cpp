// Off Windows the tablet is never drawn over a game: no fonts, no textures, no input capture. The
// focus, keys and mouse are what the native tests set, so that they can drive the shell.
#include <set>

#include "core/runtime/input.h"
#include "core/tablet/tablet.h"
#include "core/tablet/tablet_platform.h"

namespace vorlan {

namespace {
std::set<int> g_held;
bool g_focus = false;
TabletMouseState g_mouse;
}  // namespace

void SetTestTabletKey(int virtual_key, bool held) {
    if (held)
        g_held.insert(virtual_key);
    else
        g_held.erase(virtual_key);
}
void SetTestTabletFocus(bool focus) { g_focus = focus; }
void SetTestTabletMouse(int x, int y, bool left) {
    g_mouse.x = x;
    g_mouse.y = y;
    g_mouse.buttons[0] = left;
}

bool TabletWindowHasFocus(void*) { return g_focus; }
bool TabletKeyHeld(int virtual_key) { return g_held.count(virtual_key) > 0; }
std::filesystem::path WindowsFontFolder() { return {}; }
void OpenFolderInExplorer(const std::filesystem::path&) {}
void TabletCaptureInput(void*, int) {}
void TabletTakeInput(bool) {}
TabletMouseState TabletReadMouse(int, int) { return g_mouse; }
Plaatje LoadPlaatje(const std::wstring&) { return {}; }
void ReleasePlaatje(Plaatje& plaatje) { plaatje = {}; }

}  // namespace vorlan
