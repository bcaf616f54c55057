// A game world that only records: every operation the spawner asks for lands in `ops`, and each
// kind of operation can be made to fail (or to fault for real inside a guarded call) on demand.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/remote/spawner.h"

namespace vorlan::test {

enum class Op {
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
    bool unitSystem = true;
    std::set<std::string> unusableFiles;  // AppearanceUsable answers false for these
    int32_t unitHeader = -1;
    int createFailures = 0;             // the next n creations fail
    bool createFaults = false;          // creations fault for real inside a guarded call
    std::set<GameObject> publishFails;  // publish faults for these vehicles
    std::set<GameObject> drawFails;
    std::map<GameObject, uint32_t> busy;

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
    void ReportFault(const char* what) override;

private:
    GameObject next_ = 0x10000;
};

}  // namespace vorlan::test
