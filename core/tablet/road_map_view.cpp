// The road map's workers and the frame thread's tile cache and drawing. Drawing never waits for
// rendering: a missing tile is covered by a coarser cached one and asked for; the newest request
// is rendered first and requests a view no longer shows are dropped.
//
// Index
//   Workers      loader and tile rendering
//   Frame        uploads, level, tiles and ancestors, requests, eviction
//   Overlays     borders, labels, cities, icons
//   Loader       the local copy and the server fetch
//   Core         the process's road map
#include "core/tablet/road_map_view.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>

#include "core/tablet/road_map_platform.h"
#include "foundation/http.h"
#include "foundation/log.h"
#include "imgui.h"
#include "platform/platform.h"

namespace vorlan {

namespace {

ImU32 Colour(const Rgba& c) { return IM_COL32(c[0], c[1], c[2], c[3]); }

}  // namespace

RoadMapTiles::RoadMapTiles(RoadMapSetup setup) : setup_(std::move(setup)) {}

RoadMapTiles::~RoadMapTiles() { Stop(); }

uint64_t RoadMapTiles::Now() const {
    if (setup_.now_ms) return setup_.now_ms();
    using namespace std::chrono;
    return uint64_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void RoadMapTiles::Publish(std::shared_ptr<const RoadMap> map) {
    {
        std::lock_guard lock(lock_);
        map_ = std::move(map);
        ++generation_;
        ready_.clear();
    }
    wake_.notify_all();
}

bool RoadMapTiles::HasMap() const {
    std::lock_guard lock(lock_);
    return map_ != nullptr;
}

bool RoadMapTiles::DrawnWithin(uint64_t ms) const { return drawn_once_.load() && Now() - last_draw_ms_.load() <= ms; }

size_t RoadMapTiles::PendingTiles() const {
    std::lock_guard lock(lock_);
    return requests_.size() + in_progress_.size() + ready_.size();
}

// ---- Workers ------------------------------------------------------------------------------------

void RoadMapTiles::WorkerMain(void* self) {
    auto* tiles = static_cast<RoadMapTiles*>(self);
    tiles->WorkerLoop(tiles->next_worker_.fetch_add(1));
}

void RoadMapTiles::WorkerLoop(int index) {
    if (setup_.below_normal_priority) LowerRoadMapWorkerPriority();
    TileCoverage coverage;
    std::vector<uint8_t> pixels;
    const bool loader = index == 0 && setup_.loader;
    if (index == 0) {
        int not_started = static_cast<int>(RoadMapStatus::NotStarted);
        status_.compare_exchange_strong(not_started, static_cast<int>(RoadMapStatus::Loading));
    }
    bool load_done = !loader, first_load = true;
    uint64_t next_attempt = 0;
    while (!stop_.load()) {
        if (!load_done && Now() >= next_attempt && (first_load || DrawnWithin(5000))) {
            first_load = false;
            if (setup_.loader(*this) == RoadMapLoad::Done)
                load_done = true;
            else
                next_attempt = Now() + (HasMap() ? 300'000 : 60'000);
        }
        std::unique_lock lock(lock_);
        wake_.wait_for(lock, std::chrono::milliseconds(250),
                       [this] { return stop_.load() || (map_ && !requests_.empty()); });
        if (stop_.load()) break;
        const uint32_t frame = frame_.load();
        std::erase_if(requests_, [frame](const Request& r) { return frame - r.frame > kRequestMaxAgeFrames; });
        if (!map_ || requests_.empty()) continue;
        auto newest = requests_.begin();
        for (auto it = requests_.begin(); it != requests_.end(); ++it)
            if (it->frame > newest->frame) newest = it;
        const TileKey key = newest->key;
        requests_.erase(newest);
        in_progress_.push_back(key);
        std::shared_ptr<const RoadMap> map = map_;
        const uint64_t generation = generation_;
        lock.unlock();

        pixels.resize(kTileBytes);
        RenderTile(*map, TileKeyLevel(key), TileKeyColumn(key), TileKeyRow(key), coverage, pixels.data());
        rendered_.fetch_add(1);

        lock.lock();
        std::erase(in_progress_, key);
        if (generation == generation_) ready_.push_back({key, generation, std::move(pixels)});
        pixels = {};
    }
}

void RoadMapTiles::StopWorkers() {
    stop_.store(true);
    wake_.notify_all();
    std::vector<platform::Worker*> workers;
    {
        std::lock_guard lock(lock_);
        workers.swap(workers_);
    }
    for (platform::Worker* w : workers)
        if (!platform::StopWorker(w, 3000)) Log("[wegen] een kaart-thread stopt niet");
}

void RoadMapTiles::Stop() {
    StopWorkers();
    ReleaseTextures();
    frame_map_.reset();
    std::lock_guard lock(lock_);
    map_.reset();
    ready_.clear();
}

void RoadMapTiles::ReleaseTextures() {
    for (auto& [key, tile] : cache_)
        if (setup_.textures.release) setup_.textures.release(tile.texture);
    cache_.clear();
    if (atlas_ && setup_.textures.release) setup_.textures.release(atlas_);
    atlas_ = nullptr;
}

// ---- Frame --------------------------------------------------------------------------------------

bool RoadMapTiles::Draw(ImDrawList* draw, float left, float top, float width, float height, double cx, double cz,
                        float zoom) {
    if (draw) {
        last_draw_ms_.store(Now());
        drawn_once_.store(true);
    }
    if (!started_ && !stop_.load()) {
        started_ = true;
        Log("[wegen] kaart-thread gestart");
        std::lock_guard lock(lock_);
        for (int i = 0; i < setup_.workers; ++i)
            if (platform::Worker* w = platform::StartWorker(&RoadMapTiles::WorkerMain, this)) workers_.push_back(w);
    }
    const uint32_t frame = frame_.fetch_add(1) + 1;
    stats_ = {};

    std::vector<Ready> taken;
    bool new_map = false;
    {
        std::lock_guard lock(lock_);
        if (generation_ != frame_generation_) {
            frame_generation_ = generation_;
            frame_map_ = map_;
            new_map = true;
        }
        size_t n = std::min<size_t>(ready_.size(), kUploadsPerFrame);
        for (size_t i = 0; i < n; ++i) taken.push_back(std::move(ready_[i]));
        ready_.erase(ready_.begin(), ready_.begin() + long(n));
    }
    if (new_map) {
        ReleaseTextures();
        if (frame_map_ && !frame_map_->icons.empty() && setup_.textures.create)
            atlas_ = setup_.textures.create(frame_map_->atlas.data(), kAtlasWidth, frame_map_->atlas_height);
    }
    for (Ready& r : taken) {
        if (r.generation != frame_generation_ || !setup_.textures.create) continue;
        void* texture = setup_.textures.create(r.pixels.data(), kTilePixels, kTilePixels);
        if (!texture) continue;
        Cached& slot = cache_[r.key];
        if (slot.texture && setup_.textures.release) setup_.textures.release(slot.texture);
        slot = {texture, frame};
    }

    if (!frame_map_ || !(zoom > 0)) return false;

    const TileSpan span = VisibleTileSpan(cx, cz, zoom, width, height);
    const double t = span.tile_metres;
    const float mid_x = left + width / 2, mid_y = top + height / 2;
    stats_.level = span.level;
    TileKey missing[kRequestsPerFrame];
    int missing_count = 0;
    for (int32_t r = span.first_row; r <= span.last_row; ++r)
        for (int32_t c = span.first_column; c <= span.last_column; ++c) {
            ++stats_.visible;
            const ImVec2 p0(float((c * t - cx) * zoom) + mid_x, float((r * t - cz) * zoom) + mid_y);
            const ImVec2 p1(float(((c + 1) * t - cx) * zoom) + mid_x, float(((r + 1) * t - cz) * zoom) + mid_y);
            const TileKey key = MakeTileKey(span.level, c, r);
            if (auto it = cache_.find(key); it != cache_.end()) {
                it->second.used = frame;
                ++stats_.cached;
                if (draw) draw->AddImage(it->second.texture, p0, p1);
                continue;
            }
            if (missing_count < kRequestsPerFrame) missing[missing_count++] = key;
            if (!draw) continue;
            for (int m = 1; m <= kAncestorLevels && span.level + m <= kTileMaxLevel; ++m) {
                const int32_t ac = c >> m, ar = r >> m;
                auto it = cache_.find(MakeTileKey(span.level + m, ac, ar));
                if (it == cache_.end()) continue;
                it->second.used = frame;
                const float part = 1.0f / float(1 << m);
                const float u = float(c - (ac << m)) * part, v = float(r - (ar << m)) * part;
                draw->AddImage(it->second.texture, p0, p1, ImVec2(u, v), ImVec2(u + part, v + part));
                ++stats_.ancestor;
                break;
            }
        }
    stats_.requested = missing_count;
    if (missing_count) {
        {
            std::lock_guard lock(lock_);
            for (int i = 0; i < missing_count; ++i) {
                const TileKey key = missing[i];
                if (std::find(in_progress_.begin(), in_progress_.end(), key) != in_progress_.end()) continue;
                if (std::any_of(ready_.begin(), ready_.end(), [key](const Ready& r) { return r.key == key; })) continue;
                auto it =
                    std::find_if(requests_.begin(), requests_.end(), [key](const Request& r) { return r.key == key; });
                if (it != requests_.end())
                    it->frame = frame;
                else
                    requests_.push_back({key, frame});
            }
        }
        wake_.notify_all();
    }

    while (cache_.size() > kTileCacheSize) {
        auto oldest = cache_.begin();
        for (auto it = cache_.begin(); it != cache_.end(); ++it)
            if (it->second.used < oldest->second.used) oldest = it;
        if (oldest->second.used == frame) break;
        if (setup_.textures.release) setup_.textures.release(oldest->second.texture);
        cache_.erase(oldest);
    }

    if (draw) DrawOverlays(draw, left, top, width, height, cx, cz, zoom);
    return true;
}

// ---- Overlays -----------------------------------------------------------------------------------

void RoadMapTiles::DrawOverlays(ImDrawList* draw, float left, float top, float width, float height, double cx,
                                double cz, float zoom) {
    const RoadMap& map = *frame_map_;
    const float right = left + width, bottom = top + height;
    const float mid_x = left + width / 2, mid_y = top + height / 2;
    auto sx = [&](double x) { return float((x - cx) * zoom) + mid_x; };
    auto sy = [&](double z) { return float((z - cz) * zoom) + mid_y; };
    const double metres_per_pixel = 1.0 / zoom;

    // Borders: dashes of 6 px every 11 px from each segment's start, clipped to the view grown by 8.
    const ImU32 border = Colour(kBorderColour);
    for (const BorderLine& line : map.borders) {
        for (int i = 0; i + 1 < line.count; ++i) {
            const MapPoint& a = map.points[line.first + i];
            const MapPoint& b = map.points[line.first + i + 1];
            float x0 = sx(a.x), y0 = sy(a.z), x1 = sx(b.x), y1 = sy(b.z);
            const float len = std::hypot(x1 - x0, y1 - y0);
            if (!(len >= 1)) continue;
            float cx0 = x0, cy0 = y0, cx1 = x1, cy1 = y1;
            if (!ClipSegment(cx0, cy0, cx1, cy1, left - 8, top - 8, right + 8, bottom + 8)) continue;
            const float ux = (x1 - x0) / len, uy = (y1 - y0) / len;
            const float s0 = std::hypot(cx0 - x0, cy0 - y0), s1 = std::hypot(cx1 - x0, cy1 - y0);
            for (float s = std::floor(s0 / 11) * 11; s < s1; s += 11) {
                const float d0 = std::max(s, s0), d1 = std::min(s + 6, s1);
                if (d1 <= d0) continue;
                draw->AddLine(ImVec2(x0 + ux * d0, y0 + uy * d0), ImVec2(x0 + ux * d1, y0 + uy * d1), border, 1.5f);
            }
        }
    }

    occupancy_.Reset(left, top, width, height);
    ImFont* font = ImGui::GetFont();
    const float size = ImGui::GetFontSize();

    // Region labels when zoomed far out, spaced out in capitals.
    if (metres_per_pixel >= 120) {
        const ImU32 colour = Colour(kLabelColour);
        for (const MapLabel& label : map.labels) {
            const std::string text = LabelUpperCase(label.name);
            std::vector<std::pair<size_t, size_t>> chars;
            float total = 0;
            for (size_t i = 0; i < text.size();) {
                size_t n = 1;
                unsigned char c = static_cast<unsigned char>(text[i]);
                if (c >= 0xF0)
                    n = 4;
                else if (c >= 0xE0)
                    n = 3;
                else if (c >= 0xC0)
                    n = 2;
                n = std::min(n, text.size() - i);
                chars.emplace_back(i, n);
                total += font->CalcTextSizeA(size, 1e9f, 0, text.data() + i, text.data() + i + n).x + 3;
                i += n;
            }
            const float x = sx(label.x) - total / 2, y = sy(label.z) - size / 2;
            if (!occupancy_.Take(x, y, x + total, y + size)) continue;
            float pen = x;
            for (auto [at, n] : chars) {
                draw->AddText(font, size, ImVec2(pen, y), colour, text.data() + at, text.data() + at + n);
                pen += font->CalcTextSizeA(size, 1e9f, 0, text.data() + at, text.data() + at + n).x + 3;
            }
        }
    }

    // Cities: a dot with the name above it.
    const ImU32 dot = Colour(kCityDotColour), name = Colour(kCityNameColour), shadow = Colour(kCityShadowColour);
    for (const MapCity& city : map.cities) {
        const float x = sx(city.x), y = sy(city.z);
        if (x < left - 100 || x > right + 100 || y < top - 20 || y > bottom + 20) continue;
        const char* s = city.name.c_str();
        const ImVec2 text = font->CalcTextSizeA(size, 1e9f, 0, s, s + city.name.size());
        const float tx = x - text.x / 2, ty = y - 3 - text.y;
        if (!occupancy_.Take(tx, ty, tx + text.x, y + 3)) continue;
        draw->AddCircleFilled(ImVec2(x, y), 2.5f, dot, 12);
        draw->AddText(font, size, ImVec2(tx + 1, ty + 1), shadow, s, s + city.name.size());
        draw->AddText(font, size, ImVec2(tx, ty), name, s, s + city.name.size());
    }

    // Icons in their priority order, each kind only up to its scale.
    if (atlas_) {
        for (const IconPlacement& p : map.placements) {
            if (metres_per_pixel > kIconMaxMetresPerPixel[p.kind]) continue;
            const float x = sx(p.x), y = sy(p.z);
            if (x < left - 60 || x > right + 60 || y < top - 30 || y > bottom + 30) continue;
            const MapIcon& icon = map.icons[p.icon];
            const float x0 = std::floor(x - icon.width / 2.0f), y0 = std::floor(y - icon.height / 2.0f);
            const float x1 = x0 + icon.width, y1 = y0 + icon.height;
            if (!occupancy_.Take(x0 - 1, y0 - 1, x1 + 1, y1 + 1)) continue;
            draw->AddImage(atlas_, ImVec2(x0, y0), ImVec2(x1, y1), ImVec2(icon.u0, icon.v0), ImVec2(icon.u1, icon.v1));
        }
    }
}

// ---- Loader -------------------------------------------------------------------------------------

namespace {

bool ReadWhole(const std::filesystem::path& file, std::string& out, uint64_t limit) {
    std::error_code ec;
    const uint64_t size = std::filesystem::file_size(file, ec);
    if (ec || size > limit) return false;
    std::ifstream in(file, std::ios::binary);
    if (!in) return false;
    out.resize(size_t(size));
    return size == 0 || bool(in.read(out.data(), std::streamsize(size)));
}

std::shared_ptr<const RoadMap> ParseBytes(const std::string& bytes) {
    auto map = ParseRoadMap(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
    if (map && map->extension_dropped) Log("[wegen] iconen en landen niet te lezen, alleen de wegen");
    return map;
}

uint64_t SteadyMs() {
    using namespace std::chrono;
    return uint64_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

}  // namespace

RoadMapLoad LoadRoadMap(RoadMapTiles& tiles, const RoadMapLoaderSetup& setup, bool& loaded, std::string& stored_hash) {
    const std::filesystem::path bin = setup.folder / "wegen.bin";
    const std::filesystem::path sha = setup.folder / "wegen.sha";
    auto no_map = [&] {
        if (!loaded) tiles.SetStatus(RoadMapStatus::NoMap);
    };
    if (!loaded) {
        std::string bytes;
        if (ReadWhole(bin, bytes, kRoadMapMaxBytes)) {
            const uint64_t start = SteadyMs();
            if (auto map = ParseBytes(bytes)) {
                Log("[wegen] eigen kaart geladen: %zu vlakken, %zu wegen, %zu steden (%llu ms)", map->areas.size(),
                    map->roads.size(), map->cities.size(), static_cast<unsigned long long>(SteadyMs() - start));
                tiles.Publish(map);
                tiles.SetStatus(RoadMapStatus::Present);
                loaded = true;
            } else {
                Log("[wegen] %s is kapot, opnieuw ophalen", platform::PathUtf8(bin).c_str());
            }
        }
        if (loaded) {
            std::string hash;
            stored_hash = ReadWhole(sha, hash, 4096) ? hash : std::string();
        }
    }

    std::string text;
    if (!setup.fetch("/wegen.txt", text, kRoadMapAnnouncementLimit)) {
        Log("[wegen] server heeft geen wegenkaart (of is niet bereikbaar)");
        no_map();
        return RoadMapLoad::Retry;
    }
    RoadMapAnnouncement announced;
    if (!ParseRoadMapAnnouncement(text, announced)) {
        Log("[wegen] onbekend antwoord op /wegen.txt");
        no_map();
        return RoadMapLoad::Done;
    }
    if (loaded && stored_hash == announced.hash) {
        Log("[wegen] kaart is gelijk aan die van de server");
        return RoadMapLoad::Done;
    }
    if (!loaded) tiles.SetStatus(RoadMapStatus::Fetching);
    Log("[wegen] kaart ophalen bij de server (%llu bytes)", static_cast<unsigned long long>(announced.size));
    const uint64_t start = SteadyMs();
    std::string bytes;
    if (!setup.fetch("/wegen.bin", bytes, kRoadMapMaxBytes) || bytes.size() != announced.size) {
        Log("[wegen] ophalen mislukt (%zu van %llu bytes)", bytes.size(),
            static_cast<unsigned long long>(announced.size));
        no_map();
        return RoadMapLoad::Retry;
    }
    auto map = ParseBytes(bytes);
    if (!map) {
        Log("[wegen] kaart van de server is niet te lezen");
        no_map();
        return RoadMapLoad::Done;
    }
    std::error_code ec;
    std::filesystem::create_directories(setup.folder, ec);
    if (!platform::WriteFileReplacing(bin, bytes) || !platform::WriteFileReplacing(sha, announced.hash))
        Log("[wegen] kan de kaart niet bewaren in %s", platform::PathUtf8(setup.folder).c_str());
    Log("[wegen] kaart binnen in %llu ms: %zu vlakken, %zu wegen, %zu steden",
        static_cast<unsigned long long>(SteadyMs() - start), map->areas.size(), map->roads.size(), map->cities.size());
    tiles.Publish(map);
    tiles.SetStatus(RoadMapStatus::Present);
    loaded = true;
    stored_hash = announced.hash;
    return RoadMapLoad::Done;
}

// ---- Core ---------------------------------------------------------------------------------------

namespace {

RoadMapTiles& CoreRoadMap() {
    // Never destroyed: workers that did not stop in time keep using it.
    static RoadMapTiles* tiles = [] {
        RoadMapSetup setup;
        setup.textures = CoreRoadMapTextures();
        setup.loader = [](RoadMapTiles& t) {
            static bool loaded = false;
            static std::string stored_hash;
            RoadMapLoaderSetup loader;
            loader.folder = DataFolder() / "kaart";
            loader.fetch = [](const std::string& path, std::string& body, size_t limit) {
                return HttpGetLimited(std::wstring(path.begin(), path.end()), body, limit);
            };
            return LoadRoadMap(t, loader, loaded, stored_hash);
        };
        return new RoadMapTiles(std::move(setup));
    }();
    return *tiles;
}

}  // namespace

bool DrawRoadMap(ImDrawList* draw, float left, float top, float width, float height, double centre_x, double centre_z,
                 float zoom) {
    return CoreRoadMap().Draw(draw, left, top, width, height, centre_x, centre_z, zoom);
}

std::optional<std::string> RoadMapStatusText() {
    switch (CoreRoadMap().Status()) {
        case RoadMapStatus::Fetching:
            return "Wegenkaart ophalen bij de server (eenmalig, ongeveer 10 MB)...";
        case RoadMapStatus::NoMap:
            return "Deze server heeft (nog) geen wegenkaart: je ziet alleen waar er gereden is.";
        case RoadMapStatus::Present:
            if (CoreRoadMap().HasMap()) return std::nullopt;
            return "Wegenkaart laden...";
        default:
            return "Wegenkaart laden...";
    }
}

void StopRoadMapWorkers() { CoreRoadMap().StopWorkers(); }

void StopRoadMap() { CoreRoadMap().Stop(); }

}  // namespace vorlan
