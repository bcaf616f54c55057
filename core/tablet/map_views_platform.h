// The driving map's one operating-system question: which virtual key a scan code of the game's
// controls is on this keyboard layout. Windows in map_views_win32.cpp.
#pragma once

#include <cstdint>

namespace vorlan {

// 0 when the layout has no key there. Bit 0xE000 of `scan_code` marks an extended key.
int VirtualKeyFromScanCode(uint32_t scan_code);

}  // namespace vorlan
