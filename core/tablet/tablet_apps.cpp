// The tablet's own apps as rows: the jobs, players, delivery log, chat, map, friends, company, admin
// and settings pages it draws. The CB and the tachograph register theirs themselves.
//
// Index
//   Icons         one function per tile picture
//   Jobs          the jobs page and what the shell and the players page ask of it
//   Rows          the tablet's rows and switches
#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <vector>

#include "core/tablet/jobs_page.h"
#include "core/tablet/tablet_internal.h"
#include "core/ui/tile_icon.h"
#include "imgui.h"

namespace vorlan {

namespace {

// ---- Icons ---------------------------------------------------------------------------------------

void JobsIcon(ImDrawList* draw, float left, float top, float size) {
    TileIcon pen(draw, left, top, size);
    pen.dl->AddRect(pen.at(0.25f, 0.35f), pen.at(0.75f, 0.75f), pen.white, 0.04f * pen.s, 0, pen.lw);
    pen.dl->AddLine(pen.at(0.22f, 0.35f), pen.at(0.78f, 0.35f), pen.white, pen.lw);
    pen.dl->AddRect(pen.at(0.22f, 0.27f), pen.at(0.78f, 0.35f), pen.white, 0.03f * pen.s, 0, pen.lw);
    pen.dl->AddLine(pen.at(0.5f, 0.27f), pen.at(0.5f, 0.75f), pen.white, pen.lw);
}

void PlayersIcon(ImDrawList* draw, float left, float top, float size) {
    TileIcon pen(draw, left, top, size);
    pen.dl->AddCircle(pen.at(0.38f, 0.36f), 0.09f * pen.s, pen.white, 20, pen.lw);
    pen.dl->AddBezierCubic(pen.at(0.2f, 0.72f), pen.at(0.2f, 0.5f), pen.at(0.56f, 0.5f), pen.at(0.56f, 0.72f),
                           pen.white, pen.lw);
    pen.dl->AddCircle(pen.at(0.64f, 0.40f), 0.08f * pen.s, pen.white, 20, pen.lw);
    pen.dl->AddBezierCubic(pen.at(0.5f, 0.72f), pen.at(0.5f, 0.54f), pen.at(0.8f, 0.54f), pen.at(0.8f, 0.72f),
                           pen.white, pen.lw);
}

void MapIcon(ImDrawList* draw, float left, float top, float size) {
    TileIcon pen(draw, left, top, size);
    pen.dl->AddCircleFilled(pen.at(0.5f, 0.4f), 0.17f * pen.s, pen.white, 28);
    pen.dl->AddTriangleFilled(pen.at(0.36f, 0.48f), pen.at(0.64f, 0.48f), pen.at(0.5f, 0.78f), pen.white);
    pen.dl->AddCircleFilled(pen.at(0.5f, 0.4f), 0.06f * pen.s, IM_COL32(40, 150, 70, 255), 16);
}

void DeliveryLogIcon(ImDrawList* draw, float left, float top, float size) {
    TileIcon pen(draw, left, top, size);
    for (int i = 0; i < 4; ++i) {
        float y = 0.3f + 0.13f * static_cast<float>(i);
        pen.dl->AddCircleFilled(pen.at(0.3f, y), 0.035f * pen.s, pen.white, 10);
        pen.dl->AddLine(pen.at(0.4f, y), pen.at(0.74f, y), pen.white, pen.lw);
    }
}

void ChatIcon(ImDrawList* draw, float left, float top, float size) {
    TileIcon pen(draw, left, top, size);
    pen.dl->AddRect(pen.at(0.22f, 0.26f), pen.at(0.78f, 0.62f), pen.white, 0.1f * pen.s, 0, pen.lw);
    pen.dl->AddTriangleFilled(pen.at(0.32f, 0.6f), pen.at(0.46f, 0.6f), pen.at(0.3f, 0.76f), pen.white);
}

void FriendsIcon(ImDrawList* draw, float left, float top, float size) {
    TileIcon pen(draw, left, top, size);
    pen.dl->AddRect(pen.at(0.22f, 0.32f), pen.at(0.78f, 0.7f), pen.white, 0.04f * pen.s, 0, pen.lw);
    pen.dl->AddLine(pen.at(0.22f, 0.32f), pen.at(0.5f, 0.54f), pen.white, pen.lw);
    pen.dl->AddLine(pen.at(0.78f, 0.32f), pen.at(0.5f, 0.54f), pen.white, pen.lw);
}

void CompanyIcon(ImDrawList* draw, float left, float top, float size) {
    TileIcon pen(draw, left, top, size);
    pen.dl->AddRectFilled(pen.at(0.3f, 0.22f), pen.at(0.7f, 0.78f), pen.white, 0.03f * pen.s);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 2; ++c) {
            float x = 0.37f + 0.16f * static_cast<float>(c), y = 0.3f + 0.14f * static_cast<float>(r);
            pen.dl->AddRectFilled(pen.at(x, y), pen.at(x + 0.1f, y + 0.08f), IM_COL32(60, 70, 190, 255));
        }
}

void SettingsIcon(ImDrawList* draw, float left, float top, float size) {
    TileIcon pen(draw, left, top, size);
    ImVec2 c = pen.at(0.5f, 0.5f);
    for (int i = 0; i < 8; ++i) {
        float a = static_cast<float>(i) * 3.14159265f / 4;
        pen.dl->AddLine(ImVec2(c.x + std::cos(a) * 0.18f * pen.s, c.y + std::sin(a) * 0.18f * pen.s),
                        ImVec2(c.x + std::cos(a) * 0.3f * pen.s, c.y + std::sin(a) * 0.3f * pen.s), pen.white,
                        2.2f * pen.lw);
    }
    pen.dl->AddCircleFilled(c, 0.21f * pen.s, pen.white, 28);
    pen.dl->AddCircleFilled(c, 0.09f * pen.s, IM_COL32(95, 100, 112, 255), 20);
}

void AdminIcon(ImDrawList* draw, float left, float top, float size) {
    TileIcon pen(draw, left, top, size);
    pen.dl->AddTriangleFilled(pen.at(0.28f, 0.28f), pen.at(0.72f, 0.28f), pen.at(0.5f, 0.8f), pen.white);
    pen.dl->AddRectFilled(pen.at(0.28f, 0.22f), pen.at(0.72f, 0.3f), pen.white);
    pen.dl->AddLine(pen.at(0.5f, 0.28f), pen.at(0.5f, 0.66f), IM_COL32(25, 30, 45, 255), pen.lw);
}

// ---- Jobs ------------------------------------------------------------------------------------------

// Render thread only, like everything the page touches.
JobsPageState& Jobs() {
    static JobsPageState page;
    return page;
}

void JobsPage(const TabletPageInput& input) { DrawJobsPage(Jobs(), GameJobs(), input.stand, IsOwnListedName, T); }

bool TrafficCopyTest() { return TheTablet().traffic_copy.load(); }
void SetTrafficCopyTest(bool on) { TheTablet().traffic_copy.store(on); }

TabletAppRow Row(const char* name, int place, TabletIconFunction icon, TabletPageFunction page,
                 std::array<uint8_t, 3> light, std::array<uint8_t, 3> dark) {
    TabletAppRow row;
    row.name = name;
    row.place = place;
    row.light = light;
    row.dark = dark;
    row.icon = icon;
    row.page = page;
    return row;
}

}  // namespace

void JobsTrailerWaitStep() { TrailerWait(Jobs().jobs, GameJobs()); }
bool JobsCanTakeNewJob() { return CanTakeNewJob(Jobs().jobs, GameJobs()); }
void JobsTakeJob(const RideAlongJob& job) {
    TakeJob(Jobs().jobs, GameJobs(), TakeJobRequest{job.cargo_id, job.source, job.destination, job.label, 0}, T);
}

// ---- Rows ----------------------------------------------------------------------------------------

std::vector<TabletAppRow> TabletOwnApps() {
    std::vector<TabletAppRow> rows = {
        Row("Jobs", kAppJobs, JobsIcon, JobsPage, {255, 170, 60}, {220, 110, 20}),
        Row("Spelers", kAppSpelers, PlayersIcon, PlayersPage, {90, 180, 255}, {30, 110, 210}),
        Row("Kaart", kAppKaart, MapIcon, MapPage, {110, 215, 120}, {40, 150, 70}),
        Row("Vrachtlog", kAppVrachtlog, DeliveryLogIcon, DeliveryLogPage, {190, 150, 255}, {120, 80, 210}),
        Row("Chat", kAppChat, ChatIcon, ChatPage, {90, 230, 210}, {20, 160, 150}),
        Row("Vrienden", kAppVrienden, FriendsIcon, FriendsPage, {255, 140, 190}, {200, 60, 120}),
        Row("Bedrijf", kAppBedrijf, CompanyIcon, CompanyPage, {120, 140, 255}, {60, 70, 190}),
        Row("Instellingen", kAppInstellingen, SettingsIcon, SettingsPage, {170, 175, 185}, {95, 100, 112}),
        Row("Beheer", kAppBeheer, AdminIcon, AdminPage, {70, 80, 100}, {25, 30, 45}),
    };
    rows.back().shown = IsAdmin;
    rows.back().holds_escape = AdminConfirmationOpen;
    return rows;
}

std::vector<TabletSwitchRow> TabletOwnSwitches() {
    TabletSwitchRow traffic;
    traffic.label = "AI-verkeer nabouwen (kopie 3 m boven elke auto)";
    traffic.group = TabletSwitchGroup::Test;
    traffic.place = 2;
    traffic.get = TrafficCopyTest;
    traffic.set = SetTrafficCopyTest;
    traffic.note =
        "Zoals andere spelers straks jouw verkeer zien: van de 8 dichtstbijzijnde AI-auto's komt een kopie die "
        "meerijdt. Zie de core-log ([verkeer]).";
    return {traffic};
}

}  // namespace vorlan
