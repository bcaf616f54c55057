// The plug-in's frame handler inside a game frame: with nothing waiting (baseline) and with 64
// waiting datagrams of mixed types (the most one frame reads). Reports time per call and heap
// allocations per call; a game frame at 60 frames per second is 16.7 ms.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "protocol/access.h"
#include "telemetry/plugin.h"

// Counting replacement of the global allocation functions (this program only).
namespace {
std::atomic<uint64_t> g_allocations{0};
}
// The replacements pair malloc with free on purpose; GCC cannot see that once it inlines them.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

using namespace vorlan;
using namespace vorlan::telemetry;

class BenchTime final : public TimeSource {
public:
    uint64_t SteadyMs() const override { return now; }
    uint64_t TickMs() const override { return now; }
    uint64_t now = 50'000'000;
};

// Replays a fixed set of datagrams each round without allocating; counts what is sent.
class ReplayLink final : public Link {
public:
    int Send(const void*, size_t size) override {
        bytes_sent += size;
        return static_cast<int>(size);
    }
    int Receive(void* buffer, size_t capacity) override {
        if (next >= datagrams.size()) return 0;
        const std::string& d = datagrams[next++];
        const size_t n = d.size() < capacity ? d.size() : capacity;
        std::memcpy(buffer, d.data(), n);
        return static_cast<int>(n);
    }
    std::vector<std::string> datagrams;
    size_t next = 0;
    uint64_t bytes_sent = 0;
};

std::vector<std::string> MixedDatagrams() {
    std::vector<std::string> d;
    for (int i = 0; i < 40; ++i) {
        d.push_back(
            R"({"t":"rs","id":)" + std::to_string(2 + i % 12) +
            R"(,"ts":123456789,"x":-31250.512,"y":48.250,"z":9876.125,"v":22.31,"l":579,"th":0,"u":3,"rpm":1450,"gas":0.80,"st":-0.120,"n":)" +
            std::to_string(i) +
            R"(,"tc":1,"tu":2,"tr":[0.000,0.000,9.500,0.99992,0.00000,0.00000,0.01257],"q":[0.99992,0.00000,0.00021,0.01257],"name":"Speler )" +
            std::to_string(i % 12) + "\"}");
    }
    std::string vs = R"({"t":"vs","ts":123456000,"a":[)";
    for (int r = 0; r < 25; ++r)
        vs += (r ? "," : "") + std::string("[1201,3,-31200.125,48.000,9800.500,0.70711,0.00000,0.70711,0.00000,13.20]");
    vs += "]}";
    for (int i = 0; i < 8; ++i) d.push_back(vs);
    for (int i = 0; i < 6; ++i) {
        d.push_back(R"({"t":"chat","nr":)" + std::to_string(100 + i) +
                    R"(,"id":4,"naam":"Piet","tekst":"Goedemiddag allemaal, wie rijdt er mee naar Rotterdam?"})");
    }
    std::string list = R"({"t":"spelers","you":7,"online":12,"players":[)";
    for (int i = 0; i < 12; ++i) {
        list += (i ? "," : "") + std::string(R"({"id":)") + std::to_string(i + 1) +
                R"(,"x":-31250.5,"y":48.2,"z":9876.1,"h":0.25,"v":22.3,"name":"Speler )" + std::to_string(i) + "\"}";
    }
    list += "]}";
    d.push_back(list);
    d.push_back(R"({"t":"wereld","tijd":720,"snelheid":2,"weer":1})");
    d.push_back(R"({"t":"regels","max":90,"pauze":1,"console":0,"verkeer":1.5})");
    d.push_back(R"({"t":"verkeer","delen":1,"baas":0})");
    d.push_back(R"({"t":"clock_reply","c":49999990,"s":77000000})");
    d.push_back(R"({"t":"beheerder","aan":0})");
    d.resize(64, R"({"t":"onbekend"})");
    return d;
}

struct BenchPlugin : LocalBlocks {
    BenchPlugin() {
        plugin = std::make_unique<Plugin>(&time);
        auto l = std::make_unique<ReplayLink>();
        link = l.get();
        plugin->link = std::move(l);
        plugin->connected = true;
        plugin->blocks = View();
        plugin->name = "Bench";
        plugin->values.truck = Placement{-31250.5, 48.25, 9876.125, 0.25f, 0.01f, 0.f};
        plugin->values.trailer_attached = true;
        plugin->values.trailer = Placement{-31250.5, 48.25, 9885.625, 0.25f, 0.f, 0.f};
        ExchangeField(server->connection_state, static_cast<uint32_t>(kConnectionWelcomed));
    }
    BenchTime time;
    std::unique_ptr<Plugin> plugin;
    ReplayLink* link = nullptr;
};

void RunFrames(benchmark::State& st, bool with_datagrams) {
    BenchPlugin b;
    if (with_datagrams) b.link->datagrams = MixedDatagrams();
    uint64_t allocations = 0;
    for (auto _ : st) {
        b.link->next = 0;
        b.time.now += 50;  // every call is a state tick: state, and clock / job when due
        const uint64_t before = g_allocations.load(std::memory_order_relaxed);
        FrameHandler(*b.plugin);
        allocations += g_allocations.load(std::memory_order_relaxed) - before;
    }
    st.counters["allocs_per_call"] = benchmark::Counter(static_cast<double>(allocations) / st.iterations());
    st.counters["datagrams_per_call"] = with_datagrams ? 64 : 0;
}

void BM_TelemetryFrameIdle(benchmark::State& st) { RunFrames(st, false); }
void BM_TelemetryFrame64Mixed(benchmark::State& st) { RunFrames(st, true); }

BENCHMARK(BM_TelemetryFrameIdle)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TelemetryFrame64Mixed)->Unit(benchmark::kMicrosecond);

}  // namespace
