#include "tools/devserver/tiles.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <system_error>

#include "protocol/messages.h"
#include "tools/devserver/config.h"
#include "tools/standin/png_writer.h"

namespace vorlan::devserver {

namespace fs = std::filesystem;

namespace {

uint64_t SteadyMs() {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

// The tiles are RGBA with an alpha of 255 everywhere; the picture goes out as RGB.
std::string TilePng(const std::vector<uint8_t>& rgba) {
    std::vector<uint8_t> rgb(size_t{kTilePixels} * kTilePixels * 3);
    for (size_t i = 0, j = 0; i < rgba.size(); i += 4, j += 3) {
        rgb[j] = rgba[i];
        rgb[j + 1] = rgba[i + 1];
        rgb[j + 2] = rgba[i + 2];
    }
    return standin::EncodePng(rgb.data(), kTilePixels, kTilePixels);
}

MapBox BoxOf(const RoadMap& m, bool& any) {
    MapBox b{INFINITY, INFINITY, -INFINITY, -INFINITY};
    auto grow = [&](const MapBox& o) {
        b.min_x = std::min(b.min_x, o.min_x);
        b.min_z = std::min(b.min_z, o.min_z);
        b.max_x = std::max(b.max_x, o.max_x);
        b.max_z = std::max(b.max_z, o.max_z);
    };
    for (const MapArea& a : m.areas) grow(a.box);
    for (const MapRoad& r : m.roads) grow(r.box);
    any = !m.areas.empty() || !m.roads.empty();
    if (!any) b = {};
    return b;
}

bool EtagMatches(std::string_view header, const std::string& etag) {
    if (header.empty() || etag.empty()) return false;
    if (header == "*") return true;
    // A list of tags, possibly weak ("W/"): ours anywhere in it counts.
    return header.find(etag) != std::string_view::npos;
}

}  // namespace

TileService::TileService(fs::path served, TileLimits limits, LogFn log)
    : served_(std::move(served)), limits_(limits), log_(std::move(log)) {
    for (int i = 0; i < std::max(1, limits_.workers); ++i) workers_.emplace_back([this] { Worker(); });
}

TileService::~TileService() {
    {
        std::lock_guard lock(mu_);
        stop_ = true;
    }
    work_cv_.notify_all();
    done_cv_.notify_all();
    for (std::thread& t : workers_) t.join();
}

std::shared_ptr<const ServedMap> TileService::Map() {
    std::lock_guard lock(load_mu_);
    const uint64_t now = SteadyMs();
    if (now < next_check_) return current_;
    next_check_ = now + static_cast<uint64_t>(limits_.recheck_ms);
    if (served_.empty()) return current_;

    std::error_code ec;
    const fs::path file = served_ / "wegen.bin";
    const uint64_t size = fs::file_size(file, ec);
    if (ec) {
        if (file_seen_ && log_) log_("kaartpagina: wegen.bin is weg, de pagina toont de gereden vakken");
        file_seen_ = false;
        current_.reset();
        return current_;
    }
    const fs::file_time_type time = fs::last_write_time(file, ec);
    if (file_seen_ && size == file_size_ && time == file_time_) return current_;
    file_seen_ = true;
    file_size_ = size;
    file_time_ = time;
    current_.reset();
    if (size > kRoadMapMaxBytes) {
        if (log_) log_("kaartpagina: wegen.bin is groter dan 64 MiB en wordt niet gebruikt");
        return current_;
    }
    std::ifstream in(file, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string reason;
    auto map = ParseRoadMap(bytes, &reason);
    if (!map) {
        if (log_) log_("kaartpagina: wegen.bin is niet te lezen (" + reason + ")");
        return current_;
    }
    auto served = std::make_shared<ServedMap>();
    served->map = map;
    served->hash = Sha256Hex(bytes.data(), bytes.size());
    served->etag = "\"" + served->hash.substr(0, 32) + "-" + std::to_string(kVersionNumber) + "\"";
    served->box = BoxOf(*map, served->has_shapes);
    served->generation = ++generation_;
    current_ = served;
    {
        std::lock_guard cache_lock(mu_);
        cache_.clear();
        lru_.clear();
        cache_bytes_ = 0;
        cache_generation_ = served->generation;
    }
    if (log_)
        log_("kaartpagina: wegenkaart met " + std::to_string(map->areas.size()) + " vlakken, " +
             std::to_string(map->roads.size()) + " wegen, " + std::to_string(map->cities.size()) + " steden");
    return current_;
}

std::string TileService::EmptyPng() {
    // Called under mu_.
    if (empty_png_.empty()) {
        std::vector<uint8_t> rgba(kTileBytes);
        for (size_t i = 0; i < rgba.size(); i += 4) std::copy(kTileBackground.begin(), kTileBackground.end(), &rgba[i]);
        empty_png_ = TilePng(rgba);
    }
    return empty_png_;
}

TileService::Answer TileService::Tile(const TilePath& tile, std::string_view if_none_match,
                                      const std::string& address) {
    Answer a;
    std::shared_ptr<const ServedMap> m = Map();
    if (!m) {
        a.status = 404;
        return a;
    }
    a.etag = m->etag;
    std::unique_lock lock(mu_);
    if (EtagMatches(if_none_match, m->etag)) {
        ++stats_.not_modified;
        a.status = 304;
        return a;
    }

    // Far from every shape the tile is plain background: no render, one shared picture. The margin
    // covers what the renderer itself looks at around a tile (two pixels, 40 m, half a road).
    const double p = TilePixelMetres(tile.level), size = TileMetres(tile.level);
    const double margin = 2 * p + 40 + kRoadMapMaxRoadWidth / 2;
    const double x0 = tile.column * size, z0 = tile.row * size;
    if (!m->has_shapes || x0 > m->box.max_x + margin || x0 + size < m->box.min_x - margin ||
        z0 > m->box.max_z + margin || z0 + size < m->box.min_z - margin) {
        ++stats_.empty;
        a.png = EmptyPng();
        return a;
    }

    const TileKey key = MakeTileKey(tile.level, tile.column, tile.row);
    if (auto it = cache_.find(key); it != cache_.end() && it->second.generation == m->generation) {
        lru_.splice(lru_.begin(), lru_, it->second.use);
        ++stats_.hits;
        a.png = it->second.png;
        return a;
    }

    if (auto it = waiting_.find(address); it != waiting_.end() && it->second >= limits_.per_address) {
        ++stats_.busy;
        a.status = 503;
        return a;
    }
    ++waiting_[address];
    auto release = [&] {
        if (--waiting_[address] <= 0) waiting_.erase(address);
    };

    std::shared_ptr<Job> job;
    if (auto it = in_flight_.find(key); it != in_flight_.end() && it->second->map->generation == m->generation) {
        job = it->second;
    } else {
        if (queue_.size() >= limits_.queue) {
            ++stats_.busy;
            release();
            a.status = 503;
            return a;
        }
        job = std::make_shared<Job>();
        job->key = key;
        job->tile = tile;
        job->map = m;
        queue_.push_back(job);
        in_flight_[key] = job;
        work_cv_.notify_one();
    }
    const bool done =
        done_cv_.wait_for(lock, std::chrono::milliseconds(limits_.wait_ms), [&] { return job->done || stop_; });
    release();
    if (!done || !job->done || job->png.empty()) {
        ++stats_.busy;
        a.status = 503;
        return a;
    }
    a.png = job->png;
    return a;
}

void TileService::Worker() {
    // Below the relay's priority: tiles may wait, the game traffic may not.
    setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), 10);
    TileCoverage coverage;
    std::vector<uint8_t> pixels(kTileBytes);
    std::unique_lock lock(mu_);
    while (true) {
        work_cv_.wait(lock, [&] { return stop_ || !queue_.empty(); });
        if (stop_) return;
        std::shared_ptr<Job> job = queue_.back();
        queue_.pop_back();
        lock.unlock();
        RenderTile(*job->map->map, job->tile.level, job->tile.column, job->tile.row, coverage, pixels.data());
        std::string png = TilePng(pixels);
        lock.lock();
        ++stats_.rendered;
        job->png = std::move(png);
        job->done = true;
        if (auto it = in_flight_.find(job->key); it != in_flight_.end() && it->second == job) in_flight_.erase(it);
        Store(job->key, job->map->generation, job->png);
        done_cv_.notify_all();
    }
}

void TileService::Store(TileKey key, uint64_t generation, const std::string& png) {
    // Called under mu_. A picture of a map that has been replaced meanwhile is not kept.
    if (generation != cache_generation_) return;
    if (png.empty() || png.size() > limits_.cache_bytes) return;
    if (auto it = cache_.find(key); it != cache_.end()) {
        cache_bytes_ -= it->second.png.size();
        lru_.erase(it->second.use);
        cache_.erase(it);
    }
    lru_.push_front(key);
    cache_[key] = Entry{generation, png, lru_.begin()};
    cache_bytes_ += png.size();
    while (cache_.size() > limits_.cache_tiles || cache_bytes_ > limits_.cache_bytes) {
        const TileKey old = lru_.back();
        lru_.pop_back();
        auto it = cache_.find(old);
        cache_bytes_ -= it->second.png.size();
        cache_.erase(it);
    }
}

TileStats TileService::Stats() const {
    std::lock_guard lock(mu_);
    TileStats s = stats_;
    s.cached_tiles = cache_.size();
    s.cached_bytes = cache_bytes_;
    return s;
}

}  // namespace vorlan::devserver
