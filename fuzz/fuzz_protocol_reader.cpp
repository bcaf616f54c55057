// Every reader of server datagrams under arbitrary input: the text as received (with its zero
// terminator somewhere or nowhere) through the dispatch order and each message parser, plus the
// launcher's test readers.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "protocol/reader.h"

using namespace vorlan;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    static auto vs = std::make_unique<VsMessage>();
    static auto list = std::make_unique<PlayersList>();
    (void)ClassifyDatagram(text);
    RemoteSample rs;
    if (ParseRs(text, rs)) {
        if (rs.name[31] != '\0') __builtin_trap();
        if (!std::isnan(rs.steering) && (rs.steering < -1 || rs.steering > 1)) __builtin_trap();
    }
    ParseVs(text, *vs);
    if (vs->count > kMaxVsRows) __builtin_trap();
    ParsePlayersList(text, *list);
    if (list->count > kPlayerListCapacity) __builtin_trap();
    (void)ParseVerkeer(text);
    (void)ParseClockReply(text);
    (void)ParseChat(text);
    const WereldMessage w = ParseWereld(text);
    if (w.weather < -1 || w.weather > 1) __builtin_trap();
    const RegelsMessage r = ParseRegels(text);
    if (r.speed_limit != 0 && (r.speed_limit < 30 || r.speed_limit > 300)) __builtin_trap();
    if (r.density_code < 0 || r.density_code > 101) __builtin_trap();
    (void)ParseBeheerder(text);
    const WelkomMessage wk = ParseWelkom(text);
    if (wk.server.size() > kMaxServerNameBytes || wk.text.size() > kMaxTextBytes) __builtin_trap();
    (void)ParseWeiger(text);
    (void)ParseKick(text);
    (void)IsPong(text);
    (void)ReadExactInt(text, "\"spelers\":");
    return 0;
}
