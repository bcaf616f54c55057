// The no-collision zone notice: a small rounded box with a shield, over the game and every overlay
// window, in the place the shared layout keeps for it.
#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "core/remote/collision.h"
#include "core/ui/hud_layout.h"
#include "foundation/lang/lang.h"

namespace vorlan {

ZoneNoticeBox ZoneNoticeLayout(float width, float height, float title_w, float title_h, float subtitle_w,
                               float subtitle_h) {
    const float c = std::max(1.0f, height / 1080.0f);
    const float g = 10 * c, h = 22 * c;
    ZoneNoticeBox box{};
    box.scale = c;
    box.width = 3 * g + h + std::max(title_w, subtitle_w);
    box.height = std::max(title_h + subtitle_h, h) + 1.4f * g;
    // Centred, at the top of the zone notice's place in the shared layout (so it never lies over a
    // panel or another notice).
    const HudBox place = CurrentHudLayout(width, height).zone;
    box.left = std::round(width / 2 - box.width / 2);
    box.top = std::round(place.y);
    return box;
}

void DrawZoneNotice() {
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    ImFont* font = ImGui::GetFont();
    const float c = std::max(1.0f, display.y / 1080.0f);
    const char* title = lang::core::Tr("Botsvrije zone");
    const char* subtitle = lang::core::Tr("Botsen staat hier uit");
    const ImVec2 t = font->CalcTextSizeA(17 * c, FLT_MAX, 0, title);
    const ImVec2 u = font->CalcTextSizeA(12 * c, FLT_MAX, 0, subtitle);
    const ZoneNoticeBox box = ZoneNoticeLayout(display.x, display.y, t.x, t.y, u.x, u.y);
    const float g = 10 * c, h = 22 * c;
    ImDrawList* draw = ImGui::GetForegroundDrawList();
    const ImVec2 a(box.left, box.top), b(box.left + box.width, box.top + box.height);
    draw->AddRectFilled(a, b, IM_COL32(12, 18, 30, 200), box.height / 2);
    draw->AddRect(a, b, IM_COL32(90, 200, 120, 200), box.height / 2, 0, 1.5f * c);

    // The shield: a rectangle above a downward triangle, with a check mark on it.
    const ImVec2 centre(box.left + g + h / 2, box.top + box.height / 2);
    const ImU32 green = IM_COL32(90, 200, 120, 255), dark = IM_COL32(12, 18, 30, 255);
    const float half = h / 2;
    draw->AddRectFilled(ImVec2(centre.x - half * 0.8f, centre.y - half),
                        ImVec2(centre.x + half * 0.8f, centre.y + 0.1f * h), green);
    draw->AddTriangleFilled(ImVec2(centre.x - half * 0.8f, centre.y + 0.1f * h),
                            ImVec2(centre.x + half * 0.8f, centre.y + 0.1f * h), ImVec2(centre.x, centre.y + half),
                            green);
    const ImVec2 check[3] = {ImVec2(centre.x - 0.4f * half, centre.y),
                             ImVec2(centre.x - 0.1f * half, centre.y + 0.3f * half),
                             ImVec2(centre.x + 0.45f * half, centre.y - 0.35f * half)};
    draw->AddPolyline(check, 3, dark, 0, 2 * c);

    const float text_x = box.left + 2 * g + h;
    const float text_y = box.top + (box.height - (t.y + u.y)) / 2;
    draw->AddText(font, 17 * c, ImVec2(text_x, text_y), IM_COL32(255, 255, 255, 240), title);
    draw->AddText(font, 12 * c, ImVec2(text_x, text_y + t.y), IM_COL32(180, 230, 190, 220), subtitle);
}

}  // namespace vorlan
