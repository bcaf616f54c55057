// The receiving half of the plug-in: the two pumps, the dispatch in the client's order, the
// connection state machine, the clock, the chat repeat filter, and the stores into the blocks.
//
// Index
//   Pumps             ReceivePump, ControlPump, DispatchDatagram
//   Main-thread items StoreRemoteSample, StoreTrafficSamples, HandleTrafficRoles, HandleClockReply,
//                     StorePlayersList
//   Control           ControlDispatch: chat, wereld, regels, beheerder, wie, welkom/weiger/kick
#include <cmath>
#include <cstring>

#include "foundation/log.h"
#include "telemetry/plugin.h"

namespace vorlan::telemetry {
namespace {

// A datagram that no handler claims is a players list when it holds the quoted key anywhere.
bool MentionsPlayers(std::string_view datagram) {
    const size_t end = datagram.find('\0');
    return datagram.substr(0, end).find("\"players\"") != std::string_view::npos;
}

// Receives one datagram into `buffer` (kReceiveBufferSize bytes). Returns its length, or -1 when
// nothing more should be read this round.
int ReceiveOne(Plugin& p, char* buffer) {
    if (!p.connected.load(std::memory_order_acquire) || !p.link) return -1;
    const int n = p.link->Receive(buffer, kReceiveBufferSize - 1);
    if (n <= 0) return -1;
    const size_t len =
        static_cast<size_t>(n) < kReceiveBufferSize - 1 ? static_cast<size_t>(n) : kReceiveBufferSize - 1;
    buffer[len] = '\0';
    return static_cast<int>(len);
}

void ClearRules(ServerBlock& b) {
    RulesRecord current;
    uint32_t sequence = 0;
    ReadRules(b, current, &sequence);
    if (current.receive_time != 0) WriteRules(b, RulesRecord{});
}

}  // namespace

// ---- Pumps ----------------------------------------------------------------------------------------

void ReceivePump(Plugin& p) {
    p.last_frame_pump.store(p.time->SteadyMs(), std::memory_order_release);
    for (int i = 0; i < kMaxDatagramsPerPump; ++i) {
        const int n = ReceiveOne(p, p.main_buffer);
        if (n < 0) break;
        DispatchDatagram(p, std::string_view(p.main_buffer, static_cast<size_t>(n)));
    }
}

void ControlPump(Plugin& p) {
    // While frames are stopped only control messages matter; anything else read here is dropped.
    for (int i = 0; i < kMaxDatagramsPerPump; ++i) {
        const int n = ReceiveOne(p, p.keepalive_buffer);
        if (n < 0) break;
        ControlDispatch(p, std::string_view(p.keepalive_buffer, static_cast<size_t>(n)));
    }
}

void DispatchDatagram(Plugin& p, std::string_view datagram) {
    // One classification per datagram: this runs on the game's main thread for every datagram.
    const ServerMessage type = ClassifyDatagram(datagram);
    switch (type) {
        case ServerMessage::Rs:
            StoreRemoteSample(p, datagram);
            return;
        case ServerMessage::Vs:
            StoreTrafficSamples(p, datagram);
            return;
        case ServerMessage::Verkeer:
            HandleTrafficRoles(p, datagram);
            return;
        case ServerMessage::ClockReply:
            HandleClockReply(p, datagram);
            return;
        case ServerMessage::PlayersList:
            StorePlayersList(p, datagram);
            return;
        case ServerMessage::Unknown:
            return;
        default:
            break;
    }
    // A control message that finds no server block to go to is still a players list when it holds
    // the quoted key, as any unclaimed datagram is; that case is rare, so it may search again.
    if (!ControlDispatch(p, type, datagram) && MentionsPlayers(datagram)) StorePlayersList(p, datagram);
}

// ---- Main-thread items ----------------------------------------------------------------------------

void StoreRemoteSample(Plugin& p, std::string_view datagram) {
    if (!p.blocks.remote) return;
    RemoteSample sample{};
    if (!ParseRs(datagram, sample)) return;
    sample.receive_time = p.time->SteadyMs();
    PushRemoteSample(*p.blocks.remote, sample);
}

void StoreTrafficSamples(Plugin& p, std::string_view datagram) {
    if (!p.blocks.traffic) return;
    ParseVs(datagram, p.vs);
    const uint64_t received = p.time->SteadyMs();
    for (uint32_t i = 0; i < p.vs.count && i < kMaxVsRows; ++i) {
        const TrafficRow& row = p.vs.rows[i];
        TrafficSample s{};
        s.ts = p.vs.ts;
        s.receive_time = received;
        s.vehicle_id = row.vehicle_id;
        s.kind = row.kind;
        s.x = row.x;
        s.y = row.y;
        s.z = row.z;
        std::memcpy(s.q, row.q, sizeof(s.q));
        s.speed = row.speed;
        PushTrafficSample(*p.blocks.traffic, s);
    }
}

void HandleTrafficRoles(Plugin& p, std::string_view datagram) {
    if (!p.blocks.traffic) return;
    TrafficBlock& t = *p.blocks.traffic;
    const VerkeerMessage m = ParseVerkeer(datagram);
    const uint32_t shared = m.shared ? 1u : 0u;
    const uint32_t leader = m.shared && m.leader ? 1u : 0u;
    const uint32_t was_shared = ExchangeField(t.shared, shared);
    const uint32_t was_leader = ExchangeField(t.leader, leader);
    StoreField(t.roles_time, p.time->TickMs());
    if (was_shared != shared || was_leader != leader) {
        Log("[verkeer] van de server: gedeeld verkeer %s%s", shared ? "aan" : "uit",
            leader   ? ", jij bent de verkeersbaas"
            : shared ? ", je ziet de auto's van de baas"
                     : "");
    }
}

void HandleClockReply(Plugin& p, std::string_view datagram) {
    const auto reply = ParseClockReply(datagram);
    if (!reply) return;
    const uint64_t now = p.time->SteadyMs();
    const double rtt = static_cast<double>(now) - reply->client_ms;
    if (!(rtt >= 0 && rtt <= kMaxClockRttMs)) return;  // also drops NaN
    ClockState& c = p.clock;
    c.last_rtt = rtt;
    if (p.blocks.server) StoreField(p.blocks.server->last_rtt, static_cast<int32_t>(rtt));
    if (!(rtt <= c.best_rtt || now - c.last_accepted > kClockRefreshMs)) return;
    c.last_accepted = now;
    c.best_rtt = rtt;
    const double server_now = std::trunc(rtt * 0.5 + reply->server_ms);
    // A server clock far outside the 64-bit range is nonsense; keep the previous offset then.
    if (!(std::fabs(server_now) < 9.0e18)) return;
    c.offset = static_cast<int64_t>(server_now) - static_cast<int64_t>(now);
    if (p.blocks.remote) {
        RemoteBlock& r = *p.blocks.remote;
        StoreField(r.clock_offset, c.offset);
        StoreField(r.clock_rtt, static_cast<float>(rtt));
        StoreField(r.clock_valid, 1u);
    }
}

void StorePlayersList(Plugin& p, std::string_view datagram) {
    if (!p.blocks.state) return;
    StateBlock& s = *p.blocks.state;
    ParsePlayersList(datagram, p.players);
    if (p.players.you && p.blocks.remote) StoreField(p.blocks.remote->own_id, *p.players.you);
    if (p.players.online) StoreField(s.players_online, *p.players.online);
    const uint64_t received = p.time->TickMs();
    const uint32_t count = p.players.count < kPlayerListCapacity ? p.players.count : kPlayerListCapacity;
    for (uint32_t i = 0; i < count; ++i) {
        PlayerEntry e = p.players.entries[i];
        e.receive_time = received;
        SharedCopyIn(&s.players[i], &e, sizeof(e));
    }
    StoreField(s.player_count, count);
}

// ---- Control --------------------------------------------------------------------------------------

namespace {

void HandleChat(Plugin& p, ServerBlock& b, std::string_view datagram) {
    const ChatMessage m = ParseChat(datagram);
    const uint64_t now = p.time->SteadyMs();
    std::lock_guard lock(p.server_lock);
    ChatFilter& f = p.chat_filter;
    if (m.number > 0) {
        // After a re-join the server repeats recent lines; those at or below the last number seen
        // before the welcome are dropped for a short while.
        if (m.number > f.repeat_threshold || now >= f.repeat_deadline) {
            f.last_number = m.number;
        } else {
            return;
        }
    }
    ChatEntry e{};
    e.kind = m.kind;
    e.sender_id = m.sender_id;
    e.receive_time = p.time->TickMs();
    const std::string_view name = CutUtf8(m.name, sizeof(e.name) - 1);
    const std::string_view text = CutUtf8(m.text, sizeof(e.text) - 1);
    std::memcpy(e.name, name.data(), name.size());
    std::memcpy(e.text, text.data(), text.size());
    PushChatEntry(b, e);
}

void HandleWereld(Plugin& p, ServerBlock& b, std::string_view datagram) {
    const WereldMessage m = ParseWereld(datagram);
    bool changed = false;
    {
        std::lock_guard lock(p.server_lock);
        WorldRecord old;
        uint32_t sequence = 0;
        ReadWorld(b, old, &sequence);
        changed = sequence == 0 || old.weather != m.weather || ((old.time < 0) != (m.time < 0)) || old.scale != m.scale;
        WorldRecord w;
        w.weather = m.weather;
        w.time = m.time;
        w.scale = m.scale;
        w.receive_time = p.time->TickMs();
        WriteWorld(b, w);
    }
    if (changed) {
        Log("Weer en tijd van de server: tijd %.0f (snelheid %.0f), weer %.0f", m.time, m.scale,
            static_cast<double>(m.weather));
    }
}

void HandleRegels(Plugin& p, ServerBlock& b, std::string_view datagram) {
    const RegelsMessage m = ParseRegels(datagram);
    bool changed = false;
    {
        std::lock_guard lock(p.server_lock);
        RulesRecord old;
        ReadRules(b, old);
        changed = old.receive_time == 0 || old.speed_limit != m.speed_limit ||
                  old.pause_blocked != (m.pause_blocked ? 1u : 0u) ||
                  old.console_blocked != (m.console_blocked ? 1u : 0u) || old.density_code != m.density_code;
        RulesRecord r;
        r.speed_limit = m.speed_limit;
        r.pause_blocked = m.pause_blocked ? 1 : 0;
        r.console_blocked = m.console_blocked ? 1 : 0;
        r.density_code = m.density_code;
        r.receive_time = p.time->TickMs();
        if (r.receive_time == 0) r.receive_time = 1;  // 0 means "no rules received"
        WriteRules(b, r);
    }
    if (changed) {
        const double density = m.density_code == 0 ? -1.0 : (m.density_code - 1) / 10.0;
        Log("Regels van de server: begrenzer %d km/u, pauze %s, console %s, verkeer %.1f (-1 = eigen)", m.speed_limit,
            m.pause_blocked ? "dicht" : "vrij", m.console_blocked ? "dicht" : "open", density);
    }
}

void HandleBeheerder(ServerBlock& b, std::string_view datagram) {
    const uint32_t admin = ParseBeheerder(datagram) ? 1u : 0u;
    if (ExchangeField(b.admin, admin) != admin) {
        Log("Beheer: je bent %s", admin ? "nu admin op deze server" : "geen admin meer");
    }
}

void HandleWie(Plugin& p) {
    const uint64_t now = p.time->SteadyMs();
    const uint64_t last = p.last_hello.load(std::memory_order_acquire);
    if (last != 0 && now - last <= kWieHelloGapMs) return;
    Log("Server kent ons niet (meer): hello");
    SendHello(p);
}

void HandleWelkom(Plugin& p, ServerBlock& b, std::string_view datagram) {
    const WelkomMessage m = ParseWelkom(datagram);
    std::lock_guard lock(p.server_lock);
    const uint32_t previous = LoadField(b.connection_state);
    StoreField(b.own_id, m.id);
    StoreTextField(b.server_name, CutUtf8(m.server, kMaxServerNameBytes));
    StoreTextField(b.welcome_text, CutUtf8(m.text, kMaxTextBytes));
    StoreTextField(b.reason, std::string_view(""));  // a view with a data pointer, even when empty
    const uint32_t admin = m.admin ? 1u : 0u;
    if (ExchangeField(b.admin, admin) == 0 && admin) Log("Beheer: je bent admin op deze server");
    ExchangeField(b.connection_state, static_cast<uint32_t>(kConnectionWelcomed));
    if (previous != kConnectionWelcomed) {
        ClearRules(b);
        p.chat_filter.repeat_threshold = p.chat_filter.last_number;
        p.chat_filter.repeat_deadline = p.time->SteadyMs() + kChatRepeatWindowMs;
        IncrementField(b.event_counter);
        const std::string server(CutUtf8(m.server, kMaxServerNameBytes));
        Log("Welkom op %s als #%u", server.c_str(), static_cast<unsigned>(m.id));
    }
}

void HandleRefusal(Plugin& p, ServerBlock& b, std::string_view datagram, bool kick) {
    std::string reason;
    bool kicked_code = false;
    if (kick) {
        reason = ParseKick(datagram);
    } else {
        WeigerMessage w = ParseWeiger(datagram);
        reason = std::move(w.reason);
        kicked_code = w.kicked_code;
    }
    const std::string_view cut = CutUtf8(reason, kMaxTextBytes);
    std::lock_guard lock(p.server_lock);
    const uint32_t previous = LoadField(b.connection_state);
    // A kicked player's re-join is refused with "gekickt": it stays kicked and keeps its reason.
    const bool stays_kicked = !kick && previous == kConnectionKicked && kicked_code;
    const uint32_t next = (kick || stays_kicked) ? kConnectionKicked : kConnectionRefused;
    bool notify = next != previous;
    if (!notify && !stays_kicked) {
        char stored[sizeof(b.reason)];
        notify = LoadTextField(b.reason, stored) != cut;
    }
    if (!stays_kicked) StoreTextField(b.reason, cut);
    ExchangeField(b.admin, 0u);
    ClearRules(b);
    ExchangeField(b.connection_state, next);
    if (notify) {
        IncrementField(b.event_counter);
        Log("%s: %s", kick ? "Gekickt" : "Geweigerd", std::string(cut).c_str());
    }
}

}  // namespace

bool ControlDispatch(Plugin& p, std::string_view datagram) {
    return ControlDispatch(p, ClassifyDatagram(datagram), datagram);
}

bool ControlDispatch(Plugin& p, ServerMessage type, std::string_view datagram) {
    if (!p.blocks.server) return false;
    ServerBlock& b = *p.blocks.server;
    switch (type) {
        case ServerMessage::Chat:
            HandleChat(p, b, datagram);
            return true;
        case ServerMessage::Wereld:
            HandleWereld(p, b, datagram);
            return true;
        case ServerMessage::Regels:
            HandleRegels(p, b, datagram);
            return true;
        case ServerMessage::Beheerder:
            HandleBeheerder(b, datagram);
            return true;
        case ServerMessage::Wie:
            HandleWie(p);
            return true;
        case ServerMessage::Welkom:
            HandleWelkom(p, b, datagram);
            return true;
        case ServerMessage::Weiger:
            HandleRefusal(p, b, datagram, false);
            return true;
        case ServerMessage::Kick:
            HandleRefusal(p, b, datagram, true);
            return true;
        default:
            return false;
    }
}

}  // namespace vorlan::telemetry
