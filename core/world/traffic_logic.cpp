#include "core/world/traffic_logic.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "core/runtime/quaternion.h"
#include "foundation/log.h"
#include "foundation/settings.h"

namespace vorlan {

namespace {

bool Finite(const SectorPlacement& p) {
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z) && std::isfinite(p.rotation[0]) &&
           std::isfinite(p.rotation[1]) && std::isfinite(p.rotation[2]) && std::isfinite(p.rotation[3]);
}

double SquaredNorm(const float q[4]) {
    return double(q[0]) * q[0] + double(q[1]) * q[1] + double(q[2]) * q[2] + double(q[3]) * q[3];
}

// The game keeps a usable placement in the vehicle itself; a fresh or parked record is zero in the
// sector and near the origin, and then slot 15 tells the truth.
bool StoredPlacementUsable(const SectorPlacement& p) {
    if (!Finite(p)) return false;
    const double n = SquaredNorm(p.rotation);
    if (n < 0.9 || n > 1.1) return false;
    if (p.sector_x == 0 && p.sector_z == 0 && std::hypot(p.x, p.z) < 50) return false;
    return true;
}

double ReportPeriod(TrafficRole role) {
    return role == TrafficRole::Receiver || role == TrafficRole::Test ? 5000 : 30000;
}

bool UsableRotation(const float q[4]) {
    for (int i = 0; i < 4; ++i)
        if (!std::isfinite(q[i])) return false;
    return SquaredNorm(q) > 1e-6;
}

}  // namespace

double AcceptedDecimal(const char* text, double low, double high, double fallback) {
    if (!text || !*text) return fallback;
    char* end = nullptr;
    const double v = std::strtod(text, &end);
    while (end && *end == ' ') ++end;
    if (!end || *end != '\0' || !std::isfinite(v) || v < low || v > high) return fallback;
    return v;
}

TrafficSettings ReadTrafficSettings() {
    TrafficSettings s;
    s.copy_update = ConfigInt(L"verkeer_kopie_update", 1) != 0;
    s.test_height = AcceptedDecimal(ConfigStringA("verkeer_proef_hoogte", "3").c_str(), -5, 50, 3);
    s.test_behind = AcceptedDecimal(ConfigStringA("verkeer_proef_achter", "40").c_str(), 0, 500, 40);
    s.test = ConfigInt(L"verkeer_proef", 0) == 1;
    return s;
}

const char* RoleName(TrafficRole role) {
    switch (role) {
        case TrafficRole::Boss:
            return "baas";
        case TrafficRole::Receiver:
            return "ontvanger";
        case TrafficRole::Test:
            return "proef";
        case TrafficRole::Cleanup:
            return "opruimen";
        case TrafficRole::None:
            break;
    }
    return "";
}

// ---- Tracks ---------------------------------------------------------------------------------------

bool FeedTrack(VerkeerTrack& track, uint32_t kind, const TrackSample& sample) {
    if (track.kind != kind) {
        track.kind = kind;
        track.count = 0;
    }
    if (track.count > 0 && sample.time <= track.samples[track.count - 1].time) return false;
    if (track.count == kTrackSamples) {
        std::memmove(&track.samples[0], &track.samples[1], sizeof(TrackSample) * (kTrackSamples - 1));
        --track.count;
    }
    track.samples[track.count++] = sample;
    track.last_time = sample.time;
    return true;
}

bool SampleTrack(const VerkeerTrack& track, double t, SectorPlacement* out) {
    if (track.count == 0) return false;
    const TrackSample& first = track.samples[0];
    const TrackSample& last = track.samples[track.count - 1];
    const TrackSample* a = &first;
    const TrackSample* b = &first;
    if (t >= last.time) {
        a = b = &last;
    } else if (t > first.time) {
        for (size_t i = 1; i < track.count; ++i) {
            if (track.samples[i].time >= t) {
                a = &track.samples[i - 1];
                b = &track.samples[i];
                break;
            }
        }
    }
    double f = b->time > a->time ? (t - a->time) / (b->time - a->time) : 0.0;
    f = std::clamp(f, 0.0, 1.0);
    double pos[3];
    for (int i = 0; i < 3; ++i) pos[i] = a->position[i] + (b->position[i] - a->position[i]) * f;
    double qb[4] = {b->rotation[0], b->rotation[1], b->rotation[2], b->rotation[3]};
    const double dot =
        a->rotation[0] * qb[0] + a->rotation[1] * qb[1] + a->rotation[2] * qb[2] + a->rotation[3] * qb[3];
    if (dot < 0)
        for (double& c : qb) c = -c;
    double q[4];
    double n = 0;
    for (int i = 0; i < 4; ++i) {
        q[i] = a->rotation[i] + (qb[i] - a->rotation[i]) * f;
        n += q[i] * q[i];
    }
    float rotation[4] = {1, 0, 0, 0};
    if (n > 1e-12) {
        n = std::sqrt(n);
        for (int i = 0; i < 4; ++i) rotation[i] = static_cast<float>(q[i] / n);
    }
    *out = ToSectorPlacement(pos[0], pos[1], pos[2], rotation);
    return true;
}

// ---- Traffic ----------------------------------------------------------------------------------------

Traffic::Traffic(TrafficGame& game, const TrafficSettings& settings, TrafficBlock* block)
    : game_(game), settings_(settings), block_(block) {
    test_.store(settings.test, std::memory_order_relaxed);
}

bool Traffic::SharedActive() {
    if (!block_ || !IsTrafficBlockValid(*block_)) return false;
    if (LoadField(block_->shared) != 1) return false;
    const uint64_t written = LoadField(block_->roles_time);
    const uint64_t tick = game_.TickMs();
    return written != 0 && tick >= written && tick - written < kTrafficBlockLiveMs;
}

TrafficRole Traffic::Role(double) {
    const bool live = SharedActive();
    const bool leader = live && LoadField(block_->leader) == 1;
    if (live && leader) return TrafficRole::Boss;
    if (live) return TrafficRole::Receiver;
    if (Test()) return TrafficRole::Test;
    if (CopiesInUse() > 0) return TrafficRole::Cleanup;
    return TrafficRole::None;
}

void Traffic::SetTest(bool on, bool from_tablet) {
    test_.store(on, std::memory_order_relaxed);
    if (from_tablet)
        Log("[verkeer] proef %s (tablet)%s", on ? "aan: je eigen AI-verkeer wordt nagebouwd" : "uit",
            on && Disabled() ? " - LET OP: gedeeld verkeer staat uit na een fout, zie hierboven" : "");
}

void Traffic::Stop() {
    stopped_.store(true, std::memory_order_release);
    ClearHookTable();
}

void Traffic::Disable() {
    disabled_.store(true, std::memory_order_release);
    // The detour passes every car back to the game from now on; the copies are the game's again.
    ClearHookTable();
}

bool Traffic::PlayerPosition(double* x, double* z) const {
    if (!player_known_.load(std::memory_order_acquire)) return false;
    *x = player_x_.load(std::memory_order_relaxed);
    *z = player_z_.load(std::memory_order_relaxed);
    return true;
}

void Traffic::FrameStep(const double* own_position, bool world_ready) {
    if (own_position && std::isfinite(own_position[0]) && std::isfinite(own_position[2]) &&
        (own_position[0] != 0 || own_position[2] != 0)) {
        player_x_.store(own_position[0], std::memory_order_relaxed);
        player_z_.store(own_position[2], std::memory_order_relaxed);
        player_known_.store(true, std::memory_order_release);
    }
    if (world_was_ready_ && !world_ready) {
        ClearHookTable();
        world_gone_.store(true, std::memory_order_release);
    }
    world_was_ready_ = world_ready;
}

bool Traffic::Prepare() {
    if (prepared_ != 0) return prepared_ > 0;
    prepared_ = -1;
    TrafficLookups l;
    game_.Lookup(&l);
    if (!l.manager || !l.vtable || !l.road || !l.spawn || !l.remove) {
        Log("[verkeer] niet alles gevonden (beheerder %d, vtable %d, weg %d, spawn %d, weghalen %d): gedeeld verkeer "
            "staat uit",
            l.manager ? 1 : 0, l.vtable ? 1 : 0, l.road ? 1 : 0, l.spawn ? 1 : 0, l.remove ? 1 : 0);
        Disable();
        return false;
    }
    if (!l.physics) Log("[verkeer] fysica aan/uit niet gevonden: kopieen bewegen schokkerig (rest werkt)");
    int engine = 0;
    uint64_t update_rva = 0;
    switch (game_.HookAiUpdate(&engine, &update_rva)) {
        case AiHookResult::Installed:
            break;
        case AiHookResult::SlotUnreadable:
            Log("[verkeer] update-functie niet te lezen uit de vtable: uit");
            Disable();
            return false;
        case AiHookResult::EngineFailed:
            Log("[verkeer] MinHook start niet (%d)", engine);
            Disable();
            return false;
        case AiHookResult::Failed:
            Log("[verkeer] haak op de AI-update lukt niet: uit");
            Disable();
            return false;
    }
    Log("[verkeer] klaar: beheerder 0x%llX, AI-vtable 0x%llX, update 0x%llX, weg 0x%llX, baan 0x%llX, spawn 0x%llX, "
        "weghalen 0x%llX, fysica 0x%llX, spawnvlaggen 0x%08X",
        (unsigned long long)l.manager_rva, (unsigned long long)l.vtable_rva, (unsigned long long)update_rva,
        (unsigned long long)l.road_rva, (unsigned long long)l.lane_rva, (unsigned long long)l.spawn_rva,
        (unsigned long long)l.remove_rva, (unsigned long long)l.physics_rva, kTrafficSpawnFlags);
    prepared_ = 1;
    return true;
}

// ---- The update -----------------------------------------------------------------------------------

void Traffic::Update() {
    if (stopped_.load(std::memory_order_acquire) || Disabled()) return;
    if (world_gone_.exchange(false, std::memory_order_acq_rel)) {
        int forgotten = 0;
        for (VerkeerCopy& c : copies_) {
            if (c.in_use && c.vehicle) ++forgotten;
            c = VerkeerCopy{};
        }
        track_count_ = 0;
        published_count_ = 0;
        ClearHookTable();
        if (forgotten) Log("[verkeer] %d kopie(en) vergeten: %s", forgotten, "uit de wereld geweest");
    }
    const double now = game_.NowMs();
    const TrafficRole role = Role(now);
    if (role != role_) next_report_ = now + ReportPeriod(role);
    role_ = role;
    if (role == TrafficRole::None) return;
    if (!Prepare()) return;

    if (!game_.ReadList(&list_)) {
        Log("[verkeer] lijst van de beheerder niet te lezen: gedeeld verkeer uit");
        Disable();
        return;
    }
    ForgetVanished(now);

    if (role == TrafficRole::Boss && CopiesInUse() > 0) {
        // A receiver made boss: its copies of the old boss's cars would stand frozen in the world.
        for (VerkeerCopy& c : copies_)
            if (c.in_use) RemoveCopy(c);
        track_count_ = 0;
        Log("[verkeer] kopieen weggehaald (jij bent nu de verkeersbaas)");
    }
    if ((role == TrafficRole::Boss || role == TrafficRole::Test) && now >= next_collect_) {
        next_collect_ = now + kPublishPeriodMs;
        if (role == TrafficRole::Boss)
            CollectOwnCars(kPublishRadius, kOwnBatchCapacity);
        else
            CollectOwnCars(kTestRadius, kTestCars);
        if (role == TrafficRole::Boss)
            Publish(now);
        else
            FeedTest(now);
    }
    if (role == TrafficRole::Receiver) ReadRing();
    Report(role, now);

    if (role == TrafficRole::Receiver || role == TrafficRole::Test) {
        CopiesStep(now, role == TrafficRole::Receiver ? kReceiverDelayMs : kTestDelayMs);
    } else if (role == TrafficRole::Cleanup) {
        for (VerkeerCopy& c : copies_)
            if (c.in_use) RemoveCopy(c);
        track_count_ = 0;
        Log("[verkeer] kopieen weggehaald (geen proef en geen gedeeld verkeer meer)");
    }
}

bool Traffic::IsCopyVehicle(TrafficVehicle vehicle) const {
    if (!vehicle) return false;
    for (const VerkeerCopy& c : copies_)
        if (c.in_use && c.vehicle == vehicle) return true;
    return false;
}

void Traffic::ForgetVanished(double now) {
    for (VerkeerCopy& c : copies_) {
        if (!c.in_use || !c.vehicle) continue;
        bool listed = false;
        for (uint32_t i = 0; i < list_.count && !listed; ++i) listed = list_.vehicles[i] == c.vehicle;
        if (listed) continue;
        ClearHookEntry(c.vehicle);
        Log("[verkeer] kopie van auto %u is door de game weggehaald; straks opnieuw", c.id);
        c.vehicle = 0;
        c.game_id = 0;
        c.physics_logged = false;
        c.next_attempt = now + 500;
        ++counters_.vanished;
    }
}

void Traffic::CollectOwnCars(double radius, size_t keep) {
    car_count_ = 0;
    order_count_ = 0;
    const uintptr_t ai_vtable = game_.AiVtable();
    const bool any_copy = CopiesInUse() > 0;
    struct VtableCount {
        uintptr_t vtable;
        int count;
    };
    VtableCount seen[16];
    size_t seen_count = 0;
    for (uint32_t i = 0; i < list_.count; ++i) {
        const TrafficVehicle v = list_.vehicles[i];
        uintptr_t vt = 0;
        if (!v || !game_.Vtable(v, &vt)) continue;
        if (!list_logged_) {
            size_t k = 0;
            while (k < seen_count && seen[k].vtable != vt) ++k;
            if (k == seen_count && seen_count < std::size(seen)) seen[seen_count++] = {vt, 0};
            if (k < seen_count) ++seen[k].count;
        }
        if (vt != ai_vtable || (any_copy && IsCopyVehicle(v))) continue;
        TrafficCarFacts facts;
        if (!game_.ReadCar(v, &facts)) continue;
        Car& car = cars_[car_count_];
        car.vehicle = v;
        car.id = facts.game_id;
        car.kind = facts.kind;
        car.physics = facts.physics;
        car.stored = facts.stored;
        car.slot_read = false;
        if (StoredPlacementUsable(facts.stored)) {
            car.placement = facts.stored;
        } else {
            // The game's own answer costs a call: asked only when the stored record will not do.
            car.slot_read = game_.SlotPlacement(v, &car.slot);
            if (!car.slot_read || !Finite(car.slot)) continue;
            car.placement = car.slot;
        }
        ToWorld(car.placement, car.position);
        if (!InGameWorld(car.position[0], car.position[1], car.position[2])) continue;
        ++car_count_;
    }
    if (!list_logged_) {
        list_logged_ = true;
        for (size_t k = 0; k < seen_count; ++k)
            Log("[verkeer]   lijst: %d auto('s) met vtable 0x%llX%s", seen[k].count,
                (unsigned long long)game_.Rva(seen[k].vtable),
                seen[k].vtable == ai_vtable ? " (traffic_ai_vehicle_t, die lezen we)" : "");
    }
    counters_.own_ai = static_cast<int>(car_count_);
    double px = 0, pz = 0;
    // Without the player's place no car is near or far: nothing is published or copied.
    if (!PlayerPosition(&px, &pz)) return;
    size_t nearest = 0;
    for (size_t i = 0; i < car_count_; ++i) {
        Car& c = cars_[i];
        c.distance = std::hypot(c.position[0] - px, c.position[2] - pz);
        if (c.distance < cars_[nearest].distance) nearest = i;
        if (c.distance <= radius) order_[order_count_++] = static_cast<uint16_t>(i);
    }
    // Only the nearest few are wanted: they are sorted, the rest is not.
    const size_t kept = std::min(keep, order_count_);
    std::partial_sort(order_, order_ + kept, order_ + order_count_,
                      [this](uint16_t a, uint16_t b) { return cars_[a].distance < cars_[b].distance; });
    order_count_ = kept;
    if (car_count_ > 0 && !first_car_logged_) {
        first_car_logged_ = true;
        Car& c = cars_[nearest];
        if (!c.slot_read && !game_.SlotPlacement(c.vehicle, &c.slot)) c.slot = SectorPlacement{};
        Log("[verkeer] eerste AI-auto: id %u, soort %u (van %u), vt[15] sector (%d,%d) lokaal (%.1f, %.1f, %.1f) q "
            "(%.3f "
            "%.3f %.3f %.3f); +0x28 sector (%d,%d) lokaal (%.1f, %.1f, %.1f); afstand tot jou %.0f m, fysica %d",
            c.id, c.kind, list_.kinds, c.slot.sector_x, c.slot.sector_z, c.slot.x, c.slot.y, c.slot.z,
            c.slot.rotation[0], c.slot.rotation[1], c.slot.rotation[2], c.slot.rotation[3], c.stored.sector_x,
            c.stored.sector_z, c.stored.x, c.stored.y, c.stored.z, c.distance, c.physics);
    }
}

void Traffic::Publish(double now) {
    if (!block_) return;
    TrafficRow rows[kOwnBatchCapacity] = {};
    Published next[kOwnBatchCapacity];
    uint32_t count = 0;
    for (size_t i = 0; i < order_count_; ++i) {
        const Car& c = cars_[order_[i]];
        TrafficRow& r = rows[count];
        r = TrafficRow{};
        r.vehicle_id = c.id;
        r.kind = c.kind;
        r.x = c.position[0];
        r.y = c.position[1];
        r.z = c.position[2];
        std::memcpy(r.q, c.placement.rotation, sizeof(r.q));
        r.speed = 0;
        for (size_t k = 0; k < published_count_; ++k) {
            const Published& p = published_[k];
            if (p.id != c.id || now <= p.time) continue;
            const double d = std::sqrt((c.position[0] - p.position[0]) * (c.position[0] - p.position[0]) +
                                       (c.position[1] - p.position[1]) * (c.position[1] - p.position[1]) +
                                       (c.position[2] - p.position[2]) * (c.position[2] - p.position[2]));
            r.speed = static_cast<float>(d / ((now - p.time) / 1000.0));
            break;
        }
        next[count] = {c.id, {c.position[0], c.position[1], c.position[2]}, now};
        ++count;
    }
    WriteOwnBatch(*block_, rows, count, static_cast<uint64_t>(now));
    std::copy(next, next + count, published_);
    published_count_ = count;
    counters_.published += static_cast<int>(count);
}

void Traffic::FeedTest(double now) {
    for (size_t i = 0; i < order_count_; ++i) {
        const Car& c = cars_[order_[i]];
        VerkeerTrack* t = TrackFor(c.id);
        if (!t) break;
        TrackSample s;
        s.time = now;
        s.position[0] = c.position[0];
        s.position[1] = c.position[1] + settings_.test_height;
        s.position[2] = c.position[2];
        std::memcpy(s.rotation, c.placement.rotation, sizeof(s.rotation));
        FeedTrack(*t, c.kind, s);
        t->source = c.vehicle;
        TrafficLane lane;
        float position = 0;
        t->lane_position = game_.LaneOf(c.vehicle, &lane, &position)
                               ? static_cast<float>(std::max(0.0, position - settings_.test_behind))
                               : 0.0f;
    }
}

void Traffic::ReadRing() {
    if (!block_) return;
    int64_t offset = 0;
    const bool clock = game_.ClockOffset(&offset);
    ReadTrafficSamples(*block_, cursor_, [&](const TrafficSample& e) {
        // Nothing is built from a position or rotation that is not a number.
        if (!std::isfinite(e.x) || !std::isfinite(e.y) || !std::isfinite(e.z) || !UsableRotation(e.q) ||
            !InGameWorld(e.x, e.y, e.z)) {
            ++counters_.rejected;
            return;
        }
        VerkeerTrack* t = TrackFor(e.vehicle_id);
        if (!t) return;
        TrackSample s;
        // The boss's batch time on this player's steady clock; without a clock, the arrival.
        s.time = clock && e.ts != 0 ? static_cast<double>(static_cast<int64_t>(e.ts) - offset)
                                    : static_cast<double>(e.receive_time);
        s.position[0] = e.x;
        s.position[1] = e.y;
        s.position[2] = e.z;
        std::memcpy(s.rotation, e.q, sizeof(s.rotation));
        FeedTrack(*t, e.kind, s);
        ++counters_.received;
    });
}

VerkeerTrack* Traffic::TrackFor(uint32_t id) {
    for (size_t i = 0; i < track_count_; ++i)
        if (tracks_[i].id == id) return &tracks_[i];
    if (track_count_ == kMaxTrafficTracks) return nullptr;
    VerkeerTrack& t = tracks_[track_count_++];
    t = VerkeerTrack{};
    t.id = id;
    return &t;
}

void Traffic::DropTrack(size_t index) {
    tracks_[index] = tracks_[track_count_ - 1];
    --track_count_;
}

const VerkeerTrack* Traffic::FindTrack(uint32_t id) const {
    for (size_t i = 0; i < track_count_; ++i)
        if (tracks_[i].id == id) return &tracks_[i];
    return nullptr;
}

size_t Traffic::TrackCount() const { return track_count_; }

int Traffic::CopiesInUse() const {
    int n = 0;
    for (const VerkeerCopy& c : copies_) n += c.in_use ? 1 : 0;
    return n;
}

VerkeerCopy Traffic::CopyOf(uint32_t id) const {
    for (const VerkeerCopy& c : copies_)
        if (c.in_use && c.id == id) return c;
    return VerkeerCopy{};
}

void Traffic::Report(TrafficRole role, double now) {
    if (now < next_report_) return;
    next_report_ = now + ReportPeriod(role);
    const TrafficCounters& k = counters_;
    Log("[verkeer] verslag (%s): eigen AI %d, sporen %zu, kopieen %d (gebouwd %d, mislukt %d [weg %d, baan %d, weigert "
        "%d, fout %d], verdwenen %d, weggehaald %d), haak %ld/%ld (fouten %ld), fysica uitgezet %ld, verstuurd %d, "
        "ontvangen %d",
        RoleName(role), k.own_ai, track_count_, CopiesInUse(), k.built, k.failed, k.no_road, k.no_lane, k.refused,
        k.faults, k.vanished, k.removed, k.hook_calls.load(), k.hook_copy_calls.load(), k.hook_failures.load(),
        k.physics_off.load(), k.published, k.received);
}

// ---- Copies -----------------------------------------------------------------------------------------

void Traffic::CopiesStep(double now, double delay) {
    for (size_t i = 0; i < track_count_;) {
        if (now - tracks_[i].last_time > kTrackTimeoutMs) {
            for (VerkeerCopy& c : copies_)
                if (c.in_use && c.id == tracks_[i].id) RemoveCopy(c);
            DropTrack(i);
            continue;
        }
        ++i;
    }
    for (size_t i = 0; i < track_count_ && !Disabled(); ++i) {
        SectorPlacement target;
        if (SampleTrack(tracks_[i], now - delay, &target)) CopyStep(tracks_[i], target, now);
    }
    if (Disabled()) return;
    for (VerkeerCopy& c : copies_)
        if (c.in_use && !FindTrack(c.id)) RemoveCopy(c);
}

void Traffic::CopyStep(const VerkeerTrack& track, const SectorPlacement& target, double now) {
    VerkeerCopy* copy = nullptr;
    for (VerkeerCopy& c : copies_) {
        if (!c.in_use || c.id != track.id) continue;
        if (c.kind != track.kind)
            RemoveCopy(c);
        else
            copy = &c;
        break;
    }
    if (!copy) {
        for (VerkeerCopy& c : copies_) {
            if (c.in_use) continue;
            c = VerkeerCopy{};
            c.in_use = true;
            c.id = track.id;
            c.kind = track.kind;
            copy = &c;
            break;
        }
        if (!copy) return;  // all 48 taken: the track waits
    }
    double world[3];
    ToWorld(target, world);
    if (!copy->vehicle) {
        if (now < copy->next_attempt) return;
        if (copy->kind >= list_.kinds) {
            if (!copy->kind_logged)
                Log("[verkeer] auto %u: soort %u bestaat hier niet (%u soorten): andere mods?", copy->id, copy->kind,
                    list_.kinds);
            copy->kind_logged = true;
            copy->next_attempt = now + 5000;
            return;
        }
        TrafficVehicle vehicle = 0;
        uint32_t game_id = 0;
        const SpawnOutcome outcome =
            SpawnCopy(copy->kind, target, track.source, track.lane_position, &vehicle, &game_id);
        if (outcome == SpawnOutcome::Built) {
            copy->vehicle = vehicle;
            copy->game_id = game_id;
            copy->attempts = 0;
            ++counters_.built;
            if (counters_.built <= 10 || counters_.built % 50 == 0) {
                TrafficCarFacts facts;
                const int physics = game_.ReadCar(vehicle, &facts) ? facts.physics : -1;
                Log("[verkeer] kopie van auto %u (soort %u) gebouwd: game-id %u, fysica %d, bij (%.1f, %.1f, %.1f)",
                    copy->id, copy->kind, game_id, physics, world[0], world[1], world[2]);
            }
        } else {
            ++counters_.failed;
            const char* why = "?";
            switch (outcome) {
                case SpawnOutcome::NoRoad:
                    ++counters_.no_road;
                    why = "geen weg bij die plek";
                    break;
                case SpawnOutcome::NoLane:
                    ++counters_.no_lane;
                    why = "geen baan op die weg";
                    break;
                case SpawnOutcome::Refused:
                    ++counters_.refused;
                    why =
                        "de game weigert (spawn gaf geen nieuwe auto; reden in game.log.txt: \"[traffic] Spawn "
                        "error\")";
                    break;
                case SpawnOutcome::Fault:
                    ++counters_.faults;
                    why = "viel om (zie hierboven)";
                    break;
                case SpawnOutcome::Built:
                    break;
            }
            ++copy->attempts;
            if (copy->attempts <= 3 || copy->attempts % 20 == 0)
                Log("[verkeer] kopie van auto %u (soort %u) bij (%.1f, %.1f): %s (poging %d)", copy->id, copy->kind,
                    world[0], world[2], why, copy->attempts);
            copy->next_attempt = now + std::min(5000.0, copy->attempts * 1000.0);
            if (counters_.faults > kSpawnFaultLimit) {
                Log("[verkeer] spawnen valt steeds om: gedeeld verkeer uit (eigen verkeer blijft zoals het is)");
                Disable();
            }
            return;
        }
    }
    {
        std::unique_lock<std::shared_mutex> lock(table_lock_);
        HookEntry* entry = nullptr;
        for (HookEntry& e : table_)
            if (e.Is(copy->vehicle)) entry = &e;
        for (HookEntry& e : table_)
            if (!entry && !e.active.load(std::memory_order_relaxed)) entry = &e;
        if (entry) {
            entry->target = target;
            entry->vehicle.store(copy->vehicle, std::memory_order_release);
            entry->active.store(true, std::memory_order_release);
        }
    }
    RecountActive();
    if (game_.PhysicsSwitchKnown()) {
        if (game_.PhysicsOff(copy->vehicle)) counters_.physics_off.fetch_add(1, std::memory_order_relaxed);
        if (!copy->physics_logged) {
            copy->physics_logged = true;
            TrafficCarFacts facts;
            const int physics = game_.ReadCar(copy->vehicle, &facts) ? facts.physics : -1;
            Log("[verkeer] kopie van auto %u: fysica uitgezet (nu %d), model volgt vt[16]", copy->id, physics);
        }
    }
    game_.SetPlacement(copy->vehicle, target);
}

SpawnOutcome Traffic::SpawnCopy(uint32_t kind, const SectorPlacement& at, TrafficVehicle source, float lane_position,
                                TrafficVehicle* vehicle, uint32_t* game_id) {
    TrafficLane lane;
    float position = 0;
    if (source && game_.LaneOf(source, &lane, &position)) {
        position = std::clamp(lane_position, 0.0f, std::max(0.0f, lane.length));
    } else {
        uintptr_t road = 0;
        if (!game_.FindRoad(at, 8, &road) && !game_.FindRoad(at, 20, &road)) return SpawnOutcome::NoRoad;
        if (!game_.FindLane(road, at, &lane, &position)) return SpawnOutcome::NoLane;
        position = std::clamp(position, 0.0f, std::max(0.0f, lane.length));
    }
    const uint32_t before = list_.count;
    if (!game_.Spawn(kind, lane, position, kTrafficSpawnFlags)) {
        game_.ReportFault("spawnen van een kopie");
        return SpawnOutcome::Fault;
    }
    if (!game_.ReadList(&after_) || after_.count != before + 1) return SpawnOutcome::Refused;
    const TrafficVehicle made = after_.vehicles[after_.count - 1];
    TrafficCarFacts facts;
    if (!made || !game_.ReadCar(made, &facts)) return SpawnOutcome::Refused;
    // The new car is part of this update's list from now on (the vanished check must find it).
    if (list_.count < kMaxListedVehicles) list_.vehicles[list_.count++] = made;
    *vehicle = made;
    *game_id = facts.game_id;
    return SpawnOutcome::Built;
}

void Traffic::RemoveCopy(VerkeerCopy& copy) {
    if (copy.vehicle) {
        ClearHookEntry(copy.vehicle);
        // Gone from this update's list too: a spawn later in the update counts on it.
        TrafficVehicle* end = std::remove(list_.vehicles, list_.vehicles + list_.count, copy.vehicle);
        list_.count = static_cast<uint32_t>(end - list_.vehicles);
        if (!game_.Remove(copy.vehicle)) {
            Log("[verkeer] weghalen van kopie %u viel om", copy.id);
        } else {
            ++counters_.removed;
        }
    }
    copy = VerkeerCopy{};
}

void Traffic::ClearHookEntry(TrafficVehicle vehicle) {
    {
        std::unique_lock<std::shared_mutex> lock(table_lock_);
        for (HookEntry& e : table_)
            if (e.vehicle.load(std::memory_order_relaxed) == vehicle) e.Clear();
    }
    RecountActive();
}

void Traffic::ClearHookTable() {
    std::unique_lock<std::shared_mutex> lock(table_lock_);
    for (HookEntry& e : table_) e.Clear();
    active_count_.store(0, std::memory_order_release);
}

void Traffic::RecountActive() {
    std::shared_lock<std::shared_mutex> lock(table_lock_);
    int n = 0;
    for (const HookEntry& e : table_) n += e.active.load(std::memory_order_relaxed) ? 1 : 0;
    active_count_.store(n, std::memory_order_release);
}

// ---- The AI-update detour ---------------------------------------------------------------------------

void Traffic::AiUpdate(TrafficVehicle vehicle, uintptr_t a2, uintptr_t a3) {
    // Not a read-modify-write: on the game's hottest path a locked add would cost more than the
    // rest of the detour. Calls counted at the same moment on two threads may count once.
    counters_.hook_calls.store(counters_.hook_calls.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    if (stopped_.load(std::memory_order_acquire) || Disabled() || active_count_.load(std::memory_order_acquire) == 0) {
        game_.PassAiUpdate(vehicle, a2, a3);
        return;
    }
    bool copy = false;
    for (const HookEntry& e : table_) copy = copy || e.Is(vehicle);
    if (!copy) {
        game_.PassAiUpdate(vehicle, a2, a3);
        return;
    }
    counters_.hook_copy_calls.fetch_add(1, std::memory_order_relaxed);
    if (settings_.copy_update && !game_.RunAiUpdate(vehicle, a2, a3))
        counters_.hook_failures.fetch_add(1, std::memory_order_relaxed);
    SectorPlacement target;
    bool found = false;
    {
        std::shared_lock<std::shared_mutex> lock(table_lock_, std::try_to_lock);
        if (!lock.owns_lock()) return;
        for (const HookEntry& e : table_) {
            if (e.Is(vehicle)) {
                target = e.target;
                found = true;
                break;
            }
        }
    }
    if (!found) return;
    if (game_.PhysicsSwitchKnown()) {
        if (game_.PhysicsOff(vehicle))
            counters_.physics_off.fetch_add(1, std::memory_order_relaxed);
        else
            counters_.hook_failures.fetch_add(1, std::memory_order_relaxed);
    }
    if (!game_.SetPlacement(vehicle, target)) counters_.hook_failures.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace vorlan
