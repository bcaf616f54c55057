#include "core/ui/hud_placement.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <string>

#include "core/ui/hud_layout.h"
#include "imgui.h"

namespace vorlan {

float HudCornerSize(float width, float height) { return std::max(0.18f * std::min(width, height), 14.0f); }

int HudResizeStep(int size_percent, float& remainder, float delta_x, float delta_y, float pixels_per_percent) {
    if (!(pixels_per_percent > 0)) return size_percent;
    float d = ((delta_x + delta_y) / 2) / pixels_per_percent + remainder;
    float whole = std::trunc(d);
    remainder = d - whole;
    long long next = static_cast<long long>(size_percent) + static_cast<long long>(whole);
    return static_cast<int>(std::clamp<long long>(next, 50, 200));
}

void HudClamp(float& x, float& y, float width, float height, float display_width, float display_height) {
    x = std::clamp(x, 0.0f, std::max(display_width - width, 0.0f));
    y = std::clamp(y, 0.0f, std::max(display_height - height, 0.0f));
}

bool HudPlacement(const char* id, float& x, float& y, float width, float height, float pixels_per_percent,
                  int& size_percent, int& saved_x, int& saved_y) {
    // Per panel: the fraction of a percent not yet applied between the frames of one resize, and
    // whether a drag or resize is under way.
    struct Grip {
        float remainder = 0;
        bool held = false;
    };
    static std::map<std::string, Grip> grips;
    Grip& grip = grips[id];
    float& remainder = grip.remainder;
    ImGuiIO& io = ImGui::GetIO();
    bool released = false;
    // Where the tablet lies over the panel the tablet takes the click: the window lets the mouse
    // through to it.
    const bool takes_mouse =
        HudPanelTakesMouse(HudBox{x, y, width, height}, TabletBoxNow(), io.MousePos.x, io.MousePos.y, grip.held);

    ImGui::SetNextWindowPos(ImVec2(x, y));
    ImGui::SetNextWindowSize(ImVec2(width, height));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, ImVec2(1, 1));
    constexpr ImGuiWindowFlags kFlags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground |
                                        ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize |
                                        ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoSavedSettings |
                                        ImGuiWindowFlags_NoNav;
    grip.held = false;
    if (ImGui::Begin(id, nullptr, kFlags | (takes_mouse ? 0 : ImGuiWindowFlags_NoInputs))) {
        float c = HudCornerSize(width, height);
        // The corner first, so that it wins over the drag area beneath it.
        ImGui::SetCursorPos(ImVec2(width - c, height - c));
        ImGui::InvisibleButton("##grootte", ImVec2(c, c));
        if (ImGui::IsItemHovered() || ImGui::IsItemActive()) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeNWSE);
        if (ImGui::IsItemActivated()) remainder = 0;
        grip.held = grip.held || ImGui::IsItemActive();
        if (ImGui::IsItemActive())
            size_percent = HudResizeStep(size_percent, remainder, io.MouseDelta.x, io.MouseDelta.y, pixels_per_percent);
        if (ImGui::IsItemDeactivated()) released = true;

        ImGui::SetCursorPos(ImVec2(0, 0));
        ImGui::InvisibleButton("##slepen", ImVec2(width, height));
        if (ImGui::IsItemHovered() || ImGui::IsItemActive()) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeAll);
        grip.held = grip.held || ImGui::IsItemActive();
        if (ImGui::IsItemActive()) {
            x += io.MouseDelta.x;
            y += io.MouseDelta.y;
            HudClamp(x, y, width, height, io.DisplaySize.x, io.DisplaySize.y);
            saved_x = static_cast<int>(x);
            saved_y = static_cast<int>(y);
        }
        if (ImGui::IsItemDeactivated()) released = true;
    }
    ImGui::End();
    ImGui::PopStyleVar(3);
    return released;
}

void DrawResizeHandle(float x, float y, float width, float height) {
    float c = HudCornerSize(width, height);
    float g = std::max(0.28f * c, 3.0f);
    float right = x + width, bottom = y + height;
    ImGuiIO& io = ImGui::GetIO();
    ImVec2 mouse = io.MousePos;
    bool inside = mouse.x >= right - c && mouse.x <= right && mouse.y >= bottom - c && mouse.y <= bottom;
    bool resizing = io.MouseDown[0] && ImGui::GetMouseCursor() == ImGuiMouseCursor_ResizeNWSE;
    bool active = inside || resizing;
    ImU32 colour = active ? IM_COL32(255, 170, 60, 255) : IM_COL32(255, 255, 255, 90);
    float thickness = active ? 2.0f : 1.5f;
    // On the panels' layer, under every window.
    ImDrawList* draw = ImGui::GetBackgroundDrawList();
    for (int k = 1; k <= 3; ++k)
        draw->AddLine(ImVec2(right - 4 - k * g, bottom - 4), ImVec2(right - 4, bottom - 4 - k * g), colour, thickness);
}

void HudScaleAndFade(ImDrawList* draw, int first_vertex, ImVec2 origin, float scale, float opacity) {
    if (std::fabs(scale - 1) > 0.001f) {
        for (int i = first_vertex; i < draw->VtxBuffer.Size; ++i) {
            ImVec2& p = draw->VtxBuffer[i].pos;
            p = ImVec2(origin.x + (p.x - origin.x) * scale, origin.y + (p.y - origin.y) * scale);
        }
    }
    if (opacity < 0.999f) {
        for (int i = first_vertex; i < draw->VtxBuffer.Size; ++i) {
            ImU32& c = draw->VtxBuffer[i].col;
            ImU32 alpha = (c >> IM_COL32_A_SHIFT) & 0xFF;
            alpha = static_cast<ImU32>(std::lround(static_cast<float>(alpha) * opacity));
            c = (c & ~IM_COL32_A_MASK) | (alpha << IM_COL32_A_SHIFT);
        }
    }
}

}  // namespace vorlan
