// Index:
//   Peer, CB packet helpers, IsTextSii
//   Server: construction, outbox, rate limit
//   HandleDatagram            - dispatch by type word
//   OnHello / Refuse          - admission rules (version, key, name, kicks and bans, mods, room)
//   OnState / OnClock / OnJob / OnDelivery / OnTraffic
//   OnChat / OnAdmin          - chat numbering, admin actions
//   OnCb                      - CB radio registration and relay
//   Tick                      - players lists, time-outs, world and rules refresh
//   Web texts and appearances
#include "tools/devserver/server.h"

#include "protocol/utf8.h"

#include <arpa/inet.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>

#include "foundation/player.h"

namespace vorlan::devserver {

namespace {

constexpr uint64_t kForever = std::numeric_limits<uint64_t>::max();
constexpr size_t kMaxBuckets = 4096;
constexpr size_t kMaxCells = 200000;
constexpr size_t kMaxDeliveries = 50;
constexpr size_t kChatHistory = 20;
constexpr size_t kPlayersListBudget = 8000;  // clients read at most 8191 bytes
constexpr int kMaxListObjects = 64;
constexpr uint64_t kCbExpiryMs = 10000;
constexpr uint64_t kWorldRefreshMs = 30000;
constexpr uint64_t kFakeDelayMs = 3000;
constexpr uint32_t kFakeIdBase =
    1000000;  // fake followers' ids; real ids stay far below  // clients drop the world after 120 s of silence

bool IsSocialAction(std::string_view a) {
    static const char* kSocial[] = {"vriend", "vja",  "vnee",  "vweg",   "dm",     "bmaak",
                                    "bja",    "bnee", "bkick", "bnodig", "bkleur", "bweg"};
    for (const char* s : kSocial)
        if (a == s) return true;
    return false;
}

std::wstring Utf8ToWide(std::string_view s) {
    std::wstring out;
    for (size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        uint32_t cp;
        size_t n;
        if (c < 0x80) {
            cp = c;
            n = 1;
        } else if ((c & 0xE0) == 0xC0) {
            cp = c & 0x1F;
            n = 2;
        } else if ((c & 0xF0) == 0xE0) {
            cp = c & 0x0F;
            n = 3;
        } else {
            cp = c & 0x07;
            n = 4;
        }
        if (i + n > s.size()) break;
        for (size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        out += static_cast<wchar_t>(cp);
        i += n;
    }
    return out;
}

std::string Lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

bool IsValidKey(const std::string& key) {
    if (key.empty() || key.size() > 64) return false;
    for (char c : key)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
    return true;
}

uint32_t ToU32(double d) {
    if (!(d >= 0)) return 0;
    if (d >= 4294967295.0) return 4294967295u;
    return static_cast<uint32_t>(d);
}

std::string FormatDuration(uint32_t minutes) {
    if (minutes == 0) return "voor altijd";
    if (minutes % 10080 == 0) return std::to_string(minutes / 10080) + (minutes == 10080 ? " week" : " weken");
    if (minutes % 1440 == 0) return std::to_string(minutes / 1440) + (minutes == 1440 ? " dag" : " dagen");
    if (minutes % 60 == 0) return std::to_string(minutes / 60) + " uur";
    return std::to_string(minutes) + (minutes == 1 ? " minuut" : " minuten");
}

}  // namespace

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

// ---- CB packets ---------------------------------------------------------------------------------

std::optional<CbHeader> ParseCb(std::string_view b) {
    if (b.size() < 13 || b[0] != 'C' || b[1] != 'B') return std::nullopt;
    CbHeader h;
    auto u8 = [&](size_t i) { return static_cast<uint8_t>(b[i]); };
    h.version = u8(2);
    h.type = u8(3);
    h.channel = u8(4);
    h.flag = u8(5);
    h.sequence = static_cast<uint16_t>(u8(6) | (u8(7) << 8));
    h.player = static_cast<uint32_t>(u8(8)) | (static_cast<uint32_t>(u8(9)) << 8) |
               (static_cast<uint32_t>(u8(10)) << 16) | (static_cast<uint32_t>(u8(11)) << 24);
    size_t n = u8(12);
    if (h.version == 0 || b.size() < 13 + n) return std::nullopt;
    h.name = b.substr(13, n);
    h.payload = b.substr(13 + n);
    return h;
}

std::string BuildCb(uint8_t type, uint8_t channel, uint8_t flag, uint16_t sequence, uint32_t player,
                    std::string_view name, std::string_view payload) {
    if (name.size() > 255) name = name.substr(0, 255);
    std::string out;
    out.reserve(13 + name.size() + payload.size());
    out += 'C';
    out += 'B';
    out += static_cast<char>(1);
    out += static_cast<char>(type);
    out += static_cast<char>(channel);
    out += static_cast<char>(flag);
    out += static_cast<char>(sequence & 0xFF);
    out += static_cast<char>(sequence >> 8);
    for (int i = 0; i < 4; ++i) out += static_cast<char>((player >> (8 * i)) & 0xFF);
    out += static_cast<char>(name.size());
    out += name;
    out += payload;
    return out;
}

bool IsTextSii(std::string_view body) {
    if (body.find('\0') != std::string_view::npos) return false;
    size_t i = 0;
    while (i < body.size()) {
        unsigned char c = static_cast<unsigned char>(body[i]);
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == 0xEF || c == 0xBB || c == 0xBF)
            ++i;
        else
            break;
    }
    return body.size() - i >= 8 && body.substr(i, 8) == "SiiNunit";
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
Server::Player* Server::FindByKey(const std::string& key) {
    for (auto& [id, p] : players_)
        if (p.key == key) return &p;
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

bool Server::IsAdminKey(const std::string& key) const {
    if (admin_removed_.count(key)) return false;
    if (admin_keys_.count(key)) return true;
    std::string hashed;
    for (const std::string& a : config_.admins) {
        if (a.rfind("sha256:", 0) == 0) {
            if (hashed.empty()) hashed = Sha256Hex(key.data(), key.size());
            if (Lower(a.substr(7)) == hashed) return true;
        } else if (a == key) {
            return true;
        }
    }
    return false;
}

size_t Server::AdminKeyCount() const {
    // Configured entries still in force plus those granted while running.
    size_t n = admin_keys_.size();
    for (const std::string& a : config_.admins) {
        bool removed = false;
        for (const std::string& k : admin_removed_) {
            if (a == k || (a.rfind("sha256:", 0) == 0 && Lower(a.substr(7)) == Sha256Hex(k.data(), k.size())))
                removed = true;
        }
        if (!removed) ++n;
    }
    return n;
}

// ---- Dispatch -----------------------------------------------------------------------------------

void Server::HandleDatagram(const Peer& from, std::string_view bytes, uint64_t now) {
    std::lock_guard lock(mu_);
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
    static const char* kPlayerTypes[] = {"state", "alive", "clock", "job", "vracht", "chat", "beheer", "vk", "bye"};
    bool known_type = false;
    for (const char* k : kPlayerTypes)
        if (t == k) known_type = true;
    if (!known_type) {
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
    if (t == "state")
        OnState(*p, *m, now);
    else if (t == "clock")
        OnClock(*p, *m, now);
    else if (t == "job")
        OnJob(*p, *m);
    else if (t == "vracht")
        OnDelivery(*p, *m);
    else if (t == "chat")
        OnChat(*p, *m, now);
    else if (t == "beheer")
        OnAdmin(*p, *m, now);
    else if (t == "vk")
        OnTraffic(*p, *m);
    else if (t == "bye")
        RemovePlayer(p->id, "vertrokken");
}

// ---- Admission ----------------------------------------------------------------------------------

void Server::Refuse(const Peer& to, const char* code, const std::string& reason, bool test) {
    ++stats_.refused;
    Send(to, JsonWriter("weiger")
                 .Uint("spelers", players_.size())
                 .Uint("max", static_cast<uint64_t>(config_.max_players))
                 .Str("code", code)
                 .Str("server", config_.name)
                 .Str("reden", reason)
                 .Finish());
    Log("%s%s geweigerd (%s): %s", test ? "proef van " : "", to.ToString().c_str(), code, reason.c_str());
}

void Server::OnHello(const Peer& from, const JsonMessage& m, uint64_t now) {
    const bool test = m.Flag("proef");
    const double pv = m.Number("pv").value_or(0);
    const double cv = m.Number("cv").value_or(0);
    const std::string name = CleanName(m.String("name").value_or(""));
    const std::string key = m.String("sleutel").value_or("");
    std::string digest;
    for (char c : m.String("mods").value_or(""))
        if (std::isxdigit(static_cast<unsigned char>(c)) && digest.size() < 64)
            digest += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const char* what = test ? "proef van" : "hello van";

    if (pv != 1 || cv < config_.min_client_version) {
        Refuse(from, "versie", "Je Vorlan is te oud voor deze server. Werk hem eerst bij.", test);
        return;
    }
    if (!IsValidKey(key)) {
        Refuse(from, "sleutel", "Je spelersleutel ontbreekt of klopt niet. Start Vorlan opnieuw.", test);
        return;
    }
    if (name.empty() || IsGenericName(Utf8ToWide(name))) {
        Refuse(from, "naam", "Kies eerst een eigen naam in de launcher.", test);
        return;
    }
    if (auto ex = excluded_.find(key); ex != excluded_.end()) {
        if (ex->second.until > now) {
            const Exclusion& e = ex->second;
            std::string reason = e.reason;
            if (e.until != kForever) {
                uint64_t left = (e.until - now + 59999) / 60000;
                reason += " (nog " + FormatDuration(static_cast<uint32_t>(left)) + ")";
            }
            // A ban is a kick for longer: the client keeps its kicked state and the kick's reason.
            Refuse(from, "gekickt", reason, test);
            return;
        }
        excluded_.erase(ex);
    }
    if (!mods_hash_.empty() && digest != mods_hash_) {
        Refuse(from, "mods", "Je mods kloppen niet met die van de server. Start via de launcher.", test);
        return;
    }
    Player* same_key = FindByKey(key);
    Player* at_addr = FindByAddr(from);
    for (auto& [id, other] : players_) {
        if (other.key != key && Lower(other.name) == Lower(name)) {
            Refuse(from, "naam", "De naam " + name + " is al in gebruik op deze server.", test);
            return;
        }
    }
    size_t count = players_.size();
    if (!same_key) {
        // Somebody else's session at this address ends when this one starts; it does not count.
        if (at_addr) --count;
        if (count >= static_cast<size_t>(config_.max_players)) {
            Refuse(from, "vol", "De server is vol (" + std::to_string(config_.max_players) + " spelers).", test);
            return;
        }
    }
    const bool admin = IsAdminKey(key);
    if (test) {
        Send(from, JsonWriter("welkom")
                       .Uint("id", 0)
                       .Uint("admin", admin ? 1 : 0)
                       .Uint("spelers", players_.size())
                       .Uint("max", static_cast<uint64_t>(config_.max_players))
                       .Str("server", config_.name)
                       .Str("tekst", config_.welcome)
                       .Finish());
        Log("%s %s (%s): zou welkom zijn", what, from.ToString().c_str(), name.c_str());
        return;
    }

    Player* p = nullptr;
    bool fresh = false;
    if (at_addr && at_addr->key != key)
        RemovePlayer(at_addr->id, "vervangen door een nieuwe sessie op hetzelfde adres");
    same_key = FindByKey(key);
    if (same_key) {
        p = same_key;
        if (!(p->addr == from)) {
            // The same player came back from a new port (game restarted): keep the id.
            Log("speler #%u %s opnieuw binnen vanaf %s (was %s)", p->id, name.c_str(), from.ToString().c_str(),
                p->addr.ToString().c_str());
            by_addr_.erase(p->addr);
            p->addr = from;
            by_addr_[from] = p->id;
            p->cb = false;
        }
        p->name = name;
    } else {
        auto take = [&] {
            uint32_t v = next_id_++;
            if (next_id_ >= kFakeIdBase) next_id_ = 1;
            return v;
        };
        uint32_t id = take();
        while (players_.count(id)) id = take();
        Player np;
        np.id = id;
        np.addr = from;
        np.name = name;
        np.key = key;
        np.joined = now;
        players_[id] = np;
        by_addr_[from] = id;
        p = &players_[id];
        fresh = true;
        ++stats_.admitted;
    }
    p->last_heard = now;
    p->admin = admin;
    p->traffic_capable = m.Flag("vk");

    Send(from, JsonWriter("welkom")
                   .Uint("id", p->id)
                   .Uint("admin", admin ? 1 : 0)
                   .Uint("spelers", players_.size())
                   .Uint("max", static_cast<uint64_t>(config_.max_players))
                   .Str("server", config_.name)
                   .Str("tekst", config_.welcome)
                   .Finish());
    if (admin) Send(from, JsonWriter("beheerder").Uint("aan", 1).Finish());
    SendWorldState(*p, now);
    uint32_t old_leader = leader_;
    ChooseLeader();
    if (leader_ != old_leader) {
        for (auto& [id, other] : players_)
            if (id != p->id) Send(other.addr, VerkeerMessage(id));
    }
    Send(from, VerkeerMessage(p->id));
    for (const ChatLine& line : chat_history_) Send(from, line.bytes);
    Send(from, PlayersList(p->id));
    if (fresh) {
        Log("speler #%u %s toegelaten vanaf %s%s (%zu online)", p->id, name.c_str(), from.ToString().c_str(),
            admin ? " als beheerder" : "", players_.size());
        std::string line = name + " is binnen.";
        for (auto& [id, other] : players_) {
            if (id != p->id) SystemLine(other, line);
        }
    }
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

// ---- Game state ---------------------------------------------------------------------------------

void Server::OnState(Player& p, const JsonMessage& m, uint64_t now) {
    auto x = m.Number("x");
    auto z = m.Number("z");
    if (!x || !z) {
        ++stats_.malformed;
        return;
    }
    p.has_pos = true;
    p.last_state = now;
    p.x = *x;
    p.z = *z;
    p.y = m.Number("y").value_or(p.y);
    p.h = m.Number("h").value_or(p.h);
    p.v = m.Number("v").value_or(0);
    p.paused = m.Flag("paused");
    if (cells_.size() < kMaxCells) {
        double cx = std::floor(p.x / config_.cell_size), cz = std::floor(p.z / config_.cell_size);
        if (std::fabs(cx) < 1e6 && std::fabs(cz) < 1e6)
            cells_.insert({static_cast<int32_t>(cx), static_cast<int32_t>(cz)});
    }

    // The sample's own server time when the sender's clock is in sync; otherwise ours.
    uint64_t ts = now;
    if (auto cts = m.Number("ts"); cts && *cts >= 0 && std::fabs(*cts - static_cast<double>(now)) <= 10000)
        ts = static_cast<uint64_t>(*cts);

    // Built twice when the player asked for a fake follower: once for the others, once (under
    // another id, replayed later) for himself.
    auto build = [&](uint32_t id, uint64_t sample_ts, const std::string& name) {
        JsonWriter w("rs");
        w.Uint("id", id).Uint("ts", sample_ts);
        w.Fixed("x", p.x, 3);
        w.Fixed("y", p.y, 3);
        w.Fixed("z", p.z, 3);
        if (auto h = m.Number("h")) w.Fixed("h", *h, 4);
        if (auto v = m.Number("p")) w.Fixed("p", *v, 4);
        if (auto v = m.Number("r")) w.Fixed("r", *v, 4);
        w.Fixed("v", p.v, 2);
        w.Uint("l", ToU32(m.Number("l").value_or(0)) & 0x3FF);
        w.Uint("th", ToU32(m.Number("th").value_or(0)) & 3);
        if (p.truck_version) w.Uint("u", p.truck_version);
        if (p.trailer_version) w.Uint("tu", p.trailer_version);
        if (auto v = m.Number("rpm")) w.Fixed("rpm", *v, 0);
        if (auto v = m.Number("gas")) w.Fixed("gas", *v, 2);
        if (auto v = m.Number("st")) w.Fixed("st", std::clamp(*v, -1.0, 1.0), 3);
        if (auto v = m.Number("n")) w.Uint("n", ToU32(*v));
        auto tr = m.Numbers("tr");
        if (m.Number("tc").value_or(0) != 0 && tr && tr->size() == 7) {
            std::string arr = "[";
            for (size_t i = 0; i < 7; ++i) {
                if (i) arr += ',';
                AppendFixed(arr, (*tr)[i], i < 3 ? 3 : 5);
            }
            arr += ']';
            w.Uint("tc", 1).Raw("tr", arr);
        }
        auto q = m.Numbers("q");
        if (q && q->size() == 4) {
            std::string arr = "[";
            for (size_t i = 0; i < 4; ++i) {
                if (i) arr += ',';
                AppendFixed(arr, (*q)[i], 5);
            }
            arr += ']';
            w.Raw("q", arr);
        }
        w.Bool("paused", p.paused);
        w.Str("name", name);
        return w.Finish();
    };
    Broadcast(build(p.id, ts, p.name), p.id);

    // "nep":1: a fake player drives the same road a few seconds behind the sender, seen only by
    // him, so that one player alone can try remote trucks.
    if (m.Flag("nep") && p.fake_queue.size() < 200) {
        p.fake_queue.push_back({now + kFakeDelayMs, build(kFakeIdBase + p.id, ts + kFakeDelayMs,
                                                          std::string(CutUtf8(p.name, 25)) + " (nep)")});
    }
    ReleaseFakes(p, now);
}

void Server::ReleaseFakes(Player& p, uint64_t now) {
    while (!p.fake_queue.empty() && p.fake_queue.front().first <= now) {
        Send(p.addr, std::move(p.fake_queue.front().second));
        p.fake_queue.pop_front();
    }
}

void Server::OnClock(Player& p, const JsonMessage& m, uint64_t now) {
    auto c = m.Number("c");
    if (!c || *c < 0 || *c > 9.0e15) {
        ++stats_.malformed;
        return;
    }
    if (auto rtt = m.Number("rtt"); rtt && *rtt > 0 && *rtt < 60000) p.rtt = static_cast<int>(*rtt);
    Send(p.addr, JsonWriter("clock_reply").Uint("c", static_cast<uint64_t>(*c)).Uint("s", now).Finish());
}

void Server::OnJob(Player& p, const JsonMessage& m) {
    static const char* kKeys[10] = {"lading_id", "lading",          "van_bedrijf_id", "van_bedrijf",  "van_stad_id",
                                    "van_stad",  "naar_bedrijf_id", "naar_bedrijf",   "naar_stad_id", "naar_stad"};
    Job job;
    job.active = m.Flag("actief");
    if (job.active) {
        for (int i = 0; i < 10; ++i) job.fields[i] = CleanField(m.String(kKeys[i]).value_or(""), 48);
        job.income = static_cast<uint64_t>(std::clamp(m.Number("inkomen").value_or(0), 0.0, 1e15));
        job.km = ToU32(m.Number("km").value_or(0));
        job.loaded = m.Flag("geladen");
    }
    p.job = job;
}

void Server::OnDelivery(Player& p, const JsonMessage& m) {
    std::string kind = m.String("soort").value_or("");
    if (kind != "afgeleverd" && kind != "geannuleerd") {
        ++stats_.malformed;
        return;
    }
    Delivery d;
    d.time = wall_ms_();
    d.who = p.name;
    d.kind = kind;
    d.cargo = CleanField(m.String("lading").value_or(""), 48);
    d.from = CleanField(m.String("van").value_or(""), 48);
    d.to = CleanField(m.String("naar").value_or(""), 48);
    d.revenue = static_cast<int64_t>(std::clamp(m.Number("opbrengst").value_or(0), -1e15, 1e15));
    d.km = static_cast<int>(std::clamp(m.Number("km").value_or(0), 0.0, 1e7));
    d.damage = std::clamp(m.Number("schade").value_or(0), 0.0, 1.0);
    Log("vracht van #%u %s: %s %s, %lld", p.id, p.name.c_str(), kind.c_str(), d.cargo.c_str(),
        static_cast<long long>(d.revenue));
    deliveries_.push_back(std::move(d));
    while (deliveries_.size() > kMaxDeliveries) deliveries_.pop_front();
}

void Server::OnTraffic(Player& p, const JsonMessage& m) {
    if (p.id != leader_ || !config_.shared_traffic) return;
    const JsonValue* a = m.Find("a");
    if (!a || a->kind != JsonValue::Kind::Array) {
        ++stats_.malformed;
        return;
    }
    std::string rows = "[";
    size_t count = 0;
    for (const JsonValue& row : a->items) {
        if (count >= 64) break;
        if (row.kind != JsonValue::Kind::Array || row.items.size() < 9 || row.items.size() > 10) continue;
        bool ok = true;
        for (const JsonValue& v : row.items) ok = ok && v.kind == JsonValue::Kind::Number && v.finite;
        if (!ok) continue;
        if (count) rows += ',';
        rows += '[';
        rows += std::to_string(ToU32(row.items[0].number));
        rows += ',';
        rows += std::to_string(ToU32(row.items[1].number));
        for (size_t i = 2; i < 10; ++i) {
            rows += ',';
            double v = i < row.items.size() ? row.items[i].number : 0;
            AppendFixed(rows, v, i < 5 ? 3 : (i < 9 ? 5 : 2));
        }
        rows += ']';
        ++count;
    }
    rows += ']';
    uint64_t ts = static_cast<uint64_t>(std::clamp(m.Number("ts").value_or(0), 0.0, 9.0e15));
    Broadcast(JsonWriter("vs").Uint("ts", ts).Raw("a", rows).Finish(), p.id);
}

// ---- Chat and admin -----------------------------------------------------------------------------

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

void Server::OnChat(Player& p, const JsonMessage& m, uint64_t now) {
    std::string text = CleanText(m.String("tekst").value_or(""), 255);
    if (text.find_first_not_of(' ') == std::string::npos) return;
    if (auto it = muted_.find(p.key); it != muted_.end()) {
        if (it->second > now) {
            SystemLine(p, "Je bent gedempt: je chatregels gaan niet naar de anderen.");
            return;
        }
        muted_.erase(it);
    }
    ChatToAll(nullptr, p.id, p.name, text);
    Log("chat #%u %s: %s", p.id, p.name.c_str(), text.c_str());
}

void Server::OnAdmin(Player& p, const JsonMessage& m, uint64_t now) {
    const std::string action = CleanText(m.String("doe").value_or(""), 15);
    const uint32_t target_id = ToU32(m.Number("id").value_or(0));
    const uint32_t minutes = ToU32(m.Number("minuten").value_or(0));
    const std::string text = CleanText(m.String("tekst").value_or(""), 199);
    if (IsSocialAction(action)) {
        SystemLine(p, "Vrienden en bedrijven kent deze server nog niet.");
        return;
    }
    if (!p.admin) {
        Log("beheer-actie %s van #%u %s geweigerd: geen beheerder", action.c_str(), p.id, p.name.c_str());
        SystemLine(p, "Dat mag alleen een beheerder.");
        return;
    }
    auto done = [&](const std::string& what) {
        Log("beheer: #%u %s: %s", p.id, p.name.c_str(), what.c_str());
        SystemLine(p, what);
    };
    auto target = [&]() -> Player* {
        Player* t = FindById(target_id);
        if (!t) SystemLine(p, "Speler #" + std::to_string(target_id) + " is er niet (meer).");
        return t;
    };

    if (action == "zeg") {
        if (text.find_first_not_of(' ') == std::string::npos) return;
        ChatToAll("mededeling", p.id, p.name, text);
        Log("mededeling van #%u %s: %s", p.id, p.name.c_str(), text.c_str());
    } else if (action == "kick" || action == "ban") {
        Player* t = target();
        if (!t) return;
        if (t->id == p.id) {
            SystemLine(p, "Jezelf kicken of bannen kan niet.");
            return;
        }
        bool ban = action == "ban";
        uint32_t len = ban ? minutes : static_cast<uint32_t>(config_.kick_minutes);
        Exclusion e;
        e.ban = ban;
        e.until = (ban && minutes == 0) ? kForever : now + static_cast<uint64_t>(len) * 60000;
        std::string why = text.empty() ? "" : ": " + text;
        e.reason = (ban ? "Verbannen door " : "Gekickt door ") + p.name + why;
        if (!(ban && minutes == 0) && e.until == now) e.until = now + 1;  // zero-minute kick: out once
        excluded_[t->key] = e;
        Send(t->addr, JsonWriter("kick").Str("reden", e.reason).Finish());
        ++stats_.kicked;
        std::string name = t->name;
        Log("speler #%u %s %s door #%u %s (%s)%s", t->id, name.c_str(), ban ? "verbannen" : "gekickt", p.id,
            p.name.c_str(), FormatDuration(ban ? minutes : len).c_str(), why.c_str());
        RemovePlayer(t->id, ban ? "verbannen" : "gekickt");
        done(name + (ban ? " verbannen (" + FormatDuration(minutes) + ")." : " gekickt."));
    } else if (action == "mute" || action == "unmute") {
        Player* t = target();
        if (!t) return;
        if (action == "mute") {
            muted_[t->key] = minutes == 0 ? kForever : now + static_cast<uint64_t>(minutes) * 60000;
            SystemLine(*t, minutes == 0 ? "Je bent gedempt tot een beheerder het opheft."
                                        : "Je bent gedempt voor " + FormatDuration(minutes) + ".");
            done(t->name + " gedempt (" + (minutes == 0 ? std::string("tot opheffen") : FormatDuration(minutes)) +
                 ").");
        } else {
            muted_.erase(t->key);
            SystemLine(*t, "Je mag weer chatten.");
            done(t->name + " mag weer chatten.");
        }
    } else if (action == "admin" || action == "geenadmin") {
        Player* t = target();
        if (!t) return;
        if (action == "admin") {
            admin_removed_.erase(t->key);
            if (!IsAdminKey(t->key)) admin_keys_.insert(t->key);
            t->admin = true;
            Send(t->addr, JsonWriter("beheerder").Uint("aan", 1).Finish());
            done(t->name + " is nu beheerder.");
        } else {
            if (!IsAdminKey(t->key)) {
                SystemLine(p, t->name + " is geen beheerder.");
                return;
            }
            if (AdminKeyCount() <= 1) {
                SystemLine(p, "De laatste beheerder blijft altijd.");
                return;
            }
            admin_keys_.erase(t->key);
            if (IsAdminKey(t->key)) admin_removed_.insert(t->key);
            t->admin = false;
            Send(t->addr, JsonWriter("beheerder").Uint("aan", 0).Finish());
            done(t->name + " is geen beheerder meer.");
        }
    } else if (action == "begrenzer" || action == "pauze" || action == "console" || action == "verkeer") {
        bool ok = true;
        if (action == "begrenzer") {
            char* end = nullptr;
            long v = std::strtol(text.c_str(), &end, 10);
            if (text == "uit")
                speed_limit_ = 0;
            else if (!text.empty() && *end == '\0' && v >= 30 && v <= 300)
                speed_limit_ = static_cast<int>(v);
            else
                ok = false;
        } else if (action == "pauze") {
            if (text == "vrij")
                block_pause_ = false;
            else if (text == "blok")
                block_pause_ = true;
            else
                ok = false;
        } else if (action == "console") {
            if (text == "open")
                block_console_ = false;
            else if (text == "dicht")
                block_console_ = true;
            else
                ok = false;
        } else {
            char* end = nullptr;
            double v = std::strtod(text.c_str(), &end);
            if (text == "uit")
                density_ = 0;
            else if (text == "eigen")
                density_ = -1;
            else if (!text.empty() && *end == '\0' && v >= 0 && v <= 10)
                density_ = v;
            else
                ok = false;
        }
        if (!ok) {
            SystemLine(p, "Onbekende waarde voor " + action + ": " + text);
            return;
        }
        Broadcast(RegelsMessage());
        done("Regel " + action + " is nu " + text + ".");
    } else if (action == "tijd") {
        int h, mi;
        double factor;
        char tail;
        if (text == "eigen") {
            time_minutes_ = -1;
            time_speed_ = 0;
        } else if (std::sscanf(text.c_str(), "loopt %d:%d %lf%c", &h, &mi, &factor, &tail) == 3 && h >= 0 && h < 24 &&
                   mi >= 0 && mi < 60 && factor >= 0 && factor <= 1000) {
            time_minutes_ = h * 60 + mi;
            time_speed_ = factor;
        } else if (std::sscanf(text.c_str(), "%d:%d%c", &h, &mi, &tail) == 2 && h >= 0 && h < 24 && mi >= 0 &&
                   mi < 60) {
            time_minutes_ = h * 60 + mi;
            time_speed_ = 0;
        } else {
            SystemLine(p, "Tijd als HH:MM, \"loopt HH:MM factor\" of \"eigen\".");
            return;
        }
        time_set_at_ = now;
        Broadcast(WereldMessage(now));
        done("Tijd is nu " + text + ".");
    } else if (action == "weer") {
        if (text == "droog")
            weather_ = 0;
        else if (text == "regen")
            weather_ = 1;
        else if (text == "eigen")
            weather_ = -1;
        else {
            SystemLine(p, "Weer: droog, regen of eigen.");
            return;
        }
        Broadcast(WereldMessage(now));
        done("Weer is nu " + text + ".");
    } else {
        SystemLine(p, "Onbekende beheer-actie: " + action);
    }
}

// ---- CB radio -----------------------------------------------------------------------------------

void Server::OnCb(const Peer& from, std::string_view bytes, uint64_t now) {
    std::optional<CbHeader> h = ParseCb(bytes);
    if (!h) {
        ++stats_.malformed;
        return;
    }
    if (h->type == 1) {
        // The radio has its own socket: it is accepted from the host of the admitted player whose
        // id it names, never from elsewhere.
        Player* p = FindById(h->player);
        if (!p || !p->addr.SameHost(from) || h->channel < 1 || h->channel > 40) {
            ++stats_.cb_rejected;
            return;
        }
        if (!p->cb || !(p->cb_addr == from) || p->cb_channel != h->channel)
            Log("cb: #%u %s op kanaal %u", p->id, p->name.c_str(), h->channel);
        // One radio per address: a socket that moves to another player leaves the first one.
        for (auto& [id, other] : players_)
            if (id != p->id && other.cb && other.cb_addr == from) other.cb = false;
        p->cb = true;
        p->cb_addr = from;
        p->cb_channel = h->channel;
        p->cb_last = now;
        std::string roster;
        for (auto& [id, other] : players_) {
            if (id == p->id || !other.cb || other.cb_channel != h->channel || now > other.cb_last + kCbExpiryMs)
                continue;
            if (!roster.empty()) roster += '\n';
            roster += other.name;
        }
        Send(from, BuildCb(4, h->channel, 0, 0, 0, {}, roster));
        return;
    }
    if (h->type != 2 && h->type != 3) {
        ++stats_.cb_rejected;
        return;
    }
    Player* talker = nullptr;
    for (auto& [id, p] : players_)
        if (p.cb && p.cb_addr == from) talker = &p;
    if (!talker || talker->id != h->player || talker->cb_channel != h->channel ||
        (h->type == 2 && (h->payload.empty() || h->payload.size() > 1000))) {
        ++stats_.cb_rejected;
        return;
    }
    talker->cb_last = now;
    std::string relay = BuildCb(h->type, h->channel, h->flag, h->sequence, talker->id, talker->name, h->payload);
    for (auto& [id, p] : players_) {
        if (id == talker->id || !p.cb || p.cb_channel != h->channel || now > p.cb_last + kCbExpiryMs) continue;
        Send(p.cb_addr, relay);
    }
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
        for (auto& [id, p] : players_) {
            SendWorldState(p, now);
            Send(p.addr, VerkeerMessage(id));
        }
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
            if (it->second.until <= now)
                it = excluded_.erase(it);
            else
                ++it;
        }
        for (auto it = muted_.begin(); it != muted_.end();) {
            if (it->second <= now)
                it = muted_.erase(it);
            else
                ++it;
        }
        for (auto& [id, p] : players_)
            if (p.cb && now > p.cb_last + kCbExpiryMs) p.cb = false;
    }
}

// ---- Web texts ----------------------------------------------------------------------------------

std::string Server::TabletText(uint64_t now) {
    std::lock_guard lock(mu_);
    std::string out = "O\t" + std::to_string(players_.size()) + "\n";
    out += "N\t" + CleanField(config_.name, 63) + "\n";
    for (const auto& [id, p] : players_) {
        const bool in_world = p.has_pos && now < p.last_state + 3000;
        out += "P\t" + std::to_string(id) + "\t" + p.name + "\t" + (in_world ? "1" : "0") + "\t";
        AppendFixed(out, p.x, 1);
        out += '\t';
        AppendFixed(out, p.z, 1);
        out += '\t';
        AppendFixed(out, p.h, 4);
        out += '\t';
        AppendFixed(out, p.v, 2);
        out += '\t';
        out += p.job.active ? "1" : "0";
        for (const std::string& f : p.job.fields) out += "\t" + f;
        out +=
            "\t" + std::to_string(p.job.income) + "\t" + std::to_string(p.job.km) + "\t" + (p.job.loaded ? "1" : "0");
        out += "\t" + (p.rtt >= 0 ? std::to_string(p.rtt) : std::string());
        out += std::string("\t") + (p.admin ? "1" : "0") + "\t\t\n";
    }
    for (const Delivery& d : deliveries_) {
        char nums[128];
        std::snprintf(nums, sizeof nums, "\t%lld\t%d\t%.3f", static_cast<long long>(d.revenue), d.km, d.damage);
        out += "L\t" + std::to_string(d.time) + "\t" + d.who + "\t" + d.kind + "\t" + d.cargo + "\t" + d.from + "\t" +
               d.to + nums + "\n";
    }
    return out;
}

std::string Server::KaartText() {
    std::lock_guard lock(mu_);
    std::string out = "V " + std::to_string(config_.cell_size) + "\n";
    for (const City& c : config_.cities) {
        out += "S\t" + CleanField(c.id, 64) + "\t" + CleanField(c.name, 64) + "\t";
        AppendFixed(out, c.x, 1);
        out += '\t';
        AppendFixed(out, c.z, 1);
        out += '\n';
    }
    for (const auto& [cx, cz] : cells_) out += std::to_string(cx) + " " + std::to_string(cz) + "\n";
    return out;
}

std::string Server::BotsvrijText() const {
    std::string out = "# botsvrije zones: x z straal\n";
    for (const Zone& z : config_.zones) {
        if (!(z.radius > 0)) continue;
        AppendFixed(out, z.x, 1);
        out += ' ';
        AppendFixed(out, z.z, 1);
        out += ' ';
        AppendFixed(out, z.radius, 1);
        out += '\n';
    }
    return out;
}

UploadResult Server::UploadAppearance(const Peer& from, uint32_t id, bool trailer, const std::string& body,
                                      uint32_t& version) {
    std::lock_guard lock(mu_);
    Player* p = FindById(id);
    if (!p) return UploadResult::UnknownPlayer;
    if (!p->addr.SameHost(from)) return UploadResult::NotYours;
    if (body.size() > config_.max_appearance_bytes) return UploadResult::TooLarge;
    if (!IsTextSii(body)) return UploadResult::NotSii;
    std::string& slot = trailer ? p->trailer_sii : p->truck_sii;
    uint32_t& ver = trailer ? p->trailer_version : p->truck_version;
    // The same file again (the 60 s refresh) keeps its version: nobody needs to fetch it again.
    if (slot != body || ver == 0) {
        slot = body;
        ++ver;
        Log("uiterlijk van #%u %s%s: versie %u (%zu bytes)", id, p->name.c_str(), trailer ? " (trailer)" : "", ver,
            body.size());
    }
    version = ver;
    return UploadResult::Ok;
}

std::optional<std::string> Server::Appearance(uint32_t id, bool trailer) {
    std::lock_guard lock(mu_);
    Player* p = FindById(id);
    if (!p) return std::nullopt;
    const std::string& s = trailer ? p->trailer_sii : p->truck_sii;
    if (s.empty()) return std::nullopt;
    return s;
}

}  // namespace vorlan::devserver
