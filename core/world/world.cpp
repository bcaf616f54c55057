// The server's time and weather in the running game: the sky object and its set-time function and
// the dashboard's clock call reached through the signature table, guarded reads, writes and calls,
// and the console queue for the weather. The decisions are in world_logic.cpp.
#include <atomic>
#include <cstring>

#include "core/runtime/console.h"
#include "core/runtime/entry.h"
#include "core/runtime/game_functions.h"
#include "core/runtime/guard.h"
#include "core/runtime/lifecycle.h"
#include "core/runtime/patch.h"
#include "core/runtime/services.h"
#include "core/world/world.h"
#include "core/world/world_logic.h"
#include "foundation/log.h"
#include "platform/platform.h"
#include "protocol/access.h"
#include "protocol/blocks.h"

namespace vorlan {

namespace {

constexpr uint32_t kStepSkyTime = 6201;
constexpr uint32_t kStepSkyControl = 6202;
constexpr uint32_t kStepDashboard = 6203;

bool GuardedStore32(uintptr_t address, int32_t value, uint32_t step) {
    struct Store {
        uintptr_t address;
        int32_t value;
    } s{address, value};
    SetStep(step);
    return RunGuarded(
        [](void* p) {
            auto* s = static_cast<Store*>(p);
            std::memcpy(reinterpret_cast<void*>(s->address), &s->value, sizeof s->value);
        },
        &s, true);
}

class GameWorld : public WorldPort {
public:
    bool found = false;
    uintptr_t owner_global = 0;
    uint32_t sky_offset = 0, control_offset = 0, minute_offset = 0;
    uintptr_t set_time = 0;
    bool dashboard_found = false;
    uintptr_t dashboard_site = 0;
    CallSiteRedirect dashboard_redirect;
    bool dashboard_redirected = false;

    uintptr_t Sky() const {
        uintptr_t owner = 0, sky = 0;
        if (!found || !SafeRead(owner_global, &owner) || !owner) return 0;
        if (!SafeRead(owner + sky_offset, &sky)) return 0;
        return sky;
    }

    bool ConsoleReady() override { return FindConsoleFunction(); }
    void Queue(const std::string& command) override { QueueConsoleCommand(command); }
    bool SkyFound() override { return found; }
    bool HasSky() override { return Sky() != 0; }
    bool ReadControl(int32_t& word) override {
        const uintptr_t sky = Sky();
        return sky && SafeRead(sky + control_offset, &word);
    }
    bool WriteControl(int32_t word) override {
        const uintptr_t sky = Sky();
        return sky && GuardedStore32(sky + control_offset, word, kStepSkyControl);
    }
    bool SetTime(uint32_t minute) override {
        using SetSkyTime = void(VORLAN_GAME_ABI*)(uintptr_t, uint32_t, float, uint8_t, int32_t);
        const uintptr_t sky = Sky();
        if (!sky) return false;
        if (!GuardedCall(kStepSkyTime, reinterpret_cast<SetSkyTime>(set_time), nullptr, sky, minute, 0.0f,
                         static_cast<uint8_t>(0), kSkyOurs)) {
            ReportFault("[wereld]", "lucht-tijd");
            return false;
        }
        return true;
    }
    bool ReadMinute(int32_t& minute) override {
        const uintptr_t sky = Sky();
        return sky && SafeRead(sky + minute_offset, &minute);
    }
    int RedirectDashboard() override;
};

struct WorldFeature {
    WorldLogic logic;
    GameWorld game;
    std::atomic<uint32_t> slot{0};
    bool started = false;
};

// Never destroyed: a game thread may still be inside DashboardClock when the core stops.
WorldFeature& World() {
    static WorldFeature* world = new WorldFeature;
    return *world;
}

EntrySwitch g_dashboard_entry("[wereld] dashboardklok");

int GameWorld::RedirectDashboard() {
    if (!dashboard_found) return 3;
    CallSiteRedirect redirect;
    if (!RedirectIndirectCall(dashboard_site, reinterpret_cast<const void*>(&DashboardClock), &redirect))
        return redirect.page ? 2 : 1;
    dashboard_redirect = redirect;
    dashboard_redirected = true;
    return 0;
}

void FindSky(WorldFeature& w) {
    const bool time_ok = LookupSignature(SigId::SkyTime);
    const bool sky_ok = LookupSignature(SigId::Sky);
    const SignatureEntry time_entry = GameFunction(SigId::SkyTime);
    const SignatureEntry sky_entry = GameFunction(SigId::Sky);
    if (time_entry.result == LookupResult::Missing || sky_entry.result == LookupResult::Missing) {
        Log("[wereld] lucht niet gevonden: alleen het weer van de server, de tijd niet");
        return;
    }
    if (time_entry.result == LookupResult::NotFunctionStart) {
        Log("[wereld] lucht-tijd is geen functiebegin volgens .pdata: tijd staat uit");
        return;
    }
    const auto sky_offset = static_cast<uint32_t>(GameValue(SigId::Sky, 1));
    const auto control = static_cast<uint32_t>(GameValue(SigId::SkyTime, 1));
    if (!time_ok || !sky_ok || control > 0x100000 || sky_offset > 0x10000) {
        Log("[wereld] de twee handtekeningen zijn het niet eens: tijd staat uit");
        return;
    }
    GameWorld& g = w.game;
    g.set_time = GameValue(SigId::SkyTime, 0);
    g.owner_global = GameValue(SigId::Sky, 0);
    g.sky_offset = sky_offset;
    g.control_offset = control;
    g.minute_offset = static_cast<uint32_t>(GameValue(SigId::SkyTime, 2));
    g.found = true;
    Log("[wereld] lucht gevonden: tijd van de server kan");

    const bool dash_ok = LookupSignature(SigId::DashboardClock);
    if (GameFunction(SigId::DashboardClock).result == LookupResult::Missing) {
        Log("[wereld] dashboardklok niet gevonden: dashboard houdt de eigen tijd");
        return;
    }
    const uintptr_t site = GameValue(SigId::DashboardClock, 1);
    uint8_t call[6] = {};
    int32_t slot = 0;
    const bool readable = site && SafeRead(reinterpret_cast<const void*>(site), call, sizeof call);
    if (readable) std::memcpy(&slot, call + 2, 4);
    if (!dash_ok || !readable || call[0] != 0xFF || call[1] != 0x90 || slot < 1 || slot > 4096 || slot % 8 != 0 ||
        GameValue(SigId::DashboardClock, 0) != g.owner_global) {
        Log("[wereld] dashboardklok klopt niet met de lucht: dashboard houdt de eigen tijd");
        return;
    }
    w.slot.store(static_cast<uint32_t>(slot), std::memory_order_release);
    g.dashboard_site = site;
    g.dashboard_found = true;
}

}  // namespace

uint32_t VORLAN_GAME_ABI DashboardClock(uintptr_t object) {
    WorldFeature& w = World();
    EntryCall inside(g_dashboard_entry);
    uint32_t game_minutes = 0;
    const uint32_t slot = w.slot.load(std::memory_order_acquire);
    uintptr_t table = 0, function = 0;
    if (!SafeRead(object, &table) || !SafeRead(table + slot, &function) || !function) return 0;
    using Clock = uint32_t(VORLAN_GAME_ABI*)(uintptr_t);
    if (!GuardedCall(kStepDashboard, reinterpret_cast<Clock>(function), &game_minutes, object)) return 0;
    return DashboardAnswer(w.logic.dashboard_minute.load(std::memory_order_acquire), game_minutes);
}

void SetWorldMaxAgeMs(uint64_t ms) { World().logic.max_age_ms = ms; }

void WorldStart() {
    WorldFeature& w = World();
    FindSky(w);
    if (w.logic.max_age_ms != kWorldMaxAgeMs)
        Log("[wereld] test: de wereld van de server geldt %llu ms",
            static_cast<unsigned long long>(w.logic.max_age_ms));
    w.started = true;
}

void WorldFrameStep(FrameContext& frame) {
    WorldFeature& w = World();
    if (!w.started) return;
    const uint64_t now = platform::TickMs();
    WorldRecord record;
    uint32_t sequence = 0;
    bool have = false;
    ServerBlock* block = SharedServerBlock();
    if (block && IsServerBlockValid(*block)) have = ReadWorld(*block, record, &sequence);
    w.logic.Frame(w.game, WorldInWorld(OwnSnapshotOf(frame.state), now), have ? &record : nullptr, sequence, now);
}

void WorldStop() {
    WorldFeature& w = World();
    if (!w.started) return;
    w.logic.Stop(w.game);
    if (w.game.dashboard_redirected) {
        if (RestoreCallSite(&w.game.dashboard_redirect))
            w.game.dashboard_redirected = false;
        else
            Log("[wereld] dashboardklok: aanroep niet teruggezet");
    }
    w.started = false;
}

}  // namespace vorlan
