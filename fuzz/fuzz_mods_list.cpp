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
            // Nothing but a plain path below /mods/ is fetched, and nothing that adds a line to
            // mods.txt or splits a profile group is taken.
            if (mod.bron == "server" && (!mod.url.starts_with("/mods/") || mod.url.find("..") != std::string::npos ||
                                         mod.url.find_first_of(" ?#\\\x7f") != std::string::npos))
                __builtin_trap();
            if (mod.bron == "server")
                for (const char c : mod.url)
                    if (static_cast<unsigned char>(c) <= 0x20) __builtin_trap();
            for (const std::string* text : {&mod.naam, &mod.bestand, &mod.link})
                for (const char c : *text)
                    if (static_cast<unsigned char>(c) < 0x20) __builtin_trap();
            if (mod.bron == "lokaal" && mod.bestand.find('|') != std::string::npos) __builtin_trap();
        }
    }
    if (total > size) __builtin_trap();
    return 0;
}
