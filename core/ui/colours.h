// The colours of messages in the core's windows: headers and warnings orange, good news green,
// errors red, side notes grey, other players' names light blue.
#pragma once

#include "imgui.h"

namespace vorlan {

inline const ImVec4 kMessageOrange(1.00f, 0.62f, 0.16f, 1);
inline const ImVec4 kMessageGreen(0.45f, 0.85f, 0.45f, 1);
inline const ImVec4 kMessageRed(1.00f, 0.42f, 0.38f, 1);
inline const ImVec4 kMessageGrey(0.62f, 0.66f, 0.72f, 1);
inline const ImVec4 kMessageLightBlue(0.55f, 0.78f, 1.0f, 1);
inline const ImVec4 kMessageWhite(1, 1, 1, 1);

}  // namespace vorlan
