// The message parsers against the reading rules written out with the single-key primitives (one
// substring search per key, the way the rules are stated): for any bytes, every field a parser
// fills must be what the rules give. The parsers find their keys in one pass; this is what keeps
// that pass honest.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "protocol/reader.h"
#include "protocol/utf8.h"

using namespace vorlan;

namespace {

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

bool Same(double a, double b) {
    return (std::isnan(a) && std::isnan(b)) || (a == b && std::signbit(a) == std::signbit(b));
}

double NumberOr(std::string_view text, std::string_view key, double fallback) {
    return ScanNumber(text, key).value_or(fallback);
}

bool IsOne(std::string_view text, std::string_view key) {
    const auto v = ScanNumber(text, key);
    return v && *v == 1;
}

std::string StringOr(std::string_view text, std::string_view key) {
    return ScanString(text, key).value_or(std::string());
}

std::string Cut(std::string_view text, std::string_view key, size_t max) {
    return std::string(CutUtf8(StringOr(text, key), max));
}

void CheckClassify(std::string_view raw, std::string_view text) {
    static constexpr std::pair<std::string_view, ServerMessage> kOrder[] = {
        {"rs", ServerMessage::Rs},           {"vs", ServerMessage::Vs},
        {"verkeer", ServerMessage::Verkeer}, {"clock_reply", ServerMessage::ClockReply},
        {"chat", ServerMessage::Chat},       {"wereld", ServerMessage::Wereld},
        {"regels", ServerMessage::Regels},   {"beheerder", ServerMessage::Beheerder},
        {"wie", ServerMessage::Wie},         {"welkom", ServerMessage::Welkom},
        {"weiger", ServerMessage::Weiger},   {"kick", ServerMessage::Kick},
    };
    ServerMessage expected =
        text.find("\"players\"") != std::string_view::npos ? ServerMessage::PlayersList : ServerMessage::Unknown;
    for (const auto& [word, type] : kOrder) {
        if (IsType(raw, word)) {
            expected = type;
            break;
        }
    }
    Check(ClassifyDatagram(raw) == expected);
}

void CheckRs(std::string_view raw) {
    RemoteSample s;
    const bool ok = ParseRs(raw, s);
    const auto id = ScanNumber(raw, "id"), ts = ScanNumber(raw, "ts"), x = ScanNumber(raw, "x"),
               z = ScanNumber(raw, "z");
    Check(ok == (id && ts && x && z));
    if (!ok) return;
    Check(s.id == TruncateI32(*id) && s.ts == TruncateU64(*ts) && Same(s.x, *x) && Same(s.z, *z));
    Check(Same(s.y, NumberOr(raw, "y", 0)));
    Check(Same(s.speed, float(NumberOr(raw, "v", 0))));
    Check(s.lights == TruncateI32(NumberOr(raw, "l", 0)) && s.horn == TruncateI32(NumberOr(raw, "th", 0)));
    Check(s.truck_version == TruncateI32(NumberOr(raw, "u", 0)));
    Check(s.trailer_version == TruncateI32(NumberOr(raw, "tu", 0)));
    Check(Same(s.rpm, float(NumberOr(raw, "rpm", 0))) && Same(s.gas, float(NumberOr(raw, "gas", 0))));
    Check(s.n == TruncateI32(NumberOr(raw, "n", 0)));
    const auto st = ScanNumber(raw, "st");
    Check(st && std::isfinite(*st) ? Same(s.steering, float(std::fmin(1.0, std::fmax(-1.0, *st))))
                                   : std::isnan(s.steering));
    double q[4];
    if (ReadNumberArray(raw, "q", q, 4) == 4) {
        for (int i = 0; i < 4; ++i) Check(Same(s.q[i], float(q[i])));
    } else {
        Check(s.q[0] == 1 && s.q[1] == 0 && s.q[2] == 0 && s.q[3] == 0);
    }
    double tr[7];
    const bool pose = ReadNumberArray(raw, "tr", tr, 7) == 7;
    for (int i = 0; i < 7; ++i) Check(Same(s.trailer_pose[i], pose ? float(tr[i]) : 0.0f));
    const auto tc = ScanNumber(raw, "tc");
    Check(s.trailer == ((tc && *tc != 0 && pose) ? 1 : 0));
    Check(s.name[sizeof s.name - 1] == '\0' && ReadRsName(raw) == s.name);
}

void CheckControl(std::string_view raw, std::string_view text) {
    const VerkeerMessage verkeer = ParseVerkeer(raw);
    Check(verkeer.shared == IsOne(raw, "delen") && verkeer.leader == (verkeer.shared && IsOne(raw, "baas")));

    const auto clock = ParseClockReply(raw);
    const auto c = ScanNumber(raw, "c"), s = ScanNumber(raw, "s");
    Check(bool(clock) == (c && s));
    if (clock) Check(Same(clock->client_ms, *c) && Same(clock->server_ms, *s));

    const ChatMessage chat = ParseChat(raw);
    Check(chat.name == StringOr(raw, "naam") && chat.text == StringOr(raw, "tekst"));
    const auto soort = ScanString(raw, "soort");
    Check(chat.kind == (soort == "mededeling" ? kChatAnnouncement : soort == "systeem" ? kChatSystem : kChatOrdinary));
    Check(chat.sender_id == TruncateI32(NumberOr(raw, "id", 0)));
    const auto nr = ScanNumber(raw, "nr");
    Check(chat.number == ((nr && *nr > 0) ? TruncateU32(*nr) : 0));

    const WereldMessage wereld = ParseWereld(raw);
    const auto tijd = ScanNumber(raw, "tijd"), snelheid = ScanNumber(raw, "snelheid"), weer = ScanNumber(raw, "weer");
    Check(Same(wereld.time, (tijd && *tijd >= 0 && *tijd < 10000000.0) ? *tijd : -1));
    Check(Same(wereld.scale, (snelheid && *snelheid >= 0 && *snelheid <= 1000) ? *snelheid : 0));
    Check(wereld.weather == (weer && *weer == 0 ? 0 : weer && *weer == 1 ? 1 : -1));

    const RegelsMessage regels = ParseRegels(raw);
    const auto max = ScanNumber(raw, "max"), verkeer_density = ScanNumber(raw, "verkeer");
    Check(regels.speed_limit == ((max && *max >= 30 && *max <= 300 && std::floor(*max) == *max) ? int32_t(*max) : 0));
    Check(regels.pause_blocked == IsOne(raw, "pauze") && regels.console_blocked == IsOne(raw, "console"));
    const bool density = verkeer_density && *verkeer_density >= 0 && *verkeer_density <= 10;
    Check(Same(regels.density, density ? *verkeer_density : -1));
    Check(regels.density_code == (density ? int32_t(*verkeer_density * 10 + 0.5) + 1 : 0));

    Check(ParseBeheerder(raw) == IsOne(raw, "aan"));

    const WelkomMessage welkom = ParseWelkom(raw);
    Check(welkom.id == TruncateI32(NumberOr(raw, "id", 0)) && welkom.admin == IsOne(raw, "admin"));
    Check(welkom.server == Cut(raw, "server", kMaxServerNameBytes) && welkom.text == Cut(raw, "tekst", kMaxTextBytes));
    Check(welkom.code == StringOr(raw, "code") && welkom.reason == Cut(raw, "reden", kMaxTextBytes));
    Check(welkom.players == ReadExactInt(raw, "\"spelers\":") && welkom.max_players == ReadExactInt(raw, "\"max\":"));

    const WeigerMessage weiger = ParseWeiger(raw);
    Check(weiger.reason == Cut(raw, "reden", kMaxTextBytes) &&
          weiger.server == Cut(raw, "server", kMaxServerNameBytes));
    Check(weiger.kicked_code == (text.find("\"code\":\"gekickt\"") != std::string_view::npos));
    Check(weiger.players == ReadExactInt(raw, "\"spelers\":") && weiger.max_players == ReadExactInt(raw, "\"max\":"));

    Check(ParseKick(raw) == Cut(raw, "reden", kMaxTextBytes));
}

void CheckVs(std::string_view raw, std::string_view text) {
    static auto vs = std::make_unique<VsMessage>();
    ParseVs(raw, *vs);
    Check(vs->ts == TruncateU64(NumberOr(raw, "ts", 0)) && vs->count <= kMaxVsRows);
    if (vs->count > 0) Check(text.find("\"a\":[") != std::string_view::npos);
}

void CheckPlayers(std::string_view raw, std::string_view text) {
    static auto list = std::make_unique<PlayersList>();
    ParsePlayersList(raw, *list);
    const size_t bracket = text.find('[');
    const std::string_view head = text.substr(0, bracket);
    const auto you = ScanNumber(head, "you"), online = ScanNumber(head, "online");
    Check(list->you == (you ? std::optional<int32_t>(TruncateI32(*you)) : std::nullopt));
    Check(list->online == (online ? std::optional<int32_t>(TruncateI32(*online)) : std::nullopt));
    uint32_t count = 0;
    size_t p = bracket;
    while (bracket != std::string_view::npos && count < kPlayerListCapacity) {
        const size_t open = text.find("{\"id\"", p);
        if (open == std::string_view::npos) break;
        const size_t close = text.find('}', open);
        if (close == std::string_view::npos) break;
        const std::string_view obj = text.substr(open, close - open + 1);
        const PlayerEntry& e = list->entries[count++];
        Check(e.id == TruncateI32(NumberOr(obj, "id", 0)));
        Check(Same(e.x, NumberOr(obj, "x", 0)) && Same(e.y, NumberOr(obj, "y", 0)) && Same(e.z, NumberOr(obj, "z", 0)));
        Check(Same(e.heading, float(NumberOr(obj, "h", 0))) && Same(e.speed, float(NumberOr(obj, "v", 0))));
        Check(e.paused == (obj.find("\"paused\":true") != std::string_view::npos ? 1 : 0));
        Check(e.name[sizeof e.name - 1] == '\0' && ReadListName(obj) == e.name);
        p = close + 1;
    }
    Check(list->count == count);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view raw(reinterpret_cast<const char*>(data), size);
    const std::string_view text = raw.substr(0, raw.find('\0'));
    CheckClassify(raw, text);
    CheckRs(raw);
    CheckVs(raw, text);
    CheckControl(raw, text);
    CheckPlayers(raw, text);
    return 0;
}
