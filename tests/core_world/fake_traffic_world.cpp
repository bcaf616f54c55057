#include "tests/core_world/fake_traffic_world.h"

#include <algorithm>

namespace vorlan::test {

FakeTrafficWorld::FakeTrafficWorld() {
    lookups.manager = lookups.vtable = lookups.road = lookups.spawn = lookups.remove = lookups.physics = true;
    lookups.manager_rva = 0x100;
    lookups.vtable_rva = 0x200;
}

int FakeTrafficWorld::AddLane(double x, double z, double dx, double dz, double length) {
    FakeLane l;
    l.x = x;
    l.z = z;
    const double n = std::hypot(dx, dz);
    l.dx = dx / n;
    l.dz = dz / n;
    l.length = length;
    lanes.push_back(l);
    return static_cast<int>(lanes.size()) - 1;
}

void FakeTrafficWorld::Place(FakeCar& car) {
    const FakeLane& l = lanes[car.lane];
    const double p = std::clamp(car.position, 0.0, l.length);
    // Facing along the lane: the game's forward is -z, so the heading turns -z onto the direction.
    const double heading = std::atan2(-l.dx, -l.dz);
    const float q[4] = {static_cast<float>(std::cos(heading / 2)), 0, static_cast<float>(std::sin(heading / 2)), 0};
    car.placement = ToSectorPlacement(l.x + l.dx * p, l.y, l.z + l.dz * p, q);
}

TrafficVehicle FakeTrafficWorld::AddCar(int lane, double position, double speed, uint32_t kind, uintptr_t vtable) {
    FakeCar c;
    c.vtable = vtable;
    c.game_id = next_game_id_++;
    c.kind = kind;
    c.lane = lane;
    c.position = position;
    c.speed = speed;
    Place(c);
    const TrafficVehicle v = next_vehicle_;
    next_vehicle_ += 0x2000;
    cars[v] = c;
    list.push_back(v);
    return v;
}

void FakeTrafficWorld::Position(TrafficVehicle v, double out[3]) const { ToWorld(cars.at(v).placement, out); }

void FakeTrafficWorld::Step(FakeCar& car) {
    ++car.ai_updates;
    car.position += car.speed * step_ms_ / 1000.0;
    if (car.position > lanes[car.lane].length) car.position -= lanes[car.lane].length;
    Place(car);
}

void FakeTrafficWorld::Drive(Traffic& traffic, double ms) {
    step_ms_ = ms;
    const std::vector<TrafficVehicle> round = list;
    for (TrafficVehicle v : round)
        if (cars.count(v) && cars[v].vtable == kAiVtable) traffic.AiUpdate(v, 0, 0);
    now += ms;
    tick += static_cast<uint64_t>(ms);
}

void FakeTrafficWorld::Vanish(TrafficVehicle v) {
    list.erase(std::remove(list.begin(), list.end(), v), list.end());
    cars.erase(v);
}

void FakeTrafficWorld::Lookup(TrafficLookups* out) {
    ++lookups_done;
    *out = lookups;
}

AiHookResult FakeTrafficWorld::HookAiUpdate(int* engine, uint64_t* rva) {
    ++hooks_done;
    *engine = engine_code;
    *rva = 0x300;
    return hook_result;
}

bool FakeTrafficWorld::ClockOffset(int64_t* out) {
    *out = clock_offset;
    return clock_valid;
}

bool FakeTrafficWorld::ReadList(TrafficList* out) {
    if (list_unreadable) return false;
    out->count = static_cast<uint32_t>(std::min<size_t>(list.size(), kMaxListedVehicles));
    std::copy(list.begin(), list.begin() + out->count, out->vehicles);
    out->kinds = kinds;
    return true;
}

bool FakeTrafficWorld::Vtable(TrafficVehicle v, uintptr_t* out) {
    if (!cars.count(v)) return false;
    *out = cars[v].vtable;
    return true;
}

bool FakeTrafficWorld::ReadCar(TrafficVehicle v, TrafficCarFacts* out) {
    if (!cars.count(v)) return false;
    const FakeCar& c = cars[v];
    out->game_id = c.game_id;
    out->kind = c.kind;
    out->stored = c.zero_stored ? SectorPlacement{} : c.placement;
    out->physics = c.physics ? 1 : 0;
    return true;
}

bool FakeTrafficWorld::SlotPlacement(TrafficVehicle v, SectorPlacement* out) {
    if (!cars.count(v)) return false;
    *out = cars[v].placement;
    return true;
}

bool FakeTrafficWorld::SetPlacement(TrafficVehicle v, const SectorPlacement& p) {
    if (!cars.count(v)) return false;
    cars[v].placement = p;
    ++cars[v].placements_set;
    return true;
}

bool FakeTrafficWorld::PhysicsOff(TrafficVehicle v) {
    if (!cars.count(v)) return false;
    cars[v].physics = false;
    return true;
}

bool FakeTrafficWorld::LaneOf(TrafficVehicle v, TrafficLane* lane, float* position) {
    if (!cars.count(v)) return false;
    const FakeCar& c = cars[v];
    lane->lane = static_cast<uintptr_t>(c.lane) + 1;
    lane->length = static_cast<float>(lanes[c.lane].length);
    *position = static_cast<float>(c.position);
    return true;
}

bool FakeTrafficWorld::FindRoad(const SectorPlacement& at, float radius, uintptr_t* road) {
    double w[3];
    ToWorld(at, w);
    double best = 1e300;
    *road = 0;
    for (size_t i = 0; i < lanes.size(); ++i) {
        const FakeLane& l = lanes[i];
        const double t = std::clamp((w[0] - l.x) * l.dx + (w[2] - l.z) * l.dz, 0.0, l.length);
        const double d = std::hypot(w[0] - (l.x + l.dx * t), w[2] - (l.z + l.dz * t));
        if (d <= radius && d < best) {
            best = d;
            *road = i + 1;
        }
    }
    return *road != 0;
}

bool FakeTrafficWorld::FindLane(uintptr_t road, const SectorPlacement& at, TrafficLane* out, float* position) {
    if (road == 0 || road > lanes.size()) return false;
    const FakeLane& l = lanes[road - 1];
    double w[3];
    ToWorld(at, w);
    *position = static_cast<float>(std::clamp((w[0] - l.x) * l.dx + (w[2] - l.z) * l.dz, 0.0, l.length));
    out->lane = road;
    out->length = static_cast<float>(lanes[road - 1].length);
    return true;
}

bool FakeTrafficWorld::Spawn(uint32_t kind, const TrafficLane& lane, float position, uint32_t) {
    ++spawns;
    last_spawn_position = position;
    if (spawn_faults) return false;
    if (spawn_refuses) return true;
    AddCar(static_cast<int>(lane.lane) - 1, position, 10, kind);
    return true;
}

bool FakeTrafficWorld::Remove(TrafficVehicle v) {
    ++removes;
    if (remove_faults) return false;
    Vanish(v);
    return true;
}

bool FakeTrafficWorld::RunAiUpdate(TrafficVehicle v, uintptr_t, uintptr_t) {
    if (ai_update_faults) return false;
    if (cars.count(v)) Step(cars[v]);
    return true;
}

void FakeTrafficWorld::PassAiUpdate(TrafficVehicle v, uintptr_t, uintptr_t) {
    if (cars.count(v)) Step(cars[v]);
}

}  // namespace vorlan::test
