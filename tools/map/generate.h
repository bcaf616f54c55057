// A seeded synthetic road map in the server's file format, for tests, benchmarks and trying the
// map views without a real server's map.
#pragma once

#include <cstdint>
#include <string>

namespace vorlan::mapgen {

enum class MapSize { Small, Europe };

// The file's bytes. The same seed and size give the same bytes on every machine.
std::string GenerateRoadMap(uint64_t seed, MapSize size);

}  // namespace vorlan::mapgen
