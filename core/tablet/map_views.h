// The map views: the tablet's map page, the driving map under the game's own map key (the game
// keeps running) and the players' names written onto the game's minimap. The composition root runs
// the driving map and minimap rows; the map page is the tablet's "Kaart" app.
#pragma once

namespace vorlan {

struct FrameContext;

// Reads `rijkaart` and `rijkaart_km` once and logs whether the map key is ours.
void DrivingMapStart();
void DrivingMapFrameStep(FrameContext& frame);
// (Whether it is shown: IsDrivingMapShown in core/tablet/tablet.h.)

// Reads `minimap_namen`; when on, starts the search for the game's minimap widget.
void MinimapStart();
void MinimapFrameStep(FrameContext& frame);
// Joins the search and takes the thunks out again.
void MinimapStop();

// From the overlay's stop step: the road map's workers before the hooks go, its textures once every
// frame has left (before the device goes).
void MapViewsBeforeUnhook();
void MapViewsAfterLastFrame();

}  // namespace vorlan
