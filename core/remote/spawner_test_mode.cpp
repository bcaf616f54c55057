// The spawn test: a copy of the player's own truck, built ahead on a key press or following the
// player's own route, with its lights, horns and engine driven from hot keys.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

#include "core/remote/spawner.h"
#include "core/runtime/quaternion.h"
#include "foundation/log.h"

namespace vorlan {

namespace {

constexpr double kRideBehind = 20.0;

void Offset(const SectorPlacement& p, const double by[3], double out[3]) {
    ToWorld(p, out);
    for (int i = 0; i < 3; ++i) out[i] += by[i];
}

// `distance` metres along the placement's forward axis.
void Ahead(const float q[4], double distance, double out[3]) {
    QuatForward(q, out);
    for (int i = 0; i < 3; ++i) out[i] *= distance;
}

SectorPlacement Interpolate(const SectorPlacement& a, const SectorPlacement& b, double t, double raise) {
    double pa[3], pb[3];
    ToWorld(a, pa);
    ToWorld(b, pb);
    float q[4];
    QuatNlerp(a.rotation, b.rotation, t, q);
    return ToSectorPlacement(pa[0] + (pb[0] - pa[0]) * t, pa[1] + (pb[1] - pa[1]) * t + raise,
                             pa[2] + (pb[2] - pa[2]) * t, q);
}

const char* RequestName(const SpawnTestKeys& keys) { return keys.shift ? "Shift+F9" : keys.alt ? "Alt+F9" : "F9"; }

}  // namespace

TestRequest TestKeyRequest(const SpawnTestKeys& keys, bool& was_down) {
    bool down = keys.test_key;
    bool edge = down && !was_down;
    was_down = down;
    if (!edge || !keys.foreground || keys.ctrl) return TestRequest::None;
    if (keys.shift && keys.alt) return TestRequest::AirHorn;
    if (keys.shift) return TestRequest::Lights;
    if (keys.alt) return TestRequest::Horn;
    return TestRequest::Vehicle;
}

bool Spawner::RequestTest(TestRequest request) {
    {
        std::unique_lock lock(slot_lock_);
        if (!InstallHooks()) return false;
    }
    SpawnTestKeys as{};
    switch (request) {
        case TestRequest::None:
            return false;
        case TestRequest::Vehicle:
            test_build_pending_ = true;
            break;
        case TestRequest::Lights:
            as.shift = true;
            test_lights_pending_ = true;
            break;
        case TestRequest::Horn:
            as.alt = true;
            test_horn_pending_ = true;
            break;
        case TestRequest::AirHorn:
            as.shift = as.alt = true;
            test_air_horn_pending_ = true;
            break;
    }
    Log("[spawn] %s: verzoek klaargezet voor de volgende update", RequestName(as));
    return true;
}

bool Spawner::SetRideAlong(bool on) {
    std::unique_lock lock(slot_lock_);
    if (on) {
        if (!InstallHooks()) {
            Log("[spawn] proef: haken niet gezet, kan niet");
            return false;
        }
    } else {
        trail_.clear();
        ride_placed_ = false;
        ride_trailer_ = false;
        if (SpawnSlot* slot = Find(kSpawnTestId)) {
            slot->being_removed = true;
            slot->horn = slot->air_horn = false;
            if (!slot->truck.vehicle) ResetSlot(*slot);
            Log("[spawn] id %u: weg", kSpawnTestId);
        }
    }
    if (ride_along_.exchange(on) != on) Log("[spawn] proef meerijden %s", on ? "aan" : "uit");
    return true;
}

// The test slot, found or allocated (a kept copy of the player's own truck is reused).
SpawnSlot* Spawner::TestSlot() {
    if (SpawnSlot* slot = Find(kSpawnTestId)) return slot;
    SpawnSlot* slot = AllocateSlot(kSpawnTestId, "");
    if (!slot) Log("[spawn] id %u: geen plek meer (max %d voertuigen)", kSpawnTestId, kSpawnSlots);
    return slot;
}

void Spawner::TestStep() {
    if (ride_along_) RideAlongStep();
    if (test_build_pending_.exchange(false)) TestBuildOrMove();
    uint64_t now = world_.NowMs();
    if (test_lights_pending_.exchange(false)) {
        test_light_set_ = (test_light_set_ + 1) % static_cast<int>(std::size(kTestLightSets));
        const TestLightSet& set = kTestLightSets[test_light_set_];
        if (SpawnSlot* slot = Find(kSpawnTestId)) slot->lights = set.flags;
        Log("[spawn] proef: lampen %s (masker 0x%X)", set.name, LightMask(set.flags, now));
    }
    if (test_horn_pending_.exchange(false)) {
        if (SpawnSlot* slot = Find(kSpawnTestId)) slot->test_horn_until = now + 1500;
        Log("[spawn] proef: toeter 1,5 s");
    }
    if (test_air_horn_pending_.exchange(false)) {
        if (SpawnSlot* slot = Find(kSpawnTestId)) slot->test_air_horn_until = now + 1500;
        Log("[spawn] proef: luchthoorn 1,5 s");
    }
}

void Spawner::TestBuildOrMove() {
    SectorPlacement own;
    if (!world_.OwnTruckPlacement(&own)) {
        Log("[spawn] proef: plek van je eigen truck niet te lezen");
        return;
    }
    bool move = Find(kSpawnTestId) != nullptr;
    SpawnSlot* slot = TestSlot();
    if (!slot) return;
    double shift[3], at[3];
    Ahead(own.rotation, 25.0, shift);
    shift[1] += 0.3;
    Offset(own, shift, at);
    slot->truck.placement = ToSectorPlacement(at[0], at[1], at[2], own.rotation);
    slot->truck.placement_set = true;
    if (settings_.test_rpm > 0) {
        slot->rpm = static_cast<float>(settings_.test_rpm);
        slot->load = 0.2f;
    }
    Log("[spawn] proef: %s naar sector (%d,%d) (%.1f, %.1f, %.1f)", move ? "verplaatsen" : "bouwen",
        (int)slot->truck.placement.sector_x, (int)slot->truck.placement.sector_z, at[0], at[1], at[2]);

    SectorPlacement own_trailer;
    GameObject trailer_data = world_.OwnTrailerData();
    if (trailer_data && world_.OwnTrailerPlacement(&own_trailer)) {
        if (world_.ExportUnit(trailer_data, kOwnTrailerFile)) own_trailer_file_written = true;
        double trailer_at[3];
        Offset(own_trailer, shift, trailer_at);
        bool moving = slot->trailer.vehicle != 0;
        std::strncpy(slot->trailer.appearance, kOwnTrailerFile, kAppearanceChars - 1);
        slot->trailer_wanted = true;
        slot->relative_pose_known = false;
        slot->left_standing = false;
        slot->trailer.placement = ToSectorPlacement(trailer_at[0], trailer_at[1], trailer_at[2], own_trailer.rotation);
        slot->trailer.placement_set = true;
        Log("[spawn] proef: trailer %s mee, uiterlijk %s", moving ? "verplaatst" : "gaat", kOwnTrailerFile);
    } else {
        slot->trailer_wanted = false;
    }
}

// The test vehicle drives the player's own route, kRideBehind metres back.
void Spawner::RideAlongStep() {
    TrailSample now;
    if (!world_.OwnTruckPlacement(&now.truck)) return;
    now.has_trailer = world_.OwnTrailerData() != 0 && world_.OwnTrailerPlacement(&now.trailer);
    now.steering = ride_steering_;
    double here[3];
    ToWorld(now.truck, here);

    auto restart = [&] {
        // Two samples: the point kRideBehind back along the heading, and the player.
        trail_.clear();
        TrailSample behind = now;
        double back[3], at[3];
        Ahead(now.truck.rotation, -kRideBehind, back);
        Offset(now.truck, back, at);
        behind.truck = ToSectorPlacement(at[0], at[1], at[2], now.truck.rotation);
        if (behind.has_trailer) {
            Offset(now.trailer, back, at);
            behind.trailer = ToSectorPlacement(at[0], at[1], at[2], now.trailer.rotation);
        }
        behind.distance = 0;
        now.distance = kRideBehind;
        trail_.push_back(behind);
        trail_.push_back(now);
    };
    if (trail_.size() < 2) {
        restart();
    } else {
        TrailSample& last = trail_.back();
        double from[3], forward[3];
        ToWorld(last.truck, from);
        Ahead(now.truck.rotation, 1.0, forward);
        double d[3] = {here[0] - from[0], here[1] - from[1], here[2] - from[2]};
        double length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        double along = d[0] * forward[0] + d[1] * forward[1] + d[2] * forward[2];
        if (length > 50) {
            restart();
        } else if (along > 0.25) {
            now.distance = last.distance + length;
            trail_.push_back(now);
        } else if (along < 0) {
            // Reversing adds nothing: the trail's end just follows the truck back.
            last.truck = now.truck;
            last.trailer = now.trailer;
            last.has_trailer = now.has_trailer;
        }
    }

    double target = trail_.back().distance - kRideBehind;
    size_t i = 0;
    while (i + 2 < trail_.size() && trail_[i + 1].distance <= target) ++i;
    const TrailSample& a = trail_[i];
    const TrailSample& b = trail_[i + 1];
    double span = b.distance - a.distance;
    double t = span > 0 ? std::clamp((target - a.distance) / span, 0.0, 1.0) : 0.0;

    SpawnSlot* slot = TestSlot();
    if (!slot) return;
    slot->truck.placement = Interpolate(a.truck, b.truck, t, 0.05);
    slot->truck.placement_set = true;
    slot->steering = static_cast<float>(a.steering + (b.steering - a.steering) * t);
    if (settings_.test_rpm > 0) {
        slot->rpm = static_cast<float>(settings_.test_rpm);
        slot->load = 0.2f;
    }
    bool with_trailer = a.has_trailer && b.has_trailer;
    if (with_trailer) {
        slot->trailer.placement = Interpolate(a.trailer, b.trailer, t, 0.05);
        slot->trailer.placement_set = true;
        slot->relative_pose_known = false;
        if (!ride_trailer_) {
            std::strncpy(slot->trailer.appearance, kOwnTrailerFile, kAppearanceChars - 1);
            Log("[spawn] proef: trailer aangekoppeld, uiterlijk %s", kOwnTrailerFile);
        }
    } else if (ride_trailer_) {
        Log("[spawn] proef: trailer losgekoppeld");
    }
    slot->trailer_wanted = with_trailer;
    ride_trailer_ = with_trailer;
    // Samples before the vehicle's point are done with; two always stay.
    while (i > 0 && trail_.size() > 2) {
        trail_.pop_front();
        --i;
    }
    if (!ride_placed_) {
        ride_placed_ = true;
        Log("[spawn] proef: volgt jouw route, %.0f m achter je", kRideBehind);
    }
}

}  // namespace vorlan
