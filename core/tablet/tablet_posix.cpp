// Off Windows the tablet is never drawn over a game: no focus, no keys, no fonts, no textures.
#include "core/runtime/input.h"
#include "core/tablet/tablet.h"
#include "core/tablet/tablet_platform.h"

namespace vorlan {

bool TabletWindowHasFocus(void*) { return false; }
bool TabletKeyHeld(int) { return false; }
std::filesystem::path WindowsFontFolder() { return {}; }
void OpenFolderInExplorer(const std::filesystem::path&) {}
void TabletCaptureInput(void*, int) {}
void TabletTakeInput(bool) {}
TabletMouseState TabletReadMouse(int, int) { return {}; }
Plaatje LoadPlaatje(const std::wstring&) { return {}; }
void ReleasePlaatje(Plaatje& plaatje) { plaatje = {}; }

}  // namespace vorlan
