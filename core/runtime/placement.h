// The game's own placement record and the conversion between it and world positions. Every
// feature that places game vehicles (other players' trucks, shared traffic copies) speaks it, so it
// lives on the ground floor; it is free of any game or OS type.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace vorlan {

// A position inside a 512 m sector plus a rotation.
struct SectorPlacement {
    float x = 0, y = 0, z = 0;  // metres inside the sector; y is height
    int16_t sector_x = 0, sector_z = 0;
    float rotation[4] = {1, 0, 0, 0};  // [w, x, y, z]
};
static_assert(sizeof(SectorPlacement) == 32, "SectorPlacement is the game's 32-byte record");

constexpr double kSectorSize = 512.0;
// Every sector number fits the record's 16 bits within this distance of the origin; real maps stay
// far inside it.
constexpr double kWorldLimit = 32767 * kSectorSize;

// A finite position whose sectors the placement record can hold.
inline bool InGameWorld(double x, double y, double z) {
    return std::fabs(x) <= kWorldLimit && std::fabs(y) <= kWorldLimit && std::fabs(z) <= kWorldLimit;
}

namespace placement_detail {
// NaN gives sector 0; the clamp keeps the int16 conversion defined for any input.
inline double SectorOf(double world) {
    const double sector = std::floor((world + kSectorSize / 2) / kSectorSize);
    return std::isnan(sector) ? 0.0 : std::clamp(sector, -32768.0, 32767.0);
}
// Within the float's range, so that the narrowing is defined too.
inline float Metres(double value) {
    return static_cast<float>(std::isnan(value) ? 0.0 : std::clamp(value, -kWorldLimit, kWorldLimit));
}
}  // namespace placement_detail

// Sectors beyond the record's range are clamped to it (callers refuse such positions first).
inline SectorPlacement ToSectorPlacement(double x, double y, double z, const float rotation[4]) {
    SectorPlacement p;
    const double sx = placement_detail::SectorOf(x);
    const double sz = placement_detail::SectorOf(z);
    p.sector_x = static_cast<int16_t>(sx);
    p.sector_z = static_cast<int16_t>(sz);
    p.x = placement_detail::Metres(x - sx * kSectorSize);
    p.y = placement_detail::Metres(y);
    p.z = placement_detail::Metres(z - sz * kSectorSize);
    if (rotation) std::memcpy(p.rotation, rotation, sizeof(p.rotation));
    return p;
}

inline void ToWorld(const SectorPlacement& p, double out[3]) {
    out[0] = p.sector_x * kSectorSize + p.x;
    out[1] = p.y;
    out[2] = p.sector_z * kSectorSize + p.z;
}

}  // namespace vorlan
