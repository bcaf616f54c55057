// What the tablet asks of features that join it later (jobs, social and admin, CB panel,
// tachograph, spawn test, shared traffic) and the pages they own. Until a feature fills in its
// part, each answer is neutral: no admin, no game clock, panels hidden, switches off, empty pages.
#pragma once

#include <memory>
#include <string>

namespace vorlan {

struct StateBlock;
struct WebStand;
struct RideAlongJob;

// Admin test: "Beheer" is shown only for admins.
bool TabletIsAdmin();
// Game time in minutes since midnight, or -1 when the game clock is not known.
int TabletGameClockMinutes();
// CB panel and key binding.
bool CbPanelShown();
void SetCbPanelShown(bool shown);
bool CbKeyBindingInProgress();
// Tachograph panel.
bool VdoPanelShown();
void SetVdoPanelShown(bool shown);
// Spawn test mode: a copy of the own truck that follows 20 m behind.
bool RideAlongTest();
void SetRideAlongTest(bool on);
// Shared traffic: copies of the nearest AI cars.
bool TrafficCopyTest();
void SetTrafficCopyTest(bool on);
// Jobs: the per-frame trailer wait (also while the tablet is closed), whether a new job can be
// taken now, and taking another player's job.
void JobsTrailerWaitStep();
bool JobsCanTakeNewJob();
void JobsTakeJob(const RideAlongJob& job);

// Pages of other features, drawn inside the tablet's content area.
using WebStandRef = std::shared_ptr<const WebStand>;
void JobsPage(const WebStandRef& stand);
void MapPage(const WebStandRef& stand, const StateBlock* state);
void CbPage();
void VdoPage();  // the tachograph's (core/tacho)
void FriendsPage(const WebStandRef& stand);
void CompanyPage(const WebStandRef& stand);
void AdminPage(const WebStandRef& stand, const StateBlock* state);

}  // namespace vorlan
