// A game world that only records: every operation the spawner asks for lands in `ops`, and each
// kind of operation can be made to fail (or to fault for real inside a guarded call) on demand.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "core/remote/spawner.h"

namespace vorlan::test {

enum class Op {
    WriteWheels,
    LoadDriver,
    UpdateDriver,
    UnloadDriver,
    DrawDriver,
    DrawProjector,
    Export,
    Create,
    Initialise,
    HoldPlace,
    PlaceTrailer,
    LightMask,
    UpdateModels,
    Publish,
    Draw,
    Release,
    LoadUnit,
    RegisterTraffic
};

struct Recorded {
    Op op;
    GameObject object = 0;
    SectorPlacement placement{};
    uint32_t value = 0;
    std::string text;
};

class FakeGameWorld final : public GameWorld {
public:
    // Knobs.
    bool lookupFound = true;
    HookInstall hooks = HookInstall::Installed;
    int engineCode = 0;
    bool teardownHookWorks = true;
    int lightRound = 1;
    uint64_t now = 1000;
    bool controlReadable = true;
    uint32_t runWord = 0;
    GameObject actor = 0xA000;
    bool ownTruckComplete = true;
    SectorPlacement ownPlacement{};
    bool ownTrailer = false;
    SectorPlacement ownTrailerPlacement{};
    bool unitSystem = true;
    std::set<std::string> unusableFiles;  // AppearanceUsable answers false for these
    int32_t unitHeader = -1;
    int createFailures = 0;             // the next n creations fail
    bool createFaults = false;          // creations fault for real inside a guarded call
    std::set<GameObject> publishFails;  // publish faults for these vehicles
    std::set<GameObject> drawFails;
    std::map<GameObject, uint32_t> busy;
    WheelTables wheelTables;  // rollCount 0 and steerCount 0: the vehicle has none
    double seconds = 100.0;
    bool driverAvailable = true;
    GameObject driverModel = 0xD00;
    uint64_t lightRoundFlags = 0;
    bool projectorFaults = false;
    GameObject ownTruckData = 0, ownTrailerData = 0;
    bool exportFails = false;

    // What happened.
    std::vector<Recorded> ops;
    std::vector<std::string> faults;
    std::vector<uint64_t> createTimes;  // every creation attempt
    int lookups = 0;
    int hookInstalls = 0;
    int teardownHooks = 0;
    std::set<GameObject> alive;  // created and not released

    int Count(Op op, GameObject object = 0) const;
    const Recorded* Last(Op op, GameObject object = 0) const;
    void ClearOps() { ops.clear(); }

    bool Lookup() override;
    HookInstall InstallHooks(int* code) override;
    bool HookActorTeardown(GameObject actor, uint64_t* rva) override;
    int HookLightRound() override { return lightRound; }
    uint64_t NowMs() override { return now; }
    bool RunWord(uint32_t* out) override;
    GameObject PlayerActor() override { return actor; }
    bool OwnTruckComplete() override { return ownTruckComplete; }
    GameObject OwnTruckUnit() override { return 0x0517; }
    bool OwnTruckPlacement(SectorPlacement* out) override;
    bool OwnTrailerPlacement(SectorPlacement* out) override;
    bool UnitSystem(int* mode) override;
    bool AppearanceUsable(const char* file, bool trailer) override;
    bool LoadUnit(const char* file, bool trailer, GameObject* unit, int32_t* header) override;
    bool CreateVehicle(bool trailer, GameObject* vehicle) override;
    bool InitialiseVehicle(GameObject vehicle, GameObject unit, bool trailer) override;
    bool RegisterTraffic(GameObject vehicle) override;
    bool Release(GameObject vehicle) override;
    bool BusyState(GameObject vehicle, uint32_t* out) override;
    bool HoldPlace(GameObject vehicle, const SectorPlacement& placement) override;
    bool PlaceTrailer(GameObject vehicle, const SectorPlacement& placement) override;
    bool SetLightMask(GameObject vehicle, uint32_t mask) override;
    bool UpdateModels(GameObject vehicle) override;
    bool Publish(GameObject vehicle) override;
    bool Draw(GameObject vehicle, GameObject context, bool lightsOn, bool* drawn) override;
    bool CurrentPlacement(GameObject vehicle, SectorPlacement* out, int* sourceKind) override;
    bool ReadWheelTables(GameObject vehicle, WheelTables* out) override;
    bool WriteWheels(GameObject vehicle, float roll, float steer) override;
    double Seconds() override { return seconds; }
    bool DriverAvailable() override { return driverAvailable; }
    bool LoadDriver(int slot, GameObject vehicle, GameObject* model, uint32_t* flag) override;
    bool UpdateDriver(int slot) override;
    bool UnloadDriver(int slot) override;
    bool DrawDriver(int slot, GameObject renderContext) override;
    bool LightRoundFlags(GameObject lightRound, uint64_t* flags) override;
    bool ProjectorRecords(GameObject vehicle, uint32_t masks[4], uint32_t textures[4]) override;
    bool DrawProjector(GameObject vehicle, int record, GameObject lightRound) override;
    GameObject OwnTruckData() override { return ownTruckData; }
    GameObject OwnTrailerData() override { return ownTrailerData; }
    bool ExportUnit(GameObject data, const char* path) override;
    void ReportFault(const char* what) override;

    // The last wheel angles written per vehicle: roll, steer.
    std::map<GameObject, std::pair<float, float>> wheels;

private:
    // The render and light-round detours call in under the shared slot lock, side by side.
    mutable std::recursive_mutex mutex_;
    GameObject next_ = 0x10000;
};

}  // namespace vorlan::test
