// Between the VDO's state (vdo.cpp) and its drawing (vdo_draw.cpp); render thread only.
#pragma once

#include <string_view>

#include "core/tacho/vdo.h"

namespace vorlan {

// What the tablet page keeps from one frame to the next.
struct VdoPageMemory {
    bool confirm_reset = false;
    char chauffeur[kVdoChauffeurMax + 1] = {};
    bool chauffeur_loaded = false;
};

VdoSettings& VdoPanelSettings();
TachoCard& VdoCard();
VdoPageMemory& VdoPageMemoryNow();
void DrawVdoPanel(const TachoStand& stand, VdoSettings& settings, std::string_view player_name, bool tablet_open,
                  const VdoWeb* web, const StateBlock* state);

}  // namespace vorlan
