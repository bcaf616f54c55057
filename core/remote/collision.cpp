#include "core/remote/collision.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/remote/spawner.h"
#include "foundation/log.h"

namespace vorlan {

namespace {

constexpr double kNearMetres = 40;
constexpr double kOverlapTestMetres = 30;
constexpr double kJumpMetres = 5;
constexpr float kPushOutLimit = 3.0f;
constexpr uint64_t kOffForMs = 2000;
constexpr uint64_t kStuckMs = 2500;
constexpr uint64_t kGroupCheckMs = 1000;
constexpr uint64_t kWaitingWindowMs = 5000;
constexpr int kLinesPerVehicle = 40;
constexpr int kContactLines = 20;

uint64_t CellKey(int64_t cx, int64_t cz) {
    return (static_cast<uint64_t>(static_cast<uint32_t>(cx)) << 32) | static_cast<uint32_t>(cz);
}

int64_t CellOf(double v) { return static_cast<int64_t>(std::floor(v / ZoneGrid::kCellMetres)); }

bool Inside(const ZoneCircle& zone, double x, double z) {
    const double dx = x - zone.x, dz = z - zone.z;
    return dx * dx + dz * dz <= zone.radius * zone.radius;
}

void* P(GameObject o) { return reinterpret_cast<void*>(o); }

}  // namespace

// ---- Zones --------------------------------------------------------------------------------------

void ZoneGrid::Rebuild(const std::vector<ZoneCircle>& zones) {
    zones_.clear();
    cells_.clear();
    wide_.clear();
    for (const ZoneCircle& z : zones) {
        if (!std::isfinite(z.x) || !std::isfinite(z.z) || !std::isfinite(z.radius) || z.radius <= 0) continue;
        const auto index = static_cast<uint32_t>(zones_.size());
        zones_.push_back(z);
        const double cells_across = 2 * z.radius / kCellMetres + 2;
        if (cells_across * cells_across > static_cast<double>(kCellsPerZone) || std::fabs(z.x) + z.radius > 1e9 ||
            std::fabs(z.z) + z.radius > 1e9) {
            wide_.push_back(index);
            continue;
        }
        for (int64_t cx = CellOf(z.x - z.radius); cx <= CellOf(z.x + z.radius); ++cx)
            for (int64_t cz = CellOf(z.z - z.radius); cz <= CellOf(z.z + z.radius); ++cz)
                cells_[CellKey(cx, cz)].push_back(index);
    }
}

bool ZoneGrid::Contains(double x, double z) const {
    if (zones_.empty() || !std::isfinite(x) || !std::isfinite(z)) return false;
    for (uint32_t i : wide_)
        if (Inside(zones_[i], x, z)) return true;
    auto it = cells_.find(CellKey(CellOf(x), CellOf(z)));
    if (it == cells_.end()) return false;
    for (uint32_t i : it->second)
        if (Inside(zones_[i], x, z)) return true;
    return false;
}

// ---- Physics ------------------------------------------------------------------------------------

bool BoxesOverlap(const Box& a, const Box& b) {
    for (int i = 0; i < 3; ++i)
        if (a.max[i] < b.min[i] || b.max[i] < a.min[i]) return false;
    return true;
}

std::string DescribeShapes(const ShapeGroups& shapes) {
    std::string out = "object " + std::to_string(shapes.object_group);
    char part[32];
    for (uint32_t i = 0; i < shapes.count && i < 16; ++i) {
        std::snprintf(part, sizeof part, " %u/0x%X", shapes.group[i], shapes.flags[i]);
        out += part;
    }
    return out;
}

// ---- Rules --------------------------------------------------------------------------------------

void Collisions::SetZones(std::shared_ptr<const std::vector<ZoneCircle>> zones) {
    std::lock_guard<std::mutex> lock(pending_lock_);
    pending_ = std::move(zones);
}

bool Collisions::Line(CollisionState& state) { return state.lines++ < kLinesPerVehicle; }

void Collisions::Switch(CollisionState& state, bool on) {
    physics_.SetCollidable(state.body, on);
    for (size_t i = 0; i < state.extra_count; ++i) physics_.SetCollidable(state.extra[i], on);
    state.collidable = on;
}

void Collisions::RestorePushOut() {
    if (!limited_) return;
    limited_ = false;
    if (push_out_before_ > 0 && physics_.WritePushOut(push_out_before_))
        Log("[botsen] jouw truck: wegduwen weer zoals het was (%g)", static_cast<double>(push_out_before_));
}

void Collisions::Upkeep(SpawnSlot* slots, int count, const SectorPlacement& player, uint64_t now_ms) {
    {
        std::shared_ptr<const std::vector<ZoneCircle>> zones;
        {
            std::lock_guard<std::mutex> lock(pending_lock_);
            zones = pending_;
        }
        if (zones != zones_) {
            zones_ = std::move(zones);
            grid_.Rebuild(zones_ ? *zones_ : std::vector<ZoneCircle>{});
        }
    }
    if (!physics_.Ready()) return;
    double p[3];
    ToWorld(player, p);
    const bool in_zone = grid_.Contains(p[0], p[2]);
    player_in_zone_.store(in_zone, std::memory_order_relaxed);
    Box player_box;
    const bool have_player_box = physics_.PlayerBox(&player_box);
    double nearest = INFINITY;
    for (int i = 0; i < count; ++i) {
        SpawnSlot& slot = slots[i];
        if (!slot.in_use || !slot.truck.built || !slot.truck.vehicle) continue;
        struct Part {
            const char* label;
            VehiclePart& part;
            bool shown;
        } parts[] = {{"truck", slot.truck, true},
                     {"trailer", slot.trailer, slot.trailer_wanted && slot.trailer.built && slot.trailer.vehicle}};
        for (Part& part : parts) {
            if (!part.shown) continue;
            double w[3];
            ToWorld(part.part.placement, w);
            const double distance = std::hypot(w[0] - p[0], w[2] - p[2]);
            nearest = std::min(nearest, distance);
            const bool no_collision = in_zone || grid_.Contains(w[0], w[2]);
            Step(slot.id, part.label, part.part.vehicle, part.part.placement, part.part.collision,
                 have_player_box ? &player_box : nullptr, distance, no_collision, now_ms);
        }
    }
    if (nearest < kNearMetres && !limited_) {
        float before = 0, back = 0;
        if (!physics_.ReadPushOut(&before)) before = 0;
        if (physics_.WritePushOut(kPushOutLimit)) {
            limited_ = true;
            push_out_before_ = before;
            physics_.ReadPushOut(&back);
            const bool right = back >= 2.9f && back <= 3.1f;
            Log("[botsen] jouw truck: wegduwen na overlap begrensd op %.1f m/s (was %g)%s", static_cast<double>(back),
                static_cast<double>(before), right ? "" : " - LET OP: teruggelezen waarde klopt niet");
        }
    } else if (nearest >= kNearMetres && limited_) {
        RestorePushOut();
    }
}

void Collisions::SetGroupOnce(uint32_t id, const char* label, GameObject vehicle, CollisionState& state) {
    ShapeGroups before, after;
    physics_.ReadGroups(vehicle, &before);
    const bool written = physics_.WriteGroups(vehicle, kRemoteCollisionGroup);
    physics_.ReadGroups(vehicle, &after);
    bool all = after.object_group == kRemoteCollisionGroup;
    for (uint32_t i = 0; i < after.count && i < 16; ++i) all = all && after.group[i] == kRemoteCollisionGroup;
    if (Line(state)) {
        Log("[botsen] id %u %s: botsgroep %u -> %u %s; vormen (groep/vlaggen) voor: %s | na: %s%s", id, label,
            before.object_group, after.object_group, written ? "gezet" : "MISLUKT", DescribeShapes(before).c_str(),
            DescribeShapes(after).c_str(), all ? "" : " - LET OP: niet alle vormen op 13");
        ShapeGroups own;
        if (physics_.PlayerShapes(&own)) Log("[botsen]   ter vergelijking jouw truck: %s", DescribeShapes(own).c_str());
    }
}

void Collisions::FirstLook(uint32_t id, const char* label, GameObject vehicle, CollisionState& state) {
    state.checked = true;
    const BodyFacts facts = physics_.Look(vehicle);
    state.body = facts.actor;
    state.usable = facts.actor && facts.vtable && facts.vtable == facts.player_vtable && facts.flag_function_known &&
                   facts.group_functions_found;
    Log("[botsen] id %u %s: PhysX-actor %p (vtable 0x%llX, die van jou 0x%llX) - %s; scene %p (jij %p)", id, label,
        P(facts.actor), static_cast<unsigned long long>(facts.vtable),
        static_cast<unsigned long long>(facts.player_vtable),
        state.usable ? "bruikbaar" : "NIET bruikbaar (of groepfunctie niet gevonden), botsen uit", P(facts.scene),
        P(facts.player_scene));
    if (!matrix_logged_) {
        matrix_logged_ = true;
        int m[8];
        if (physics_.CollisionMatrix(m))
            Log("[botsen] botsmatrix hoofdscene: 6-6 %d, 6-7 %d, 7-7 %d, 6-8 %d | 0x13 tegen 6 %d, 7 %d, 8 %d, 0x13 %d "
                "(verwacht 0 0 0 1 | 1 1 1 0)",
                m[0], m[1], m[2], m[3], m[4], m[5], m[6], m[7]);
    }
    if (!state.usable) return;
    state.kinematic = physics_.SetKinematic(facts.actor);
    Log("[botsen] id %u %s: kinematisch %s", id, label, state.kinematic ? "gezet" : "MISLUKT");
    if (!facts.scene) {
        GameObject scene = 0;
        const bool ok = physics_.AddToScene(facts.actor, &scene);
        Log("[botsen] id %u %s: in de scene gezet (%s), scene nu %p", id, label, ok ? "ok" : "fout", P(scene));
    }
    SetGroupOnce(id, label, vehicle, state);
    std::vector<ExtraBody> extras = physics_.FindExtraBodies(vehicle, facts.actor);
    state.extra_count = 0;
    for (const ExtraBody& extra : extras) {
        if (state.extra_count == kMaxExtraBodies) break;
        const bool kinematic = physics_.SetKinematic(extra.actor);
        GameObject scene = 0;
        if (!physics_.SceneOf(extra.actor, &scene) || !scene) physics_.AddToScene(extra.actor, &scene);
        physics_.WriteExtraGroup(extra.actor, kRemoteCollisionGroup);
        state.extra[state.extra_count++] = extra.actor;
        Log("[botsen] id %u %s: extra lichaam op gpv+0x%zX (PhysX %p), kinematisch %s, scene %p", id, label,
            extra.offset, P(extra.actor), kinematic ? "gezet" : "MISLUKT", P(scene));
    }
    if (state.extra_count == 0) Log("[botsen] id %u %s: geen extra lichamen gevonden (alleen het chassis)", id, label);
}

void Collisions::Step(uint32_t id, const char* label, GameObject vehicle, const SectorPlacement& placement,
                      CollisionState& state, const Box* player_box, double distance, bool no_collision, uint64_t now) {
    if (!state.checked) {
        FirstLook(id, label, vehicle, state);
        // A new vehicle starts out of reach, so that one built inside the player is not pushed away.
        if (state.usable && state.kinematic) {
            Switch(state, false);
            state.switched_off_ms = now;
        }
    }
    if (!state.usable || !state.kinematic) return;

    if (now - state.groups_checked_ms >= kGroupCheckMs) {
        state.groups_checked_ms = now;
        ShapeGroups groups;
        if (physics_.ReadGroups(vehicle, &groups)) {
            int other = 0;
            for (uint32_t i = 0; i < groups.count && i < 16; ++i) other += groups.group[i] != kRemoteCollisionGroup;
            if (groups.object_group != kRemoteCollisionGroup || other) {
                physics_.WriteGroups(vehicle, kRemoteCollisionGroup);
                if (Line(state))
                    Log("[botsen] id %u %s: botsgroep stond weer op %u (%d vorm(en) anders: %s), opnieuw %u", id, label,
                        groups.object_group, other, DescribeShapes(groups).c_str(), kRemoteCollisionGroup);
            }
        }
    }

    for (size_t i = 0; i < state.extra_count; ++i) physics_.PlaceBody(state.extra[i], placement);

    double w[3];
    ToWorld(placement, w);
    if (state.position_known) {
        const double moved = std::sqrt((w[0] - state.last_position[0]) * (w[0] - state.last_position[0]) +
                                       (w[1] - state.last_position[1]) * (w[1] - state.last_position[1]) +
                                       (w[2] - state.last_position[2]) * (w[2] - state.last_position[2]));
        if (moved > kJumpMetres) {
            if (Line(state)) Log("[botsen] id %u %s: sprong van %.1f m, 2 s niet botsbaar", id, label, moved);
            Switch(state, false);
            state.switched_off_ms = now;
            state.overlap_since_ms = 0;
        }
    }
    std::copy(w, w + 3, state.last_position);
    state.position_known = true;

    bool overlap = false;
    if (player_box && distance < kOverlapTestMetres) {
        Box box;
        overlap = physics_.WorldBox(state.body, &box) && BoxesOverlap(*player_box, box);
    }

    if (no_collision) {
        if (state.collidable) {
            Switch(state, false);
            state.switched_off_ms = now;
            if (Line(state)) Log("[botsen] id %u %s: botsvrije zone, niet botsbaar", id, label);
        }
        state.overlap_since_ms = 0;
        return;
    }

    if (state.collidable) {
        if (!overlap) {
            state.overlap_since_ms = 0;
            state.contact_logged = false;
            return;
        }
        if (state.overlap_since_ms == 0) {
            state.overlap_since_ms = now ? now : 1;
            if (!state.contact_logged && state.contact_lines < kContactLines) {
                ++state.contact_lines;
                Log("[botsen] id %u %s: CONTACT (dozen raken, afstand middens %.1f m)", id, label, distance);
            }
            state.contact_logged = true;
            ++state.contacts;
        } else if (now - state.overlap_since_ms > kStuckMs) {
            Switch(state, false);
            state.switched_off_ms = now;
            state.overlap_since_ms = 0;
            if (Line(state))
                Log("[botsen] id %u %s: je zat vast (2,5 s overlap), even niet botsbaar tot jullie los staan", id,
                    label);
        }
        return;
    }

    if (now - state.switched_off_ms < kOffForMs) return;
    if (!overlap) {
        Switch(state, true);
        state.contact_logged = false;
        if (Line(state)) Log("[botsen] id %u %s: botsbaar AAN (afstand %.1f m)", id, label, distance);
    } else if (now - state.waiting_window_ms >= kWaitingWindowMs || state.waiting_window_ms == 0) {
        state.waiting_window_ms = now;
        if (Line(state))
            Log("[botsen] id %u %s: wacht met AAN, de dozen overlappen (afstand %.1f m)", id, label, distance);
    }
}

}  // namespace vorlan
