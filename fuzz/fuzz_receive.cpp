// Arbitrary datagrams through the plug-in's receive path with all four blocks present: the frame
// pump (as the game's frame runs it) and the keep-alive thread's control dispatch. Nothing may
// crash or reach outside a buffer, whatever the server (or anyone spoofing it) sends.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "protocol/access.h"
#include "telemetry/plugin.h"

namespace {

using namespace vorlan;
using namespace vorlan::telemetry;

class StepTime final : public TimeSource {
public:
    uint64_t SteadyMs() const override { return now; }
    uint64_t TickMs() const override { return now; }
    uint64_t now = 1'000'000;
};

// Hands out one datagram per round, cut like a socket cuts it; discards everything sent.
class OneShotLink final : public Link {
public:
    int Send(const void*, size_t size) override { return static_cast<int>(size); }
    int Receive(void* buffer, size_t capacity) override {
        if (!pending) return 0;
        pending = false;
        const size_t n = size < capacity ? size : capacity;
        std::memcpy(buffer, data, n);
        return static_cast<int>(n);
    }
    const uint8_t* data = nullptr;
    size_t size = 0;
    bool pending = false;
};

struct World : LocalBlocks {
    World() {
        plugin = std::make_unique<Plugin>(&time);
        auto l = std::make_unique<OneShotLink>();
        link = l.get();
        plugin->link = std::move(l);
        plugin->connected = true;
        plugin->blocks = View();
        plugin->name = "Fuzz";
        plugin->key = "0123456789abcdef0123456789abcdef";
        plugin->values.truck = Placement{1, 2, 3, 0.1f, 0, 0};
    }
    StepTime time;
    std::unique_ptr<Plugin> plugin;
    OneShotLink* link = nullptr;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static World w;
    w.time.now += 37;
    // The frame pump: receive (cut to 8191 bytes and zero-terminated), dispatch, publish, send.
    w.link->data = data;
    w.link->size = size;
    w.link->pending = true;
    FrameHandler(*w.plugin);
    // The keep-alive thread's path sees the exact bytes, without the socket's cut.
    ControlDispatch(*w.plugin, std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
