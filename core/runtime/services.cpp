#include "core/runtime/services.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "platform/platform.h"
#include "protocol/blocks.h"

namespace vorlan {

namespace {

constexpr uint64_t kServerRetryMs = 1000;

// One record for the process, as the features see it.
struct SharedBlocks {
    std::mutex lock;
    platform::SharedMemory remote;
    platform::SharedMemory traffic;
    platform::SharedMemory server;
    std::atomic<RemoteBlock*> remote_view{nullptr};
    std::atomic<TrafficBlock*> traffic_view{nullptr};
    std::atomic<ServerBlock*> server_view{nullptr};
    bool server_tried = false;
    uint64_t server_last_try = 0;
    std::atomic<WorldView*> world{nullptr};
};

SharedBlocks& Blocks() {
    // Never destroyed: detached workers may still ask after the stop sequence.
    static SharedBlocks* blocks = new SharedBlocks;
    return *blocks;
}

template <typename Block>
Block* MapOnce(platform::SharedMemory& memory, std::atomic<Block*>& view, BlockKind kind) {
    Block* mapped = view.load(std::memory_order_acquire);
    if (mapped) return mapped;
    std::lock_guard<std::mutex> hold(Blocks().lock);
    mapped = view.load(std::memory_order_relaxed);
    if (mapped) return mapped;
    if (!memory.CreateOrOpen(std::wstring(BlockName(kind)), sizeof(Block)) || memory.Size() < sizeof(Block)) {
        memory.Close();
        return nullptr;
    }
    mapped = static_cast<Block*>(memory.Data());
    view.store(mapped, std::memory_order_release);
    return mapped;
}

}  // namespace

RemoteBlock* SharedRemoteBlock() {
    SharedBlocks& b = Blocks();
    return MapOnce(b.remote, b.remote_view, BlockKind::Remote);
}

TrafficBlock* SharedTrafficBlock() {
    SharedBlocks& b = Blocks();
    return MapOnce(b.traffic, b.traffic_view, BlockKind::Traffic);
}

ServerBlock* SharedServerBlock() {
    SharedBlocks& b = Blocks();
    ServerBlock* mapped = b.server_view.load(std::memory_order_acquire);
    if (mapped) return mapped;
    std::lock_guard<std::mutex> hold(b.lock);
    mapped = b.server_view.load(std::memory_order_relaxed);
    if (mapped) return mapped;
    uint64_t now = platform::TickMs();
    if (b.server_tried && now - b.server_last_try < kServerRetryMs) return nullptr;
    b.server_tried = true;
    b.server_last_try = now;
    if (!b.server.Open(std::wstring(BlockName(BlockKind::Server)), sizeof(ServerBlock)) ||
        b.server.Size() < sizeof(ServerBlock)) {
        b.server.Close();
        return nullptr;
    }
    mapped = static_cast<ServerBlock*>(b.server.Data());
    b.server_view.store(mapped, std::memory_order_release);
    return mapped;
}

void CloseSharedBlocks() {
    SharedBlocks& b = Blocks();
    std::lock_guard<std::mutex> hold(b.lock);
    b.remote_view.store(nullptr, std::memory_order_release);
    b.traffic_view.store(nullptr, std::memory_order_release);
    b.server_view.store(nullptr, std::memory_order_release);
    b.remote.Close();
    b.traffic.Close();
    b.server.Close();
    b.server_tried = false;
}

void SetWorldView(WorldView* view) { Blocks().world.store(view, std::memory_order_release); }

bool WorldReady() {
    WorldView* view = Blocks().world.load(std::memory_order_acquire);
    return view && view->IsWorldReady();
}

bool DrivingView(bool driving_map_shown) {
    WorldView* view = Blocks().world.load(std::memory_order_acquire);
    return view && view->IsDrivingView(driving_map_shown);
}

}  // namespace vorlan
