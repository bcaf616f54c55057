// Vehicle files from other players under arbitrary bytes: the check before the spawner loads one,
// the strip before our own goes up, and the home-folder paths. A file taken is text SII with the
// right root and no zero byte; the strip only drops whole lines and is stable; a path taken stays
// inside the home folder.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/remote/appearance.h"

using namespace vorlan;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const bool trailer = data[0] & 1;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

    GameFileSystem files;
    files.lookup = [](const std::string& path) { return path.rfind("/def/vehicle/", 0) == 0; };
    if (CheckAppearanceText(1, "/home/vorlan_1.sii", trailer, text, files)) {
        if (text.substr(0, 8) != "SiiNunit" || text.find('\0') != std::string_view::npos) __builtin_trap();
        if (text.find(trailer ? "trailer :" : "vehicle :") == std::string_view::npos) __builtin_trap();
    }

    const std::string stripped = StripVolatileLines(text);
    if (stripped.size() > text.size() || StripVolatileLines(stripped) != stripped) __builtin_trap();
    // Every kept line is a line of the input, in the input's order.
    size_t from = 0;
    for (size_t at = 0; at < stripped.size();) {
        size_t end = stripped.find('\n', at);
        end = end == std::string::npos ? stripped.size() : end + 1;
        const std::string_view line(stripped.data() + at, end - at);
        size_t found = text.find(line, from);
        while (found != std::string_view::npos && found != 0 && text[found - 1] != '\n')
            found = text.find(line, found + 1);
        if (found == std::string_view::npos) __builtin_trap();
        from = found + line.size();
        at = end;
    }

    std::filesystem::path relative;
    if (HomeFileOf(text, relative)) {
        if (relative.empty() || relative.is_absolute()) __builtin_trap();
        for (const auto& part : relative)
            if (part == ".." || part == "." || part.empty()) __builtin_trap();
        const std::string s = relative.generic_string();
        if (s.find_first_of(std::string_view(":\\\0", 3)) != std::string::npos) __builtin_trap();
    }
    return 0;
}
