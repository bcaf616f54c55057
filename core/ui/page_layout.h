// Rows of a tablet page: a label, then its control in a column to the right.
#pragma once

#include <initializer_list>

namespace vorlan {

// Where the controls' column starts (as ImGui::SameLine takes it): at `least`, or just past the
// widest of the (translated) labels when one is wider, so that no translation runs under its
// control.
float LabelColumn(float least, std::initializer_list<const char*> labels);

}  // namespace vorlan
