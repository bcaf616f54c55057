// The server's slower data from its web port: the tablet status (players, jobs, pings,
// deliveries), the city map with its driven cells, the no-collision zones and the player's social
// text. One worker thread fetches them while some page needs them and publishes each new record as
// an immutable shared snapshot, so readers never wait for the network.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/platform.h"

namespace vorlan {

// ---- Records ------------------------------------------------------------------------------------

// A circle in the world plane (metres) in which trucks do not collide; radius > 0.
struct WebZone {
    float x = 0;
    float z = 0;
    float radius = 0;
};
static_assert(sizeof(WebZone) == 12);

struct WebPlayer {
    uint32_t id = 0;
    std::string name;
    bool in_world = false;
    double x = 0;
    double z = 0;
    float heading = 0;  // turns of a full circle
    float speed = 0;    // m/s
    bool has_job = false;
    std::string cargo_id;
    std::string cargo;
    std::string source_company_id;
    std::string source_company;
    std::string source_city_id;
    std::string source_city;
    std::string destination_company_id;
    std::string destination_company;
    std::string destination_city_id;
    std::string destination_city;
    int64_t income = 0;
    int32_t planned_km = 0;
    bool loaded = false;
    int32_t ping = -1;  // ms; -1 when the server sent none
    bool flag = false;
    std::string tag;         // group tag, empty when none
    std::string tag_colour;  // six hexadecimal digits, as sent
};

struct WebDelivery {
    int64_t time = 0;  // milliseconds since 1970
    std::string who;
    std::string kind;  // "afgeleverd" or "geannuleerd"
    std::string cargo;
    std::string from;
    std::string to;
    int64_t revenue = 0;  // negative for penalties
    int32_t km = 0;
    float damage = 0;  // 0..1
};

// The tablet status; valid is false when the last fetch failed.
// A server's status lists at most this many players and deliveries (well above any real server's);
// the lines beyond are not read, so a hostile status cannot grow the tablet's memory without end.
constexpr size_t kMaxWebPlayers = 4096;
constexpr size_t kMaxWebDeliveries = 4096;

struct WebStand {
    bool valid = false;
    int32_t online = 0;
    std::string server_name;
    std::vector<WebPlayer> players;
    std::vector<WebDelivery> deliveries;
};

struct WebCity {
    std::string id;
    std::string name;
    double x = 0;
    double z = 0;
};

struct WebKaart {
    std::vector<WebCity> cities;
    int32_t cell_size = 250;  // metres
    // Column and row of each square of cell_size, counted from the world origin, that somebody drove.
    std::vector<std::pair<int32_t, int32_t>> cells;
};

// ---- Readers of the server's texts (pure; any bytes in, never more than the text holds) -------

// "/tablet.txt"; the result is valid (a fetch that failed has no text to read).
WebStand ParseWebStand(std::string_view text);
// "/kaart.txt".
WebKaart ParseWebKaart(std::string_view text);
// "/botsvrij.txt".
std::vector<WebZone> ParseWebZones(std::string_view text);

// ---- Fetching -----------------------------------------------------------------------------------

// Largest body accepted; a longer one is a failed fetch, not a cut one.
constexpr size_t kWebBodyLimit = 16u << 20;

// GET of `address` + `path` (address without a trailing '/', UTF-8): status 200 and the whole body
// of at most kWebBodyLimit bytes, else false. Time-outs 3 s for name resolution, connection and
// sending, 5 s for receiving. A set `stop` ends a transfer under way (false).
bool WebGet(std::string_view address, std::string_view path, std::string& body,
            const std::atomic<bool>* stop = nullptr);

// What the worker runs on. Empty members take the real ones: WebGet against `address`, the steady
// clock, and a plain sleep. Tests put in their own to drive the rules without a network or waiting.
struct WebPollerSetup {
    std::string address;  // web base address, UTF-8, no trailing '/'
    std::string key;      // player key; empty: no social fetch
    std::function<bool(std::string_view path, std::string& body)> fetch;
    std::function<uint64_t()> now_ms;
    std::function<void(uint32_t ms)> sleep;
};

// The published records, the consumer flags and the worker. The process has one (below); tests
// make their own.
class WebData {
public:
    WebData() = default;
    WebData(const WebData&) = delete;
    WebData& operator=(const WebData&) = delete;
    // Stops a running worker (bounded).
    ~WebData();

    // Snapshots, any thread. Null until the first successful fetch of that file; the stand is
    // non-null from the first status fetch on (invalid after a failure).
    std::shared_ptr<const WebStand> Stand() const;
    std::shared_ptr<const WebKaart> Kaart() const;
    std::shared_ptr<const std::vector<WebZone>> Zones() const;
    std::shared_ptr<const std::string> Sociaal() const;
    bool ZonesLoaded() const { return zones_loaded_.load(); }

    // Consumer flags: the worker fetches only while one of them is set.
    void SetTabletOpen(bool open) { tablet_open_.exchange(open); }
    void SetMapShown(bool shown) { map_shown_.exchange(shown); }
    void SetTacho(bool active) { tacho_.exchange(active); }
    // Ends the worker's current wait and fetches again (after a social action).
    void RequestRefresh() { refresh_.exchange(true); }

    // Starts `WebPoller` on its own thread. False when one is already running or the thread could
    // not be made.
    bool Start(WebPollerSetup setup);
    // Sets the stop flag and waits at most `limit` until the worker has left its loop (the loop
    // looks at the flag every 100 ms; a fetch under way ends with its time-outs or at the flag).
    // The worker is the platform's unload-safe one, so this may run while the system's loader lock
    // is held. False (and a log line) when the worker did not leave in time.
    bool Stop(std::chrono::milliseconds limit = std::chrono::seconds(10));
    bool Running() const { return running_.load(); }

    // The worker's loop, on the calling thread, until the stop flag is set. Start runs it on a
    // thread of its own; tests call it directly with their own clock, sleep and fetch.
    void WebPoller(WebPollerSetup setup);
    void SetStopFlag() { stop_.store(true); }

private:
    bool AnyConsumer() const { return tablet_open_.load() || map_shown_.load() || tacho_.load(); }
    void Wait(const WebPollerSetup& setup);

    mutable std::mutex lock_;  // guards the four references below
    std::shared_ptr<const WebStand> stand_;
    std::shared_ptr<const WebKaart> kaart_;
    std::shared_ptr<const std::vector<WebZone>> zones_;
    std::shared_ptr<const std::string> sociaal_;
    std::atomic<bool> zones_loaded_{false};

    std::atomic<bool> tablet_open_{false};
    std::atomic<bool> map_shown_{false};
    std::atomic<bool> tacho_{false};
    std::atomic<bool> refresh_{false};
    std::atomic<bool> stop_{false};

    std::atomic<bool> running_{false};
    platform::Worker* worker_ = nullptr;  // Start and Stop only
};

// ---- The core's web data ------------------------------------------------------------------------

// From the tablet's start: works out the web address (config.ini `web`, else the server's host on
// port 8080) and the player key, logs the address and starts the worker. Once per process; later
// calls do nothing while it runs.
void StartWebData();
// The same worker on a setup of the caller's (benchmarks and tests: their own fetch, no network).
void StartWebDataWith(WebPollerSetup setup);
// From the stop sequence: the worker leaves its loop before this returns (bounded, logged if not).
void StopWebData();
// The web address in use (for the pages' "not reachable" line): config.ini `web`, else the server's
// host on port 8080.
std::wstring WebAddress();

std::shared_ptr<const WebStand> GetWebStand();
std::shared_ptr<const WebKaart> GetWebKaart();
std::shared_ptr<const std::vector<WebZone>> GetWebZones();
std::shared_ptr<const std::string> GetWebSociaal();

void SetWebTabletOpen(bool open);
void SetWebMapShown(bool shown);
void SetWebTacho(bool active);
void RequestWebRefresh();

}  // namespace vorlan
