// Neutral answers until the features behind them are built; the CB radio, the tachograph and the
// spawn test answer for themselves.
#include "core/tablet/tablet_links.h"

#include <atomic>

#include "core/cb/cb_panel.h"
#include "core/cb/cb_radio.h"
#include "core/remote/spawner.h"
#include "core/tacho/vdo.h"

namespace vorlan {

namespace {

// Switches the settings page shows; other threads may read them once their features exist.
std::atomic<bool> g_traffic_copy{false};

}  // namespace

bool TabletIsAdmin() { return false; }
int TabletGameClockMinutes() { return TachoClockMinutes(); }
bool CbPanelShown() { return CbLookSettings().in_beeld; }
void SetCbPanelShown(bool shown) {
    CbLook look = CbLookSettings();
    look.in_beeld = shown;
    SetCbLookSettings(look);
    RequestCbSave();
}
bool CbKeyBindingInProgress() { return IsKeyCaptureActive(); }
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
void FriendsPage(const WebStandRef&) {}
void CompanyPage(const WebStandRef&) {}
void AdminPage(const WebStandRef&, const StateBlock*) {}

}  // namespace vorlan
