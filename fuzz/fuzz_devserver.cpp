// The dev server's datagram handling under arbitrary input. The first byte picks one of a few
// sender addresses and the clock step, so that sequences of datagrams (hello, then state, chat,
// admin and CB) reach the deeper handlers; the rest is split at 0xFF bytes into datagrams.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "tools/devserver/server.h"

using namespace vorlan::devserver;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    ServerConfig cfg;
    cfg.max_players = 4;
    cfg.admins.push_back("0123456789abcdef0123456789abcdef");
    cfg.cities.push_back({"a", "A", 1, 2});
    Server server(cfg, nullptr, [] { return int64_t{0}; });
    uint64_t now = 1000;
    // A welcomed admin and a player, so that relays and admin actions have targets.
    Peer admin = Peer::V4(10, 0, 0, 1, 1000), player = Peer::V4(10, 0, 0, 2, 1000);
    server.HandleDatagram(admin,
                          "{\"t\":\"hello\",\"pv\":1,\"cv\":121,\"name\":\"Baas\",\"sleutel\":"
                          "\"0123456789abcdef0123456789abcdef\",\"vk\":1}",
                          now);
    server.HandleDatagram(player,
                          "{\"t\":\"hello\",\"pv\":1,\"cv\":121,\"name\":\"Anna\",\"sleutel\":"
                          "\"ffffffffffffffffffffffffffffffff\"}",
                          now);
    Peer peers[4] = {admin, player, Peer::V4(10, 0, 0, 1, 2000), Peer::V4(10, 0, 0, 3, 1000)};

    std::string_view rest(reinterpret_cast<const char*>(data), size);
    while (!rest.empty()) {
        uint8_t sel = static_cast<uint8_t>(rest[0]);
        rest.remove_prefix(1);
        size_t cut = rest.find('\xFF');
        std::string_view dgram = rest.substr(0, cut);
        rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
        now += (sel >> 2) * 250;
        server.HandleDatagram(peers[sel & 3], dgram, now);
        server.Tick(now);
        for (const Outgoing& o : server.TakeOutgoing()) {
            // Every JSON answer starts with the type prefix the clients look for.
            if (!o.bytes.empty() && o.bytes[0] == '{' && o.bytes.compare(0, 6, "{\"t\":\"") != 0) __builtin_trap();
            if (o.bytes.size() > 8191) __builtin_trap();
        }
    }
    server.TabletText(now);
    server.KaartText();
    // Whatever names and texts the players chose, every social line keeps its kind's field count.
    for (const char* key : {"0123456789abcdef0123456789abcdef", "ffffffffffffffffffffffffffffffff"}) {
        const std::string social = server.SociaalText(key);
        size_t start = 0;
        while (start < social.size()) {
            size_t end = social.find('\n', start);
            if (end == std::string::npos) __builtin_trap();  // every line is ended
            std::string_view line(social.data() + start, end - start);
            size_t fields = 1;
            for (char c : line) {
                if (c == '\t')
                    ++fields;
                else if (static_cast<unsigned char>(c) < 0x20)
                    __builtin_trap();
            }
            const std::string_view kinds = "RFMCLU";
            const size_t expected[] = {3, 5, 5, 6, 4, 5};
            const size_t k = line.empty() ? std::string_view::npos : kinds.find(line[0]);
            if (k == std::string_view::npos || line.size() < 2 || line[1] != '\t' || fields != expected[k])
                __builtin_trap();
            start = end + 1;
        }
    }
    return 0;
}
