// Admission: who may join, and who is an admin.
#include "tools/devserver/server.h"

#include <cctype>

#include "foundation/player.h"
#include "protocol/utf8.h"
#include "tools/devserver/server_internal.h"

namespace vorlan::devserver {

using namespace detail;

namespace {

bool IsValidKey(const std::string& key) {
    if (key.empty() || key.size() > 64) return false;
    for (char c : key)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
    return true;
}

// The shared generic-name check works on wide text; names reach it already cleaned to valid UTF-8,
// and wchar_t holds a whole code point on the server's platform.
static_assert(sizeof(wchar_t) == 4);
std::wstring WideName(std::string_view name) {
    std::wstring out;
    uint32_t cp = 0;
    for (size_t i = 0; i < name.size();) {
        const size_t n = DecodeUtf8(name, i, cp);
        if (n == 0) {
            ++i;
            continue;
        }
        out += static_cast<wchar_t>(cp);
        i += n;
    }
    return out;
}

}  // namespace

namespace {
// A configured admin entry as the hash of its key.
std::string ConfiguredHash(const std::string& entry) {
    if (entry.rfind("sha256:", 0) == 0) return Lower(entry.substr(7));
    return Sha256Hex(entry.data(), entry.size());
}
}  // namespace

bool Server::IsAdminHash(const std::string& key_hash) const {
    if (admin_removed_.count(key_hash)) return false;
    if (admin_keys_.count(key_hash)) return true;
    for (const std::string& a : config_.admins)
        if (ConfiguredHash(a) == key_hash) return true;
    return false;
}

size_t Server::AdminKeyCount() const {
    // Configured entries still in force plus those granted in the game.
    std::set<std::string> in_force = admin_keys_;
    for (const std::string& a : config_.admins) {
        std::string h = ConfiguredHash(a);
        if (!admin_removed_.count(h)) in_force.insert(h);
    }
    return in_force.size();
}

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
    const std::string raw_key = m.String("sleutel").value_or("");
    std::string digest;
    for (char c : m.String("mods").value_or(""))
        if (std::isxdigit(static_cast<unsigned char>(c)) && digest.size() < 64)
            digest += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const char* what = test ? "proef van" : "hello van";

    if (pv != 1 || cv < config_.min_client_version) {
        Refuse(from, "versie", "Je Vorlan is te oud voor deze server. Werk hem eerst bij.", test);
        return;
    }
    if (!IsValidKey(raw_key)) {
        Refuse(from, "sleutel", "Je spelersleutel ontbreekt of klopt niet. Start Vorlan opnieuw.", test);
        return;
    }
    const std::string key = Sha256Hex(raw_key.data(), raw_key.size());
    if (name.empty() || IsGenericName(WideName(name))) {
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
        store_.RemoveExclusion(key);
    }
    if (!mods_hash_.empty() && digest != mods_hash_) {
        Refuse(from, "mods", "Je mods kloppen niet met die van de server. Start via de launcher.", test);
        return;
    }
    Player* same_key = FindByKeyHash(key);
    Player* at_addr = FindByAddr(from);
    for (auto& [id, other] : players_) {
        if (other.key_hash != key && Lower(other.name) == Lower(name)) {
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
    const bool admin = IsAdminHash(key);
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
    if (at_addr && at_addr->key_hash != key)
        RemovePlayer(at_addr->id, "vervangen door een nieuwe sessie op hetzelfde adres");
    same_key = FindByKeyHash(key);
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
        np.key_hash = key;
        np.joined = now;
        players_[id] = np;
        by_addr_[from] = id;
        p = &players_[id];
        fresh = true;
        ++stats_.admitted;
    }
    p->last_heard = now;
    p->admin = admin;
    store_.SeePlayer(key, name, wall_ms_());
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

}  // namespace vorlan::devserver
