#include "core/tablet/web_data.h"

#include <exception>
#include <memory>
#include <new>
#include <thread>

#include "core/runtime/entry.h"
#include "foundation/http.h"
#include "foundation/log.h"
#include "foundation/player.h"
#include "foundation/settings.h"
#include "platform/platform.h"

namespace vorlan {

namespace {

constexpr uint64_t kZonesRetryMs = 60000;
constexpr uint64_t kMapIntervalMs = 60000;
constexpr uint32_t kIdleSleepMs = 200;
constexpr uint32_t kWaitStepMs = 100;
constexpr int kWaitStepsBusy = 20;   // tablet or map on screen
constexpr int kWaitStepsQuiet = 50;  // the tachograph alone

template <typename T>
void Publish(std::mutex& lock, std::shared_ptr<const T>& slot, std::shared_ptr<const T> value) {
    std::lock_guard guard(lock);
    slot.swap(value);
    // The old record is released outside the lock (below, with `value`): a large one takes a while.
}

template <typename T>
std::shared_ptr<const T> Read(std::mutex& lock, const std::shared_ptr<const T>& slot) {
    std::lock_guard guard(lock);
    return slot;
}

}  // namespace

bool WebGet(std::string_view address, std::string_view path, std::string& body, const std::atomic<bool>* stop) {
    body.clear();
    std::wstring url = platform::WideFromUtf8(address) + platform::WideFromUtf8(path);
    SplitUrlResult parts;
    if (!SplitUrl(url, parts)) return false;
    platform::HttpCall call;
    call.host = parts.host;
    call.port = parts.port;
    call.secure = parts.secure;
    call.path = parts.path;
    call.proxy = platform::HttpProxy::Default;
    call.timeouts = {3000, 3000, 3000, 5000};
    bool refused = false;
    call.on_status = [&](int status) {
        // A declined answer still reports its status: remember that this one was not taken.
        if (stop && stop->load()) refused = true;
        return status == 200 && !refused;
    };
    call.on_data = [&](const char* data, size_t size) {
        // A text cut at the limit would read as a whole one with fewer players: fail instead.
        if ((stop && stop->load()) || size > kWebBodyLimit - body.size()) {
            refused = true;
            return false;
        }
        body.append(data, size);
        return true;
    };
    const bool ok = platform::HttpExecute(call) == 200 && !refused;
    if (!ok) body.clear();
    return ok;
}

// ---- WebData ------------------------------------------------------------------------------------

WebData::~WebData() {
    if (running_.load()) Stop();
}

std::shared_ptr<const WebStand> WebData::Stand() const { return Read(lock_, stand_); }
std::shared_ptr<const WebKaart> WebData::Kaart() const { return Read(lock_, kaart_); }
std::shared_ptr<const std::vector<WebZone>> WebData::Zones() const { return Read(lock_, zones_); }
std::shared_ptr<const std::string> WebData::Sociaal() const { return Read(lock_, sociaal_); }

void WebData::Wait(const WebPollerSetup& setup) {
    const int steps = tablet_open_.load() || map_shown_.load() ? kWaitStepsBusy : kWaitStepsQuiet;
    for (int i = 0; i < steps; ++i) {
        setup.sleep(kWaitStepMs);
        if (stop_.load() || !AnyConsumer() || refresh_.exchange(false)) return;
    }
}

void WebData::WebPoller(WebPollerSetup setup) {
    if (!setup.fetch) {
        setup.fetch = [address = setup.address, this](std::string_view path, std::string& body) {
            return WebGet(address, path, body, &stop_);
        };
    }
    if (!setup.now_ms) setup.now_ms = [] { return platform::SteadyMs(); };
    if (!setup.sleep) setup.sleep = [](uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };

    bool zones_tried = false;
    uint64_t zones_attempt = 0;
    bool map_tried = false;
    uint64_t map_attempt = 0;
    bool status_failing = false;
    std::string body;
    const auto fetch = [&](const std::string& path) {
        body.clear();
        return setup.fetch(path, body);
    };

    while (!stop_.load()) {
        if (!zones_loaded_.load()) {
            const uint64_t now = setup.now_ms();
            if (!zones_tried || now - zones_attempt >= kZonesRetryMs) {
                zones_tried = true;
                zones_attempt = now;
                if (fetch("/botsvrij.txt")) {
                    auto zones = std::make_shared<const std::vector<WebZone>>(ParseWebZones(body));
                    const size_t count = zones->size();
                    Publish(lock_, zones_, std::move(zones));
                    zones_loaded_.store(true);
                    Log("[web] botsvrije zones: %zu", count);
                }
            }
        }
        if (stop_.load()) break;

        if (!AnyConsumer()) {
            setup.sleep(kIdleSleepMs);
            continue;
        }

        if (tablet_open_.load() && !setup.key.empty()) {
            if (fetch("/sociaal.txt?sleutel=" + setup.key))
                Publish(lock_, sociaal_, std::make_shared<const std::string>(std::move(body)));
            if (stop_.load()) break;
        }

        const bool status_ok = fetch("/tablet.txt");
        if (status_ok) {
            Publish(lock_, stand_, std::make_shared<const WebStand>(ParseWebStand(body)));
            if (status_failing) Log("[web] server weer bereikbaar");
            status_failing = false;
        } else {
            Publish(lock_, stand_, std::make_shared<const WebStand>());
            if (!status_failing) Log("[web] %s/tablet.txt niet bereikbaar", setup.address.c_str());
            status_failing = true;
        }
        if (stop_.load()) break;

        if (status_ok && tablet_open_.load()) {
            const uint64_t now = setup.now_ms();
            if (!map_tried || now - map_attempt > kMapIntervalMs) {
                map_tried = true;
                map_attempt = now;
                if (fetch("/kaart.txt")) {
                    auto kaart = std::make_shared<const WebKaart>(ParseWebKaart(body));
                    const size_t cities = kaart->cities.size(), cells = kaart->cells.size();
                    Publish(lock_, kaart_, std::move(kaart));
                    Log("[web] kaart: %zu steden, %zu vakken", cities, cells);
                }
                if (stop_.load()) break;
            }
        }

        Wait(setup);
    }
}

namespace {

struct PollerTask {
    WebData* data;
    WebPollerSetup setup;
};

// On the platform's unload-safe worker: once the loop has returned, the thread runs none of our
// code any more, so the library may go as soon as Stop has seen the task end.
void RunPoller(void* argument) {
    std::unique_ptr<PollerTask> task(static_cast<PollerTask*>(argument));
    try {
        task->data->WebPoller(std::move(task->setup));
    } catch (const std::exception& e) {
        // An allocation failure here must not end the game: the tablet goes on without web data.
        Log("[web] webgegevens vielen om (%s); ze staan verder uit", e.what());
    } catch (...) {
        Log("[web] webgegevens vielen om; ze staan verder uit");
    }
}

}  // namespace

bool WebData::Start(WebPollerSetup setup) {
    if (running_.exchange(true)) return false;
    stop_.store(false);
    auto* task = new (std::nothrow) PollerTask{this, std::move(setup)};
    worker_ = task ? platform::StartWorker(&RunPoller, task) : nullptr;
    if (!worker_) {
        delete task;
        running_.store(false);
        Log("[web] thread voor webgegevens kon niet starten");
        return false;
    }
    return true;
}

bool WebData::Stop(std::chrono::milliseconds limit) {
    stop_.store(true);
    if (!worker_) return true;
    if (!platform::StopWorker(worker_, static_cast<unsigned>(limit.count()))) {
        // The worker keeps using this object: it stays, and so does the worker.
        Log("[web] webgegevens stoppen niet binnen %lld ms", static_cast<long long>(limit.count()));
        NoteThreadLeftInside();
        return false;
    }
    worker_ = nullptr;
    running_.store(false);
    return true;
}

// ---- The core's instance ------------------------------------------------------------------------

namespace {

// Never destroyed: a worker that did not leave in time still uses it, and a destructor at unload
// would only wait again.
WebData& Core() {
    static WebData* data = new WebData();
    return *data;
}

}  // namespace

void StartWebData() {
    WebData& data = Core();
    if (data.Running()) return;
    WebPollerSetup setup;
    setup.address = platform::Utf8FromWide(WebBaseUrl());
    setup.key = LoadPlayerKey(ConfigPath());
    Log("[web] tablet haalt gegevens bij %s", setup.address.c_str());
    data.Start(std::move(setup));
}

void StartWebDataWith(WebPollerSetup setup) {
    WebData& data = Core();
    if (!data.Running()) data.Start(std::move(setup));
}

void StopWebData() { Core().Stop(); }

std::wstring WebAddress() { return WebBaseUrl(); }

std::shared_ptr<const WebStand> GetWebStand() { return Core().Stand(); }
std::shared_ptr<const WebKaart> GetWebKaart() { return Core().Kaart(); }
std::shared_ptr<const std::vector<WebZone>> GetWebZones() { return Core().Zones(); }
std::shared_ptr<const std::string> GetWebSociaal() { return Core().Sociaal(); }

void SetWebTabletOpen(bool open) { Core().SetTabletOpen(open); }
void SetWebMapShown(bool shown) { Core().SetMapShown(shown); }
void SetWebTacho(bool active) { Core().SetTacho(active); }
void RequestWebRefresh() { Core().RequestRefresh(); }

}  // namespace vorlan
