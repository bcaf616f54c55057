// The CB's place on the tablet: its app (tile and page) and the switch of its panel over the game.
#pragma once

namespace vorlan {

// Brings the CB app and the panel switch to the tablet; the composition root calls it once.
void RegisterCbTabletApp();

}  // namespace vorlan
