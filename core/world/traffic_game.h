// The game itself, as shared traffic reaches it (traffic_game.cpp).
#pragma once

#include <memory>

#include "core/world/traffic_logic.h"

namespace vorlan {

// `feature` answers the running `Traffic` (null before the start and after the stop); the
// AI-update detour asks it on every call and passes the game's call on when it answers null.
std::unique_ptr<TrafficGame> NewTrafficGameOfTheGame(Traffic* (*feature)());

}  // namespace vorlan
