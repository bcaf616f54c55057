// The server's road map: its announcement and file reader, the 2048-m grid that keeps each tile to
// the shapes near it, the tile rasteriser, and the arithmetic of which tiles a view shows. All of
// it is plain data and functions: the workers, the textures and the drawing build on it
// (road_map_view.*), and so does the operators' tool (tools/map).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vorlan {

// ---- Limits of the format -----------------------------------------------------------------------
constexpr uint64_t kRoadMapMaxBytes = 64ull << 20;
constexpr size_t kRoadMapAnnouncementLimit = 4096;
constexpr uint32_t kRoadMapMaxAreas = 5'000'000;
constexpr uint32_t kRoadMapMaxRoads = 5'000'000;
constexpr uint32_t kRoadMapMaxCities = 100'000;
constexpr uint32_t kRoadMapMaxLabels = 1000;
constexpr uint32_t kRoadMapMaxIcons = 65'535;
constexpr uint32_t kRoadMapMaxPlacements = 1'000'000;
constexpr uint32_t kRoadMapMaxBorders = 10'000;
constexpr float kRoadMapMaxCoordinate = 10'000'000.0f;
constexpr float kRoadMapMaxRoadWidth = 200.0f;  // metres, not included
constexpr int kAreaKinds = 4;
constexpr int kRoadClasses = 3;
constexpr int kIconKinds = 12;
constexpr uint32_t kAtlasWidth = 2048;
constexpr uint32_t kAtlasMaxHeight = 8192;
constexpr float kGridCellMetres = 2048.0f;
constexpr uint64_t kGridMaxCells = 4'000'000;
// Every shape is registered in every cell its box overlaps, so a file within the count limits could
// still ask for billions of entries (large boxes over a large grid). Beyond this many the map gets
// no grid (and draws empty tiles), like a map whose grid would need too many cells.
constexpr uint64_t kGridMaxItems = 32'000'000;
constexpr uint32_t kGridRoadBit = 0x80000000u;

// ---- The map ------------------------------------------------------------------------------------
struct MapPoint {
    float x = 0;
    float z = 0;
};

struct MapBox {
    float min_x = 0, min_z = 0, max_x = 0, max_z = 0;
};

struct MapArea {
    uint32_t first = 0;  // into RoadMap::points
    uint16_t count = 0;
    uint8_t kind = 0;    // 0..3
    uint8_t second = 0;  // kept, not drawn
    MapBox box;
};

struct MapRoad {
    uint32_t first = 0;
    uint8_t count = 0;
    uint8_t road_class = 0;  // 0..2
    float width = 0;         // metres
    MapBox box;
};

struct MapCity {
    float x = 0;
    float z = 0;
    std::string name;
};
using MapLabel = MapCity;

struct MapIcon {
    uint16_t width = 0;
    uint16_t height = 0;
    float u0 = 0, v0 = 0, u1 = 0, v1 = 0;  // its place in the atlas
};

struct IconPlacement {
    float x = 0;
    float z = 0;
    uint16_t icon = 0;
    uint8_t kind = 0;  // 0..11
};

struct BorderLine {
    uint32_t first = 0;
    uint8_t count = 0;
};

// Square cells of kGridCellMetres; `items` of cell (column, row) are
// items[offsets[i] .. offsets[i + 1]) with i = (row - first_row) * columns + (column - first_column).
// An item is an area index, or a road index with kGridRoadBit set.
struct MapGrid {
    bool built = false;
    int32_t first_column = 0;
    int32_t first_row = 0;
    int32_t columns = 0;
    int32_t rows = 0;
    std::vector<uint32_t> offsets;
    std::vector<uint32_t> items;
};

struct RoadMap {
    std::vector<MapPoint> points;  // areas, roads and borders in file order
    std::vector<MapArea> areas;
    std::vector<MapRoad> roads;
    std::vector<MapCity> cities;
    std::vector<MapLabel> labels;
    // The icons packed into one RGBA picture kAtlasWidth wide; empty without icons.
    uint32_t atlas_height = 0;
    std::vector<uint8_t> atlas;
    std::vector<MapIcon> icons;
    std::vector<IconPlacement> placements;  // in drawing priority order
    std::vector<BorderLine> borders;
    MapGrid grid;
    // The file had an extension that could not be read: labels, icons and borders are left out.
    bool extension_dropped = false;
};

// The file's bytes, or null when unreadable (`reason` then says why, in English words for the
// operator's tool; the core logs its own line).
std::shared_ptr<const RoadMap> ParseRoadMap(std::span<const uint8_t> bytes, std::string* reason = nullptr);

// "/wegen.txt": "VLNK <size> <64-character hash>". False when the line does not read as exactly
// those fields or the size is above kRoadMapMaxBytes.
struct RoadMapAnnouncement {
    uint64_t size = 0;
    std::string hash;
};
bool ParseRoadMapAnnouncement(std::string_view text, RoadMapAnnouncement& out);

// ---- Colours and drawing constants --------------------------------------------------------------
using Rgba = std::array<uint8_t, 4>;
constexpr Rgba kTileBackground = {16, 22, 34, 255};
constexpr Rgba kAreaColours[kAreaKinds] = {
    {128, 136, 150, 255}, {46, 54, 68, 255}, {34, 41, 53, 255}, {34, 56, 44, 255}};
constexpr Rgba kRoadColours[kRoadClasses] = {{118, 126, 140, 255}, {214, 220, 230, 255}, {168, 176, 190, 255}};
constexpr Rgba kBorderColour = {120, 140, 170, 170};
constexpr Rgba kLabelColour = {150, 162, 182, 190};
constexpr Rgba kCityDotColour = {230, 232, 236, 255};
constexpr Rgba kCityNameColour = {236, 238, 242, 255};
constexpr Rgba kCityShadowColour = {0, 0, 0, 200};
constexpr float kRoadMinPixels[kRoadClasses] = {1.1f, 1.8f, 1.4f};
// Greatest metres per screen pixel at which an icon kind is still drawn, and its drawing rank
// (rank 0 first).
constexpr float kIconMaxMetresPerPixel[kIconKinds] = {40, 6, 6, 14, 7, 20, 30, 30, 20, 30, 150, 7};
constexpr uint8_t kIconKindRank[kIconKinds] = {7, 10, 8, 6, 9, 4, 1, 2, 5, 3, 0, 11};

// ---- Tiles --------------------------------------------------------------------------------------
constexpr int kTilePixels = 256;
constexpr int kTileMaxLevel = 13;
constexpr size_t kTileBytes = size_t{kTilePixels} * kTilePixels * 4;

// Metres per pixel and metres per tile side at `level`.
double TilePixelMetres(int level);
double TileMetres(int level);

using TileKey = uint64_t;
TileKey MakeTileKey(int level, int32_t column, int32_t row);
int TileKeyLevel(TileKey key);
int32_t TileKeyColumn(TileKey key);
int32_t TileKeyRow(TileKey key);

// The rasteriser's accumulation buffer: one per rendering thread (about 260 KiB).
class TileCoverage {
public:
    static constexpr int kStride = kTilePixels + 2;
    TileCoverage();
    // Adds one outline edge in tile pixels.
    void AddEdge(float x0, float y0, float x1, float y1);
    // Fills what the edges since the last fill enclose with `colour` times `factor`, then clears.
    void Fill(uint8_t* pixels, const Rgba& colour, float factor);

private:
    void AddClippedEdge(float x0, float y0, float x1, float y1);
    std::vector<float> acc_;
    // The touched part: rows, and in each row the first and last cell an edge wrote to, so that a
    // fill walks only where coverage changes (beyond the last cell of a row it stays the same).
    int min_y_, max_y_;
    std::vector<int16_t> row_first_, row_last_;
};

// Renders tile (level, column, row) of `map` into `pixels` (kTileBytes, RGBA rows top to bottom).
void RenderTile(const RoadMap& map, int level, int32_t column, int32_t row, TileCoverage& coverage, uint8_t* pixels);

// ---- What a view shows --------------------------------------------------------------------------
constexpr int kMaxVisibleTiles = 144;
constexpr size_t kTileCacheSize = 128;
constexpr int kUploadsPerFrame = 8;
constexpr int kRequestsPerFrame = 160;
constexpr int kAncestorLevels = 4;
constexpr uint32_t kRequestMaxAgeFrames = 30;

struct TileSpan {
    int level = 0;
    double tile_metres = 0;
    int32_t first_column = 0, last_column = 0;
    int32_t first_row = 0, last_row = 0;
};
// The level for `zoom` pixels per metre over a view of width x height pixels (no more than
// kMaxVisibleTiles tiles unless at the coarsest level) and the tiles it shows around the centre.
TileSpan VisibleTileSpan(double centre_x, double centre_z, float zoom, float width, float height);

// A region label in upper case: ASCII a-z, and the two-byte Latin-1 letters (C3 A0..BF except
// the division sign B7 and the y with diaeresis BF).
std::string LabelUpperCase(std::string_view name);

// The part of segment (x0, y0)-(x1, y1) inside the rectangle, or false when none (Liang-Barsky).
bool ClipSegment(float& x0, float& y0, float& x1, float& y1, float left, float top, float right, float bottom);

// Which 8x8-pixel cells of a view are taken by labels, cities and icons drawn before.
class OccupancyGrid {
public:
    static constexpr int kCell = 8;
    static constexpr int kMaxColumns = 512;
    static constexpr int kMaxRows = 320;
    // Cleared, over a view of width x height pixels with its top-left at (left, top).
    void Reset(float left, float top, float width, float height);
    // True (and the cells are taken) when no cell under the box is taken yet.
    bool Take(float x0, float y0, float x1, float y1);

private:
    float left_ = 0, top_ = 0;
    int columns_ = 0, rows_ = 0;
    std::vector<uint8_t> cells_;
};

}  // namespace vorlan
