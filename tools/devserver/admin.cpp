// Admin commands ("beheer"): one table of command name, the right it needs, whether it names a
// player, and its handler. The right is the server's own knowledge (configured keys and rights
// given in the game), never anything the client claims. The tablet's social actions share the
// message type; anyone may send them, for himself (social.cpp).
#include "tools/devserver/server.h"

#include <cstdio>
#include <cstdlib>

#include "tools/devserver/server_internal.h"

namespace vorlan::devserver {

using namespace detail;

struct Server::Admin {
    // One request as its handler sees it.
    struct Call {
        Server& server;
        Player& by;
        Player* target;  // the named player, for commands that name one
        uint32_t target_id;
        std::string action;
        uint32_t minutes;
        std::string text;
        uint64_t now;

        // Logged and confirmed to the admin.
        void Done(const std::string& what) const {
            server.Log("beheer: #%u %s: %s", by.id, by.name.c_str(), what.c_str());
            server.SystemLine(by, what);
        }
    };
    enum class Right { Anyone, Admin };
    enum class Argument { None, Player };
    struct Command {
        std::string_view name;
        Right right;
        Argument argument;
        void (*handle)(Call&);
    };

    static const Command* Find(std::string_view name);

    static void Social(Call& c) { c.server.OnSocial(c.by, c.action, c.target_id, c.text); }
    static void Say(Call& c);
    static void Kick(Call& c) { Exclude(c, false); }
    static void Ban(Call& c) { Exclude(c, true); }
    static void Exclude(Call& c, bool ban);
    static void Mute(Call& c);
    static void Unmute(Call& c);
    static void Grant(Call& c);
    static void Revoke(Call& c);
    static void SpeedLimit(Call& c);
    static void Pause(Call& c);
    static void Console(Call& c);
    static void Density(Call& c);
    static void ApplyRule(Call& c, bool ok);
    static void Time(Call& c);
    static void Weather(Call& c);
};

const Server::Admin::Command* Server::Admin::Find(std::string_view name) {
    static constexpr Command kCommands[] = {
        {"vriend", Right::Anyone, Argument::None, Social},
        {"vja", Right::Anyone, Argument::None, Social},
        {"vnee", Right::Anyone, Argument::None, Social},
        {"vweg", Right::Anyone, Argument::None, Social},
        {"dm", Right::Anyone, Argument::None, Social},
        {"bmaak", Right::Anyone, Argument::None, Social},
        {"bja", Right::Anyone, Argument::None, Social},
        {"bnee", Right::Anyone, Argument::None, Social},
        {"bkick", Right::Anyone, Argument::None, Social},
        {"bnodig", Right::Anyone, Argument::None, Social},
        {"bkleur", Right::Anyone, Argument::None, Social},
        {"bweg", Right::Anyone, Argument::None, Social},
        {"zeg", Right::Admin, Argument::None, Say},
        {"kick", Right::Admin, Argument::Player, Kick},
        {"ban", Right::Admin, Argument::Player, Ban},
        {"mute", Right::Admin, Argument::Player, Mute},
        {"unmute", Right::Admin, Argument::Player, Unmute},
        {"admin", Right::Admin, Argument::Player, Grant},
        {"geenadmin", Right::Admin, Argument::Player, Revoke},
        {"begrenzer", Right::Admin, Argument::None, SpeedLimit},
        {"pauze", Right::Admin, Argument::None, Pause},
        {"console", Right::Admin, Argument::None, Console},
        {"verkeer", Right::Admin, Argument::None, Density},
        {"tijd", Right::Admin, Argument::None, Time},
        {"weer", Right::Admin, Argument::None, Weather},
    };
    for (const Command& c : kCommands)
        if (c.name == name) return &c;
    return nullptr;
}

void Server::OnAdmin(Player& p, const JsonMessage& m, uint64_t now) {
    const std::string action = CleanText(m.String("doe").value_or(""), 15);
    const uint32_t target_id = ToU32(m.Number("id").value_or(0));
    const Admin::Command* command = Admin::Find(action);
    // Unknown actions need the right too: only an admin learns which ones exist.
    if (!(command && command->right == Admin::Right::Anyone) && !p.admin) {
        Log("beheer-actie %s van #%u %s geweigerd: geen beheerder", action.c_str(), p.id, p.name.c_str());
        SystemLine(p, "Dat mag alleen een beheerder.");
        return;
    }
    if (!command) {
        SystemLine(p, "Onbekende beheer-actie: " + action);
        return;
    }
    Admin::Call call{*this,
                     p,
                     nullptr,
                     target_id,
                     action,
                     ToU32(m.Number("minuten").value_or(0)),
                     CleanText(m.String("tekst").value_or(""), 199),
                     now};
    if (command->argument == Admin::Argument::Player) {
        call.target = FindById(target_id);
        if (!call.target) {
            SystemLine(p, "Speler #" + std::to_string(target_id) + " is er niet (meer).");
            return;
        }
    }
    command->handle(call);
}

void Server::Admin::Say(Call& c) {
    if (c.text.find_first_not_of(' ') == std::string::npos) return;
    c.server.ChatToAll("mededeling", c.by.id, c.by.name, c.text);
    c.server.Log("mededeling van #%u %s: %s", c.by.id, c.by.name.c_str(), c.text.c_str());
}

// A kick keeps the player out for the configured minutes, a ban for the given ones (0: for ever).
void Server::Admin::Exclude(Call& c, bool ban) {
    Server& s = c.server;
    Player* t = c.target;
    if (t->id == c.by.id) {
        s.SystemLine(c.by, "Jezelf kicken of bannen kan niet.");
        return;
    }
    const uint32_t minutes = c.minutes;
    uint32_t len = ban ? minutes : static_cast<uint32_t>(s.config_.kick_minutes);
    Exclusion e;
    e.ban = ban;
    e.until = (ban && minutes == 0) ? kForever : c.now + static_cast<uint64_t>(len) * 60000;
    std::string why = c.text.empty() ? "" : ": " + c.text;
    e.reason = (ban ? "Verbannen door " : "Gekickt door ") + c.by.name + why;
    if (!(ban && minutes == 0) && e.until == c.now) e.until = c.now + 1;  // zero-minute kick: out once
    s.excluded_[t->key_hash] = e;
    s.store_.SetExclusion(t->key_hash, {s.WallEnd(e.until, c.now), e.ban, e.reason});
    s.Send(t->addr, JsonWriter("kick").Str("reden", e.reason).Finish());
    ++s.stats_.kicked;
    std::string name = t->name;
    s.Log("speler #%u %s %s door #%u %s (%s)%s", t->id, name.c_str(), ban ? "verbannen" : "gekickt", c.by.id,
          c.by.name.c_str(), FormatDuration(ban ? minutes : len).c_str(), why.c_str());
    s.RemovePlayer(t->id, ban ? "verbannen" : "gekickt");
    c.Done(name + (ban ? " verbannen (" + FormatDuration(minutes) + ")." : " gekickt."));
}

void Server::Admin::Mute(Call& c) {
    Player* t = c.target;
    const uint32_t minutes = c.minutes;
    const uint64_t until = minutes == 0 ? kForever : c.now + static_cast<uint64_t>(minutes) * 60000;
    c.server.muted_[t->key_hash] = until;
    c.server.store_.SetMute(t->key_hash, c.server.WallEnd(until, c.now));
    c.server.SystemLine(*t, minutes == 0 ? "Je bent gedempt tot een beheerder het opheft."
                                         : "Je bent gedempt voor " + FormatDuration(minutes) + ".");
    c.Done(t->name + " gedempt (" + (minutes == 0 ? std::string("tot opheffen") : FormatDuration(minutes)) + ").");
}

void Server::Admin::Unmute(Call& c) {
    Player* t = c.target;
    c.server.muted_.erase(t->key_hash);
    c.server.store_.RemoveMute(t->key_hash);
    c.server.SystemLine(*t, "Je mag weer chatten.");
    c.Done(t->name + " mag weer chatten.");
}

void Server::Admin::Grant(Call& c) {
    Server& s = c.server;
    Player* t = c.target;
    s.admin_removed_.erase(t->key_hash);
    s.admin_keys_.insert(t->key_hash);
    s.store_.SetRight(t->key_hash, true);
    t->admin = true;
    s.Send(t->addr, JsonWriter("beheerder").Uint("aan", 1).Finish());
    c.Done(t->name + " is nu beheerder.");
}

void Server::Admin::Revoke(Call& c) {
    Server& s = c.server;
    Player* t = c.target;
    if (!s.IsAdminHash(t->key_hash)) {
        s.SystemLine(c.by, t->name + " is geen beheerder.");
        return;
    }
    if (s.AdminKeyCount() <= 1) {
        s.SystemLine(c.by, "De laatste beheerder blijft altijd.");
        return;
    }
    s.admin_keys_.erase(t->key_hash);
    s.admin_removed_.insert(t->key_hash);
    s.store_.SetRight(t->key_hash, false);
    t->admin = false;
    s.Send(t->addr, JsonWriter("beheerder").Uint("aan", 0).Finish());
    c.Done(t->name + " is geen beheerder meer.");
}

void Server::Admin::SpeedLimit(Call& c) {
    const std::string& text = c.text;
    char* end = nullptr;
    long v = std::strtol(text.c_str(), &end, 10);
    bool ok = true;
    if (text == "uit")
        c.server.speed_limit_ = 0;
    else if (!text.empty() && *end == '\0' && v >= 30 && v <= 300)
        c.server.speed_limit_ = static_cast<int>(v);
    else
        ok = false;
    ApplyRule(c, ok);
}

void Server::Admin::Pause(Call& c) {
    bool ok = true;
    if (c.text == "vrij")
        c.server.block_pause_ = false;
    else if (c.text == "blok")
        c.server.block_pause_ = true;
    else
        ok = false;
    ApplyRule(c, ok);
}

void Server::Admin::Console(Call& c) {
    bool ok = true;
    if (c.text == "open")
        c.server.block_console_ = false;
    else if (c.text == "dicht")
        c.server.block_console_ = true;
    else
        ok = false;
    ApplyRule(c, ok);
}

void Server::Admin::Density(Call& c) {
    const std::string& text = c.text;
    char* end = nullptr;
    double v = std::strtod(text.c_str(), &end);
    bool ok = true;
    if (text == "uit")
        c.server.density_ = 0;
    else if (text == "eigen")
        c.server.density_ = -1;
    else if (!text.empty() && *end == '\0' && v >= 0 && v <= 10)
        c.server.density_ = v;
    else
        ok = false;
    ApplyRule(c, ok);
}

// Every rule change goes to everybody at once, as a whole "regels" message.
void Server::Admin::ApplyRule(Call& c, bool ok) {
    if (!ok) {
        c.server.SystemLine(c.by, "Onbekende waarde voor " + c.action + ": " + c.text);
        return;
    }
    c.server.Broadcast(c.server.RegelsMessage());
    c.Done("Regel " + c.action + " is nu " + c.text + ".");
}

void Server::Admin::Time(Call& c) {
    Server& s = c.server;
    const std::string& text = c.text;
    int h, mi;
    double factor;
    char tail;
    if (text == "eigen") {
        s.time_minutes_ = -1;
        s.time_speed_ = 0;
    } else if (std::sscanf(text.c_str(), "loopt %d:%d %lf%c", &h, &mi, &factor, &tail) == 3 && h >= 0 && h < 24 &&
               mi >= 0 && mi < 60 && factor >= 0 && factor <= 1000) {
        s.time_minutes_ = h * 60 + mi;
        s.time_speed_ = factor;
    } else if (std::sscanf(text.c_str(), "%d:%d%c", &h, &mi, &tail) == 2 && h >= 0 && h < 24 && mi >= 0 && mi < 60) {
        s.time_minutes_ = h * 60 + mi;
        s.time_speed_ = 0;
    } else {
        s.SystemLine(c.by, "Tijd als HH:MM, \"loopt HH:MM factor\" of \"eigen\".");
        return;
    }
    s.time_set_at_ = c.now;
    s.Broadcast(s.WereldMessage(c.now));
    c.Done("Tijd is nu " + text + ".");
}

void Server::Admin::Weather(Call& c) {
    Server& s = c.server;
    if (c.text == "droog")
        s.weather_ = 0;
    else if (c.text == "regen")
        s.weather_ = 1;
    else if (c.text == "eigen")
        s.weather_ = -1;
    else {
        s.SystemLine(c.by, "Weer: droog, regen of eigen.");
        return;
    }
    s.Broadcast(s.WereldMessage(c.now));
    c.Done("Weer is nu " + c.text + ".");
}

}  // namespace vorlan::devserver
