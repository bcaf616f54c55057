#include "core/runtime/lifecycle.h"

#include <cstdio>

#include "core/cb/cb_panel.h"
#include "core/cb/cb_radio.h"
#include "core/cb/cb_tablet_app.h"
#include "core/remote/remote_motion.h"
#include "core/remote/remote_vehicles.h"
#include "core/remote/spawner.h"
#include "core/runtime/console.h"
#include "core/runtime/overlay.h"
#include "core/runtime/research.h"
#include "core/runtime/services.h"
#include "core/runtime/sessie.h"
#include "core/runtime/guard.h"
#include "core/tacho/tacho.h"
#include "core/tablet/tablet.h"
#include "foundation/log.h"
#include "protocol/blocks.h"

namespace vorlan {

namespace {

void DrainConsoleStep(FrameContext&) { DrainConsoleQueue(); }

void OverlayStartStep() { OverlayStart(); }

void RemoteFrameStep(FrameContext&) { RemoteFrame(); }

void SpawnerFrame(FrameContext& frame) {
    const float* steering = frame.state && frame.state->version >= 4 ? &frame.state->steering : nullptr;
    SpawnerFrameStep(!frame.state || frame.state->paused != 0, steering);
}

// The log is the last thing to go: every stop step before it may still write.
void CloseCoreLog() {
    // Every hook is off by now (the overlay's step), so no guard can run any more.
    RemoveFaultHandler();
    Log(L"=== Vorlan core ontladen ===");
    CloseLog();
}

// The world view is the spawner's; it may not exist yet when asked.
class SpawnerWorldView final : public WorldView {
public:
    bool IsWorldReady() override {
        Spawner* s = TheSpawner();
        return s && s->IsWorldReady();
    }
    bool IsDrivingView(bool driving_map_shown) override {
        Spawner* s = TheSpawner();
        return s && s->IsDrivingView(driving_map_shown);
    }
};

bool RideAlongTest() {
    Spawner* s = TheSpawner();
    return s && s->RideAlong();
}

void SetRideAlongTest(bool on) {
    if (Spawner* s = TheSpawner()) s->SetRideAlong(on);
}

// Features not built yet keep their rows (and so their places) with empty operations.
constexpr SubsystemRow kCoreSubsystems[] = {
    //  name                 start stop frame  start operation     stop operation  frame operation
    {"onderzoek", 2, 1, 1, ResearchStart, ResearchStop, ResearchFrame},
    {"console", 0, 0, 2, nullptr, nullptr, DrainConsoleStep},
    {"overlay", 1, 10, 3, OverlayStartStep, OverlayStop, OwnStateFrameStep},
    {"tablet", 0, 0, 4, nullptr, nullptr, TabletFrameStep},
    {"wereld", 11, 5, 5, nullptr, nullptr, nullptr},
    {"voertuigen", 4, 9, 6, StartVehicles, SpawnerStop, SpawnerFrame},
    {"verkeer", 5, 8, 7, nullptr, nullptr, nullptr},
    {"remote", 6, 6, 8, RemoteStart, RemoteStop, RemoteFrameStep},
    {"minimap", 7, 7, 9, nullptr, nullptr, nullptr},
    {"rijkaart", 8, 0, 10, nullptr, nullptr, nullptr},
    {"tacho", 0, 0, 11, nullptr, nullptr, TachoFrameStep},
    {"botsvrij-melding", 0, 0, 12, nullptr, nullptr, nullptr},
    {"cb", 9, 2, 13, CbStart, CbStop, CbFrameStep},
    {"spelers-chat", 0, 0, 14, nullptr, nullptr, NoticesFrameStep},
    {"regels", 12, 4, 15, nullptr, nullptr, nullptr},
    {"regels-meldingen", 0, 0, 16, nullptr, nullptr, nullptr},
    {"profielcheck-melding", 0, 0, 17, nullptr, nullptr, nullptr},
    {"sessie", 3, 0, 18, SessieInit, nullptr, SessieFrameStep},
    {"mods", 10, 3, 0, nullptr, nullptr, nullptr},
    {"log", 0, 11, 0, nullptr, CloseCoreLog, nullptr},
};

uint8_t RankOf(const SubsystemRow& row, Sequence which) {
    switch (which) {
        case Sequence::Start:
            return row.start_rank;
        case Sequence::Stop:
            return row.stop_rank;
        case Sequence::Frame:
            return row.frame_rank;
    }
    return 0;
}

constexpr size_t kMaxRows = 64;

}  // namespace

std::span<const SubsystemRow> CoreSubsystems() { return kCoreSubsystems; }

void ConnectCoreFeatures() {
    static SpawnerWorldView world_view;
    SetWorldView(&world_view);
    RegisterCbTabletApp();
    TachoStart();
    TabletSwitchRow ride_along;
    ride_along.label = "Proeftruck laten volgen (20 m achter je)";
    ride_along.group = TabletSwitchGroup::Test;
    ride_along.place = 1;
    ride_along.get = RideAlongTest;
    ride_along.set = SetRideAlongTest;
    ride_along.note =
        "Een kopie van jouw truck (en trailer) rijdt jouw route na: kijk in je spiegels naar de chauffeur en de "
        "wielen.";
    RegisterTabletSwitch(ride_along);
}

size_t OrderRows(std::span<const SubsystemRow> rows, Sequence which, const SubsystemRow** out, size_t capacity) {
    // Insertion by rank; stable, so equal ranks keep the table's order.
    size_t n = 0;
    for (const SubsystemRow& row : rows) {
        uint8_t rank = RankOf(row, which);
        if (rank == 0 || n == capacity) continue;
        size_t at = n;
        while (at > 0 && RankOf(*out[at - 1], which) > rank) {
            out[at] = out[at - 1];
            --at;
        }
        out[at] = &row;
        ++n;
    }
    return n;
}

void RunStartSequence(std::span<const SubsystemRow> rows) {
    const SubsystemRow* order[kMaxRows];
    size_t n = OrderRows(rows, Sequence::Start, order, kMaxRows);
    for (size_t i = 0; i < n; ++i)
        if (order[i]->start) order[i]->start();
}

void RunStopSequence(std::span<const SubsystemRow> rows) {
    const SubsystemRow* order[kMaxRows];
    size_t n = OrderRows(rows, Sequence::Stop, order, kMaxRows);
    for (size_t i = 0; i < n; ++i)
        if (order[i]->stop) order[i]->stop();
}

void RunFrameSchedule(std::span<const SubsystemRow> rows, FrameContext& frame) {
    const SubsystemRow* order[kMaxRows];
    size_t n = OrderRows(rows, Sequence::Frame, order, kMaxRows);
    for (size_t i = 0; i < n; ++i)
        if (order[i]->frame) order[i]->frame(frame);
}

void FormatFileVersion(uint32_t most_significant, uint32_t least_significant, char* out, size_t capacity) {
    std::snprintf(out, capacity, "%u.%u.%u.%u", most_significant >> 16, most_significant & 0xFFFFu,
                  least_significant >> 16, least_significant & 0xFFFFu);
}

}  // namespace vorlan
