// Neutral answers until the features behind them are built; the tachograph and the spawn test
// answer for themselves.
#include "core/tablet/tablet_links.h"

#include <atomic>

#include "core/cb/cb_radio.h"
#include "core/remote/spawner.h"
#include "core/tacho/vdo.h"

namespace vorlan {

namespace {

// Switches the settings page shows; other threads may read them once their features exist.
std::atomic<bool> g_cb_shown{false};
std::atomic<bool> g_traffic_copy{false};

}  // namespace

bool TabletIsAdmin() { return false; }
int TabletGameClockMinutes() { return TachoClockMinutes(); }
bool CbPanelShown() { return g_cb_shown.load(); }
void SetCbPanelShown(bool shown) { g_cb_shown.store(shown); }
bool CbKeyBindingInProgress() { return CbCaptureSlot() >= 0; }
bool VdoPanelShown() { return VdoShown(); }
void SetVdoPanelShown(bool shown) { SetVdoShown(shown); }
bool RideAlongTest() {
    Spawner* s = TheSpawner();
    return s && s->RideAlong();
}
void SetRideAlongTest(bool on) {
    if (Spawner* s = TheSpawner()) s->SetRideAlong(on);
}
bool TrafficCopyTest() { return g_traffic_copy.load(); }
void SetTrafficCopyTest(bool on) { g_traffic_copy.store(on); }
void JobsTrailerWaitStep() {}
bool JobsCanTakeNewJob() { return false; }
void JobsTakeJob(const RideAlongJob&) {}

void JobsPage(const WebStandRef&) {}
void MapPage(const WebStandRef&, const StateBlock*) {}
void CbPage() {}
void FriendsPage(const WebStandRef&) {}
void CompanyPage(const WebStandRef&) {}
void AdminPage(const WebStandRef&, const StateBlock*) {}

}  // namespace vorlan
