// The world switch of the test builds (the core that the in-game runs load), read from the
// environment of the test that starts the process when the library is loaded:
//   VORLAN_TEST_WORLD_MAX_AGE_MS=15000  the server's world counts as silent after this long
//                                       instead of two minutes
//   VORLAN_TEST_RULES_MAX_AGE_MS=15000  the same for the server's rules
// The shipped core does not contain this file: it reads no test control.
#include <cstdlib>

#include "core/world/world.h"

namespace vorlan {
namespace {

struct WorldTestSwitch {
    WorldTestSwitch() {
        if (const uint64_t ms = Milliseconds("VORLAN_TEST_WORLD_MAX_AGE_MS")) SetWorldMaxAgeMs(ms);
        if (const uint64_t ms = Milliseconds("VORLAN_TEST_RULES_MAX_AGE_MS")) SetRulesMaxAgeMs(ms);
    }
    static uint64_t Milliseconds(const char* name) {
        const char* text = std::getenv(name);
        if (!text) return 0;
        char* end = nullptr;
        const long long ms = std::strtoll(text, &end, 10);
        return end != text && ms > 0 ? static_cast<uint64_t>(ms) : 0;
    }
} g_world_test_switch;

}  // namespace
}  // namespace vorlan
