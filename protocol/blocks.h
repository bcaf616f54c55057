// The four named shared-memory blocks that the telemetry plug-in and the core exchange data through.
//
// Index
//   BlockKind, BlockName, sizes and version words
//   StateBlock     own vehicle + players list (PlayerEntry)
//   RemoteBlock    relayed states of other players (RemoteSample ring) and the clock offset
//   TrafficBlock   traffic roles, own outgoing batch (TrafficRow), relayed ring (TrafficSample)
//   ServerBlock    connection, chat ring (ChatEntry), queues (ChatEntry, AdminRequest), world, rules
//
// Every layout is binary contract between two separately built libraries: each offset is pinned by a
// static_assert. Concurrent access goes through protocol/access.h, never through plain loads/stores
// of fields another thread writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vorlan {

enum class BlockKind { State, Remote, Server, Traffic };

// Mapping names. On Windows the session-local names; elsewhere the same without "Local\\".
inline constexpr std::wstring_view kStateBlockName = L"Local\\VorlanState";
inline constexpr std::wstring_view kRemoteBlockName = L"Local\\VorlanRemote";
inline constexpr std::wstring_view kServerBlockName = L"Local\\VorlanServer";
inline constexpr std::wstring_view kTrafficBlockName = L"Local\\VorlanVerkeer";

// The name to map on the platform this is built for.
constexpr std::wstring_view BlockName(BlockKind kind) {
    std::wstring_view name = kind == BlockKind::State    ? kStateBlockName
                             : kind == BlockKind::Remote ? kRemoteBlockName
                             : kind == BlockKind::Server ? kServerBlockName
                                                         : kTrafficBlockName;
#ifndef _WIN32
    name.remove_prefix(6);  // "Local\\"
#endif
    return name;
}

inline constexpr uint32_t kStateBlockVersion = 4;
inline constexpr uint32_t kRemoteBlockVersion = 4;
inline constexpr uint32_t kServerBlockVersion = 1;
inline constexpr uint32_t kTrafficBlockVersion = 1;

inline constexpr size_t kPlayerListCapacity = 64;
inline constexpr size_t kRemoteRingSlots = 256;
inline constexpr size_t kTrafficRingSlots = 1024;
inline constexpr size_t kOwnBatchCapacity = 64;
inline constexpr size_t kChatRingSlots = 64;
inline constexpr size_t kRequestQueueSlots = 8;

enum ConnectionStateValue : uint32_t {
    kConnectionNone = 0,
    kConnectionWelcomed = 1,
    kConnectionRefused = 2,
    kConnectionKicked = 3,
};

enum ChatKind : uint32_t { kChatOrdinary = 0, kChatSystem = 1, kChatAnnouncement = 2 };

// ---- StateBlock ----------------------------------------------------------------------------------

struct PlayerEntry {
    int32_t id;
    char name[32];  // at most 31 bytes, cut without regard to UTF-8
    uint32_t unused0;
    double x, y, z;
    float heading;  // turns
    float speed;    // m/s
    int32_t paused;
    uint32_t unused1;
    uint64_t receive_time;  // GetTickCount64 ms
};
static_assert(sizeof(PlayerEntry) == 88);
static_assert(offsetof(PlayerEntry, id) == 0);
static_assert(offsetof(PlayerEntry, name) == 4);
static_assert(offsetof(PlayerEntry, x) == 40);
static_assert(offsetof(PlayerEntry, y) == 48);
static_assert(offsetof(PlayerEntry, z) == 56);
static_assert(offsetof(PlayerEntry, heading) == 64);
static_assert(offsetof(PlayerEntry, speed) == 68);
static_assert(offsetof(PlayerEntry, paused) == 72);
static_assert(offsetof(PlayerEntry, receive_time) == 80);

// Written once per game frame without a sequence word: a reader may mix two consecutive frames.
struct StateBlock {
    uint32_t version;  // 4
    uint32_t active;   // 1 while the plug-in publishes
    uint64_t write_time;
    double x, y, z;
    float heading, pitch, roll;  // turns
    float speed;
    uint32_t paused;
    float cabin_position[3];
    float head_position[3];
    float cabin_offset[6];  // x, y, z, heading, pitch, roll
    float head_offset[6];
    uint32_t player_count;  // 0-64; entries beyond it are stale
    PlayerEntry players[kPlayerListCapacity];
    int32_t players_online;
    uint32_t game_time;  // minutes
    uint32_t engine_running;
    float steering;
};
static_assert(sizeof(StateBlock) == 5784);
static_assert(offsetof(StateBlock, version) == 0);
static_assert(offsetof(StateBlock, active) == 4);
static_assert(offsetof(StateBlock, write_time) == 8);
static_assert(offsetof(StateBlock, x) == 16);
static_assert(offsetof(StateBlock, y) == 24);
static_assert(offsetof(StateBlock, z) == 32);
static_assert(offsetof(StateBlock, heading) == 40);
static_assert(offsetof(StateBlock, pitch) == 44);
static_assert(offsetof(StateBlock, roll) == 48);
static_assert(offsetof(StateBlock, speed) == 52);
static_assert(offsetof(StateBlock, paused) == 56);
static_assert(offsetof(StateBlock, cabin_position) == 60);
static_assert(offsetof(StateBlock, head_position) == 72);
static_assert(offsetof(StateBlock, cabin_offset) == 84);
static_assert(offsetof(StateBlock, head_offset) == 108);
static_assert(offsetof(StateBlock, player_count) == 132);
static_assert(offsetof(StateBlock, players) == 136);
static_assert(offsetof(StateBlock, players_online) == 5768);
static_assert(offsetof(StateBlock, game_time) == 5772);
static_assert(offsetof(StateBlock, engine_running) == 5776);
static_assert(offsetof(StateBlock, steering) == 5780);

// ---- RemoteBlock ---------------------------------------------------------------------------------

struct RemoteSample {
    uint32_t sequence;  // 0 while being written, else the ring count this sample received
    int32_t id;
    uint64_t ts;            // server clock ms
    uint64_t receive_time;  // local steady clock ms
    double x, y, z;
    float q[4];  // w, x, y, z
    float speed;
    int32_t lights;
    int32_t horn;
    int32_t truck_version;  // "u"
    float rpm;
    float gas;
    int32_t n;
    char name[32];
    int32_t trailer;          // "tc", 0/1
    float trailer_pose[7];    // x, y, z, w, qx, qy, qz relative to the truck
    int32_t trailer_version;  // "tu"
    float steering;           // NaN when absent
    uint32_t unused;
};
static_assert(sizeof(RemoteSample) == 168);
static_assert(offsetof(RemoteSample, sequence) == 0);
static_assert(offsetof(RemoteSample, id) == 4);
static_assert(offsetof(RemoteSample, ts) == 8);
static_assert(offsetof(RemoteSample, receive_time) == 16);
static_assert(offsetof(RemoteSample, x) == 24);
static_assert(offsetof(RemoteSample, y) == 32);
static_assert(offsetof(RemoteSample, z) == 40);
static_assert(offsetof(RemoteSample, q) == 48);
static_assert(offsetof(RemoteSample, speed) == 64);
static_assert(offsetof(RemoteSample, lights) == 68);
static_assert(offsetof(RemoteSample, horn) == 72);
static_assert(offsetof(RemoteSample, truck_version) == 76);
static_assert(offsetof(RemoteSample, rpm) == 80);
static_assert(offsetof(RemoteSample, gas) == 84);
static_assert(offsetof(RemoteSample, n) == 88);
static_assert(offsetof(RemoteSample, name) == 92);
static_assert(offsetof(RemoteSample, trailer) == 124);
static_assert(offsetof(RemoteSample, trailer_pose) == 128);
static_assert(offsetof(RemoteSample, trailer_version) == 156);
static_assert(offsetof(RemoteSample, steering) == 160);

struct RemoteBlock {
    uint32_t version;  // 4
    int32_t own_id;    // "you" of the players list
    uint32_t ring_count;
    uint32_t horn;         // written by the core: bit 0 horn, bit 1 air horn
    int64_t clock_offset;  // server clock minus steady clock, ms
    float clock_rtt;       // ms, of the accepted sample
    uint32_t clock_valid;
    RemoteSample ring[kRemoteRingSlots];
};
static_assert(sizeof(RemoteBlock) == 43040);
static_assert(offsetof(RemoteBlock, own_id) == 4);
static_assert(offsetof(RemoteBlock, ring_count) == 8);
static_assert(offsetof(RemoteBlock, horn) == 12);
static_assert(offsetof(RemoteBlock, clock_offset) == 16);
static_assert(offsetof(RemoteBlock, clock_rtt) == 24);
static_assert(offsetof(RemoteBlock, clock_valid) == 28);
static_assert(offsetof(RemoteBlock, ring) == 32);

// ---- TrafficBlock --------------------------------------------------------------------------------

struct TrafficRow {
    uint32_t vehicle_id;
    uint32_t kind;
    double x, y, z;
    float q[4];  // w, x, y, z
    float speed;
    uint32_t unused;
};
static_assert(sizeof(TrafficRow) == 56);
static_assert(offsetof(TrafficRow, vehicle_id) == 0);
static_assert(offsetof(TrafficRow, kind) == 4);
static_assert(offsetof(TrafficRow, x) == 8);
static_assert(offsetof(TrafficRow, y) == 16);
static_assert(offsetof(TrafficRow, z) == 24);
static_assert(offsetof(TrafficRow, q) == 32);
static_assert(offsetof(TrafficRow, speed) == 48);

struct TrafficSample {
    uint32_t sequence;
    uint32_t unused0;
    uint64_t ts;            // batch time, server clock ms
    uint64_t receive_time;  // steady ms
    uint32_t vehicle_id;
    uint32_t kind;
    double x, y, z;
    float q[4];
    float speed;
    uint32_t unused1;
};
static_assert(sizeof(TrafficSample) == 80);
static_assert(offsetof(TrafficSample, sequence) == 0);
static_assert(offsetof(TrafficSample, ts) == 8);
static_assert(offsetof(TrafficSample, receive_time) == 16);
static_assert(offsetof(TrafficSample, vehicle_id) == 24);
static_assert(offsetof(TrafficSample, kind) == 28);
static_assert(offsetof(TrafficSample, x) == 32);
static_assert(offsetof(TrafficSample, y) == 40);
static_assert(offsetof(TrafficSample, z) == 48);
static_assert(offsetof(TrafficSample, q) == 56);
static_assert(offsetof(TrafficSample, speed) == 72);

struct TrafficBlock {
    uint32_t version;  // 1
    uint32_t shared;   // "delen" = 1
    uint32_t leader;   // "baas" = 1, only with shared on
    uint32_t unused0;
    uint64_t roles_time;      // GetTickCount64 ms of the last "verkeer"
    uint32_t batch_sequence;  // sequence lock, written by the core
    uint32_t batch_count;
    uint64_t batch_time;  // steady ms
    TrafficRow batch[kOwnBatchCapacity];
    uint32_t ring_count;
    uint32_t unused1;
    TrafficSample ring[kTrafficRingSlots];
};
static_assert(sizeof(TrafficBlock) == 85552);
static_assert(offsetof(TrafficBlock, shared) == 4);
static_assert(offsetof(TrafficBlock, leader) == 8);
static_assert(offsetof(TrafficBlock, roles_time) == 16);
static_assert(offsetof(TrafficBlock, batch_sequence) == 24);
static_assert(offsetof(TrafficBlock, batch_count) == 28);
static_assert(offsetof(TrafficBlock, batch_time) == 32);
static_assert(offsetof(TrafficBlock, batch) == 40);
static_assert(offsetof(TrafficBlock, ring_count) == 3624);
static_assert(offsetof(TrafficBlock, ring) == 3632);

// ---- ServerBlock ---------------------------------------------------------------------------------

struct ChatEntry {
    uint32_t sequence;
    uint32_t kind;  // ChatKind
    int32_t sender_id;
    uint32_t unused;
    uint64_t receive_time;  // GetTickCount64 ms
    char name[32];
    char text[256];
};
static_assert(sizeof(ChatEntry) == 312);
static_assert(offsetof(ChatEntry, kind) == 4);
static_assert(offsetof(ChatEntry, sender_id) == 8);
static_assert(offsetof(ChatEntry, receive_time) == 16);
static_assert(offsetof(ChatEntry, name) == 24);
static_assert(offsetof(ChatEntry, text) == 56);

struct AdminRequest {
    uint32_t sequence;
    uint32_t target_id;
    uint32_t minutes;
    char action[16];   // at most 15 bytes
    char reason[200];  // at most 199 bytes
};
static_assert(sizeof(AdminRequest) == 228);
static_assert(offsetof(AdminRequest, target_id) == 4);
static_assert(offsetof(AdminRequest, minutes) == 8);
static_assert(offsetof(AdminRequest, action) == 12);
static_assert(offsetof(AdminRequest, reason) == 28);

struct ServerBlock {
    uint32_t version;           // 1
    uint32_t connection_state;  // ConnectionStateValue, atomic exchange
    uint32_t event_counter;     // atomic increment
    int32_t own_id;
    int32_t last_rtt;
    char server_name[64];
    char welcome_text[256];
    char reason[256];
    uint32_t chat_count;
    ChatEntry chat[kChatRingSlots];
    uint32_t chat_queue_write;  // core
    uint32_t chat_queue_read;   // plug-in
    ChatEntry chat_queue[kRequestQueueSlots];
    // World record, sequence lock.
    uint32_t world_sequence;
    int32_t weather;    // 0, 1 or -1
    double world_time;  // minutes, -1 = not set
    double time_scale;  // 0 = not set
    uint64_t world_receive_time;
    uint32_t admin;              // atomic exchange
    uint32_t admin_queue_write;  // core
    uint32_t admin_queue_read;   // plug-in
    AdminRequest admin_queue[kRequestQueueSlots];
    // Rules record, sequence lock.
    uint32_t rules_sequence;
    int32_t speed_limit;  // km/h, 0 = none
    uint32_t pause_blocked;
    uint32_t console_blocked;
    uint32_t unused0;
    uint64_t rules_receive_time;  // 0 = no rules received
    int32_t density_code;         // 0 = own setting, else round(density*10)+1
    uint32_t unused1;
};
static_assert(sizeof(ServerBlock) == 24976);
static_assert(offsetof(ServerBlock, connection_state) == 4);
static_assert(offsetof(ServerBlock, event_counter) == 8);
static_assert(offsetof(ServerBlock, own_id) == 12);
static_assert(offsetof(ServerBlock, last_rtt) == 16);
static_assert(offsetof(ServerBlock, server_name) == 20);
static_assert(offsetof(ServerBlock, welcome_text) == 84);
static_assert(offsetof(ServerBlock, reason) == 340);
static_assert(offsetof(ServerBlock, chat_count) == 596);
static_assert(offsetof(ServerBlock, chat) == 600);
static_assert(offsetof(ServerBlock, chat_queue_write) == 20568);
static_assert(offsetof(ServerBlock, chat_queue_read) == 20572);
static_assert(offsetof(ServerBlock, chat_queue) == 20576);
static_assert(offsetof(ServerBlock, world_sequence) == 23072);
static_assert(offsetof(ServerBlock, weather) == 23076);
static_assert(offsetof(ServerBlock, world_time) == 23080);
static_assert(offsetof(ServerBlock, time_scale) == 23088);
static_assert(offsetof(ServerBlock, world_receive_time) == 23096);
static_assert(offsetof(ServerBlock, admin) == 23104);
static_assert(offsetof(ServerBlock, admin_queue_write) == 23108);
static_assert(offsetof(ServerBlock, admin_queue_read) == 23112);
static_assert(offsetof(ServerBlock, admin_queue) == 23116);
static_assert(offsetof(ServerBlock, rules_sequence) == 24940);
static_assert(offsetof(ServerBlock, speed_limit) == 24944);
static_assert(offsetof(ServerBlock, pause_blocked) == 24948);
static_assert(offsetof(ServerBlock, console_blocked) == 24952);
static_assert(offsetof(ServerBlock, rules_receive_time) == 24960);
static_assert(offsetof(ServerBlock, density_code) == 24968);

inline constexpr size_t BlockSize(BlockKind kind) {
    return kind == BlockKind::State    ? sizeof(StateBlock)
           : kind == BlockKind::Remote ? sizeof(RemoteBlock)
           : kind == BlockKind::Server ? sizeof(ServerBlock)
                                       : sizeof(TrafficBlock);
}
inline constexpr uint32_t BlockVersion(BlockKind kind) {
    return kind == BlockKind::State    ? kStateBlockVersion
           : kind == BlockKind::Remote ? kRemoteBlockVersion
           : kind == BlockKind::Server ? kServerBlockVersion
                                       : kTrafficBlockVersion;
}

}  // namespace vorlan
