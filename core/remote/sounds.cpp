#include "core/remote/sounds.h"

#include <cstdio>
#include <cstring>

#include "core/remote/spawner.h"
#include "core/runtime/game_build.h"
#include "foundation/log.h"

namespace vorlan {

namespace {

constexpr auto& kSound = kSupportedGameBuild.sound;

bool Contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

}  // namespace

SoundKind ClassifySoundPath(std::string_view path) {
    if (Contains(path, "air_horn") || Contains(path, "airhorn")) return SoundKind::AirHorn;
    if (Contains(path, "horn")) return SoundKind::Horn;
    if (Contains(path, "engine") && !Contains(path, "brake") && !Contains(path, "start") && !Contains(path, "stop"))
        return SoundKind::Engine;
    return SoundKind::None;
}

SoundSetScan ScanSoundSet(GameWorld& world, GameObject sound_set, const uint32_t* id) {
    SoundSetScan scan;
    GameObject reference = 0, reference_vtable = 0;
    // Every event of the set shares the vtable of the one at the reference cell.
    if (!world.SoundSetCell(sound_set, kSound.set_reference, &reference) || !reference ||
        !world.ObjectVtable(reference, &reference_vtable) || !reference_vtable) {
        if (id) Log("[spawn] id %u: geen event om mee te vergelijken in de geluidsset", *id);
        return scan;
    }
    for (size_t offset = 0; offset <= kSound.set_last_cell; offset += 8) {
        GameObject cell = 0, vtable = 0;
        if (!world.SoundSetCell(sound_set, offset, &cell) || !cell || !world.ObjectVtable(cell, &vtable) ||
            vtable != reference_vtable)
            continue;
        ++scan.events;
        char path[kEventPathChars] = {};
        if (!world.EventPath(cell, path) || path[0] != '/') continue;
        if (id) Log("[spawn]   geluidsset +0x%03zX: %s", offset, path);
        const SoundKind kind = ClassifySoundPath(path);
        if (kind == SoundKind::None) continue;
        const int k = static_cast<int>(kind);
        if (scan.paths[k][0]) continue;  // the first of each kind wins
        std::memcpy(scan.paths[k], path, sizeof path);
        scan.events_of[k] = cell;
    }
    if (id) Log("[spawn] id %u: %d event(s) in de geluidsset bekeken", *id, scan.events);
    return scan;
}

std::string FormatEventReading(const char* label, const EventReading& r) {
    char line[512];
    std::snprintf(line, sizeof line,
                  "[spawn]   fmod %s: inst %p soort %d stand %d vol %.2f toon %.2f | fmod-staat %d (r %d) volume "
                  "%.2f eind %.2f 3d %d afstand %.0f-%.0f pos (%.1f, %.1f, %.1f) pad %s",
                  label, reinterpret_cast<void*>(r.instance), r.kind, r.state, r.volume, r.pitch, r.fmod_state,
                  r.fmod_result, r.fmod_volume, r.final_volume, r.is_3d, r.min_distance, r.max_distance, r.position[0],
                  r.position[1], r.position[2], r.path);
    return line;
}

// ---- The player's own horns ----------------------------------------------------------------------

bool OwnHorns::ReadOwnHorns(bool* horn, bool* air_horn) {
    std::lock_guard lock(mutex_);
    return ReadLocked(horn, air_horn);
}

bool OwnHorns::ReadLocked(bool* horn, bool* air_horn) {
    *horn = *air_horn = false;
    if (!spawner_.IsWorldReady()) return false;
    const GameObject actor = world_.PlayerActor();
    if (!actor) return false;

    struct Side {
        const char* name;
        uintptr_t coupling_at;
        uintptr_t flag_at;
        uint64_t token;
        GameObject coupling = 0;
        int button = -1, flag = -1, fmod = -1;
        bool on = false;
    } sides[2] = {{"horn", kSound.horn_coupling, kSound.horn_flag, GameToken("horn")},
                  {"airhorn", kSound.air_horn_coupling, kSound.air_horn_flag, GameToken("airhorn")}};
    GameObject sound = 0;
    const bool sound_read = world_.ReadGame(actor + kSound.actor_sound_set, &sound, sizeof sound) && sound;
    for (Side& s : sides) {
        uint32_t button = 0;
        if (world_.ReadGame(actor + s.coupling_at, &s.coupling, sizeof s.coupling) && s.coupling &&
            world_.ReadGame(s.coupling + kSound.coupling_button, &button, sizeof button))
            s.button = static_cast<int>(button);
        if (sound_read) {
            uint8_t flag = 0;
            if (world_.ReadGame(sound + s.flag_at, &flag, sizeof flag)) s.flag = flag;
            s.fmod = world_.OwnHornPlayback(sound, &s == &sides[1]);
        }
        // FMOD Studio's playing (0), sustaining (1) or starting (3); stopped is 2, stopping 4.
        s.on = s.button == 2 || s.flag > 0 || (s.fmod >= 0 && s.fmod < 4 && s.fmod != 2);
    }

    if (actor != reported_actor_) {
        reported_actor_ = actor;
        for (const Side& s : sides) {
            bool found = false;
            for (size_t at = 0; s.coupling && at < 256 && !found; at += 8) {
                uint64_t value = 0;
                found = world_.ReadGame(s.coupling + at, &value, sizeof value) && value == s.token;
            }
            Log("[spawn] eigen hoorns: %s-koppeling actor+0x%zX -> %p, token %s", s.name,
                static_cast<size_t>(s.coupling_at), reinterpret_cast<void*>(s.coupling),
                found ? "gevonden" : "NIET gevonden (plek klopt misschien niet)");
        }
    }
    const int raw[8] = {sides[0].button, sides[0].flag, sides[0].fmod, sides[0].on ? 1 : 0,
                        sides[1].button, sides[1].flag, sides[1].fmod, sides[1].on ? 1 : 0};
    if (!has_raw_ || std::memcmp(raw, raw_, sizeof raw) != 0) {
        has_raw_ = true;
        std::memcpy(raw_, raw, sizeof raw);
        if (raw_lines_ < kLogLines) {
            ++raw_lines_;
            Log("[spawn] eigen hoorns: toeter knop %d vlag %d fmod %d -> %d | luchthoorn knop %d vlag %d fmod %d -> %d",
                raw[0], raw[1], raw[2], raw[3], raw[4], raw[5], raw[6], raw[7]);
        }
    }
    *horn = sides[0].on;
    *air_horn = sides[1].on;
    return sides[0].button >= 0 || sides[1].button >= 0 || sound_read;
}

uint32_t OwnHorns::Step(const char* label) {
    std::lock_guard lock(mutex_);
    const uint64_t now = world_.NowMs();
    bool horn = false, air_horn = false;
    if (ReadLocked(&horn, &air_horn)) {
        if (horn) horn_until_ = now + kHoldMs;
        if (air_horn) air_horn_until_ = now + kHoldMs;
    }
    if (!control_looked_up_) {
        control_looked_up_ = true;
        control_global_ = world_.LookupHornControl();
        if (!control_global_) Log("[remote] game_ctrl niet gevonden: anderen horen je toeter niet");
    }
    // The actor's horn states only feed the log: once it has its lines, they are not read.
    uintptr_t control = 0;
    GameObject actor = 0;
    uint32_t pair[2] = {};
    if (state_lines_ < kLogLines && control_global_ && world_.ReadGame(control_global_, &control, sizeof control) &&
        control && world_.ReadGame(control + kSupportedGameBuild.player_actor, &actor, sizeof actor) && actor &&
        world_.ReadGame(actor + kSound.horn_state, &pair[0], sizeof pair[0]) &&
        world_.ReadGame(actor + kSound.air_horn_state, &pair[1], sizeof pair[1]) &&
        (!has_pair_ || pair[0] != pair_[0] || pair[1] != pair_[1])) {
        has_pair_ = true;
        pair_[0] = pair[0];
        pair_[1] = pair[1];
        ++state_lines_;
        Log("[remote] eigen toeter (%s): stand toeter 0x%X, luchthoorn 0x%X", label, pair[0], pair[1]);
    }
    return (now < horn_until_ ? 1u : 0u) | (now < air_horn_until_ ? 2u : 0u);
}

}  // namespace vorlan
