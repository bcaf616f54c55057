// The game's own language setting, read from its config.cfg files.

#include <system_error>

#include "foundation/lang/lang.h"

#if __has_include("foundation/profiles.h")
#include "foundation/profiles.h"
#else
namespace vorlan {
std::filesystem::path GameHome();
std::string ReadCfgValue(const std::filesystem::path& path, std::string_view name);
}  // namespace vorlan
#endif

namespace vorlan::lang {

std::string ReadGameLanguage(const std::filesystem::path& home) {
    namespace fs = std::filesystem;
    std::string result;
    fs::file_time_type result_time{};
    bool found = false;
    for (const char* folder : {"profiles", "steam_profiles"}) {
        std::error_code ec;
        fs::directory_iterator it(home / folder, ec);
        if (ec) continue;  // missing folder: no profiles there
        for (; it != fs::directory_iterator(); it.increment(ec)) {
            if (ec) break;
            fs::path cfg = it->path() / "config.cfg";
            std::error_code time_ec;
            fs::file_time_type written = fs::last_write_time(cfg, time_ec);
            if (time_ec) continue;  // no such file
            // The player's last session wrote its profile's config last: that one is current.
            if (found && written <= result_time) continue;
            std::string value = ReadCfgValue(cfg, "g_lang");
            if (value.empty()) continue;
            result = std::move(value);
            result_time = written;
            found = true;
        }
    }
    if (found) return result;
    return ReadCfgValue(home / "config.cfg", "g_lang_init");
}

std::string ReadGameLanguage() { return ReadGameLanguage(GameHome()); }

}  // namespace vorlan::lang
