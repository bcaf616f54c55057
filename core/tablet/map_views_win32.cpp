#include <windows.h>

#include "core/tablet/map_views_platform.h"

namespace vorlan {

int VirtualKeyFromScanCode(uint32_t scan_code) {
    return static_cast<int>(MapVirtualKeyW(scan_code, MAPVK_VSC_TO_VK_EX));
}

}  // namespace vorlan
