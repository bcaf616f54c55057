// The server's mod list under arbitrary bodies: objects cut by depth, entries read and checked.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "launcher/mods.h"

using namespace vorlan::launcher;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const ModsList list = ReadModsList(text);
    size_t total = 0;
    for (const std::string& object : list.objects) {
        // Every object is a piece of the text that opens and closes with a brace.
        if (object.size() < 2 || object.front() != '{' || object.back() != '}') __builtin_trap();
        total += object.size();
        const Mod mod = ReadMod(object);
        if (IsValidMod(mod)) {
            if (!IsValidSha256(mod.sha256)) __builtin_trap();
            if (mod.bron == "server" && (!IsSafeModFileName(mod.bestand) || mod.grootte == 0)) __builtin_trap();
            if (mod.bron == "server" &&
                (mod.bestand.find('/') != std::string::npos || mod.bestand.find('\\') != std::string::npos ||
                 mod.bestand.find(':') != std::string::npos || mod.bestand.find("..") != std::string::npos))
                __builtin_trap();
        }
    }
    if (total > size) __builtin_trap();
    return 0;
}
