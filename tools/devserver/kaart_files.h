// The live map page's own files (kaart/), built into the program so that the page needs nothing
// beside the server but the map library.
#pragma once

#include <string_view>

namespace vorlan::devserver {

struct KaartFile {
    std::string_view body;
    const char* type = nullptr;  // null: no such file
};

// "index.html", "kaart.js" or "kaart.css".
KaartFile FindKaartFile(std::string_view name);

}  // namespace vorlan::devserver
