// Off Windows the tablet is never drawn over a game: no fonts, no textures, no input capture. The
// focus, keys and mouse are what the native tests set, so that they can drive the shell.
#include <set>

#include "core/runtime/input.h"
#include "core/tablet/tablet_internal.h"
#include "core/tablet/tablet_platform.h"

namespace vorlan {

namespace {

// What the tests put here, in one place.
struct TestInput {
    std::set<int> held;
    bool focus = false;
    TabletMouseState mouse;
};

TestInput& Input() {
    static TestInput input;
    return input;
}

}  // namespace

void SetTestTabletKey(int virtual_key, bool held) {
    if (held)
        Input().held.insert(virtual_key);
    else
        Input().held.erase(virtual_key);
}
void SetTestTabletFocus(bool focus) { Input().focus = focus; }
void SetTestTabletMouse(int x, int y, bool left) {
    Input().mouse.x = x;
    Input().mouse.y = y;
    Input().mouse.buttons[0] = left;
}

bool TabletWindowHasFocus(void*) { return Input().focus; }
bool TabletKeyHeld(int virtual_key) { return Input().held.count(virtual_key) > 0; }
std::filesystem::path WindowsFontFolder() { return {}; }
void OpenFolderInExplorer(const std::filesystem::path&) {}
void TabletCaptureInput(void*, int) {}
void TabletTakeInput(bool) {}
TabletMouseState TabletReadMouse(int, int) { return Input().mouse; }
Plaatje LoadPlaatje(const std::wstring&) { return {}; }
void ReleasePlaatje(Plaatje& plaatje) { plaatje = {}; }

}  // namespace vorlan
