// Friends, friend requests, direct messages and player-run companies: the tablet's social actions
// (sent as "beheer" like the admin actions, but anyone may send them, for himself), answered with
// system chat lines, kept in the store, and served as "/sociaal.txt".
//
// "/sociaal.txt?sleutel=KEY" is the social data of the player with that key: lines separated by
// LF, fields by TAB, the first field the record kind; unknown kinds are for later versions:
//   R <requester name> <text>                               a friend request to the player
//   F <name> <display name> <online 0/1> <player id or 0>   a friend
//   M <friend name> <ms since 1970> <sent by me 0/1> <text> a direct message, oldest first
//   C <company id> <tag> <name> <colour rrggbb> <owner 0/1> the player's company
//   L <name> <online 0/1> <owner 0/1>                       one of its members
//   U <company id> <tag> <company name> <inviting player>   an invitation to a company
#include <algorithm>
#include <cstdio>

#include "tools/devserver/server.h"
#include "tools/devserver/server_internal.h"

namespace vorlan::devserver {

using namespace detail;

namespace {

constexpr size_t kMaxFriends = 200;
constexpr size_t kMaxRequests = 50;
constexpr size_t kMaxMembers = 100;
constexpr size_t kMessagesKept = 200;  // per pair of friends
constexpr size_t kMessagesShown = 50;  // per friend in /sociaal.txt
constexpr size_t kTagMin = 2, kTagMax = 5, kCompanyNameMax = 32;

bool IsColour(const std::string& s) {
    if (s.size() != 6) return false;
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
    return true;
}

bool IsTag(const std::string& s) {
    if (s.size() < kTagMin || s.size() > kTagMax) return false;
    for (char c : s)
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
    return true;
}

bool SameName(const std::string& a, const std::string& b) { return Lower(a) == Lower(b); }

std::string Tagged(const StoredCompany& c) { return "[" + c.tag + "] " + c.name; }

}  // namespace

struct Server::Social {
    Server& s;
    Player& me;
    const std::string& text;
    uint32_t target_id;

    void Line(const std::string& t) const { s.SystemLine(me, t); }
    // A player the store knows, by the key hash; online when connected now.
    std::string NameOf(const std::string& key_hash) const {
        if (Player* p = s.FindByKeyHash(key_hash)) return p->name;
        return s.store_.NameOf(key_hash).value_or("?");
    }
    void Tell(const std::string& key_hash, const std::string& t) const {
        if (Player* p = s.FindByKeyHash(key_hash)) s.SystemLine(*p, t);
    }
    // The key hash among `candidates` whose name is `name`.
    std::optional<std::string> ByName(const std::vector<std::string>& candidates, const std::string& name) const {
        for (const std::string& c : candidates)
            if (SameName(NameOf(c), name)) return c;
        return std::nullopt;
    }
    // Cut at the first "|": the part before (trimmed) and after.
    static std::pair<std::string, std::string> Split(const std::string& t) {
        size_t bar = t.find('|');
        if (bar == std::string::npos) return {t, {}};
        return {t.substr(0, bar), t.substr(bar + 1)};
    }

    void Request() {
        Player* t = s.FindById(target_id);
        if (!t) return Line("Speler #" + std::to_string(target_id) + " is er niet (meer).");
        if (t->key_hash == me.key_hash) return Line("Jezelf als vriend toevoegen kan niet.");
        if (s.store_.AreFriends(me.key_hash, t->key_hash)) return Line(t->name + " is al je vriend.");
        // Both asked: that is a yes.
        if (s.store_.HasRequest(t->key_hash, me.key_hash)) return Befriend(t->key_hash);
        if (s.store_.HasRequest(me.key_hash, t->key_hash)) return Line("Je verzoek aan " + t->name + " wacht nog.");
        if (s.store_.FriendsOf(me.key_hash).size() >= kMaxFriends)
            return Line("Je hebt al " + std::to_string(kMaxFriends) + " vrienden.");
        if (s.store_.CountRequestsTo(t->key_hash) >= kMaxRequests)
            return Line(t->name + " heeft al te veel open verzoeken.");
        if (!s.store_.AddRequest(me.key_hash, t->key_hash, s.wall_ms_())) return Failed();
        Line("Vriendverzoek aan " + t->name + " verstuurd.");
        s.SystemLine(*t, me.name + " wil je vriend worden. Kijk bij Vrienden op de tablet.");
    }

    void Befriend(const std::string& other) {
        if (!s.store_.AddFriends(me.key_hash, other)) return Failed();
        const std::string name = NameOf(other);
        Line("Je bent nu vrienden met " + name + ".");
        Tell(other, me.name + " en jij zijn nu vrienden.");
    }

    void Accept() {
        auto from = ByName(s.store_.RequestsTo(me.key_hash), text);
        if (!from) return Line("Geen vriendverzoek van " + text + ".");
        Befriend(*from);
    }

    void Refuse() {
        auto from = ByName(s.store_.RequestsTo(me.key_hash), text);
        if (!from) return Line("Geen vriendverzoek van " + text + ".");
        if (!s.store_.RemoveRequest(*from, me.key_hash)) return Failed();
        Line("Vriendverzoek van " + NameOf(*from) + " geweigerd.");
    }

    void Unfriend() {
        auto f = ByName(s.store_.FriendsOf(me.key_hash), text);
        if (!f) return Line(text + " is geen vriend van je.");
        if (!s.store_.RemoveFriends(me.key_hash, *f)) return Failed();
        Line(NameOf(*f) + " is geen vriend meer.");
    }

    void Message() {
        auto [name, body] = Split(text);
        if (body.find_first_not_of(' ') == std::string::npos) return Line("Een leeg bericht stuur je niet.");
        auto f = ByName(s.store_.FriendsOf(me.key_hash), name);
        if (!f) return Line(name + " is geen vriend van je.");
        if (!s.store_.AddMessage({me.key_hash, *f, s.wall_ms_(), body}, kMessagesKept)) return Failed();
        const std::string friend_name = NameOf(*f);
        Line("Bericht aan " + friend_name + " verstuurd.");
        Tell(*f, "Bericht van " + me.name + ": " + body);
    }

    // ---- Companies ----

    void Found() {
        if (s.store_.CompanyOf(me.key_hash)) return Line("Je zit al in een bedrijf. Verlaat het eerst.");
        auto [tag, rest] = Split(text);
        auto [name, colour] = Split(rest);
        name = CleanName(name);
        if (!IsTag(tag)) return Line("Afkorting: 2 tot 5 hoofdletters of cijfers.");
        if (name.empty() || name.size() > kCompanyNameMax) return Line("Geef het bedrijf een naam (tot 32 tekens).");
        if (!IsColour(colour)) colour = "ffffff";
        if (s.store_.TagTaken(tag)) return Line("De afkorting " + tag + " is al in gebruik.");
        if (!s.store_.FoundCompany(tag, name, Lower(colour), me.key_hash, s.wall_ms_())) return Failed();
        Line("Bedrijf [" + tag + "] " + name + " opgericht.");
    }

    // The player's company when he owns it; otherwise says why not.
    std::optional<StoredCompany> Owned() {
        auto c = s.store_.CompanyOf(me.key_hash);
        if (!c) {
            Line("Je zit niet in een bedrijf.");
            return std::nullopt;
        }
        if (c->owner != me.key_hash) {
            Line("Dat mag alleen de eigenaar van " + Tagged(*c) + ".");
            return std::nullopt;
        }
        return c;
    }

    void Invite() {
        auto c = Owned();
        if (!c) return;
        Player* t = s.FindById(target_id);
        if (!t) return Line("Speler #" + std::to_string(target_id) + " is er niet (meer).");
        if (t->key_hash == me.key_hash) return Line("Je zit al in je eigen bedrijf.");
        if (s.store_.CompanyOf(t->key_hash)) return Line(t->name + " zit al in een bedrijf.");
        if (s.store_.Members(c->id).size() >= kMaxMembers)
            return Line("Een bedrijf heeft hoogstens " + std::to_string(kMaxMembers) + " leden.");
        if (!s.store_.AddInvitation({c->id, t->key_hash, me.name})) return Failed();
        Line(t->name + " uitgenodigd voor " + Tagged(*c) + ".");
        s.SystemLine(*t, me.name + " nodigt je uit voor " + Tagged(*c) + ". Kijk bij Bedrijf op de tablet.");
    }

    // The invitation the text names (a company id).
    std::optional<StoredCompany> Invitation() {
        char* end = nullptr;
        long long id = std::strtoll(text.c_str(), &end, 10);
        std::optional<StoredCompany> c;
        if (!text.empty() && *end == '\0' && id > 0 && s.store_.HasInvitation(id, me.key_hash))
            c = s.store_.Company(id);
        if (!c) Line("Die uitnodiging is er niet (meer).");
        return c;
    }

    void Join() {
        auto c = Invitation();
        if (!c) return;
        if (s.store_.CompanyOf(me.key_hash)) return Line("Je zit al in een bedrijf. Verlaat het eerst.");
        if (s.store_.Members(c->id).size() >= kMaxMembers)
            return Line("Een bedrijf heeft hoogstens " + std::to_string(kMaxMembers) + " leden.");
        std::vector<StoredMember> before = s.store_.Members(c->id);
        if (!s.store_.AddMember(c->id, me.key_hash, s.wall_ms_())) return Failed();
        Line("Je bent nu lid van " + Tagged(*c) + ".");
        for (const StoredMember& m : before) Tell(m.player, me.name + " is lid geworden van [" + c->tag + "].");
    }

    void Decline() {
        auto c = Invitation();
        if (!c) return;
        if (!s.store_.RemoveInvitation(c->id, me.key_hash)) return Failed();
        Line("Uitnodiging van " + Tagged(*c) + " geweigerd.");
    }

    void Expel() {
        auto c = Owned();
        if (!c) return;
        std::vector<std::string> others;
        for (const StoredMember& m : s.store_.Members(c->id))
            if (m.player != me.key_hash) others.push_back(m.player);
        auto t = ByName(others, text);
        if (!t) return Line(text + " is geen lid van " + Tagged(*c) + ".");
        if (!s.store_.RemoveMember(*t)) return Failed();
        Line(NameOf(*t) + " uit het bedrijf gezet.");
        Tell(*t, "Je bent uit " + Tagged(*c) + " gezet.");
    }

    void Colour() {
        auto c = Owned();
        if (!c) return;
        if (!IsColour(text)) return Line("Kleur als zes hexadecimale cijfers, bijvoorbeeld ff8800.");
        if (!s.store_.SetColour(c->id, Lower(text))) return Failed();
        Line("Kleur van [" + c->tag + "] opgeslagen.");
    }

    // An owner who leaves hands the company to the longest member; the last one closes it.
    void Leave() {
        auto c = s.store_.CompanyOf(me.key_hash);
        if (!c) return Line("Je zit niet in een bedrijf.");
        std::vector<StoredMember> rest;
        for (const StoredMember& m : s.store_.Members(c->id))
            if (m.player != me.key_hash) rest.push_back(m);
        if (rest.empty()) {
            if (!s.store_.DissolveCompany(c->id)) return Failed();
            return Line("Je hebt " + Tagged(*c) + " verlaten; het bedrijf is opgeheven.");
        }
        if (!s.store_.RemoveMember(me.key_hash)) return Failed();
        if (c->owner == me.key_hash && !s.store_.SetOwner(c->id, rest.front().player)) return Failed();
        Line("Je hebt " + Tagged(*c) + " verlaten.");
        for (const StoredMember& m : rest) Tell(m.player, me.name + " heeft [" + c->tag + "] verlaten.");
        if (c->owner == me.key_hash) Tell(rest.front().player, "Jij bent nu de eigenaar van " + Tagged(*c) + ".");
    }

    void Failed() const { Line("Dat lukte de server niet. Probeer het later nog eens."); }
};

void Server::OnSocial(Player& p, const std::string& action, uint32_t target_id, const std::string& text) {
    static constexpr struct {
        std::string_view action;
        void (Social::*handle)();
    } kActions[] = {
        {"vriend", &Social::Request}, {"vja", &Social::Accept},    {"vnee", &Social::Refuse},
        {"vweg", &Social::Unfriend},  {"dm", &Social::Message},    {"bmaak", &Social::Found},
        {"bnodig", &Social::Invite},  {"bja", &Social::Join},      {"bnee", &Social::Decline},
        {"bkick", &Social::Expel},    {"bkleur", &Social::Colour}, {"bweg", &Social::Leave},
    };
    Social social{*this, p, text, target_id};
    for (const auto& a : kActions) {
        if (a.action == action) {
            Log("sociaal: #%u %s %s", p.id, p.name.c_str(), action.c_str());
            (social.*a.handle)();
            return;
        }
    }
}

std::string Server::SociaalText(const std::string& key) {
    std::lock_guard lock(mu_);
    if (key.empty() || key.size() > 64) return {};
    const std::string me = Sha256Hex(key.data(), key.size());
    if (!store_.NameOf(me)) return {};
    Player dummy;
    dummy.key_hash = me;
    std::string t;
    Social social{*this, dummy, t, 0};
    auto online = [&](const std::string& h) { return FindByKeyHash(h) != nullptr; };
    auto field = [](const std::string& v) { return CleanField(v, 200); };

    std::string out;
    for (const std::string& r : store_.RequestsTo(me)) {
        const std::string name = social.NameOf(r);
        out += "R\t" + field(name) + "\t" + field(name + " wil je vriend worden") + "\n";
    }
    std::vector<std::string> friends = store_.FriendsOf(me);
    std::vector<std::pair<std::string, std::string>> named;
    for (const std::string& f : friends) named.push_back({social.NameOf(f), f});
    std::sort(named.begin(), named.end(), [](const auto& a, const auto& b) { return Lower(a.first) < Lower(b.first); });
    for (const auto& [name, f] : named) {
        Player* on = FindByKeyHash(f);
        std::string display = name;
        if (auto c = store_.CompanyOf(f)) display = "[" + c->tag + "] " + name;
        out += "F\t" + field(name) + "\t" + field(display) + "\t" + (on ? "1" : "0") + "\t" +
               std::to_string(on ? on->id : 0) + "\n";
    }
    for (const auto& [name, f] : named) {
        for (const StoredMessage& m : store_.Messages(me, f, kMessagesShown))
            out += "M\t" + field(name) + "\t" + std::to_string(m.time) + "\t" + (m.from == me ? "1" : "0") + "\t" +
                   field(m.text) + "\n";
    }
    if (auto c = store_.CompanyOf(me)) {
        out += "C\t" + std::to_string(c->id) + "\t" + field(c->tag) + "\t" + field(c->name) + "\t" + field(c->colour) +
               "\t" + (c->owner == me ? "1" : "0") + "\n";
        for (const StoredMember& m : store_.Members(c->id))
            out += "L\t" + field(social.NameOf(m.player)) + "\t" + (online(m.player) ? "1" : "0") + "\t" +
                   (m.player == c->owner ? "1" : "0") + "\n";
    } else {
        for (const StoredInvitation& inv : store_.InvitationsOf(me)) {
            auto c = store_.Company(inv.company);
            if (!c) continue;
            out += "U\t" + std::to_string(c->id) + "\t" + field(c->tag) + "\t" + field(c->name) + "\t" +
                   field(inv.by_name) + "\n";
        }
    }
    LogStoreError();
    return out;
}

}  // namespace vorlan::devserver
