// modhash.txt under arbitrary bytes: what is read is written back the same way and reads again the same.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "launcher/mods.h"

using namespace vorlan::launcher;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    HashCache cache;
    ParseHashCache(text, cache);
    bool ends_in_return = false;
    for (const auto& [key, entry] : cache.entries) {
        if (entry.hash.size() != 64 || entry.path.empty()) __builtin_trap();
        ends_in_return = ends_in_return || entry.path.back() == '\r';
    }
    const std::string written = FormatHashCache(cache);
    HashCache again;
    ParseHashCache(written, again);
    // Lines end at a line feed, so the round trip holds, except for a path whose own last character
    // is a carriage return (read back as a line end).
    if (!ends_in_return && FormatHashCache(again) != written) __builtin_trap();
    return 0;
}
