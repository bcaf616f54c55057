// A small traffic world behind `TrafficGame`: straight lanes, AI cars that drive along their lane
// at their own speed when the game's AI update runs for them, spawning on a lane position and
// removing, and switches that make any step refuse or fault.
#pragma once

#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/world/traffic_logic.h"

namespace vorlan::test {

struct FakeLane {
    double x = 0, z = 0;    // start
    double dx = 0, dz = 1;  // unit direction
    double length = 1000;
    double y = 10;
};

struct FakeCar {
    uintptr_t vtable = 0;
    uint32_t game_id = 0, kind = 0;
    int lane = 0;
    double position = 0;  // metres along the lane
    double speed = 10;    // m/s
    SectorPlacement placement;
    bool physics = true;
    bool zero_stored = false;  // the record at +0x28 is empty: slot 15 must be asked
    int ai_updates = 0;
    int placements_set = 0;
};

class FakeTrafficWorld final : public TrafficGame {
public:
    static constexpr uintptr_t kAiVtable = 0xA1000, kTruckVtable = 0xB2000;

    FakeTrafficWorld();

    // World building.
    int AddLane(double x, double z, double dx, double dz, double length = 1000);
    TrafficVehicle AddCar(int lane, double position, double speed, uint32_t kind = 1, uintptr_t vtable = kAiVtable);
    FakeCar& Car(TrafficVehicle v) { return cars.at(v); }
    bool Has(TrafficVehicle v) const { return cars.count(v) != 0; }
    // The car's world position now.
    void Position(TrafficVehicle v, double out[3]) const;
    // The game's AI round: every listed car's AI update through the detour, then `ms` pass.
    void Drive(Traffic& traffic, double ms);
    // Takes a car out as the game would on its own.
    void Vanish(TrafficVehicle v);

    // Clocks.
    double now = 100000;  // steady ms
    uint64_t tick = 500000;
    bool clock_valid = true;
    int64_t clock_offset = 7000;

    // Switches.
    TrafficLookups lookups;
    AiHookResult hook_result = AiHookResult::Installed;
    int engine_code = 0;
    bool list_unreadable = false;
    bool physics_switch = true;
    bool spawn_refuses = false;
    bool spawn_faults = false;
    bool remove_faults = false;
    bool ai_update_faults = false;
    uint32_t kinds = 10;

    // Records.
    std::vector<TrafficVehicle> list;
    std::map<TrafficVehicle, FakeCar> cars;
    float last_spawn_position = -1;
    int spawns = 0, removes = 0, faults_reported = 0, lookups_done = 0, hooks_done = 0;
    std::vector<FakeLane> lanes;

    // TrafficGame
    void Lookup(TrafficLookups* out) override;
    AiHookResult HookAiUpdate(int* engine, uint64_t* rva) override;
    double NowMs() override { return now; }
    uint64_t TickMs() override { return tick; }
    bool ClockOffset(int64_t* out) override;
    bool ReadList(TrafficList* out) override;
    uintptr_t AiVtable() override { return kAiVtable; }
    bool Vtable(TrafficVehicle v, uintptr_t* out) override;
    bool ReadCar(TrafficVehicle v, TrafficCarFacts* out) override;
    bool SlotPlacement(TrafficVehicle v, SectorPlacement* out) override;
    bool SetPlacement(TrafficVehicle v, const SectorPlacement& p) override;
    bool PhysicsSwitchKnown() override { return physics_switch; }
    bool PhysicsOff(TrafficVehicle v) override;
    bool LaneOf(TrafficVehicle v, TrafficLane* lane, float* position) override;
    bool FindRoad(const SectorPlacement& at, float radius, uintptr_t* road) override;
    bool FindLane(uintptr_t road, const SectorPlacement& at, TrafficLane* out, float* position) override;
    bool Spawn(uint32_t kind, const TrafficLane& lane, float position, uint32_t flags) override;
    bool Remove(TrafficVehicle v) override;
    bool RunAiUpdate(TrafficVehicle v, uintptr_t, uintptr_t) override;
    void PassAiUpdate(TrafficVehicle v, uintptr_t, uintptr_t) override;
    void ReportFault(const char*) override { ++faults_reported; }
    uint64_t Rva(uintptr_t address) override { return address; }

private:
    void Place(FakeCar& car);
    void Step(FakeCar& car);
    uintptr_t next_vehicle_ = 0x100000;
    uint32_t next_game_id_ = 1;
    double step_ms_ = 0;
};

}  // namespace vorlan::test
