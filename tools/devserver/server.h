// The development server's game logic: players, relaying, chat, rules, admin, CB radio, and the
// generated web files. No sockets here: the caller feeds datagrams in with HandleDatagram and
// sends what TakeOutgoing returns, so tests and the fuzzer drive it directly. The implementation
// is split by concern: server.cpp (core, dispatch, periodic work), admission.cpp, relay.cpp,
// cb_relay.cpp, admin.cpp and web_texts.cpp.
//
// Index:
//   Peer            - a UDP/HTTP peer address (IPv4 or IPv6) without any socket type
//   Outgoing        - one datagram to send
//   ServerStats     - counters for the log and the tests
//   Server          - the logic; thread-safe (one mutex), the web threads call the text getters
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "tools/devserver/config.h"
#include "tools/devserver/json_text.h"
#include "tools/devserver/store.h"

namespace vorlan::devserver {

struct Peer {
    std::array<uint8_t, 16> ip{};  // IPv4 in the first 4 bytes when v6 is false
    uint16_t port = 0;
    bool v6 = false;

    static Peer V4(uint8_t a, uint8_t b, uint8_t c, uint8_t d, uint16_t port);
    // "1.2.3.4" or "::1" (IPv4-mapped IPv6 becomes IPv4); nothing when it is no address.
    static std::optional<Peer> FromText(const std::string& ip, uint16_t port);
    bool SameHost(const Peer& o) const { return v6 == o.v6 && ip == o.ip; }
    bool operator==(const Peer& o) const { return SameHost(o) && port == o.port; }
    bool operator<(const Peer& o) const;
    std::string ToString() const;  // "1.2.3.4:5" / "[::1]:5"
};

struct Outgoing {
    Peer to;
    std::string bytes;
};

struct ServerStats {
    uint64_t received = 0;
    uint64_t oversized = 0;
    uint64_t rate_limited = 0;
    uint64_t malformed = 0;
    uint64_t unknown_type = 0;
    uint64_t cb_rejected = 0;
    uint64_t admitted = 0;
    uint64_t refused = 0;
    uint64_t kicked = 0;
    uint64_t dropped = 0;
    uint64_t sent = 0;
};

enum class UploadResult { Ok, NotYours, TooLarge, NotSii, UnknownPlayer };

class Server {
public:
    using LogFn = std::function<void(const std::string& line)>;

    // `wall_ms` gives milliseconds since 1970 for the delivery log (defaults to the system clock).
    Server(ServerConfig config, LogFn log, std::function<int64_t()> wall_ms = {});

    // One received datagram; `now_ms` is the server clock (steady milliseconds) and also the
    // time base of "clock_reply" and relayed "ts" values.
    void HandleDatagram(const Peer& from, std::string_view bytes, uint64_t now_ms);
    // Periodic work: players lists (1 s), time-outs, repeated world and rules, expiry of bans.
    void Tick(uint64_t now_ms);
    std::vector<Outgoing> TakeOutgoing();

    // Why the database named in the config could not be opened; empty when it is open.
    const std::string& StoreError() const { return store_error_; }

    // Web files.
    std::string TabletText(uint64_t now_ms);
    // The social data of the player with that key (friends, requests, messages, company,
    // invitations); empty for a key nobody has played with. The format is in social.cpp.
    std::string SociaalText(const std::string& key);
    std::string KaartText();
    std::string BotsvrijText() const;
    UploadResult UploadAppearance(const Peer& from, uint32_t id, bool trailer, const std::string& body,
                                  uint32_t& version);
    std::optional<std::string> Appearance(uint32_t id, bool trailer);

    ServerStats Stats() const;
    size_t PlayerCount() const;
    const ServerConfig& Config() const { return config_; }
    // The mods hash hello digests are compared with (empty = no check).
    std::string ModsHash() const { return mods_hash_; }
    void SetModsHash(std::string hash) { mods_hash_ = std::move(hash); }

    // For tests: the id of the admitted player at that address, 0 when none.
    uint32_t PlayerIdAt(const Peer& addr) const;
    uint32_t TrafficLeader() const;

private:
    struct Job {
        bool active = false;
        std::string fields[10];
        uint64_t income = 0;
        uint32_t km = 0;
        bool loaded = false;
    };
    struct Player {
        uint32_t id = 0;
        Peer addr;
        std::string name;
        std::string key_hash;  // SHA-256 of the player key: who the player is, without his secret
        bool admin = false;
        bool traffic_capable = false;
        uint64_t joined = 0, last_heard = 0, last_state = 0;
        bool has_pos = false, paused = false;
        double x = 0, y = 0, z = 0, h = 0, v = 0;
        int rtt = -1;
        Job job;
        uint32_t truck_version = 0, trailer_version = 0;
        std::string truck_sii, trailer_sii;
        bool cb = false;
        Peer cb_addr;
        uint8_t cb_channel = 0;
        uint64_t cb_last = 0;
        std::deque<std::pair<uint64_t, std::string>> fake_queue;  // (release time, "rs")
    };
    struct Bucket {
        double tokens = 0;
        uint64_t last = 0;
        uint64_t last_wie = 0;
    };
    struct Exclusion {
        uint64_t until = 0;  // UINT64_MAX = for ever
        bool ban = false;
        std::string reason;
    };
    struct Delivery {
        int64_t time = 0;
        std::string who, kind, cargo, from, to;
        int64_t revenue = 0;
        int km = 0;
        double damage = 0;
    };
    struct ChatLine {
        std::string bytes;  // ready to send
    };
    struct Admin;  // the admin command table and its handlers (admin.cpp)

    void Send(const Peer& to, std::string bytes);
    void Broadcast(const std::string& bytes, uint32_t except_id = 0);
    void Log(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    bool Admit(const Peer& from, uint64_t now);

    void OnHello(const Peer& from, const JsonMessage& m, uint64_t now);
    void OnState(Player& p, const JsonMessage& m, uint64_t now);
    void ReleaseFakes(Player& p, uint64_t now);
    void OnClock(Player& p, const JsonMessage& m, uint64_t now);
    void OnJob(Player& p, const JsonMessage& m);
    void OnDelivery(Player& p, const JsonMessage& m);
    void OnChat(Player& p, const JsonMessage& m, uint64_t now);
    void OnAdmin(Player& p, const JsonMessage& m, uint64_t now);
    // Friends and companies (social.cpp); anyone may ask, for himself.
    void OnSocial(Player& p, const std::string& action, uint32_t target_id, const std::string& text);
    struct Social;
    void OnTraffic(Player& p, const JsonMessage& m);
    void OnCb(const Peer& from, std::string_view bytes, uint64_t now);

    void Refuse(const Peer& to, const char* code, const std::string& reason, bool test);
    void RemovePlayer(uint32_t id, const char* why);
    void SendWorldState(const Player& p, uint64_t now);
    std::string WereldMessage(uint64_t now) const;
    std::string RegelsMessage() const;
    std::string VerkeerMessage(uint32_t id) const;
    void ChooseLeader();
    void SystemLine(const Player& to, const std::string& text);
    void ChatToAll(const char* kind, uint32_t id, const std::string& name, const std::string& text);
    bool IsAdminHash(const std::string& key_hash) const;
    size_t AdminKeyCount() const;
    std::string PlayersList(uint32_t you) const;
    Player* FindByAddr(const Peer& a);
    Player* FindById(uint32_t id);
    Player* FindByKeyHash(const std::string& key_hash);
    // Bans and mutes from the store, once, on the server clock of the first call.
    void LoadStored(uint64_t now);
    // A server-clock end as wall-clock milliseconds for the store (-1 = no end), and back.
    int64_t WallEnd(uint64_t until, uint64_t now) const;
    void LogStoreError();

    ServerConfig config_;
    LogFn log_;
    std::function<int64_t()> wall_ms_;
    mutable std::mutex mu_;
    std::string mods_hash_;
    Store store_;
    std::string store_error_;
    bool stored_loaded_ = false;

    std::map<uint32_t, Player> players_;  // by id
    std::map<Peer, uint32_t> by_addr_;
    std::map<Peer, Bucket> buckets_;
    // By key hash; kept in the store too, with wall-clock ends.
    std::map<std::string, Exclusion> excluded_;
    std::map<std::string, uint64_t> muted_;  // until (UINT64_MAX = until lifted)
    std::set<std::string> admin_keys_;       // given admin rights in the game
    std::set<std::string> admin_removed_;    // configured admins whose rights an admin took away
    std::set<std::pair<int32_t, int32_t>> cells_;
    std::deque<Delivery> deliveries_;
    std::deque<ChatLine> chat_history_;
    std::vector<Outgoing> out_;
    ServerStats stats_;

    uint32_t next_id_ = 1;
    uint64_t chat_nr_ = 0;
    uint32_t leader_ = 0;
    uint64_t last_list_ = 0, last_world_ = 0, last_prune_ = 0, last_traffic_ = 0;

    // Current rules and world.
    int speed_limit_;
    bool block_pause_, block_console_;
    double density_;
    int time_minutes_;
    double time_speed_;
    uint64_t time_set_at_ = 0;
    int weather_;
};

// The header of one CB radio datagram.
struct CbHeader {
    uint8_t version = 0, type = 0, channel = 0, flag = 0;
    uint16_t sequence = 0;
    uint32_t player = 0;
    std::string_view name, payload;
};
std::optional<CbHeader> ParseCb(std::string_view bytes);
std::string BuildCb(uint8_t type, uint8_t channel, uint8_t flag, uint16_t sequence, uint32_t player,
                    std::string_view name, std::string_view payload);

// Whether a body is a text SII unit as the clients accept it: after leading blanks and a UTF-8
// byte-order mark it starts with "SiiNunit", and it holds no zero byte.
bool IsTextSii(std::string_view body);

}  // namespace vorlan::devserver
