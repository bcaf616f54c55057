#include "tools/standin/png_writer.h"

#include <zlib.h>

#include <cstdio>

namespace vorlan::standin {
namespace {

void PutBE32(std::string& out, uint32_t v) {
    const char b[4] = {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                       static_cast<char>(v)};
    out.append(b, 4);
}

void PutChunk(std::string& out, const char type[4], const std::string& data) {
    PutBE32(out, static_cast<uint32_t>(data.size()));
    const size_t start = out.size();
    out.append(type, 4);
    out += data;
    const uLong crc =
        crc32(0L, reinterpret_cast<const Bytef*>(out.data() + start), static_cast<uInt>(out.size() - start));
    PutBE32(out, static_cast<uint32_t>(crc));
}

}  // namespace

std::string EncodePng(const uint8_t* rgb, uint32_t width, uint32_t height) {
    if (!rgb || width == 0 || height == 0 || width > 16384 || height > 16384) return {};
    // Every row starts with filter type 0 (none): the images are flat colour and compress well anyway.
    const size_t row = size_t{width} * 3;
    std::string raw;
    raw.reserve((row + 1) * height);
    for (uint32_t y = 0; y < height; ++y) {
        raw.push_back('\0');
        raw.append(reinterpret_cast<const char*>(rgb + y * row), row);
    }
    uLongf packed_size = compressBound(static_cast<uLong>(raw.size()));
    std::string packed(packed_size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packed_size, reinterpret_cast<const Bytef*>(raw.data()),
                  static_cast<uLong>(raw.size()), 6) != Z_OK)
        return {};
    packed.resize(packed_size);

    std::string png("\x89PNG\r\n\x1a\n", 8);
    std::string header;
    PutBE32(header, width);
    PutBE32(header, height);
    header += std::string("\x08\x02\x00\x00\x00", 5);  // 8 bits, RGB, deflate, filter 0, no interlace
    PutChunk(png, "IHDR", header);
    PutChunk(png, "IDAT", packed);
    PutChunk(png, "IEND", {});
    return png;
}

bool WritePng(const std::filesystem::path& file, const uint8_t* rgb, uint32_t width, uint32_t height) {
    const std::string png = EncodePng(rgb, width, height);
    if (png.empty()) return false;
#if defined(_WIN32)
    FILE* f = _wfopen(file.wstring().c_str(), L"wb");
#else
    FILE* f = std::fopen(file.c_str(), "wb");
#endif
    if (!f) return false;
    const bool ok = std::fwrite(png.data(), 1, png.size(), f) == png.size();
    return std::fclose(f) == 0 && ok;
}

}  // namespace vorlan::standin
