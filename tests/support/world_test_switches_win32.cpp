// The world switch of the test builds (the core that the in-game runs load), read from the
// environment of the test that starts the process when the library is loaded:
//   VORLAN_TEST_WORLD_MAX_AGE_MS=15000  the server's world counts as silent after this long
//                                       instead of two minutes
// The shipped core does not contain this file: it reads no test control.
#include <cstdlib>

#include "core/world/world.h"

namespace vorlan {
namespace {

struct WorldTestSwitch {
    WorldTestSwitch() {
        if (const char* text = std::getenv("VORLAN_TEST_WORLD_MAX_AGE_MS")) {
            char* end = nullptr;
            const long long ms = std::strtoll(text, &end, 10);
            if (end != text && ms > 0) SetWorldMaxAgeMs(static_cast<uint64_t>(ms));
        }
    }
} g_world_test_switch;

}  // namespace
}  // namespace vorlan
