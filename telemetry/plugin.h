// The telemetry plug-in's logic: everything it keeps, the send schedule and the receiving half.
// Portable; sockets and mappings come from platform/platform.h. The exported SDK entry points
// (exports.cpp) only forward to Initialize / Shutdown below, so tests and the fuzzer can drive the
// same code with a fake link, an injected clock and blocks of their own.
//
// Index
//   Seams        Link (the server connection), TimeSource (steady and tick clocks)
//   State        Placement, ChannelValues, JobRecord, Blocks, ClockState, ChatFilter, Plugin
//   Sending      SendHello, SendChatQueue, SendAdminQueue, SendTrafficBatch, FrameHandler,
//                KeepAliveStep
//   Receiving    ReceivePump, ControlPump, DispatchDatagram, ControlDispatch and the handlers
//   Game events  OnPause, OnConfiguration, OnGameplay, channel callbacks, RegisterChannels
//   Life cycle   Initialize, Shutdown, ConnectToServer, ScanDlc, CreateBlocks, ReleaseBlocks,
//                StartKeepAlive, StopKeepAlive
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "platform/platform.h"
#include "protocol/access.h"
#include "protocol/blocks.h"
#include "protocol/messages.h"
#include "protocol/reader.h"
#include "telemetry/scs_abi.h"

namespace vorlan::telemetry {

// ---- Seams ----------------------------------------------------------------------------------------

// The connected datagram link to the server. Both plug-in threads call it; each received datagram
// goes to exactly one caller.
class Link {
public:
    virtual ~Link() = default;
    // Bytes sent, or -1.
    virtual int Send(const void* data, size_t size) = 0;
    // Bytes received; 0 when nothing is waiting; -1 on error.
    virtual int Receive(void* buffer, size_t capacity) = 0;
};

class UdpLink final : public Link {
public:
    explicit UdpLink(platform::UdpSocket socket) : socket_(std::move(socket)) {}
    int Send(const void* data, size_t size) override { return socket_.Send(data, size); }
    int Receive(void* buffer, size_t capacity) override { return socket_.Receive(buffer, capacity); }

private:
    platform::UdpSocket socket_;
};

class TimeSource {
public:
    virtual ~TimeSource() = default;
    virtual uint64_t SteadyMs() const { return platform::SteadyMs(); }  // network time lines
    virtual uint64_t TickMs() const { return platform::TickMs(); }      // receive times shown to players
};

// ---- State ----------------------------------------------------------------------------------------

struct Placement {
    double x = 0, y = 0, z = 0;
    float heading = 0, pitch = 0, roll = 0;  // turns
};

// Filled by the channel callbacks on the game's main thread, read by the frame handler there.
struct ChannelValues {
    Placement truck;
    bool trailer_attached = false;
    Placement trailer;
    float speed = 0;
    float cabin_offset[6] = {};
    float head_offset[6] = {};
    LightInputs lights;
    float steering = 0, rpm = 0, throttle = 0;
    uint32_t game_time = 0;
    bool engine = false;
};

struct JobRecord {
    bool active = false;
    std::string cargo_id, cargo, source_company_id, source_company, source_city_id, source_city, destination_company_id,
        destination_company, destination_city_id, destination_city;
    uint64_t income = 0;
    uint32_t planned_km = 0;
    bool loaded = false;
};

// Pointers into the four mappings; a null pointer is an absent block and disables what uses it.
struct Blocks {
    StateBlock* state = nullptr;
    RemoteBlock* remote = nullptr;
    ServerBlock* server = nullptr;
    TrafficBlock* traffic = nullptr;
};

// The four blocks on the heap instead of in shared memory, freshly reset: the tests, the fuzzer and
// the benchmark drive the plug-in with them.
struct LocalBlocks {
    LocalBlocks() {
        ResetBlock(*state, 0u);
        ResetBlock(*remote, kRemoteBlockVersion);
        ResetBlock(*server, kServerBlockVersion);
        ResetBlock(*traffic, kTrafficBlockVersion);
    }
    Blocks View() const { return Blocks{state.get(), remote.get(), server.get(), traffic.get()}; }
    std::unique_ptr<StateBlock> state = std::make_unique<StateBlock>();
    std::unique_ptr<RemoteBlock> remote = std::make_unique<RemoteBlock>();
    std::unique_ptr<ServerBlock> server = std::make_unique<ServerBlock>();
    std::unique_ptr<TrafficBlock> traffic = std::make_unique<TrafficBlock>();
};

// Main thread only (clock answers are handled by the receive pump alone).
struct ClockState {
    double last_rtt = -1;
    double best_rtt = 1'000'000'000.0;
    uint64_t last_accepted = 0;  // steady ms
    int64_t offset = 0;          // server clock minus steady clock, ms
};

// Guarded by Plugin::server_lock.
struct ChatFilter {
    uint32_t last_number = 0;
    uint32_t repeat_threshold = 0;
    uint64_t repeat_deadline = 0;  // steady ms
};

inline constexpr int kMaxDatagramsPerPump = 64;
inline constexpr uint64_t kStateIntervalMs = 50;
inline constexpr uint64_t kClockIntervalMs = 2000;
inline constexpr uint64_t kJobIntervalMs = 10000;
inline constexpr uint64_t kKeepAliveSleepMs = 1000;
inline constexpr uint64_t kFramesStoppedMs = 1500;
inline constexpr uint64_t kHelloIntervalMs = 3000;
inline constexpr uint64_t kHelloRefusedIntervalMs = 15000;
inline constexpr uint64_t kAliveIntervalMs = 1000;
inline constexpr uint64_t kWieHelloGapMs = 500;
inline constexpr uint64_t kChatRepeatWindowMs = 3000;
inline constexpr double kMaxClockRttMs = 5000;
inline constexpr uint64_t kClockRefreshMs = 30000;

struct Plugin {
    explicit Plugin(const TimeSource* time_source = nullptr);
    ~Plugin();
    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;

    const TimeSource* time;
    std::unique_ptr<Link> link;
    std::atomic<bool> connected{false};  // "the socket is valid"
    bool network_started = false;        // one NetworkStartup to undo at shutdown
    Blocks blocks;
    platform::SharedMemory mappings[4];  // owned mappings behind `blocks` (remote, traffic, server, state)
    scs::LogFn game_log = nullptr;

    // Fixed at start.
    std::string name = "Trucker";
    std::string key;
    std::string dlc;
    std::string mods;
    bool nep = false;

    // Game side (main thread).
    ChannelValues values;
    bool paused = false;
    float cabin_position[3] = {};
    float head_position[3] = {};
    JobRecord job;
    bool job_changed = false;

    // Send schedule, steady ms; 0 = never.
    std::atomic<uint64_t> last_frame_pump{0};
    std::atomic<uint64_t> last_state_or_alive{0};
    std::atomic<uint64_t> last_hello{0};
    uint64_t last_clock_request = 0;
    uint64_t last_job = 0;
    uint32_t state_number = 0;
    uint32_t batch_number = 0;
    uint32_t last_batch_sequence = 0;

    ClockState clock;
    std::mutex server_lock;  // connection fields, chat ring, world and rules of the server block
    ChatFilter chat_filter;

    // Receive buffers: one per thread that pumps, plus parse targets too big for a stack frame.
    char main_buffer[kReceiveBufferSize];
    char keepalive_buffer[kReceiveBufferSize];
    VsMessage vs;
    PlayersList players;
    OwnBatch batch;

    // Keep-alive thread.
    uint64_t keepalive_sleep_ms = kKeepAliveSleepMs;  // tests lengthen it to see that a stop wakes it
    std::thread keepalive;
    std::mutex stop_mutex;
    std::condition_variable stop_signal;
    bool stop_requested = false;
};

// ---- Sending -------------------------------------------------------------------------------------

uint32_t CurrentConnectionState(const Plugin& p);  // none when the server block is absent
void SendRaw(Plugin& p, const char* data, size_t size);
void SendHello(Plugin& p);
void SendChatQueue(Plugin& p);
void SendAdminQueue(Plugin& p);
void SendTrafficBatch(Plugin& p);
// Once per game frame (frame end), on the main thread.
void FrameHandler(Plugin& p);
// One round of the keep-alive thread after its 1 s sleep.
void KeepAliveStep(Plugin& p);

// ---- Receiving -----------------------------------------------------------------------------------

void ReceivePump(Plugin& p);
void ControlPump(Plugin& p);
// Everything the receive pump does with one datagram (also the fuzzer's entry).
void DispatchDatagram(Plugin& p, std::string_view datagram);
// Chat, world, rules, admin, "wie" and the connection messages. True when claimed.
bool ControlDispatch(Plugin& p, std::string_view datagram);
// The same for a datagram already classified (`type` is ClassifyDatagram's answer for it).
bool ControlDispatch(Plugin& p, ServerMessage type, std::string_view datagram);
void HandleClockReply(Plugin& p, std::string_view datagram);
void StoreRemoteSample(Plugin& p, std::string_view datagram);
void StoreTrafficSamples(Plugin& p, std::string_view datagram);
void HandleTrafficRoles(Plugin& p, std::string_view datagram);
void StorePlayersList(Plugin& p, std::string_view datagram);

// ---- Game events ---------------------------------------------------------------------------------

void OnPause(Plugin& p, bool paused);
void OnConfiguration(Plugin& p, const scs::NamedEventInfo& info);
void OnGameplay(Plugin& p, const scs::NamedEventInfo& info);
// Registers the channels in the game's order with the trailer fallback; false only when the
// parameters cannot register anything.
bool RegisterChannels(Plugin& p, const scs::InitParams& params);

// ---- Life cycle ----------------------------------------------------------------------------------

// The `server` setting split at its first colon; the port is "27500" only when there is no colon.
struct ServerAddress {
    std::string host, port;
    bool operator==(const ServerAddress&) const = default;
};
ServerAddress SplitServerSetting(std::string_view text);
// The DLC list of the game root (the folder four levels above the plug-in file).
std::string ScanDlc(const std::filesystem::path& plugin_folder);
// Settings, name, key, DLC list, digest and socket; starts the keep-alive thread. False when there
// is no socket (no key, no address, no socket: the plug-in then stays quiet for the rest of the
// process). A socket whose connect failed counts as a connection: it retries when it sends.
bool ConnectToServer(Plugin& p);
void CreateBlocks(Plugin& p);
// Marks the blocks as left (active 0, connection none, traffic roles off) and unmaps them.
void ReleaseBlocks(Plugin& p);
void StartKeepAlive(Plugin& p);
// Tells the keep-alive thread to stop and waits for it; afterwards nothing else touches the link
// or the blocks from that thread.
void StopKeepAlive(Plugin& p);

// The SDK entry points' work on the process-wide instance.
scs::Result Initialize(uint32_t version, const scs::InitParams* params);
void Shutdown();

}  // namespace vorlan::telemetry
