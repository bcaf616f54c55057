// The spawn test's hot keys as the input capture sees the keyboard in this frame.
#include <windows.h>

#include "core/remote/spawner.h"
#include "core/runtime/input.h"

namespace vorlan {

bool ReadSpawnTestKeys(int test_key, SpawnTestKeys* out) {
    out->foreground = GameWindowInForeground();
    out->ctrl = KeyDown(VK_CONTROL);
    out->shift = KeyDown(VK_SHIFT);
    out->alt = KeyDown(VK_MENU);
    out->test_key = KeyDown(test_key);
    return true;
}

}  // namespace vorlan
