// What the collision rules keep for one remote vehicle (a truck or its trailer). It lives in the
// vehicle's part of its spawn slot and is cleared whenever that vehicle is built anew.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vorlan {

using GameObject = uintptr_t;

constexpr size_t kMaxExtraBodies = 8;

struct CollisionState {
    bool checked = false;  // the first step looked at the vehicle's physics
    bool usable = false;
    bool kinematic = false;
    bool collidable = false;

    GameObject body = 0;  // the chassis actor
    GameObject extra[kMaxExtraBodies] = {};
    size_t extra_count = 0;

    uint64_t switched_off_ms = 0;
    uint64_t groups_checked_ms = 0;
    uint64_t overlap_since_ms = 0;  // 0: no overlap running
    uint64_t waiting_window_ms = 0;

    double last_position[3] = {0, 0, 0};
    bool position_known = false;

    int lines = 0;          // switch and group lines, 40 at most
    int contact_lines = 0;  // 20 at most
    int contacts = 0;
    bool contact_logged = false;
};

}  // namespace vorlan
