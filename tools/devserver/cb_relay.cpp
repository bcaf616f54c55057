// The CB radio: binary "CB" datagrams on the game port, registration per channel and voice relay
// to the other radios on that channel.
#include "tools/devserver/server.h"

#include "tools/devserver/server_internal.h"

namespace vorlan::devserver {

using namespace detail;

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

}  // namespace vorlan::devserver
