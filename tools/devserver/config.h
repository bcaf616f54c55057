// Settings of the development server: built-in defaults, the JSON config file, command-line
// overrides. The commented sample is tools/devserver/devserver.sample.json.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "vorlan/version.h"

namespace vorlan::devserver {

// Network trouble added on purpose, per direction, for tests.
struct ImpairSpec {
    double loss = 0;       // probability a datagram is dropped
    double duplicate = 0;  // probability it is sent twice
    double reorder = 0;    // probability it is held back behind later ones
    int delay_ms = 0;      // added delay
    int jitter_ms = 0;     // +- random part of the delay
    bool Active() const { return loss > 0 || duplicate > 0 || reorder > 0 || delay_ms > 0 || jitter_ms > 0; }
};

struct City {
    std::string id, name;
    double x = 0, z = 0;
};

struct Zone {
    double x = 0, z = 0, radius = 0;
};

struct ServerConfig {
    std::string name = "Vorlan dev server";
    std::string welcome = "Welkom op de Vorlan-testserver.";
    std::string bind = "0.0.0.0";
    int udp_port = 27500;
    int http_port = 8080;
    std::filesystem::path served_dir;  // static files; empty = none
    // The live map page's map library (the folder holding leaflet.js and leaflet.css); empty =
    // none, and the page then lists the players without a map.
    std::filesystem::path map_library;
    std::string log_file;  // empty = standard output only
    // SQLite database with friends, companies, bans, mutes and rights given in the game; empty
    // = kept in memory until the server stops.
    std::string database;

    int max_players = 64;
    int min_client_version = kVersionNumber;
    int kick_minutes = 1;  // how long a kicked player stays out
    // Player keys with admin rights: the 32-character key itself, or "sha256:" and the
    // SHA-256 of the key in hex so that the file need not hold the secret.
    std::vector<std::string> admins;
    std::string mods_hash;  // empty: taken from <served_dir>/mods.json, if any

    // Rules ("regels").
    int speed_limit = 0;  // km/h, 0 = none
    bool block_pause = false;
    bool block_console = false;
    double traffic_density = -1;  // < 0 = each player's own setting
    // World ("wereld").
    int time_minutes = -1;       // minute of the day, < 0 = each player's own time
    double time_speed = 0;       // 0 = fixed
    int weather = -1;            // 0 dry, 1 rain, < 0 = own weather
    bool shared_traffic = true;  // "verkeer" "delen"

    std::vector<City> cities;
    int cell_size = 250;
    std::vector<Zone> zones;

    // Limits.
    size_t max_datagram = 8192;
    double packets_per_second = 200;
    double packet_burst = 400;
    size_t max_appearance_bytes = 512 * 1024;
    int timeout_ms = 15000;

    ImpairSpec impair_in, impair_out;
    uint64_t impair_seed = 1;
};

// Reads the file (JSON with // and /* */ comments) over the defaults in `cfg`. On failure
// returns false with a readable reason in `error`.
bool LoadConfigFile(const std::filesystem::path& file, ServerConfig& cfg, std::string& error);
bool LoadConfigText(const std::string& text, ServerConfig& cfg, std::string& error);

// The combined mods hash of a mods.json text: the entries' "sha256" values lower-cased, sorted,
// joined by line feeds, SHA-256 of that in hex. Empty when there are no mods or the text is
// no mods list.
std::string ModsHashFromList(const std::string& mods_json);

// Lower-case hex SHA-256.
std::string Sha256Hex(const void* data, size_t size);

}  // namespace vorlan::devserver
