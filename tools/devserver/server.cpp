// The server's core: peers, the outbox, the rate limit, dispatch by type word, the players list
// and the periodic work. The handlers live by concern beside it:
//   admission.cpp  - hello: version, key, name, kicks and bans, mods, room; admin keys
//   relay.cpp      - state, clock, job, vracht, vk and chat from one player to the others
//   cb_relay.cpp   - CB radio registration and voice relay
//   admin.cpp      - the admin command table ("beheer")
//   web_texts.cpp  - the generated web files and appearances
#include "tools/devserver/server.h"

#include <arpa/inet.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "tools/devserver/server_internal.h"

namespace vorlan::devserver {

using namespace detail;

// ---- Peer ---------------------------------------------------------------------------------------

Peer Peer::V4(uint8_t a, uint8_t b, uint8_t c, uint8_t d, uint16_t port) {
    Peer p;
    p.ip[0] = a;
    p.ip[1] = b;
    p.ip[2] = c;
    p.ip[3] = d;
    p.port = port;
    return p;
}

std::optional<Peer> Peer::FromText(const std::string& text, uint16_t port) {
    Peer p;
    p.port = port;
    in_addr a4;
    in6_addr a6;
    if (inet_pton(AF_INET, text.c_str(), &a4) == 1) {
        std::memcpy(p.ip.data(), &a4, 4);
        return p;
    }
    if (inet_pton(AF_INET6, text.c_str(), &a6) == 1) {
        static const uint8_t kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
        if (std::memcmp(&a6, kMapped, 12) == 0) {
            std::memcpy(p.ip.data(), reinterpret_cast<uint8_t*>(&a6) + 12, 4);
            return p;
        }
        p.v6 = true;
        std::memcpy(p.ip.data(), &a6, 16);
        return p;
    }
    return std::nullopt;
}

bool Peer::operator<(const Peer& o) const {
    if (v6 != o.v6) return v6 < o.v6;
    if (ip != o.ip) return ip < o.ip;
    return port < o.port;
}

std::string Peer::ToString() const {
    char buf[INET6_ADDRSTRLEN + 16] = {};
    if (v6) {
        char a[INET6_ADDRSTRLEN] = {};
        inet_ntop(AF_INET6, ip.data(), a, sizeof a);
        std::snprintf(buf, sizeof buf, "[%s]:%u", a, port);
    } else {
        std::snprintf(buf, sizeof buf, "%u.%u.%u.%u:%u", ip[0], ip[1], ip[2], ip[3], port);
    }
    return buf;
}

// ---- Server -------------------------------------------------------------------------------------

Server::Server(ServerConfig config, LogFn log, std::function<int64_t()> wall_ms)
    : config_(std::move(config)), log_(std::move(log)), wall_ms_(std::move(wall_ms)) {
    if (!wall_ms_) {
        wall_ms_ = [] {
            return static_cast<int64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                            std::chrono::system_clock::now().time_since_epoch())
                                            .count());
        };
    }
    mods_hash_ = Lower(config_.mods_hash);
    speed_limit_ = config_.speed_limit;
    block_pause_ = config_.block_pause;
    block_console_ = config_.block_console;
    density_ = config_.traffic_density;
    time_minutes_ = config_.time_minutes;
    time_speed_ = config_.time_speed;
    weather_ = config_.weather;
    if (!store_.Open(config_.database, store_error_)) Log("%s", store_error_.c_str());
    for (const auto& [key_hash, admin] : store_.Rights()) (admin ? admin_keys_ : admin_removed_).insert(key_hash);
}

void Server::LoadStored(uint64_t now) {
    if (stored_loaded_) return;
    stored_loaded_ = true;
    const int64_t wall = wall_ms_();
    // A stored end lies on the wall clock; in play the server clock counts.
    auto steady = [&](int64_t until) -> std::optional<uint64_t> {
        if (until < 0) return kForever;
        if (until <= wall) return std::nullopt;
        return now + static_cast<uint64_t>(until - wall);
    };
    for (const auto& [key_hash, e] : store_.Exclusions()) {
        if (auto until = steady(e.until))
            excluded_[key_hash] = Exclusion{*until, e.ban, e.reason};
        else
            store_.RemoveExclusion(key_hash);
    }
    for (const auto& [key_hash, until] : store_.Mutes()) {
        if (auto u = steady(until))
            muted_[key_hash] = *u;
        else
            store_.RemoveMute(key_hash);
    }
    LogStoreError();
}

int64_t Server::WallEnd(uint64_t until, uint64_t now) const {
    if (until == kForever) return -1;
    return wall_ms_() + static_cast<int64_t>(until > now ? until - now : 0);
}

void Server::LogStoreError() {
    std::string e = store_.TakeError();
    if (!e.empty()) Log("database: %s", e.c_str());
}

void Server::Log(const char* fmt, ...) {
    if (!log_) return;
    char buf[1024];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    log_(buf);
}

void Server::Send(const Peer& to, std::string bytes) {
    ++stats_.sent;
    out_.push_back({to, std::move(bytes)});
}

void Server::Broadcast(const std::string& bytes, uint32_t except_id) {
    for (auto& [id, p] : players_)
        if (id != except_id) Send(p.addr, bytes);
}

std::vector<Outgoing> Server::TakeOutgoing() {
    std::lock_guard lock(mu_);
    std::vector<Outgoing> out;
    out.swap(out_);
    return out;
}

Server::Player* Server::FindByAddr(const Peer& a) {
    auto it = by_addr_.find(a);
    if (it == by_addr_.end()) return nullptr;
    return FindById(it->second);
}
Server::Player* Server::FindById(uint32_t id) {
    auto it = players_.find(id);
    return it == players_.end() ? nullptr : &it->second;
}
Server::Player* Server::FindByKeyHash(const std::string& key_hash) {
    for (auto& [id, p] : players_)
        if (p.key_hash == key_hash) return &p;
    return nullptr;
}

uint32_t Server::PlayerIdAt(const Peer& addr) const {
    std::lock_guard lock(mu_);
    auto it = by_addr_.find(addr);
    return it == by_addr_.end() ? 0 : it->second;
}
uint32_t Server::TrafficLeader() const {
    std::lock_guard lock(mu_);
    return leader_;
}
ServerStats Server::Stats() const {
    std::lock_guard lock(mu_);
    return stats_;
}
size_t Server::PlayerCount() const {
    std::lock_guard lock(mu_);
    return players_.size();
}

// Token bucket per address. The table is bounded: a flood from many forged addresses cannot
// grow it without limit; new addresses are then turned away until old entries expire.
bool Server::Admit(const Peer& from, uint64_t now) {
    auto it = buckets_.find(from);
    if (it == buckets_.end()) {
        if (buckets_.size() >= kMaxBuckets) return false;
        it = buckets_.emplace(from, Bucket{config_.packet_burst, now, 0}).first;
    }
    Bucket& b = it->second;
    if (now > b.last) {
        b.tokens = std::min(config_.packet_burst,
                            b.tokens + static_cast<double>(now - b.last) * config_.packets_per_second / 1000.0);
        b.last = now;
    }
    if (b.tokens < 1) return false;
    b.tokens -= 1;
    return true;
}

void Server::SystemLine(const Player& to, const std::string& text) {
    Send(to.addr, JsonWriter("chat")
                      .Uint("nr", 0)
                      .Uint("id", 0)
                      .Str("soort", "systeem")
                      .Str("naam", config_.name)
                      .Str("tekst", text)
                      .Finish());
}

void Server::ChatToAll(const char* kind, uint32_t id, const std::string& name, const std::string& text) {
    JsonWriter w("chat");
    w.Uint("nr", ++chat_nr_).Uint("id", id);
    if (kind) w.Str("soort", kind);
    w.Str("naam", name).Str("tekst", text);
    std::string bytes = w.Finish();
    Broadcast(bytes);
    chat_history_.push_back({bytes});
    while (chat_history_.size() > kChatHistory) chat_history_.pop_front();
}

// ---- Dispatch -----------------------------------------------------------------------------------

void Server::HandleDatagram(const Peer& from, std::string_view bytes, uint64_t now) {
    std::lock_guard lock(mu_);
    LoadStored(now);
    ++stats_.received;
    if (bytes.size() > config_.max_datagram) {
        ++stats_.oversized;
        return;
    }
    if (!Admit(from, now)) {
        ++stats_.rate_limited;
        return;
    }
    if (bytes.size() >= 2 && bytes[0] == 'C' && bytes[1] == 'B') {
        OnCb(from, bytes, now);
        return;
    }
    std::optional<JsonMessage> m = ParseMessage(bytes);
    std::optional<std::string> type;
    if (m) type = m->String("t");
    if (!m || !type) {
        ++stats_.malformed;
        return;
    }
    const std::string& t = *type;
    if (t == "ping") {
        Send(from, JsonWriter("pong")
                       .Uint("spelers", players_.size())
                       .Uint("max", static_cast<uint64_t>(config_.max_players))
                       .Str("server", config_.name)
                       .Finish());
        return;
    }
    if (t == "hello") {
        OnHello(from, *m, now);
        return;
    }
    // What an admitted player may send; "alive" only tells us he is still there.
    using Handler = void (*)(Server&, Player&, const JsonMessage&, uint64_t);
    static constexpr struct {
        std::string_view type;
        Handler handle;
    } kPlayerMessages[] = {
        {"state", [](Server& s, Player& p, const JsonMessage& m, uint64_t n) { s.OnState(p, m, n); }},
        {"alive", [](Server&, Player&, const JsonMessage&, uint64_t) {}},
        {"clock", [](Server& s, Player& p, const JsonMessage& m, uint64_t n) { s.OnClock(p, m, n); }},
        {"job", [](Server& s, Player& p, const JsonMessage& m, uint64_t) { s.OnJob(p, m); }},
        {"vracht", [](Server& s, Player& p, const JsonMessage& m, uint64_t) { s.OnDelivery(p, m); }},
        {"chat", [](Server& s, Player& p, const JsonMessage& m, uint64_t n) { s.OnChat(p, m, n); }},
        {"beheer", [](Server& s, Player& p, const JsonMessage& m, uint64_t n) { s.OnAdmin(p, m, n); }},
        {"vk", [](Server& s, Player& p, const JsonMessage& m, uint64_t) { s.OnTraffic(p, m); }},
        {"bye", [](Server& s, Player& p, const JsonMessage&, uint64_t) { s.RemovePlayer(p.id, "vertrokken"); }},
    };
    Handler handle = nullptr;
    for (const auto& k : kPlayerMessages)
        if (t == k.type) handle = k.handle;
    if (!handle) {
        ++stats_.unknown_type;
        return;
    }
    Player* p = FindByAddr(from);
    if (!p) {
        if (t == "bye") return;
        // At most a few "wie" per second to one address: it costs us less than the request.
        Bucket& b = buckets_[from];
        if (b.last_wie == 0 || now >= b.last_wie + 250) {
            b.last_wie = now;
            Send(from, JsonWriter("wie").Finish());
        }
        return;
    }
    p->last_heard = now;
    handle(*this, *p, *m, now);
    LogStoreError();
}

void Server::SendWorldState(const Player& p, uint64_t now) {
    Send(p.addr, WereldMessage(now));
    Send(p.addr, RegelsMessage());
}

std::string Server::WereldMessage(uint64_t now) const {
    JsonWriter w("wereld");
    if (time_minutes_ < 0) {
        w.Int("tijd", -1).Fixed("snelheid", 0, 0);
    } else {
        // The time the sky shows now: clients carry it forward from the moment they receive it.
        double elapsed_min = static_cast<double>(now - time_set_at_) / 60000.0 * time_speed_;
        double minutes = std::fmod(time_minutes_ + elapsed_min, 1440.0);
        w.Fixed("tijd", minutes, 2).Fixed("snelheid", time_speed_, 2);
    }
    w.Int("weer", weather_ < 0 ? -1 : weather_);
    return w.Finish();
}

std::string Server::RegelsMessage() const {
    JsonWriter w("regels");
    w.Int("max", speed_limit_).Uint("pauze", block_pause_ ? 1 : 0).Uint("console", block_console_ ? 1 : 0);
    if (density_ >= 0) w.Fixed("verkeer", density_, 1);
    return w.Finish();
}

std::string Server::VerkeerMessage(uint32_t id) const {
    bool shared = config_.shared_traffic && leader_ != 0;
    return JsonWriter("verkeer").Uint("delen", shared ? 1 : 0).Uint("baas", shared && id == leader_ ? 1 : 0).Finish();
}

void Server::ChooseLeader() {
    if (!config_.shared_traffic) {
        leader_ = 0;
        return;
    }
    if (leader_ != 0) {
        Player* cur = FindById(leader_);
        if (cur && cur->traffic_capable) return;
    }
    leader_ = 0;
    for (auto& [id, p] : players_) {
        if (p.traffic_capable) {
            leader_ = id;  // the longest-known capable player (lowest id)
            break;
        }
    }
    if (leader_) Log("verkeersbaas is nu #%u %s", leader_, players_[leader_].name.c_str());
}

void Server::RemovePlayer(uint32_t id, const char* why) {
    auto it = players_.find(id);
    if (it == players_.end()) return;
    std::string name = it->second.name;
    Log("speler #%u %s weg: %s (%zu online)", id, name.c_str(), why, players_.size() - 1);
    by_addr_.erase(it->second.addr);
    players_.erase(it);
    uint32_t old_leader = leader_;
    if (leader_ == id) leader_ = 0;
    ChooseLeader();
    if (leader_ != old_leader) {
        for (auto& [pid, p] : players_) Send(p.addr, VerkeerMessage(pid));
    }
    for (auto& [pid, p] : players_) SystemLine(p, name + " is weg.");
}

// ---- Periodic -----------------------------------------------------------------------------------

std::string Server::PlayersList(uint32_t you) const {
    std::string head = "{\"t\":\"spelers\",\"you\":" + std::to_string(you) +
                       ",\"online\":" + std::to_string(players_.size()) + ",\"players\":[";
    std::string body;
    int n = 0;
    // The player himself first, then the others, within the clients' size and count limits.
    auto add = [&](const Player& p) {
        if (n >= kMaxListObjects) return;
        std::string o = "{\"id\":" + std::to_string(p.id);
        o += ",\"x\":";
        AppendFixed(o, p.x, 1);
        o += ",\"y\":";
        AppendFixed(o, p.y, 1);
        o += ",\"z\":";
        AppendFixed(o, p.z, 1);
        o += ",\"h\":";
        AppendFixed(o, p.h, 3);
        o += ",\"v\":";
        AppendFixed(o, p.v, 1);
        if (p.paused) o += ",\"paused\":true";
        o += ",\"name\":\"";
        AppendEscaped(o, p.name);
        o += "\"}";
        if (head.size() + body.size() + o.size() + 3 > kPlayersListBudget) return;
        if (n) body += ',';
        body += o;
        ++n;
    };
    if (auto it = players_.find(you); it != players_.end()) add(it->second);
    for (const auto& [id, p] : players_)
        if (id != you) add(p);
    return head + body + "]}";
}

void Server::Tick(uint64_t now) {
    std::lock_guard lock(mu_);
    LoadStored(now);
    std::vector<uint32_t> gone;
    for (auto& [id, p] : players_)
        if (now > p.last_heard + static_cast<uint64_t>(config_.timeout_ms)) gone.push_back(id);
    for (uint32_t id : gone) {
        ++stats_.dropped;
        RemovePlayer(id, "weggevallen (niets gehoord)");
    }
    for (auto& [id, p] : players_) ReleaseFakes(p, now);
    if (now >= last_list_ + 1000) {
        last_list_ = now;
        for (auto& [id, p] : players_) Send(p.addr, PlayersList(id));
    }
    if (now >= last_world_ + kWorldRefreshMs) {
        last_world_ = now;
        for (auto& [id, p] : players_) SendWorldState(p, now);
    }
    if (now >= last_traffic_ + kTrafficRefreshMs) {
        last_traffic_ = now;
        for (auto& [id, p] : players_) Send(p.addr, VerkeerMessage(id));
    }
    if (now >= last_prune_ + 10000) {
        last_prune_ = now;
        for (auto it = buckets_.begin(); it != buckets_.end();) {
            if (now > it->second.last + 60000 && !by_addr_.count(it->first))
                it = buckets_.erase(it);
            else
                ++it;
        }
        for (auto it = excluded_.begin(); it != excluded_.end();) {
            if (it->second.until <= now) {
                store_.RemoveExclusion(it->first);
                it = excluded_.erase(it);
            } else
                ++it;
        }
        for (auto it = muted_.begin(); it != muted_.end();) {
            if (it->second <= now) {
                store_.RemoveMute(it->first);
                it = muted_.erase(it);
            } else
                ++it;
        }
        for (auto& [id, p] : players_)
            if (p.cb && now > p.cb_last + kCbExpiryMs) p.cb = false;
    }
}

}  // namespace vorlan::devserver
