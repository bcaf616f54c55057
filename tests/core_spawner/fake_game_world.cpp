#include "tests/core_spawner/fake_game_world.h"

#include <cstring>

#include "core/runtime/guard.h"

namespace vorlan::test {

namespace {

// Stands in for a game function that touches a freed object.
VORLAN_GAME_ABI uintptr_t ReadsFreedMemory(uintptr_t object) { return *reinterpret_cast<volatile uintptr_t*>(object); }

}  // namespace

int FakeGameWorld::Count(Op op, GameObject object) const {
    std::lock_guard lock(mutex_);
    int n = 0;
    for (const Recorded& r : ops)
        if (r.op == op && (!object || r.object == object)) ++n;
    return n;
}

const Recorded* FakeGameWorld::Last(Op op, GameObject object) const {
    std::lock_guard lock(mutex_);
    for (auto it = ops.rbegin(); it != ops.rend(); ++it)
        if (it->op == op && (!object || it->object == object)) return &*it;
    return nullptr;
}

bool FakeGameWorld::Lookup() {
    std::lock_guard lock(mutex_);
    ++lookups;
    return lookup_found;
}

HookInstall FakeGameWorld::InstallHooks(int* code) {
    std::lock_guard lock(mutex_);
    ++hook_installs;
    *code = engine_code;
    return hooks;
}

bool FakeGameWorld::HookActorTeardown(GameObject, uint64_t* rva) {
    std::lock_guard lock(mutex_);
    ++teardown_hooks;
    *rva = 0x123450;
    return teardown_hook_works;
}

bool FakeGameWorld::RunWord(uint32_t* out) {
    std::lock_guard lock(mutex_);
    if (!control_readable) return false;
    *out = run_word;
    return true;
}

bool FakeGameWorld::OwnTruckPlacement(SectorPlacement* out) {
    std::lock_guard lock(mutex_);
    if (!actor) return false;
    *out = own_placement;
    return true;
}

bool FakeGameWorld::OwnTrailerPlacement(SectorPlacement* out) {
    std::lock_guard lock(mutex_);
    if (!actor || !own_trailer) return false;
    *out = own_trailer_placement;
    return true;
}

bool FakeGameWorld::UnitSystem(int* mode) {
    std::lock_guard lock(mutex_);
    *mode = unit_system ? 1 : 7;
    return unit_system;
}

bool FakeGameWorld::AppearanceUsable(uint32_t id, const char* file, bool trailer) {
    if (appearance_check) return appearance_check(id, file, trailer);
    return !unusable_files.count(file);
}

bool FakeGameWorld::LoadUnit(const char* file, bool trailer, GameObject* unit, int32_t* header) {
    std::lock_guard lock(mutex_);
    ops.push_back({Op::LoadUnit, 0, {}, trailer ? 1u : 0u, file});
    *unit = 0x7000;
    *header = unit_header;
    return true;
}

bool FakeGameWorld::CreateVehicle(bool trailer, GameObject* vehicle) {
    std::lock_guard lock(mutex_);
    create_times.push_back(now);
    if (create_faults) {
        uintptr_t value = 0;
        // A real fault, caught by the guard as the game's own would be.
        return GuardedCall(1, &ReadsFreedMemory, &value, uintptr_t{16});
    }
    if (create_failures > 0) {
        --create_failures;
        *vehicle = 0;
        return true;  // the game answered null
    }
    if (cells.size() >= cell_count) {
        *vehicle = 0;
        return false;
    }
    *vehicle = next_;
    next_ += 0x1000;
    alive.insert(*vehicle);
    cells.insert(*vehicle);
    ops.push_back({Op::Create, *vehicle, {}, trailer ? 1u : 0u, {}});
    return true;
}

bool FakeGameWorld::InitialiseVehicle(GameObject vehicle, GameObject unit, bool trailer) {
    std::lock_guard lock(mutex_);
    ops.push_back({Op::Initialise, vehicle, {}, trailer ? 1037u : 1505u, std::to_string(unit)});
    if (initialise_failures > 0) {
        --initialise_failures;
        return false;
    }
    return true;
}

bool FakeGameWorld::RegisterTraffic(GameObject vehicle) {
    std::lock_guard lock(mutex_);
    ops.push_back({Op::RegisterTraffic, vehicle});
    return true;
}

bool FakeGameWorld::Release(GameObject vehicle) {
    std::lock_guard lock(mutex_);
    ops.push_back({Op::Release, vehicle});
    alive.erase(vehicle);
    cells.erase(vehicle);
    return true;
}

void FakeGameWorld::ForgetVehicle(GameObject vehicle) {
    std::lock_guard lock(mutex_);
    ops.push_back({Op::Forget, vehicle});
    cells.erase(vehicle);
}

bool FakeGameWorld::BusyState(GameObject vehicle, uint32_t* out) {
    std::lock_guard lock(mutex_);
    auto it = busy.find(vehicle);
    *out = it == busy.end() ? 0 : it->second;
    return true;
}

bool FakeGameWorld::HoldPlace(GameObject vehicle, const SectorPlacement& placement) {
    std::lock_guard lock(mutex_);
    ops.push_back({Op::HoldPlace, vehicle, placement});
    return true;
}

bool FakeGameWorld::PlaceTrailer(GameObject vehicle, const SectorPlacement& placement) {
    std::lock_guard lock(mutex_);
    ops.push_back({Op::PlaceTrailer, vehicle, placement});
    return true;
}

bool FakeGameWorld::SetLightMask(GameObject vehicle, uint32_t mask) {
    std::lock_guard lock(mutex_);
    ops.push_back({Op::LightMask, vehicle, {}, mask});
    return true;
}

bool FakeGameWorld::UpdateModels(GameObject vehicle) {
    std::lock_guard lock(mutex_);
    ops.push_back({Op::UpdateModels, vehicle});
    return true;
}

bool FakeGameWorld::Publish(GameObject vehicle) {
    std::lock_guard lock(mutex_);
    ops.push_back({Op::Publish, vehicle});
    return !publish_fails.count(vehicle);
}

bool FakeGameWorld::Draw(GameObject vehicle, GameObject, bool lights_on, bool* drawn) {
    std::lock_guard lock(mutex_);
    ops.push_back({Op::Draw, vehicle, {}, lights_on ? 1u : 0u});
    *drawn = true;
    return !draw_fails.count(vehicle);
}

bool FakeGameWorld::CurrentPlacement(GameObject vehicle, SectorPlacement* out, int* source_kind) {
    std::lock_guard lock(mutex_);
    const Recorded* last = Last(Op::HoldPlace, vehicle);
    *source_kind = 2;
    if (!last) return false;
    *out = last->placement;
    return true;
}

bool FakeGameWorld::ReadWheelTables(GameObject, WheelTables* out) {
    std::lock_guard lock(mutex_);
    *out = wheel_tables;
    return true;
}

bool FakeGameWorld::WriteWheels(GameObject vehicle, float roll, float steer) {
    std::lock_guard lock(mutex_);
    ops.push_back({Op::WriteWheels, vehicle});
    wheels[vehicle] = {roll, steer};
    return true;
}

bool FakeGameWorld::LoadDriver(int slot, GameObject vehicle, GameObject* model, uint32_t* flag) {
    std::lock_guard lock(mutex_);
    ops.push_back({Op::LoadDriver, vehicle, {}, static_cast<uint32_t>(slot)});
    *model = driver_model;
    *flag = 1;
    return true;
}

bool FakeGameWorld::UpdateDriver(int slot) {
    std::lock_guard lock(mutex_);
    ops.push_back({Op::UpdateDriver, 0, {}, static_cast<uint32_t>(slot)});
    return true;
}

bool FakeGameWorld::UnloadDriver(int slot) {
    std::lock_guard lock(mutex_);
    ops.push_back({Op::UnloadDriver, 0, {}, static_cast<uint32_t>(slot)});
    return true;
}

bool FakeGameWorld::DrawDriver(int slot, GameObject) {
    std::lock_guard lock(mutex_);
    ops.push_back({Op::DrawDriver, 0, {}, static_cast<uint32_t>(slot)});
    return true;
}

bool FakeGameWorld::LightRoundFlags(GameObject, uint64_t* flags) {
    std::lock_guard lock(mutex_);
    *flags = light_round_flags;
    return true;
}

bool FakeGameWorld::ProjectorRecords(GameObject, uint32_t masks[4], uint32_t textures[4]) {
    std::lock_guard lock(mutex_);
    for (int i = 0; i < 4; ++i) {
        masks[i] = 0x4000u << i;
        textures[i] = static_cast<uint32_t>(i + 1) << 16;
    }
    return true;
}

bool FakeGameWorld::DrawProjector(GameObject vehicle, int record, GameObject) {
    std::lock_guard lock(mutex_);
    ops.push_back({Op::DrawProjector, vehicle, {}, static_cast<uint32_t>(record)});
    return !projector_faults;
}

bool FakeGameWorld::ExportUnit(GameObject data, const char* path) {
    std::lock_guard lock(mutex_);
    ops.push_back({Op::Export, data, {}, 0, path});
    return !export_fails;
}

void FakeGameWorld::ReportFault(const char* what) {
    std::lock_guard lock(mutex_);
    faults.push_back(what);
    vorlan::ReportFault("[spawn]", what);
}

}  // namespace vorlan::test

namespace vorlan::test {

namespace {

constexpr GameObject kEventVtable = 0xEE00, kForeignVtable = 0xF00;
constexpr size_t kReferenceCell = 1240;

}  // namespace

void FakeGameWorld::Poke(uintptr_t address, const void* bytes, size_t n) {
    std::lock_guard lock(mutex_);
    const auto* b = static_cast<const uint8_t*>(bytes);
    memory[address] = std::vector<uint8_t>(b, b + n);
}

bool FakeGameWorld::ReadGame(uintptr_t address, void* out, size_t size) {
    std::lock_guard lock(mutex_);
    for (const auto& [start, bytes] : memory)
        if (address >= start && address + size <= start + bytes.size()) {
            std::memcpy(out, bytes.data() + (address - start), size);
            return true;
        }
    return false;
}

GameObject FakeGameWorld::EventOf(const std::string& path) const {
    std::lock_guard lock(mutex_);
    for (const auto& [event, p] : event_paths)
        if (p == path) return event;
    return 0;
}

bool FakeGameWorld::Playing(GameObject event) const {
    std::lock_guard lock(mutex_);
    auto it = playing.find(event);
    return it != playing.end() && it->second;
}

bool FakeGameWorld::BuildSoundSet(int slot, GameObject vehicle, GameObject* sound_set) {
    std::lock_guard lock(mutex_);
    ops.push_back({Op::BuildSoundSet, vehicle, {}, static_cast<uint32_t>(slot)});
    if (sound_set_fails) {
        uintptr_t value = 0;
        return GuardedCall(7480, &ReadsFreedMemory, &value, uintptr_t{16});
    }
    *sound_set = vehicle + 0x800;
    sound_sets_[*sound_set] = vehicle;
    return true;
}

void FakeGameWorld::DestroySoundSet(int slot, GameObject sound_set) {
    std::lock_guard lock(mutex_);
    ops.push_back({Op::DestroySoundSet, sound_set, {}, static_cast<uint32_t>(slot)});
}

// Cells of a set are objects named by the set and the offset: (set << 12) | offset.
bool FakeGameWorld::SoundSetCell(GameObject sound_set, size_t offset, GameObject* out) {
    std::lock_guard lock(mutex_);
    *out = 0;
    const bool event = sound_set_events.count(offset) || (offset == kReferenceCell && sound_set_reference);
    if (!event && !foreign_cells.count(offset)) return true;
    *out = (sound_set << 12) | offset;
    if (event) {
        auto it = sound_set_events.find(offset);
        set_paths_[*out] = it == sound_set_events.end() ? "" : it->second;
    }
    return true;
}

bool FakeGameWorld::ObjectVtable(GameObject object, GameObject* vtable) {
    std::lock_guard lock(mutex_);
    *vtable = set_paths_.count(object) ? kEventVtable : kForeignVtable;
    return true;
}

bool FakeGameWorld::EventPath(GameObject event, char (&out)[kEventPathChars]) {
    std::lock_guard lock(mutex_);
    std::memset(out, 0, sizeof out);
    auto it = set_paths_.find(event);
    if (it != set_paths_.end()) std::strncpy(out, it->second.c_str(), sizeof out - 1);
    return true;
}

bool FakeGameWorld::CreateSound(const char* path, int kind, GameObject* event) {
    std::lock_guard lock(mutex_);
    *event = 0;
    if (!create_refused.count(path)) {
        *event = next_event_;
        next_event_ += 0x10;
        event_paths[*event] = path;
    }
    ops.push_back({Op::CreateSound, *event, {}, static_cast<uint32_t>(kind), path});
    return true;
}

bool FakeGameWorld::PlaySound(GameObject event, bool play, const SectorPlacement& at) {
    std::lock_guard lock(mutex_);
    ops.push_back({Op::PlaySound, event, at, play ? 1u : 0u});
    auto it = event_paths.find(event);
    if (it != event_paths.end() && play_faults.count(it->second)) {
        uintptr_t value = 0;
        return GuardedCall(81, &ReadsFreedMemory, &value, uintptr_t{16});
    }
    playing[event] = play;
    return true;
}

// A parameter is named by its event and token: the token's low bits beside the event's.
bool FakeGameWorld::FindSoundParam(GameObject event, uint64_t token, GameObject* param) {
    std::lock_guard lock(mutex_);
    *param = 0;
    if (missing_params.count(token)) return true;
    *param = static_cast<GameObject>(params_.size() + 1);
    params_.push_back({event, token});
    return true;
}

bool FakeGameWorld::SetSoundParam(GameObject param, float value) {
    std::lock_guard lock(mutex_);
    const auto& [event, token] = params_.at(param - 1);
    Recorded r{Op::SetSoundParam, event};
    r.token = token;
    r.number = value;
    ops.push_back(r);
    return true;
}

bool FakeGameWorld::DestroySound(GameObject event) {
    std::lock_guard lock(mutex_);
    ops.push_back({Op::DestroySound, event});
    playing[event] = false;
    return true;
}

bool FakeGameWorld::FindFmod(FmodEntries* out) {
    if (!fmod_loaded) return false;
    *out = FmodEntries{0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7};
    return true;
}

bool FakeGameWorld::ReadEvent(GameObject event, const FmodEntries& fmod, EventReading* out) {
    std::lock_guard lock(mutex_);
    ops.push_back({Op::ReadEvent, event});
    *out = EventReading{};
    out->instance = event + 1;
    out->fmod_state = fmod.playback_state && Playing(event) ? 0 : 2;
    auto it = event_paths.find(event);
    if (it != event_paths.end()) std::strncpy(out->path, it->second.c_str(), sizeof out->path - 1);
    return true;
}

}  // namespace vorlan::test
