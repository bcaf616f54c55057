#include "tools/devserver/config.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

namespace vorlan::devserver {

namespace {

using nlohmann::json;

// Typed look-ups that report the key on a wrong type instead of throwing past us.
template <typename T>
bool Take(const json& obj, const char* key, T& out, std::string& error) {
    auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) return true;
    try {
        out = it->get<T>();
        return true;
    } catch (const std::exception&) {
        error = std::string("\"") + key + "\" heeft het verkeerde type";
        return false;
    }
}

bool TakeImpair(const json& obj, ImpairSpec& spec, std::string& error) {
    if (!obj.is_object()) {
        error = "\"storing\" in/uit moet een object zijn";
        return false;
    }
    bool ok = Take(obj, "verlies", spec.loss, error) && Take(obj, "dubbel", spec.duplicate, error) &&
              Take(obj, "volgorde", spec.reorder, error) && Take(obj, "vertraging_ms", spec.delay_ms, error) &&
              Take(obj, "jitter_ms", spec.jitter_ms, error);
    if (!ok) return false;
    auto prob = [](double p) { return p >= 0 && p <= 1; };
    if (!prob(spec.loss) || !prob(spec.duplicate) || !prob(spec.reorder) || spec.delay_ms < 0 || spec.jitter_ms < 0 ||
        spec.delay_ms > 60000 || spec.jitter_ms > 60000) {
        error = "\"storing\": kansen tussen 0 en 1, tijden tussen 0 en 60000 ms";
        return false;
    }
    return true;
}

// "HH:MM" or a number of minutes; negative = not set.
bool ParseTimeOfDay(const json& v, int& minutes) {
    if (v.is_number()) {
        double d = v.get<double>();
        minutes = d < 0 ? -1 : static_cast<int>(d) % 1440;
        return true;
    }
    if (v.is_string()) {
        std::string s = v.get<std::string>();
        int h, m;
        char tail;
        if (std::sscanf(s.c_str(), "%d:%d%c", &h, &m, &tail) == 2 && h >= 0 && h < 24 && m >= 0 && m < 60) {
            minutes = h * 60 + m;
            return true;
        }
    }
    return false;
}

}  // namespace

std::string Sha256Hex(const void* data, size_t size) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(data, size, digest, &len, EVP_sha256(), nullptr);
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < len; ++i) {
        out += kHex[digest[i] >> 4];
        out += kHex[digest[i] & 15];
    }
    return out;
}

std::string ModsHashFromList(const std::string& mods_json) {
    json doc = json::parse(mods_json, nullptr, false, true);
    if (doc.is_discarded() || !doc.is_object()) return {};
    auto it = doc.find("mods");
    if (it == doc.end() || !it->is_array()) return {};
    std::vector<std::string> hashes;
    for (const json& m : *it) {
        if (!m.is_object()) continue;
        auto h = m.find("sha256");
        if (h == m.end() || !h->is_string()) continue;
        std::string s = h->get<std::string>();
        std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
        hashes.push_back(s);
    }
    if (hashes.empty()) return {};
    std::sort(hashes.begin(), hashes.end());
    std::string joined;
    for (size_t i = 0; i < hashes.size(); ++i) {
        if (i) joined += '\n';
        joined += hashes[i];
    }
    return Sha256Hex(joined.data(), joined.size());
}

bool LoadConfigText(const std::string& text, ServerConfig& cfg, std::string& error) {
    json doc = json::parse(text, nullptr, false, /*ignore_comments=*/true);
    if (doc.is_discarded() || !doc.is_object()) {
        error = "geen geldig JSON-object";
        return false;
    }
    std::string served, library;
    bool ok = Take(doc, "naam", cfg.name, error) && Take(doc, "welkom", cfg.welcome, error) &&
              Take(doc, "bind", cfg.bind, error) && Take(doc, "udp_poort", cfg.udp_port, error) &&
              Take(doc, "http_poort", cfg.http_port, error) && Take(doc, "map", served, error) &&
              Take(doc, "kaart_bibliotheek", library, error) && Take(doc, "log", cfg.log_file, error) &&
              Take(doc, "database", cfg.database, error) && Take(doc, "max_spelers", cfg.max_players, error) &&
              Take(doc, "min_versie", cfg.min_client_version, error) &&
              Take(doc, "kick_minuten", cfg.kick_minutes, error) && Take(doc, "beheerders", cfg.admins, error) &&
              Take(doc, "mods_hash", cfg.mods_hash, error) && Take(doc, "verkeer_delen", cfg.shared_traffic, error) &&
              Take(doc, "vak_grootte", cfg.cell_size, error);
    if (!ok) return false;
    if (!served.empty()) cfg.served_dir = served;
    if (!library.empty()) cfg.map_library = library;

    if (auto it = doc.find("regels"); it != doc.end()) {
        if (!it->is_object()) {
            error = "\"regels\" moet een object zijn";
            return false;
        }
        if (!(Take(*it, "max", cfg.speed_limit, error) && Take(*it, "pauze", cfg.block_pause, error) &&
              Take(*it, "console", cfg.block_console, error) && Take(*it, "verkeer", cfg.traffic_density, error)))
            return false;
    }
    if (auto it = doc.find("wereld"); it != doc.end()) {
        if (!it->is_object()) {
            error = "\"wereld\" moet een object zijn";
            return false;
        }
        if (auto t = it->find("tijd"); t != it->end() && !ParseTimeOfDay(*t, cfg.time_minutes)) {
            error = "\"wereld\".\"tijd\": \"HH:MM\" of minuten";
            return false;
        }
        if (!(Take(*it, "snelheid", cfg.time_speed, error) && Take(*it, "weer", cfg.weather, error))) return false;
    }
    if (auto it = doc.find("steden"); it != doc.end()) {
        if (!it->is_array()) {
            error = "\"steden\" moet een lijst zijn";
            return false;
        }
        for (const json& c : *it) {
            City city;
            if (!c.is_object() || !(Take(c, "id", city.id, error) && Take(c, "naam", city.name, error) &&
                                    Take(c, "x", city.x, error) && Take(c, "z", city.z, error))) {
                if (error.empty()) error = "\"steden\": objecten met id, naam, x, z";
                return false;
            }
            cfg.cities.push_back(city);
        }
    }
    if (auto it = doc.find("botsvrij"); it != doc.end()) {
        if (!it->is_array()) {
            error = "\"botsvrij\" moet een lijst zijn";
            return false;
        }
        for (const json& c : *it) {
            Zone zone;
            if (!c.is_object() || !(Take(c, "x", zone.x, error) && Take(c, "z", zone.z, error) &&
                                    Take(c, "straal", zone.radius, error))) {
                if (error.empty()) error = "\"botsvrij\": objecten met x, z, straal";
                return false;
            }
            cfg.zones.push_back(zone);
        }
    }
    if (auto it = doc.find("limieten"); it != doc.end()) {
        if (!it->is_object()) {
            error = "\"limieten\" moet een object zijn";
            return false;
        }
        if (!(Take(*it, "datagram_bytes", cfg.max_datagram, error) &&
              Take(*it, "pakketten_per_seconde", cfg.packets_per_second, error) &&
              Take(*it, "pakketten_piek", cfg.packet_burst, error) &&
              Take(*it, "uiterlijk_bytes", cfg.max_appearance_bytes, error) &&
              Take(*it, "time_out_ms", cfg.timeout_ms, error)))
            return false;
    }
    if (auto it = doc.find("storing"); it != doc.end()) {
        if (!it->is_object()) {
            error = "\"storing\" moet een object zijn";
            return false;
        }
        if (!Take(*it, "zaad", cfg.impair_seed, error)) return false;
        if (auto in = it->find("in"); in != it->end() && !TakeImpair(*in, cfg.impair_in, error)) return false;
        if (auto out = it->find("uit"); out != it->end() && !TakeImpair(*out, cfg.impair_out, error)) return false;
    }

    // Values the server cannot work with are refused here rather than half-applied.
    if (cfg.max_players < 1 || cfg.max_players > 1000)
        error = "\"max_spelers\" moet 1 tot 1000 zijn";
    else if (cfg.udp_port < 0 || cfg.udp_port > 65535 || cfg.http_port < 0 || cfg.http_port > 65535)
        error = "poorten 0 tot 65535 (0 = vrij te kiezen)";
    else if (cfg.cell_size < 1)
        error = "\"vak_grootte\" moet groter dan 0 zijn";
    else if (cfg.max_datagram < 64 || cfg.max_datagram > 65507)
        error = "\"datagram_bytes\" moet 64 tot 65507 zijn";
    else if (cfg.packets_per_second <= 0 || cfg.packet_burst < 1)
        error = "pakketlimieten moeten positief zijn";
    else if (cfg.timeout_ms < 1000)
        error = "\"time_out_ms\" minstens 1000";
    else if (cfg.kick_minutes < 0)
        error = "\"kick_minuten\" mag niet negatief zijn";
    return error.empty();
}

bool LoadConfigFile(const std::filesystem::path& file, ServerConfig& cfg, std::string& error) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        error = "kan " + file.string() + " niet lezen";
        return false;
    }
    std::stringstream ss;
    ss << in.rdbuf();
    if (!LoadConfigText(ss.str(), cfg, error)) return false;
    // A relative served folder belongs to the config file, not to wherever the server starts.
    if (!cfg.served_dir.empty() && cfg.served_dir.is_relative()) cfg.served_dir = file.parent_path() / cfg.served_dir;
    if (!cfg.map_library.empty() && cfg.map_library.is_relative())
        cfg.map_library = file.parent_path() / cfg.map_library;
    if (!cfg.database.empty() && std::filesystem::path(cfg.database).is_relative())
        cfg.database = (file.parent_path() / cfg.database).string();
    return true;
}

}  // namespace vorlan::devserver
