// A PE image as the loader mapped it: headers, section table and the exception directory, read
// from (base, size) in memory. The game's main module is one such image; tests build their own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vorlan {

struct PeSection {
    char name[8];
    uint32_t rva;   // VirtualAddress
    uint32_t size;  // VirtualSize, clipped to the image
    uint32_t characteristics;
};

constexpr uint32_t kSectionExecute = 0x20000000;

struct PeImage {
    const uint8_t* base = nullptr;
    size_t size = 0;  // SizeOfImage
    std::vector<PeSection> sections;
    uint32_t exception_rva = 0;  // data directory 3
    uint32_t exception_size = 0;
};

// Reads the headers at `base`. `limit` bounds what may be read (0: trust SizeOfImage).
// False when the headers are not those of a PE32+ image.
bool ReadPeImage(const void* base, size_t limit, PeImage* out);

// The image every game lookup works on: the process executable unless a test installed another.
// Null image (base == nullptr) when it cannot be read.
const PeImage& GameImage();
void SetGameImage(const void* base, size_t limit);
// For fault reports and stack scans: the module range that counts as "the game" (defaults to the
// game image; tests point it at their own code).
void SetGameRange(uintptr_t base, size_t size);
void GameRange(uintptr_t* base, size_t* size);

const PeSection* FindSection(const PeImage& image, const char* name);

}  // namespace vorlan
