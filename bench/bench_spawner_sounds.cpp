// The horns' and engines' share of the spawner's update on the game's thread: one update with 32
// built trucks standing silent (the baseline: everything the update does besides sounds) against
// the same update with every truck's horn and engine sounding (events played, four engine
// parameters looked up and set). And the player's own-horn step that runs in the frame and in every
// pose the game asks for. The game side answers at once, so the figures are the spawner's own.
#include <benchmark/benchmark.h>

#include <cstring>

#include "core/remote/sounds.h"
#include "core/remote/spawner.h"

namespace vorlan {
namespace {

class QuietGame final : public GameWorld {
public:
    uint64_t now = 1000;
    GameObject next = 0x10000;
    uintptr_t coupling = 0;

    bool Lookup() override { return true; }
    HookInstall InstallHooks(int*) override { return HookInstall::Installed; }
    bool HookActorTeardown(GameObject, uint64_t*) override { return true; }
    int HookLightRound() override { return -1; }
    uint64_t NowMs() override { return now; }
    bool RunWord(uint32_t* out) override {
        *out = 0;
        return true;
    }
    GameObject PlayerActor() override { return 0xA000; }
    bool OwnTruckComplete() override { return true; }
    GameObject OwnTruckUnit() override { return 0x517; }
    bool OwnTruckPlacement(SectorPlacement*) override { return false; }
    bool OwnTrailerPlacement(SectorPlacement*) override { return false; }
    bool UnitSystem(int* mode) override {
        *mode = 0;
        return true;
    }
    bool AppearanceUsable(uint32_t, const char*, bool) override { return true; }
    bool LoadUnit(const char*, bool, GameObject* unit, int32_t* header) override {
        *unit = 0x7000;
        *header = -1;
        return true;
    }
    bool CreateVehicle(bool, GameObject* vehicle) override {
        *vehicle = next += 0x1000;
        return true;
    }
    bool InitialiseVehicle(GameObject, GameObject, bool) override { return true; }
    bool RegisterTraffic(GameObject) override { return true; }
    bool Release(GameObject) override { return true; }
    void ForgetVehicle(GameObject) override {}
    bool BusyState(GameObject, uint32_t* out) override {
        *out = 0;
        return true;
    }
    bool HoldPlace(GameObject, const SectorPlacement&) override { return true; }
    bool PlaceTrailer(GameObject, const SectorPlacement&) override { return true; }
    bool SetLightMask(GameObject, uint32_t) override { return true; }
    bool UpdateModels(GameObject) override { return true; }
    bool Publish(GameObject) override { return true; }
    bool Draw(GameObject, GameObject, bool, bool* drawn) override { return *drawn = true; }
    bool CurrentPlacement(GameObject, SectorPlacement*, int*) override { return false; }
    bool ReadWheelTables(GameObject, WheelTables*) override { return false; }
    bool WriteWheels(GameObject, float, float) override { return true; }
    double Seconds() override { return static_cast<double>(now) / 1000.0; }
    bool DriverAvailable() override { return false; }
    bool LoadDriver(int, GameObject, GameObject*, uint32_t*) override { return false; }
    bool UpdateDriver(int) override { return false; }
    bool UnloadDriver(int) override { return false; }
    bool DrawDriver(int, GameObject) override { return false; }
    bool LightRoundFlags(GameObject, uint64_t*) override { return false; }
    bool ProjectorRecords(GameObject, uint32_t*, uint32_t*) override { return false; }
    bool DrawProjector(GameObject, int, GameObject) override { return false; }
    GameObject OwnTruckData() override { return 0; }
    GameObject OwnTrailerData() override { return 0; }
    bool ExportUnit(GameObject, const char*) override { return false; }
    bool BuildSoundSet(int, GameObject vehicle, GameObject* set) override {
        *set = vehicle + 0x800;
        return true;
    }
    void DestroySoundSet(int, GameObject) override {}
    bool SoundSetCell(GameObject, size_t offset, GameObject* out) override {
        *out = offset == 0x30 || offset == 1240 ? 0xE000 + offset : 0;
        return true;
    }
    bool ObjectVtable(GameObject, GameObject* vtable) override {
        *vtable = 0xEE00;
        return true;
    }
    bool EventPath(GameObject event, char (&out)[kEventPathChars]) override {
        std::strcpy(out, event == 0xE030 ? "/truck/horn" : "/truck/reverse");
        return true;
    }
    bool CreateSound(const char*, int, GameObject* event) override {
        *event = next += 0x10;
        return true;
    }
    bool PlaySound(GameObject, bool, const SectorPlacement&) override { return true; }
    bool FindSoundParam(GameObject event, uint64_t token, GameObject* param) override {
        *param = event ^ token;
        return true;
    }
    bool SetSoundParam(GameObject param, float value) override {
        benchmark::DoNotOptimize(param);
        benchmark::DoNotOptimize(value);
        return true;
    }
    bool DestroySound(GameObject) override { return true; }
    GameObject OwnSoundSet() override { return 0; }
    bool FindFmod(FmodEntries*) override { return false; }
    bool ReadEvent(GameObject, const FmodEntries&, EventReading*) override { return true; }
    // The player's actor: the couplings' button words and the actor's states, all zero but the
    // horn's button, which is held.
    bool ReadGame(uintptr_t address, void* out, size_t size) override {
        std::memset(out, 0, size);
        if (size == 8 && (address == 0xA000 + 124720 || address == 0xA000 + 124736 || address == 0xA000 + 7480))
            *static_cast<uint64_t*>(out) = 0x90000;
        if (size == 4 && address == 0x90000 + 248) *static_cast<uint32_t*>(out) = 2;
        return true;
    }
    uintptr_t LookupHornControl() override { return 0; }
    int OwnHornPlayback(GameObject, bool) override { return -1; }
    void ReportFault(const char*) override {}
};

// 32 trucks built and placed; `sounding`: each horn held and each engine at 900 rpm.
void SpawnUpdate(benchmark::State& state, bool sounding) {
    QuietGame game;
    SpawnerSettings settings;
    settings.wheels = false;
    settings.driver = false;
    settings.engine_path = "/standaard/motor";
    Spawner spawner(game, settings);
    const float rotation[4] = {1, 0, 0, 0};
    for (uint32_t id = 1; id <= 32; ++id) {
        spawner.RequestVehicle(id, nullptr);
        spawner.SetPlacement(id, id * 20.0, 0, 0, rotation);
        spawner.SetHorn(id, sounding);
        spawner.SetEngine(id, sounding ? 900.0f : 0.0f, 0.4f);
    }
    spawner.AfterActorUpdate();  // builds
    spawner.AfterActorUpdate();  // makes the events
    for (auto _ : state) {
        game.now += 16;
        spawner.AfterActorUpdate();
    }
    state.SetItemsProcessed(state.iterations() * 32);
}

void BM_SpawnUpdate32Silent(benchmark::State& state) { SpawnUpdate(state, false); }
BENCHMARK(BM_SpawnUpdate32Silent);

void BM_SpawnUpdate32Sounding(benchmark::State& state) { SpawnUpdate(state, true); }
BENCHMARK(BM_SpawnUpdate32Sounding);

void BM_OwnHornStep(benchmark::State& state) {
    QuietGame game;
    Spawner spawner(game, SpawnerSettings{});
    OwnHorns horns(game, spawner);
    for (auto _ : state) {
        game.now += 16;
        benchmark::DoNotOptimize(horns.Step("spelfase"));
    }
}
BENCHMARK(BM_OwnHornStep);

}  // namespace
}  // namespace vorlan
