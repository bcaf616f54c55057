// Builds road-map files byte by byte for the reader's and the renderer's tests, and remembers where
// each section starts so that a test can cut the file there.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace vorlan::test {

class MapBytes {
public:
    std::vector<uint8_t> bytes;
    std::vector<std::pair<std::string, size_t>> marks;  // section name, offset where it starts

    void Mark(const std::string& name) { marks.emplace_back(name, bytes.size()); }
    MapBytes& Raw(const void* p, size_t n) {
        auto* b = static_cast<const uint8_t*>(p);
        bytes.insert(bytes.end(), b, b + n);
        return *this;
    }
    MapBytes& Tag(const char* t) { return Raw(t, 4); }
    MapBytes& U8(uint8_t v) { return Raw(&v, 1); }
    MapBytes& U16(uint16_t v) {
        uint8_t b[2] = {uint8_t(v), uint8_t(v >> 8)};
        return Raw(b, 2);
    }
    MapBytes& U32(uint32_t v) {
        uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
        return Raw(b, 4);
    }
    MapBytes& F32(float f) {
        uint32_t u;
        std::memcpy(&u, &f, 4);
        return U32(u);
    }
    MapBytes& Name(const std::string& s) {
        U8(uint8_t(s.size()));
        return Raw(s.data(), s.size());
    }
    MapBytes& Header(uint32_t version = 1) {
        Mark("header");
        Tag("VLNK").U32(version);
        for (int i = 0; i < 16; ++i) U8(0);
        return *this;
    }
    MapBytes& Area(uint8_t kind, const std::vector<std::pair<float, float>>& pts, uint8_t second = 0) {
        U8(kind).U8(second).U16(uint16_t(pts.size()));
        for (auto [x, z] : pts) F32(x).F32(z);
        return *this;
    }
    MapBytes& Road(uint8_t cls, float width, const std::vector<std::pair<float, float>>& pts) {
        U8(cls).U8(uint8_t(pts.size())).F32(width);
        for (auto [x, z] : pts) F32(x).F32(z);
        return *this;
    }
    MapBytes& City(float x, float z, const std::string& name) { return F32(x).F32(z).Name(name); }
    MapBytes& Icon(uint8_t w, uint8_t h, uint8_t fill = 0xAB) {
        U8(w).U8(h);
        bytes.insert(bytes.end(), size_t(w) * h * 4, fill);
        return *this;
    }
    MapBytes& Placement(float x, float z, uint16_t icon, uint8_t kind) { return F32(x).F32(z).U16(icon).U8(kind); }
    MapBytes& Border(const std::vector<std::pair<float, float>>& pts) {
        U8(uint8_t(pts.size()));
        for (auto [x, z] : pts) F32(x).F32(z);
        return *this;
    }
};

}  // namespace vorlan::test
