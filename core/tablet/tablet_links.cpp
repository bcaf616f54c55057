// Neutral answers until the features behind them are built.
#include "core/tablet/tablet_links.h"

#include <atomic>

namespace vorlan {

namespace {

// Switches the settings page shows; other threads may read them once their features exist.
std::atomic<bool> g_cb_shown{false};
std::atomic<bool> g_vdo_shown{false};
std::atomic<bool> g_ride_along{false};
std::atomic<bool> g_traffic_copy{false};

}  // namespace

bool TabletIsAdmin() { return false; }
int TabletGameClockMinutes() { return -1; }
bool CbPanelShown() { return g_cb_shown.load(); }
void SetCbPanelShown(bool shown) { g_cb_shown.store(shown); }
bool CbKeyBindingInProgress() { return false; }
bool VdoPanelShown() { return g_vdo_shown.load(); }
void SetVdoPanelShown(bool shown) { g_vdo_shown.store(shown); }
bool RideAlongTest() { return g_ride_along.load(); }
void SetRideAlongTest(bool on) { g_ride_along.store(on); }
bool TrafficCopyTest() { return g_traffic_copy.load(); }
void SetTrafficCopyTest(bool on) { g_traffic_copy.store(on); }
void JobsTrailerWaitStep() {}
bool JobsCanTakeNewJob() { return false; }
void JobsTakeJob(const RideAlongJob&) {}

void JobsPage(const WebStandRef&) {}
void MapPage(const WebStandRef&, const StateBlock*) {}
void CbPage() {}
void VdoPage() {}
void FriendsPage(const WebStandRef&) {}
void CompanyPage(const WebStandRef&) {}
void AdminPage(const WebStandRef&, const StateBlock*) {}

}  // namespace vorlan
