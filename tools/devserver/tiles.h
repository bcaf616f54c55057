// The live map's tiles: the served folder's wegen.bin read with the core's reader and rendered
// with the core's tile renderer, as PNG pictures, on a small pool of workers behind a bounded
// queue and a bounded cache. One address cannot keep more than a few renders waiting, so a burst
// of tile requests costs a bounded amount of work and memory and leaves the game relay alone.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "core/tablet/road_map.h"
#include "tools/devserver/tile_path.h"

namespace vorlan::devserver {

struct TileLimits {
    size_t cache_tiles = 1024;       // PNG pictures kept
    size_t cache_bytes = 48u << 20;  // and their bytes together
    int workers = 2;
    size_t queue = 64;  // renders waiting for a worker
    // Requests of one address waiting for a render at the same time: a browser opens at most six
    // connections to a server, two pages from one address still fit.
    int per_address = 12;
    int wait_ms = 8000;     // a request gives up (503) after this long
    int recheck_ms = 2000;  // how often wegen.bin's size and time are looked at
};

struct TileStats {
    uint64_t rendered = 0;      // pictures the workers made
    uint64_t hits = 0;          // answered from the cache
    uint64_t empty = 0;         // outside the map: the plain background picture
    uint64_t busy = 0;          // refused with 503 (queue full, address over its share, time-out)
    uint64_t not_modified = 0;  // 304
    size_t cached_tiles = 0;
    size_t cached_bytes = 0;
};

// The map as the page sees it; replaced as a whole when the file changes.
struct ServedMap {
    std::shared_ptr<const RoadMap> map;
    std::string hash;  // SHA-256 of the file, hexadecimal
    std::string etag;  // quoted; tied to the hash
    MapBox box;        // of all areas and roads
    bool has_shapes = false;
    uint64_t generation = 0;
};

class TileService {
public:
    using LogFn = std::function<void(const std::string&)>;

    // `served` may be empty (no map). The workers start at once and end with the object.
    TileService(std::filesystem::path served, TileLimits limits = {}, LogFn log = {});
    ~TileService();
    TileService(const TileService&) = delete;
    TileService& operator=(const TileService&) = delete;

    // The current map, or null when the folder has no readable wegen.bin.
    std::shared_ptr<const ServedMap> Map();

    struct Answer {
        int status = 200;  // 200, 304, 404 (no map), 503 (busy)
        std::string png;
        std::string etag;
    };
    // `address` is the asker's (a share of the queue per address); `if_none_match` the header.
    Answer Tile(const TilePath& tile, std::string_view if_none_match, const std::string& address);

    TileStats Stats() const;

private:
    struct Job {
        TileKey key = 0;
        TilePath tile;
        std::shared_ptr<const ServedMap> map;
        bool done = false;
        std::string png;
    };
    struct Entry {
        uint64_t generation = 0;
        std::string png;
        std::list<TileKey>::iterator use;
    };

    void Worker();
    void Store(TileKey key, uint64_t generation, const std::string& png);
    std::string EmptyPng();

    const std::filesystem::path served_;
    const TileLimits limits_;
    LogFn log_;

    std::mutex load_mu_;  // the file check and reload; never held together with mu_
    std::shared_ptr<const ServedMap> current_;
    uint64_t next_check_ = 0;
    uint64_t file_size_ = 0;
    std::filesystem::file_time_type file_time_{};
    bool file_seen_ = false;
    uint64_t generation_ = 0;

    mutable std::mutex mu_;
    std::condition_variable work_cv_, done_cv_;
    bool stop_ = false;
    std::vector<std::shared_ptr<Job>> queue_;  // the newest is rendered first
    std::unordered_map<TileKey, std::shared_ptr<Job>> in_flight_;
    std::map<std::string, int> waiting_;  // per address
    std::unordered_map<TileKey, Entry> cache_;
    std::list<TileKey> lru_;  // most recently used first
    size_t cache_bytes_ = 0;
    uint64_t cache_generation_ = 0;  // the map generation the cached pictures belong to
    std::string empty_png_;
    TileStats stats_;
    std::vector<std::thread> workers_;
};

}  // namespace vorlan::devserver
