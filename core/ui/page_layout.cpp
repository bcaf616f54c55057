#include "core/ui/page_layout.h"

#include <algorithm>

#include "imgui.h"

namespace vorlan {

float LabelColumn(float least, std::initializer_list<const char*> labels) {
    float widest = 0;
    for (const char* label : labels) widest = std::max(widest, ImGui::CalcTextSize(label).x);
    const ImGuiStyle& style = ImGui::GetStyle();
    return std::max(least, ImGui::GetCursorPosX() + widest + 2 * style.ItemSpacing.x);
}

}  // namespace vorlan
