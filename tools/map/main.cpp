// vorlan_map: the operators' look at a road map before they publish it, with the core's own reader,
// tile renderer and view (so what it shows is what players get), and a seeded map generator.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/tablet/road_map.h"
#include "tools/map/generate.h"
#include "tools/map/preview.h"
#include "tools/standin/png_writer.h"

namespace {

using namespace vorlan;

int Usage() {
    std::fprintf(stderr,
                 "usage:\n"
                 "  vorlan_map info FILE\n"
                 "  vorlan_map tile FILE LEVEL COLUMN ROW OUT.png\n"
                 "  vorlan_map preview FILE OUT.png [--center X Z] [--zoom PIXELS_PER_METRE] [--size W H]\n"
                 "  vorlan_map generate OUT [--seed N] [--size small|europe]\n");
    return 2;
}

bool ReadFile(const char* path, std::string& bytes, std::string& why) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        why = std::string("cannot open ") + path + ": " + std::strerror(errno);
        return false;
    }
    in.seekg(0, std::ios::end);
    std::streamoff size = in.tellg();
    if (size < 0) {
        why = "cannot read the file's size";
        return false;
    }
    if (uint64_t(size) > kRoadMapMaxBytes) {
        why = "larger than 64 MiB";
        return false;
    }
    in.seekg(0);
    bytes.resize(size_t(size));
    if (!in.read(bytes.data(), size)) {
        why = "read error";
        return false;
    }
    return true;
}

std::shared_ptr<const RoadMap> Load(const char* path) {
    std::string bytes, why;
    std::shared_ptr<const RoadMap> map;
    if (ReadFile(path, bytes, why))
        map =
            ParseRoadMap(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), &why);
    if (!map) std::printf("unreadable: %s\n", why.c_str());
    return map;
}

bool ToInt(const char* s, long long& out) {
    char* end = nullptr;
    errno = 0;
    out = std::strtoll(s, &end, 10);
    return end != s && *end == 0 && errno == 0;
}
bool ToDouble(const char* s, double& out) {
    char* end = nullptr;
    out = std::strtod(s, &end);
    return end != s && *end == 0;
}

bool WriteRgbaPng(const char* path, const std::vector<uint8_t>& rgba, uint32_t w, uint32_t h) {
    std::vector<uint8_t> rgb(size_t(w) * h * 3);
    for (size_t i = 0; i < size_t(w) * h; ++i) std::memcpy(&rgb[i * 3], &rgba[i * 4], 3);
    if (standin::WritePng(path, rgb.data(), w, h)) return true;
    std::fprintf(stderr, "cannot write %s\n", path);
    return false;
}

int Info(int argc, char** argv) {
    if (argc != 3) return Usage();
    auto map = Load(argv[2]);
    if (!map) return 1;
    std::printf("areas %zu roads %zu cities %zu labels %zu icons %zu placements %zu borders %zu\n", map->areas.size(),
                map->roads.size(), map->cities.size(), map->labels.size(), map->icons.size(), map->placements.size(),
                map->borders.size());
    return 0;
}

int Tile(int argc, char** argv) {
    long long level, column, row;
    if (argc != 7 || !ToInt(argv[3], level) || !ToInt(argv[4], column) || !ToInt(argv[5], row) || level < 0 ||
        level > kTileMaxLevel || column < -(1ll << 27) || column >= (1ll << 27) || row < -(1ll << 27) ||
        row >= (1ll << 27))
        return Usage();
    auto map = Load(argv[2]);
    if (!map) return 1;
    std::vector<uint8_t> pixels(kTileBytes);
    TileCoverage coverage;
    RenderTile(*map, int(level), int32_t(column), int32_t(row), coverage, pixels.data());
    return WriteRgbaPng(argv[6], pixels, kTilePixels, kTilePixels) ? 0 : 1;
}

int Preview(int argc, char** argv) {
    if (argc < 4) return Usage();
    PreviewView view;
    for (int i = 4; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--center" && i + 2 < argc && ToDouble(argv[i + 1], view.centre_x) &&
            ToDouble(argv[i + 2], view.centre_z)) {
            i += 2;
        } else if (a == "--zoom" && i + 1 < argc && ToDouble(argv[i + 1], view.zoom) && view.zoom > 0) {
            i += 1;
        } else if (long long w, h; a == "--size" && i + 2 < argc && ToInt(argv[i + 1], w) && ToInt(argv[i + 2], h) &&
                                   w >= 16 && h >= 16 && w <= 8192 && h <= 8192) {
            view.width = int(w);
            view.height = int(h);
            i += 2;
        } else {
            return Usage();
        }
    }
    auto map = Load(argv[2]);
    if (!map) return 1;
    std::vector<uint8_t> pixels;
    if (!RenderPreview(map, view, pixels)) {
        std::fprintf(stderr, "preview failed\n");
        return 1;
    }
    return WriteRgbaPng(argv[3], pixels, uint32_t(view.width), uint32_t(view.height)) ? 0 : 1;
}

int Generate(int argc, char** argv) {
    if (argc < 3) return Usage();
    uint64_t seed = 1;
    mapgen::MapSize size = mapgen::MapSize::Small;
    for (int i = 3; i < argc; ++i) {
        std::string a = argv[i];
        long long n;
        if (a == "--seed" && i + 1 < argc && ToInt(argv[i + 1], n)) {
            seed = uint64_t(n);
            ++i;
        } else if (a == "--size" && i + 1 < argc &&
                   (std::strcmp(argv[i + 1], "small") == 0 || std::strcmp(argv[i + 1], "europe") == 0)) {
            size = std::strcmp(argv[i + 1], "europe") == 0 ? mapgen::MapSize::Europe : mapgen::MapSize::Small;
            ++i;
        } else {
            return Usage();
        }
    }
    std::string bytes = mapgen::GenerateRoadMap(seed, size);
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    if (!out || !out.write(bytes.data(), std::streamsize(bytes.size())) || !out.flush()) {
        std::fprintf(stderr, "cannot write %s\n", argv[2]);
        return 1;
    }
    std::printf("wrote %s (%zu bytes)\n", argv[2], bytes.size());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return Usage();
    std::string command = argv[1];
    if (command == "info") return Info(argc, argv);
    if (command == "tile") return Tile(argc, argv);
    if (command == "preview") return Preview(argc, argv);
    if (command == "generate") return Generate(argc, argv);
    return Usage();
}
