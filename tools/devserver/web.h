// The server's web port: the generated text files, appearance upload and download, and the
// static files (mods list and mods, update manifest and files, road map) from the served folder.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "tools/devserver/tiles.h"

namespace httplib {
class Server;
}

namespace vorlan::devserver {

class Server;

struct WebCounters {
    std::atomic<uint64_t> requests{0};
    std::atomic<uint64_t> refused{0};  // answered with a status of 400 or more
};

struct MapPageOptions {
    TileLimits tiles;
    std::function<void(const std::string&)> log;  // the tile service's lines; none when empty
};

// Registers every route on `http`. `served` may be empty (no static files). `now_ms` is the
// server clock used by Server::TabletText. The live map's tile service is returned for its
// counters; the routes keep it alive.
std::shared_ptr<TileService> InstallWebRoutes(httplib::Server& http, Server& server,
                                              const std::filesystem::path& served, std::function<uint64_t()> now_ms,
                                              WebCounters& counters, const MapPageOptions& map_page = {});

// The file under `root` that `url_path` names, or empty when the path is not a plain file
// inside `root` (no "..", no hidden names, no backslashes, no link leading outside).
std::filesystem::path ResolveServedFile(const std::filesystem::path& root, const std::string& url_path);

}  // namespace vorlan::devserver
