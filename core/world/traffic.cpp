// The "verkeer" row: the feature's state, made by the start and left alive after the stop (game
// threads may still be inside the AI-update detour until the process ends; the stopped feature
// then passes every call on).
#include "core/world/traffic.h"

#include <atomic>
#include <memory>

#include "core/runtime/lifecycle.h"
#include "core/runtime/services.h"
#include "core/world/traffic_game.h"
#include "foundation/log.h"
#include "platform/platform.h"
#include "protocol/blocks.h"

namespace vorlan {

namespace {

struct TrafficFeature {
    std::unique_ptr<TrafficGame> game;
    std::unique_ptr<Traffic> traffic;
};

std::atomic<TrafficFeature*> g_traffic{nullptr};
// A stopped feature stays (never freed): the AI-update detour may still be inside it on a game
// thread. Kept here, it is also still reachable for the leak checker.
std::atomic<TrafficFeature*> g_stopped_traffic{nullptr};

Traffic* RunningTraffic() {
    TrafficFeature* f = g_traffic.load(std::memory_order_acquire);
    return f ? f->traffic.get() : nullptr;
}

}  // namespace

void VerkeerStart() {
    if (g_traffic.load(std::memory_order_acquire)) return;
    const TrafficSettings settings = ReadTrafficSettings();
    TrafficBlock* block = SharedTrafficBlock();
    const unsigned long map_error = block ? 0 : platform::LastSystemError();
    auto* f = new TrafficFeature;
    f->game = NewTrafficGameOfTheGame(&RunningTraffic);
    f->traffic = std::make_unique<Traffic>(*f->game, settings, block);
    Log("[verkeer] start: update van kopieen %s, proefhoogte %.1f m, proef %.0f m achter de echte%s",
        settings.copy_update ? "aan" : "uit (verkeer_kopie_update=0)", settings.test_height, settings.test_behind,
        settings.test ? ", proef staat aan (verkeer_proef=1)" : "");
    if (!block) Log("[verkeer] gedeeld geheugen niet te openen (%lu): alleen de proef werkt", map_error);
    g_traffic.store(f, std::memory_order_release);
}

void VerkeerStop() {
    TrafficFeature* f = g_traffic.load(std::memory_order_acquire);
    if (!f) return;
    f->traffic->Stop();
    g_stopped_traffic.store(f, std::memory_order_release);
    g_traffic.store(nullptr, std::memory_order_release);
}

void VerkeerFrame(FrameContext& frame) {
    Traffic* t = RunningTraffic();
    if (!t) return;
    double position[3];
    const double* own = nullptr;
    if (frame.state) {
        position[0] = frame.state->x;
        position[1] = frame.state->y;
        position[2] = frame.state->z;
        own = position;
    }
    t->FrameStep(own, WorldReady());
}

void VerkeerUpdate() {
    if (Traffic* t = RunningTraffic()) t->Update();
}

bool SharedTrafficActive() {
    Traffic* t = RunningTraffic();
    return t && t->SharedActive();
}

bool TrafficTestMode() {
    Traffic* t = RunningTraffic();
    return t && t->Test();
}

void SetTrafficTestMode(bool on) {
    if (Traffic* t = RunningTraffic()) t->SetTest(on, true);
}

}  // namespace vorlan
