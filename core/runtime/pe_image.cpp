#include "core/runtime/pe_image.h"

#include <atomic>
#include <cstring>
#include <mutex>

#ifdef _WIN32
#include <windows.h>
#endif

namespace vorlan {
namespace {

template <class T>
T Rd(const uint8_t* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

std::mutex g_image_lock;
PeImage g_image;
bool g_image_set = false;
std::atomic<uintptr_t> g_range_base{0};
std::atomic<size_t> g_range_size{0};

}  // namespace

bool ReadPeImage(const void* basePtr, size_t limit, PeImage* out) {
    *out = PeImage{};
    const uint8_t* b = static_cast<const uint8_t*>(basePtr);
    if (!b) return false;
    auto fits = [&](size_t off, size_t n) { return limit == 0 || (off <= limit && n <= limit - off); };
    if (!fits(0, 0x40) || b[0] != 'M' || b[1] != 'Z') return false;
    uint32_t nt = Rd<uint32_t>(b + 0x3C);
    if (!fits(nt, 24 + 112) || std::memcmp(b + nt, "PE\0\0", 4) != 0) return false;
    const uint8_t* fh = b + nt + 4;
    uint16_t sectionCount = Rd<uint16_t>(fh + 2);
    uint16_t opt_size = Rd<uint16_t>(fh + 16);
    const uint8_t* opt = fh + 20;
    if (Rd<uint16_t>(opt) != 0x20B || opt_size < 112) return false;
    uint32_t sizeOfImage = Rd<uint32_t>(opt + 56);
    if (limit != 0 && sizeOfImage > limit) sizeOfImage = static_cast<uint32_t>(limit);
    out->base = b;
    out->size = sizeOfImage;
    uint32_t dirCount = Rd<uint32_t>(opt + 108);
    if (dirCount > 3 && opt_size >= 112 + 4 * 8) {
        uint32_t rva = Rd<uint32_t>(opt + 112 + 3 * 8);
        uint32_t size = Rd<uint32_t>(opt + 112 + 3 * 8 + 4);
        if (rva != 0 && rva < sizeOfImage && size <= sizeOfImage - rva) {
            out->exception_rva = rva;
            out->exception_size = size;
        }
    }
    size_t sec_off = nt + 24 + opt_size;
    if (!fits(sec_off, size_t{sectionCount} * 40)) return false;
    for (uint16_t i = 0; i < sectionCount; ++i) {
        const uint8_t* s = b + sec_off + size_t{i} * 40;
        PeSection sec{};
        std::memcpy(sec.name, s, 8);
        sec.size = Rd<uint32_t>(s + 8);
        sec.rva = Rd<uint32_t>(s + 12);
        sec.characteristics = Rd<uint32_t>(s + 36);
        // A section that claims more than the image holds is cut at the image's end: the scanner
        // must never read past what the loader mapped.
        if (sec.rva >= sizeOfImage) continue;
        if (sec.size > sizeOfImage - sec.rva) sec.size = sizeOfImage - sec.rva;
        out->sections.push_back(sec);
    }
    return true;
}

const PeImage& GameImage() {
    std::lock_guard<std::mutex> lock(g_image_lock);
    if (!g_image_set) {
        g_image_set = true;
#ifdef _WIN32
        ReadPeImage(GetModuleHandleW(nullptr), 0, &g_image);
        g_range_base = reinterpret_cast<uintptr_t>(g_image.base);
        g_range_size = g_image.size;
#endif
    }
    return g_image;
}

void SetGameImage(const void* base, size_t limit) {
    std::lock_guard<std::mutex> lock(g_image_lock);
    g_image_set = true;
    ReadPeImage(base, limit, &g_image);
    g_range_base = reinterpret_cast<uintptr_t>(g_image.base);
    g_range_size = g_image.size;
}

void SetGameRange(uintptr_t base, size_t size) {
    g_range_base = base;
    g_range_size = size;
}

void GameRange(uintptr_t* base, size_t* size) {
    if (g_range_base.load() == 0) GameImage();
    *base = g_range_base.load();
    *size = g_range_size.load();
}

const PeSection* FindSection(const PeImage& image, const char* name) {
    char want[8] = {};
    std::memcpy(want, name, strnlen(name, 8));
    for (const PeSection& s : image.sections)
        if (std::memcmp(s.name, want, 8) == 0) return &s;
    return nullptr;
}

}  // namespace vorlan
