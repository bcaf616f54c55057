// The CB on the tablet: the "CB" tile with its picture, the page, Escape while the page waits for a
// new key, and the settings page's switch for the panel over the game.
#include "core/cb/cb_tablet_app.h"

#include <algorithm>
#include <iterator>

#include "core/cb/cb_panel.h"
#include "core/cb/cb_radio.h"
#include "core/tablet/tablet.h"
#include "core/ui/tile_icon.h"

namespace vorlan {

namespace {

void CbIcon(ImDrawList* draw, float left, float top, float size) {
    TileIcon pen(draw, left, top, size);
    pen.dl->AddRect(pen.at(0.32f, 0.3f), pen.at(0.68f, 0.78f), pen.white, 0.06f * pen.s, 0, pen.lw);
    pen.dl->AddLine(pen.at(0.6f, 0.3f), pen.at(0.6f, 0.16f), pen.white, pen.lw);
    pen.dl->AddRectFilled(pen.at(0.39f, 0.38f), pen.at(0.61f, 0.5f), IM_COL32(200, 40, 40, 255), 0.02f * pen.s);
    pen.dl->AddCircleFilled(pen.at(0.5f, 0.64f), 0.06f * pen.s, IM_COL32(200, 40, 40, 255), 14);
}

void CbTabletPage(const TabletPageInput&) { CbPage(); }

bool CbPanelShown() { return CbLookSettings().in_beeld; }

void SetCbPanelShown(bool shown) {
    CbLook look = CbLookSettings();
    look.in_beeld = shown;
    SetCbLookSettings(look);
    RequestCbSave();
}

}  // namespace

void RegisterCbTabletApp() {
    TabletAppRow app;
    app.name = "CB";
    app.place = 5;
    app.light = {255, 110, 100};
    app.dark = {200, 40, 40};
    app.icon = CbIcon;
    app.page = CbTabletPage;
    app.holds_escape = IsKeyCaptureActive;
    RegisterTabletApp(app);

    TabletSwitchRow shown;
    shown.label = "CB-bakkie laten zien";
    shown.group = TabletSwitchGroup::Panels;
    shown.place = 1;
    shown.get = CbPanelShown;
    shown.set = SetCbPanelShown;
    RegisterTabletSwitch(shown);
}

}  // namespace vorlan
