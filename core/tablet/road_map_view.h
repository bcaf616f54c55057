// The road map on screen: three workers that load the map and render tiles on request, and the
// frame thread's side that turns finished tiles into textures, keeps 128 of them, picks the level,
// covers missing tiles with coarser ones and draws borders, labels, cities and icons over them.
//
// The core has one (DrawRoadMap and friends at the bottom, with the server fetch and the local
// copy); the operators' tool and the tests make their own with a map handed in and textures of
// their own.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/tablet/road_map.h"

struct ImDrawList;

namespace vorlan {

namespace platform {
struct Worker;
}

enum class RoadMapStatus : int { NotStarted = 0, Loading = 1, Fetching = 2, Present = 3, NoMap = 4 };

// Textures of the frame thread's device. `create` gets RGBA rows top to bottom.
struct RoadMapTextureOps {
    void* (*create)(const uint8_t* rgba, uint32_t width, uint32_t height) = nullptr;
    void (*release)(void* texture) = nullptr;
};

// What the first worker runs to load a map: done (never again) or retry (later).
enum class RoadMapLoad { Done, Retry };

class RoadMapTiles;
struct RoadMapSetup {
    RoadMapTextureOps textures;
    // Run by the first worker; null: no loader (a map is handed in with Publish).
    std::function<RoadMapLoad(RoadMapTiles& tiles)> loader;
    std::function<uint64_t()> now_ms;  // null: the steady clock
    int workers = 3;
    bool below_normal_priority = true;
};

// How the last Draw went, for the operators' tool, tests and benchmarks.
struct RoadMapDrawStats {
    int level = 0;
    int visible = 0;   // tiles in view
    int cached = 0;    // of those, drawn from their own texture
    int ancestor = 0;  // of those, covered by a coarser tile
    int requested = 0;
};

class RoadMapTiles {
public:
    explicit RoadMapTiles(RoadMapSetup setup);
    RoadMapTiles(const RoadMapTiles&) = delete;
    RoadMapTiles& operator=(const RoadMapTiles&) = delete;
    // Stops and joins the workers and releases every texture.
    ~RoadMapTiles();

    // Frame thread. Null `draw`: the bookkeeping only (workers, uploads, requests, eviction).
    bool Draw(ImDrawList* draw, float left, float top, float width, float height, double centre_x, double centre_z,
              float zoom);
    const RoadMapDrawStats& LastDraw() const { return stats_; }
    size_t CachedTiles() const { return cache_.size(); }

    // Any thread: replaces the map (a new generation; tiles of the old one never reach the cache).
    void Publish(std::shared_ptr<const RoadMap> map);
    bool HasMap() const;
    RoadMapStatus Status() const { return static_cast<RoadMapStatus>(status_.load()); }
    void SetStatus(RoadMapStatus s) { status_.store(static_cast<int>(s)); }
    // Whether a view drew the map within the last `ms` (the loader fetches only then).
    bool DrawnWithin(uint64_t ms) const;
    uint64_t TilesRendered() const { return rendered_.load(); }
    // Tiles asked for or being rendered.
    size_t PendingTiles() const;

    // Sets the stop flag, wakes the workers and waits for them (bounded per worker). Frames may go
    // on drawing the cached tiles; no tile is made any more.
    void StopWorkers();
    // StopWorkers, then every texture is released and the map dropped: once no frame runs any more
    // (or on the frame thread itself).
    void Stop();

private:
    struct Request {
        TileKey key;
        uint32_t frame;
    };
    struct Ready {
        TileKey key;
        uint64_t generation;
        std::vector<uint8_t> pixels;
    };
    struct Cached {
        void* texture = nullptr;
        uint32_t used = 0;
    };
    static void WorkerMain(void* self);
    void WorkerLoop(int index);
    uint64_t Now() const;
    void ReleaseTextures();
    void DrawOverlays(ImDrawList* draw, float left, float top, float width, float height, double cx, double cz,
                      float zoom);

    RoadMapSetup setup_;

    // Under lock_.
    mutable std::mutex lock_;
    std::condition_variable wake_;
    std::shared_ptr<const RoadMap> map_;
    uint64_t generation_ = 0;
    std::vector<Request> requests_;
    std::vector<TileKey> in_progress_;
    std::vector<Ready> ready_;

    std::atomic<int> status_{0};
    std::atomic<bool> stop_{false};
    std::atomic<uint32_t> frame_{0};
    std::atomic<uint64_t> last_draw_ms_{0};
    std::atomic<bool> drawn_once_{false};
    std::atomic<uint64_t> rendered_{0};
    std::atomic<int> next_worker_{0};

    // Frame thread (the worker list also under lock_: the stop may come from another thread).
    bool started_ = false;
    std::vector<platform::Worker*> workers_;
    std::shared_ptr<const RoadMap> frame_map_;
    uint64_t frame_generation_ = 0;
    std::unordered_map<TileKey, Cached> cache_;
    void* atlas_ = nullptr;
    OccupancyGrid occupancy_;
    RoadMapDrawStats stats_;
};

// ---- The core's road map ------------------------------------------------------------------------

// What DrawRoadMap returns, as the two map views use it.
bool DrawRoadMap(ImDrawList* draw, float left, float top, float width, float height, double centre_x, double centre_z,
                 float zoom);
// The status line while there is no map to draw, or none.
std::optional<std::string> RoadMapStatusText();
// From the overlay's stop step: the workers stop while frames may still run (StopRoadMapWorkers),
// then, once every frame has left, the textures are released and the map dropped (StopRoadMap).
void StopRoadMapWorkers();
void StopRoadMap();

// The loader's steps on an injected fetch and folder, as the core runs them (tests call it with
// their own). `fetch` gets a path and a byte limit.
struct RoadMapLoaderSetup {
    std::function<bool(const std::string& path, std::string& body, size_t limit)> fetch;
    std::filesystem::path folder;  // the "kaart" folder; created when missing before writing
};
RoadMapLoad LoadRoadMap(RoadMapTiles& tiles, const RoadMapLoaderSetup& setup, bool& loaded, std::string& stored_hash);

}  // namespace vorlan
