// Off Windows there is no keyboard layout to ask: the letter rows of a US layout, enough for the
// tests of the map key.
#include "core/tablet/map_views_platform.h"

namespace vorlan {

int VirtualKeyFromScanCode(uint32_t scan_code) {
    static const char kRows[][11] = {"QWERTYUIOP", "ASDFGHJKL", "ZXCVBNM"};
    static const uint32_t kFirst[] = {0x10, 0x1E, 0x2C};
    for (int r = 0; r < 3; ++r)
        for (int i = 0; kRows[r][i]; ++i)
            if (scan_code == kFirst[r] + uint32_t(i)) return kRows[r][i];
    return 0;
}

}  // namespace vorlan
