// A minimal PNG encoder (8-bit RGB, no interlace) on zlib, for the stand-in's screenshots.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace vorlan::standin {

// `rgb` holds width * height * 3 bytes, rows top to bottom. Empty on bad sizes.
std::string EncodePng(const uint8_t* rgb, uint32_t width, uint32_t height);
bool WritePng(const std::filesystem::path& file, const uint8_t* rgb, uint32_t width, uint32_t height);

}  // namespace vorlan::standin
