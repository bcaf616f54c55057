#include "core/core_main.h"

#include "core/cb/cb.h"
#include "core/cb/cb_tablet_app.h"
#include "core/remote/remote.h"
#include "core/runtime/console.h"
#include "core/runtime/entry.h"
#include "core/runtime/guard.h"
#include "core/runtime/hook.h"
#include "core/runtime/lifecycle.h"
#include "core/runtime/overlay.h"
#include "core/runtime/research.h"
#include "core/runtime/services.h"
#include "core/runtime/sessie.h"
#include "core/tablet/map_views.h"
#include "core/tablet/tablet.h"
#include "core/tablet/web_data.h"
#include "core/tacho/tacho.h"
#include "core/world/world.h"
#include "core/world/mods.h"
#include "core/world/traffic.h"
#include "foundation/log.h"
#include "protocol/blocks.h"

namespace vorlan {

namespace {

// The hook engine is shared by every feature that hooks: it starts before all of them, and the
// overlay's stop step shuts it down (after the window procedure and before ImGui goes, so that no
// detour can reach a destroyed context).
void HookEngineStart() {
    MH_STATUS status = MH_Initialize();
    if (status != MH_OK) Log("[hook] de hook-engine start niet (%d); wat haakt staat uit", static_cast<int>(status));
}

void DrainConsoleStep(FrameContext&) { DrainConsoleQueue(); }

void OverlayStartStep() { OverlayStart(); }

void RemoteFrameStep(FrameContext&) { RemoteFrame(); }

void SpawnerFrame(FrameContext& frame) {
    const float* steering = frame.state && frame.state->version >= 4 ? &frame.state->steering : nullptr;
    SpawnerFrameStep(!frame.state || frame.state->paused != 0, steering);
}

// The spawner watches the player's actor and camera; the CB panel and the tachograph ask it through
// the services' world view from its start to its stop.
void VehiclesStart() {
    StartVehicles();
    SetWorldView(SpawnerWorldView());
}

void VehiclesStop() {
    SetWorldView(nullptr);
    SpawnerStop();
}

// The spawn test's ride-along is switched from the tablet's settings page.
void RegisterRideAlongSwitch() {
    TabletSwitchRow ride_along;
    ride_along.label = "Proeftruck laten volgen (20 m achter je)";
    ride_along.group = TabletSwitchGroup::Test;
    ride_along.place = 1;
    ride_along.get = SpawnTestRideAlong;
    ride_along.set = [](bool on) { SetSpawnTestRideAlong(on); };
    ride_along.note =
        "Een kopie van jouw truck (en trailer) rijdt jouw route na: kijk in je spiegels naar de chauffeur en de "
        "wielen.";
    RegisterTabletSwitch(ride_along);
}

// The web data's no-collision zones go to the collision rules as each new list arrives; the zone
// notice is drawn while the player drives in one.
void ZoneNoticeStep(FrameContext&) {
    static std::shared_ptr<const std::vector<WebZone>> seen;
    std::shared_ptr<const std::vector<WebZone>> zones = GetWebZones();
    if (zones != seen) {
        seen = zones;
        auto circles = std::make_shared<std::vector<ZoneCircle>>();
        if (zones)
            for (const WebZone& z : *zones) circles->push_back({z.x, z.z, z.radius});
        SetNoCollisionZones(std::move(circles));
    }
    ZoneNoticeFrameStep(IsDrivingMapShown());
}

// Shared traffic runs inside the spawner's update; it joins after the spawner started and leaves
// before it stops.
void TrafficStart() {
    VerkeerStart();
    SetSpawnerTrafficUpdate(&VerkeerUpdate);
}

void TrafficStop() {
    SetSpawnerTrafficUpdate(nullptr);
    VerkeerStop();
}

// The traffic copy test is switched from the tablet's settings page.
void RegisterTrafficTestSwitch() {
    TabletSwitchRow test;
    test.label = "AI-verkeer nabouwen (kopie 3 m boven elke auto)";
    test.group = TabletSwitchGroup::Test;
    test.place = 2;
    test.get = TrafficTestMode;
    test.set = SetTrafficTestMode;
    test.note =
        "Zoals andere spelers straks jouw verkeer zien: van de 8 dichtstbijzijnde AI-auto's komt een kopie die "
        "meerijdt. Zie de core-log ([verkeer]).";
    RegisterTabletSwitch(test);
}

// The blocks go after every worker that read them has been told to stop, and stay while a thread
// that may read them was left inside our code.
void CloseBlocksStep() {
    if (!ThreadsLeftInside()) CloseSharedBlocks();
}

// The log is the last thing to go: every stop step before it may still write.
void CloseCoreLog() {
    // Every hook is off by now (the overlay's step), so no guard can run any more, unless a thread
    // was left inside our code: the handler then stays for its guarded reads.
    if (ThreadsLeftInside())
        Log("[core] een thread is na de stop nog in de core: de core blijft geladen tot het proces stopt");
    else
        RemoveFaultHandler();
    Log("=== Vorlan core ontladen ===");
    CloseLog();
}

// Features not built yet keep their rows (and so their places) with empty operations.
constexpr SubsystemRow kCoreSubsystems[] = {
    //  name         start stop frame  start operation   stop operation  frame operation
    {"haken", 1, 0, 0, HookEngineStart, nullptr, nullptr},
    {"onderzoek", 3, 1, 1, ResearchStart, ResearchStop, ResearchFrame},
    {"console", 0, 0, 2, nullptr, nullptr, DrainConsoleStep},
    {"overlay", 2, 10, 3, OverlayStartStep, OverlayStop, OwnStateFrameStep},
    {"tablet", 0, 0, 4, nullptr, nullptr, TabletFrameStep},
    {"wereld", 12, 5, 5, WorldStart, WorldStop, WorldFrameStep},
    {"voertuigen", 5, 9, 6, VehiclesStart, VehiclesStop, SpawnerFrame},
    {"verkeer", 6, 8, 7, TrafficStart, TrafficStop, VerkeerFrame},
    {"remote", 7, 6, 8, RemoteStart, RemoteStop, RemoteFrameStep},
    {"minimap", 8, 7, 9, MinimapStart, MinimapStop, MinimapFrameStep},
    {"rijkaart", 9, 0, 10, DrivingMapStart, nullptr, DrivingMapFrameStep},
    {"tacho", 0, 0, 11, nullptr, nullptr, TachoFrameStep},
    {"botsvrij-melding", 0, 0, 12, nullptr, nullptr, ZoneNoticeStep},
    {"cb", 10, 2, 13, CbStart, CbStop, CbFrameStep},
    {"spelers-chat", 0, 0, 14, nullptr, nullptr, NoticesFrameStep},
    {"regels", 13, 4, 15, RulesInit, RulesShutdown, RulesFrameStep},
    {"regels-meldingen", 0, 0, 16, nullptr, nullptr, RulesBannerStep},
    {"profielcheck-melding", 0, 0, 17, nullptr, nullptr, ProfileWarningFrameStep},
    {"sessie", 4, 0, 18, SessieInit, nullptr, SessieFrameStep},
    {"mods", 11, 3, 0, ModsStart, ModsStop, nullptr},
    {"blokken", 0, 11, 0, nullptr, CloseBlocksStep, nullptr},
    {"log", 0, 12, 0, nullptr, CloseCoreLog, nullptr},
};

}  // namespace

void ConnectCoreFeatures() {
    // Only the first call: the tablet's rows and the overlay's stop steps must not be added twice.
    static bool connected = false;
    if (connected) return;
    connected = true;
    // What the features bring to the tablet: apps, settings switches, the tachograph's clock.
    RegisterCbTabletApp();
    TachoStart();
    RegisterRideAlongSwitch();
    RegisterTrafficTestSwitch();
    OverlaySteps steps;
    steps.first_frame = &TabletInit;
    steps.before_new_frame = &TabletInputStep;
    steps.frame_rows = kCoreSubsystems;
    SetOverlaySteps(steps);
    // The web worker fills what the frame draws: it stops before the hooks and ImGui go.
    AddBeforeUnhookStep(&StopWebData);
    // The road map's workers stop with the other workers; its textures live on the overlay's
    // device and go once no frame draws with them any more.
    AddBeforeUnhookStep(&MapViewsBeforeUnhook);
    AddAfterLastFrameStep(&MapViewsAfterLastFrame);
}

std::span<const SubsystemRow> CoreSubsystems() { return kCoreSubsystems; }

void CoreStart() {
    ConnectCoreFeatures();
    RunStartSequence(kCoreSubsystems);
}

void CoreStop() { RunStopSequence(kCoreSubsystems); }

}  // namespace vorlan
