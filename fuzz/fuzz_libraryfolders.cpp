// The libraryfolders.vdf reader under arbitrary file contents: every folder it returns is one the
// launcher may join "steamapps" to.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "launcher/game.h"

using namespace vorlan::launcher;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (const std::wstring& folder : ParseLibraryFolders(text)) {
        if (!IsUsableLibraryPath(folder)) __builtin_trap();
        if (folder.size() > size) __builtin_trap();
    }
    return 0;
}
