// Where the tablet window goes: the saved place and size when they fit the display, else centred;
// the size limits; and config.ini written once a move or resize has ended. The rules are in
// tablet_logic.cpp.
#include "core/tablet/tablet_internal.h"
#include "foundation/settings.h"
#include "imgui.h"

namespace vorlan {

void PlaceWindow(float width, float height) {
    if (!TheTablet().geometry_read) {
        TheTablet().geometry_read = true;
        SavedGeometry saved{ConfigInt(L"tablet_x", -1), ConfigInt(L"tablet_y", -1), ConfigInt(L"tablet_breedte", 0),
                            ConfigInt(L"tablet_hoogte", 0)};
        FirstPlacement first = FirstTabletPlacement(saved, width, height);
        ImGui::SetNextWindowPos(ImVec2(first.rect.x, first.rect.y), ImGuiCond_Always);
        ImGui::SetNextWindowSize(ImVec2(first.rect.w, first.rect.h), ImGuiCond_Always);
        // What is on screen now counts as saved: only a move or a resize writes config.ini.
        TabletGeometryChanged(TheTablet().geometry, first.rect, false);
    }
    float min_w, min_h, max_w, max_h;
    TabletSizeLimits(width, height, min_w, min_h, max_w, max_h);
    ImGui::SetNextWindowSizeConstraints(ImVec2(min_w, min_h), ImVec2(max_w, max_h));
}

void SaveGeometryWhenChanged(const TabletRect& r) {
    if (!TabletGeometryChanged(TheTablet().geometry, r, ImGui::GetIO().MouseDown[0])) return;
    ConfigWriteInt(L"tablet_x", TheTablet().geometry.x);
    ConfigWriteInt(L"tablet_y", TheTablet().geometry.y);
    ConfigWriteInt(L"tablet_breedte", TheTablet().geometry.w);
    ConfigWriteInt(L"tablet_hoogte", TheTablet().geometry.h);
}

}  // namespace vorlan
