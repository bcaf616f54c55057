#include "tools/devserver/tile_path.h"

#include <cmath>

#include "core/tablet/road_map.h"

namespace vorlan::devserver {

namespace {

constexpr std::string_view kPrefix = "/tegels/";
constexpr std::string_view kSuffix = ".png";
// More digits than this cannot name a tile of any map (and cannot overflow the sum below).
constexpr size_t kMaxDigits = 9;

// A decimal integer, with a leading '-' when `sign` allows it. Malformed: empty, a sign alone,
// anything but digits, a leading zero on a longer number, "-0" (one tile, one address). Too many
// digits: OutOfRange.
TilePathResult ReadNumber(std::string_view s, bool sign, int64_t& out) {
    bool negative = false;
    if (sign && !s.empty() && s[0] == '-') {
        negative = true;
        s.remove_prefix(1);
    }
    if (s.empty()) return TilePathResult::Malformed;
    for (char c : s)
        if (c < '0' || c > '9') return TilePathResult::Malformed;
    if ((s.size() > 1 && s[0] == '0') || (negative && s == "0")) return TilePathResult::Malformed;
    if (s.size() > kMaxDigits) return TilePathResult::OutOfRange;
    int64_t v = 0;
    for (char c : s) v = v * 10 + (c - '0');
    out = negative ? -v : v;
    return TilePathResult::Ok;
}

}  // namespace

TilePathResult ParseTilePath(std::string_view path, TilePath& out) {
    if (path.substr(0, kPrefix.size()) != kPrefix) return TilePathResult::Malformed;
    path.remove_prefix(kPrefix.size());
    if (path.size() < kSuffix.size() || path.substr(path.size() - kSuffix.size()) != kSuffix)
        return TilePathResult::Malformed;
    path.remove_suffix(kSuffix.size());

    std::string_view parts[3];
    for (int i = 0; i < 3; ++i) {
        size_t slash = path.find('/');
        if (i < 2) {
            if (slash == std::string_view::npos) return TilePathResult::Malformed;
            parts[i] = path.substr(0, slash);
            path.remove_prefix(slash + 1);
        } else {
            if (slash != std::string_view::npos) return TilePathResult::Malformed;
            parts[i] = path;
        }
    }
    int64_t level = 0, column = 0, row = 0;
    TilePathResult r = TilePathResult::Ok;
    // A malformed part anywhere makes the whole path malformed, even after one out of range.
    bool out_of_range = false;
    for (auto [text, sign, value] :
         {std::tuple{parts[0], false, &level}, std::tuple{parts[1], true, &column}, std::tuple{parts[2], true, &row}}) {
        r = ReadNumber(text, sign, *value);
        if (r == TilePathResult::Malformed) return r;
        if (r == TilePathResult::OutOfRange) out_of_range = true;
    }
    if (out_of_range || level > kTileMaxLevel) return TilePathResult::OutOfRange;

    // No point of a map lies beyond kRoadMapMaxCoordinate, so neither does any tile worth drawing;
    // the limit also keeps the key arithmetic of the renderer far inside its range.
    const double tile_metres = TileMetres(static_cast<int>(level));
    const int64_t reach = static_cast<int64_t>(std::ceil(kRoadMapMaxCoordinate / tile_metres));
    if (column < -reach || column >= reach || row < -reach || row >= reach) return TilePathResult::OutOfRange;
    out.level = static_cast<int>(level);
    out.column = static_cast<int32_t>(column);
    out.row = static_cast<int32_t>(row);
    return TilePathResult::Ok;
}

}  // namespace vorlan::devserver
