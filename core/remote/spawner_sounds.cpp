// Horn, air horn and engine of each remote truck, through the game's own sound functions: the
// truck's own event paths where its sound set has them, the settings' paths otherwise. Runs inside
// the spawner's update with the slot lock held.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/remote/spawner.h"
#include "foundation/log.h"

namespace vorlan {

namespace {

// What differs between the three sounds of a slot.
struct SoundRules {
    int kind;            // the game's event kind for "geluid maken"
    const char* needs;   // the truck's own path is taken when it contains this
    const char* made;    // "%u" id, "%p" event, "%s" path
    const char* failed;  // "%u" id, "%s" path
    const char* play_fault;
    const char* fresh_label;  // read once when made (null: not read)
};

constexpr SoundRules kSoundRules[kSoundKinds] = {
    {5, "horn", "[spawn] id %u: toeter-geluid %p uit %s", "[spawn] id %u: toeter-geluid maken mislukt (%s)",
     "toeter spelen", "toeter nieuw"},
    {5, "horn", "[spawn] id %u: luchthoorn %p uit %s", "[spawn] id %u: luchthoorn maken mislukt (%s)",
     "luchthoorn spelen", "luchthoorn nieuw"},
    {7, "engine", "[spawn] id %u: motorgeluid %p uit %s", "[spawn] id %u: motorgeluid maken mislukt (%s)",
     "motor spelen", nullptr},
};

constexpr int kHorn = static_cast<int>(SoundKind::Horn), kAirHorn = static_cast<int>(SoundKind::AirHorn),
              kEngine = static_cast<int>(SoundKind::Engine);

// Lines of a horn press while held; then one after the release.
constexpr uint32_t kHornLinesHeld = 3;

}  // namespace

void Spawner::SoundStep(SpawnSlot& slot, uint64_t now) {
    const bool wanted[kSoundKinds] = {slot.horn || now < slot.test_horn_until,
                                      slot.air_horn || now<slot.test_air_horn_until, slot.rpm> 1.0f};
    const bool any = wanted[kHorn] || wanted[kAirHorn] || wanted[kEngine];
    if (any && !slot.sound_refs_read) ReadSoundSet(slot);

    const char* settings_paths[kSoundKinds] = {settings_.horn_path.c_str(), settings_.air_horn_path.c_str(),
                                               settings_.engine_path.c_str()};
    const char* chosen[kSoundKinds];
    for (int k = 0; k < kSoundKinds; ++k)
        chosen[k] = std::strstr(slot.sounds[k].path, kSoundRules[k].needs) ? slot.sounds[k].path : settings_paths[k];
    if (any && !slot.choice_logged) {
        slot.choice_logged = true;
        Log("[spawn] id %u: gekozen: toeter %s, luchthoorn %s, motor %s", slot.id, chosen[kHorn], chosen[kAirHorn],
            chosen[kEngine]);
    }

    for (int k = 0; k < kSoundKinds; ++k)
        if (wanted[k] && !slot.sounds[k].event && !slot.sounds[k].failed)
            CreateEvent(slot, static_cast<SoundKind>(k), chosen[k]);

    bool engine_played = false;
    for (int k = 0; k < kSoundKinds; ++k)
        if (slot.sounds[k].event && PlayEvent(slot, static_cast<SoundKind>(k), wanted[k]) && k == kEngine)
            engine_played = wanted[k];

    if (wanted[kHorn] && slot.horn_counter < kHornLinesHeld) {
        if (slot.horn_counter == 0 && !own_events_read_) {
            // The player's own horns beside the first press, to compare what the game does with them.
            own_events_read_ = true;
            GameObject own = world_.OwnSoundSet();
            SoundSetScan scan = own ? ScanSoundSet(world_, own, nullptr) : SoundSetScan{};
            EventDiagnostics("toeter (jij)", scan.events_of[kHorn]);
            EventDiagnostics("luchthoorn (jij)", scan.events_of[kAirHorn]);
        }
        EventDiagnostics("toeter tijdens", slot.sounds[kHorn].event);
        ++slot.horn_counter;
    } else if (!wanted[kHorn] && slot.horn_counter == kHornLinesHeld) {
        EventDiagnostics("toeter na loslaten", slot.sounds[kHorn].event);
        ++slot.horn_counter;
    }
    if (engine_played && (slot.engine_counter < 2 || (slot.engine_counter == 2 && now % 5000 < 20))) {
        ++slot.engine_counter;
        char label[64];
        std::snprintf(label, sizeof label, "motor %.0f rpm, gas %.2f", slot.rpm, std::clamp(slot.load, 0.0f, 1.0f));
        EventDiagnostics(label, slot.sounds[kEngine].event);
    }
}

void Spawner::ReadSoundSet(SpawnSlot& slot) {
    slot.sound_refs_read = true;
    if (!slot.sound_set && !slot.sound_set_failed) {
        GameObject set = 0;
        const bool built = world_.BuildSoundSet(static_cast<int>(&slot - slots_), slot.truck.vehicle, &set);
        if (!built || !set) {
            slot.sound_set_failed = true;
            if (!built) world_.ReportFault("geluidsset (voor de paden)");
        }
        slot.sound_set = built ? set : 0;
    }
    if (slot.sound_set) {
        SoundSetScan scan = ScanSoundSet(world_, slot.sound_set, &slot.id);
        for (int k = 0; k < kSoundKinds; ++k) std::memcpy(slot.sounds[k].path, scan.paths[k], kEventPathChars);
    }
    Log("[spawn] id %u: soundrefs van de truck: toeter '%s', luchthoorn '%s', motor '%s' (leeg = standaard)", slot.id,
        slot.sounds[kHorn].path, slot.sounds[kAirHorn].path, slot.sounds[kEngine].path);
}

// Made once per slot: a path the game cannot make (or none at all) keeps that sound silent.
void Spawner::CreateEvent(SpawnSlot& slot, SoundKind kind, const char* path) {
    const SoundRules& rules = kSoundRules[static_cast<int>(kind)];
    SpawnSlot::SoundEvent& sound = slot.sounds[static_cast<int>(kind)];
    GameObject event = 0;
    if (!path[0] || !world_.CreateSound(path, rules.kind, &event) || !event) {
        sound.failed = true;
        Log(rules.failed, slot.id, path);
        return;
    }
    sound.event = event;
    Log(rules.made, slot.id, reinterpret_cast<void*>(event), path);
    if (rules.fresh_label) EventDiagnostics(rules.fresh_label, event);
}

bool Spawner::PlayEvent(SpawnSlot& slot, SoundKind kind, bool play) {
    SpawnSlot::SoundEvent& sound = slot.sounds[static_cast<int>(kind)];
    bool ok = true;
    if (kind == SoundKind::Engine && play) {
        const float load = std::clamp(std::isnan(slot.load) ? 0.0f : slot.load, 0.0f, 1.0f);
        const struct {
            uint64_t token;
            float value;
        } params[] = {{kEngineRpmToken, slot.rpm},
                      {kEngineLoadToken, load},
                      {kEngineBrakeToken, 0.0f},
                      {kEngineTurboToken, load}};
        for (const auto& p : params) {
            GameObject param = 0;
            ok =
                world_.FindSoundParam(sound.event, p.token, &param) && (!param || world_.SetSoundParam(param, p.value));
            if (!ok) break;
        }
    }
    if (ok) ok = world_.PlaySound(sound.event, play, slot.truck.placement);
    if (ok) return true;
    // The event may be gone inside the game: it is forgotten, not destroyed.
    sound.event = 0;
    sound.failed = true;
    world_.ReportFault(kSoundRules[static_cast<int>(kind)].play_fault);
    return false;
}

void Spawner::StopSounds(SpawnSlot& slot) {
    for (int k = 0; k < kSoundKinds; ++k)
        if (slot.sounds[k].event) PlayEvent(slot, static_cast<SoundKind>(k), false);
}

void Spawner::DestroySounds(SpawnSlot& slot) {
    for (SpawnSlot::SoundEvent& sound : slot.sounds) {
        if (sound.event) world_.DestroySound(sound.event);
        sound.event = 0;
    }
    if (slot.sound_set) world_.DestroySoundSet(static_cast<int>(&slot - slots_), slot.sound_set);
    slot.sound_set = 0;
}

void Spawner::EventDiagnostics(const char* label, GameObject event) {
    if (!fmod_looked_up_) {
        fmod_looked_up_ = true;
        if (!world_.FindFmod(&fmod_))
            Log("[spawn] fmodstudio.dll niet geladen");
        else
            Log("[spawn] fmodstudio: staat %p volume %p 3d %p pad %p afstand %p",
                reinterpret_cast<void*>(fmod_.playback_state), reinterpret_cast<void*>(fmod_.volume),
                reinterpret_cast<void*>(fmod_.attributes_3d), reinterpret_cast<void*>(fmod_.path),
                reinterpret_cast<void*>(fmod_.min_max_distance));
    }
    if (!event) {
        Log("[spawn]   fmod %s: geen event", label);
        return;
    }
    EventReading reading;
    if (!world_.ReadEvent(event, fmod_, &reading)) {
        Log("[spawn]   fmod %s: uitlezen viel om", label);
        return;
    }
    Log("%s", FormatEventReading(label, reading).c_str());
}

}  // namespace vorlan
