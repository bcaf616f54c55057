// The client's datagram readers.
//
// Index
//   Text helpers     Clip (C-string end), FindQuoted, SkipSpacesColons, ParseNumberAt
//   Primitives       IsType, ScanNumber, ScanString (escapes), name readers, arrays, truncation
//   Dispatch         ClassifyDatagram
//   Messages         rs, vs, verkeer, clock_reply, chat, wereld, regels, beheerder, welkom, weiger,
//                    kick, players list
//   Launcher test    IsPong, IsTestWelkom, IsTestWeiger, ReadExactInt
#include "protocol/reader.h"
#include "protocol/utf8.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace vorlan {
namespace {

constexpr size_t npos = std::string_view::npos;

// The received text ends at its first zero byte.
std::string_view Clip(std::string_view s) {
    const void* z = std::memchr(s.data(), 0, s.size());
    return z ? s.substr(0, static_cast<const char*>(z) - s.data()) : s;
}

// Position of the first "<key>" (with quotes) or npos. Searching for the key's own bytes first
// skips the many quotes of a JSON text that cannot start a match.
size_t FindQuoted(std::string_view text, std::string_view key) {
    if (key.empty() || key.size() > 60) return npos;
    char buf[64];
    std::memcpy(buf, key.data(), key.size());
    buf[key.size()] = '"';
    const std::string_view needle(buf, key.size() + 1);
    size_t from = 1;
    while (true) {
        const size_t p = text.find(needle, from);
        if (p == npos) return npos;
        if (text[p - 1] == '"') return p - 1;
        from = p + 1;
    }
}

size_t SkipSpacesColons(std::string_view text, size_t p) {
    while (p < text.size() && (text[p] == ' ' || text[p] == ':')) ++p;
    return p;
}

size_t SkipSpacesCommas(std::string_view text, size_t p) {
    while (p < text.size() && (text[p] == ' ' || text[p] == ',')) ++p;
    return p;
}

bool IsCSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// strtod's decimal grammar (leading white space, optional sign, digits with optional fraction and
// exponent, inf, nan) without its locale: a game that switched the C locale to a decimal comma
// must not change what the protocol means. On success `p` moves past the number.
std::optional<double> ParseNumberAt(std::string_view text, size_t& p) {
    size_t q = p;
    while (q < text.size() && IsCSpace(text[q])) ++q;
    bool negative = false;
    if (q < text.size() && (text[q] == '+' || text[q] == '-')) {
        negative = text[q] == '-';
        ++q;
        if (q < text.size() && (text[q] == '+' || text[q] == '-')) return std::nullopt;
    }
    double v = 0;
    const char* first = text.data() + q;
    const char* last = text.data() + text.size();
    auto r = std::from_chars(first, last, v, std::chars_format::general);
    if (r.ec == std::errc::invalid_argument) return std::nullopt;
    if (r.ec == std::errc::result_out_of_range) {
        // strtod gives HUGE_VAL for overflow and 0 for underflow.
        bool underflow = false;
        for (const char* c = first; c < r.ptr; ++c) {
            if ((*c == 'e' || *c == 'E') && c + 1 < r.ptr && c[1] == '-') underflow = true;
        }
        v = underflow ? 0.0 : std::numeric_limits<double>::infinity();
    }
    p = static_cast<size_t>(r.ptr - text.data());
    return negative ? -v : v;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Four hex digits at text[p..p+4), or -1.
int32_t Hex4(std::string_view text, size_t p) {
    if (p + 4 > text.size()) return -1;
    int32_t v = 0;
    for (size_t i = 0; i < 4; ++i) {
        int h = HexValue(text[p + i]);
        if (h < 0) return -1;
        v = v * 16 + h;
    }
    return v;
}

std::string CutBytes(std::string_view s, size_t max) { return std::string(s.substr(0, max)); }

std::string CutText(std::string s, size_t max) {
    s.resize(CutUtf8(s, max).size());
    return s;
}

bool IsExactly(const std::optional<double>& v, double x) { return v && *v == x; }

}  // namespace

// ---- Primitives ----------------------------------------------------------------------------------

namespace {

bool IsTypeIn(std::string_view text, std::string_view type) {
    if (type.size() > 24) return false;
    char prefix[32];
    std::memcpy(prefix, "{\"t\":\"", 6);
    std::memcpy(prefix + 6, type.data(), type.size());
    prefix[6 + type.size()] = '"';
    return text.starts_with(std::string_view(prefix, type.size() + 7));
}

std::optional<double> ScanNumberIn(std::string_view text, std::string_view key) {
    size_t p = FindQuoted(text, key);
    if (p == npos) return std::nullopt;
    p = SkipSpacesColons(text, p + key.size() + 2);
    return ParseNumberAt(text, p);
}

std::optional<std::string> ScanStringIn(std::string_view text, std::string_view key) {
    size_t p = FindQuoted(text, key);
    if (p == npos) return std::nullopt;
    p = SkipSpacesColons(text, p + key.size() + 2);
    if (p >= text.size() || text[p] != '"') return std::nullopt;
    ++p;
    std::string out;
    while (p < text.size()) {
        const char c = text[p];
        if (c == '"') break;
        if (c != '\\') {
            out.push_back(c);
            ++p;
            continue;
        }
        if (p + 1 >= text.size()) break;  // backslash at the very end
        const char e = text[p + 1];
        p += 2;
        if (e == 'n' || e == 't') {
            out.push_back(' ');
        } else if (e == 'r') {
            // dropped
        } else if (e == 'u') {
            int32_t cp = Hex4(text, p);
            if (cp < 0) break;  // a bad digit ends the string
            p += 4;
            if (cp >= 0xD800 && cp <= 0xDBFF && p + 1 < text.size() && text[p] == '\\' && text[p + 1] == 'u') {
                const int32_t low = Hex4(text, p + 2);
                if (low >= 0xDC00 && low <= 0xDFFF) {
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                    p += 6;
                }
            }
            if (cp >= 0x20) AppendUtf8(out, uint32_t(cp));
        } else {
            out.push_back(e);
        }
    }
    return out;
}

std::string ReadRsNameIn(std::string_view text) {
    size_t p = FindQuoted(text, "name");
    if (p == npos) return {};
    p = SkipSpacesColons(text, p + 6);
    if (p >= text.size() || text[p] != '"') return {};
    const size_t end = text.find('"', p + 1);
    if (end == npos) return {};
    // The remote sample's name is a text field of the shared block: cut at a character boundary
    // (unlike the players list's, which is cut at the byte).
    return CutText(std::string(text.substr(p + 1, end - p - 1)), kMaxNameBytes);
}

std::string ReadListNameIn(std::string_view text) {
    constexpr std::string_view key = "\"name\":\"";
    const size_t p = text.find(key);
    if (p == npos) return {};
    const size_t start = p + key.size();
    const size_t end = text.find('"', start);
    if (end == npos) return {};
    return CutBytes(text.substr(start, end - start), kMaxNameBytes);
}

size_t ReadNumberArrayIn(std::string_view text, std::string_view key, double* out, size_t max) {
    if (key.size() > 56) return 0;
    char buf[64];
    buf[0] = '"';
    std::memcpy(buf + 1, key.data(), key.size());
    std::memcpy(buf + 1 + key.size(), "\":[", 3);
    size_t p = text.find(std::string_view(buf, key.size() + 4));
    if (p == npos) return 0;
    p += key.size() + 4;
    size_t n = 0;
    while (n < max) {
        p = SkipSpacesCommas(text, p);
        auto v = ParseNumberAt(text, p);
        if (!v) break;
        out[n++] = *v;
    }
    return n;
}

}  // namespace

bool IsType(std::string_view datagram, std::string_view type) { return IsTypeIn(Clip(datagram), type); }
std::optional<double> ScanNumber(std::string_view datagram, std::string_view key) {
    return ScanNumberIn(Clip(datagram), key);
}
std::optional<std::string> ScanString(std::string_view datagram, std::string_view key) {
    return ScanStringIn(Clip(datagram), key);
}
std::string ReadRsName(std::string_view datagram) { return ReadRsNameIn(Clip(datagram)); }
std::string ReadListName(std::string_view object) { return ReadListNameIn(Clip(object)); }
size_t ReadNumberArray(std::string_view datagram, std::string_view key, double* out, size_t max) {
    return ReadNumberArrayIn(Clip(datagram), key, out, max);
}

uint32_t TruncateU32(double v) {
    if (!std::isfinite(v) || std::fabs(v) >= 9.2e18) return 0;
    return static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(v)));
}

int32_t TruncateI32(double v) { return static_cast<int32_t>(TruncateU32(v)); }

uint64_t TruncateU64(double v) {
    if (!std::isfinite(v)) return 0;
    if (v >= 0) return v < 18446744073709551616.0 ? static_cast<uint64_t>(v) : 0;
    return v > -9.2e18 ? static_cast<uint64_t>(static_cast<int64_t>(v)) : 0;
}

// ---- Dispatch ------------------------------------------------------------------------------------

ServerMessage ClassifyDatagram(std::string_view datagram) {
    static constexpr std::pair<std::string_view, ServerMessage> kOrder[] = {
        {"rs", ServerMessage::Rs},           {"vs", ServerMessage::Vs},
        {"verkeer", ServerMessage::Verkeer}, {"clock_reply", ServerMessage::ClockReply},
        {"chat", ServerMessage::Chat},       {"wereld", ServerMessage::Wereld},
        {"regels", ServerMessage::Regels},   {"beheerder", ServerMessage::Beheerder},
        {"wie", ServerMessage::Wie},         {"welkom", ServerMessage::Welkom},
        {"weiger", ServerMessage::Weiger},   {"kick", ServerMessage::Kick},
    };
    const std::string_view text = Clip(datagram);
    for (const auto& [word, type] : kOrder) {
        if (IsTypeIn(text, word)) return type;
    }
    if (FindQuoted(text, "players") != npos) return ServerMessage::PlayersList;
    return ServerMessage::Unknown;
}

bool IsControlMessage(ServerMessage type) {
    switch (type) {
        case ServerMessage::Chat:
        case ServerMessage::Wereld:
        case ServerMessage::Regels:
        case ServerMessage::Beheerder:
        case ServerMessage::Wie:
        case ServerMessage::Welkom:
        case ServerMessage::Weiger:
        case ServerMessage::Kick:
            return true;
        default:
            return false;
    }
}

// ---- Messages ------------------------------------------------------------------------------------

bool ParseRs(std::string_view datagram, RemoteSample& out) {
    const std::string_view text = Clip(datagram);
    const auto id = ScanNumberIn(text, "id");
    const auto ts = ScanNumberIn(text, "ts");
    const auto x = ScanNumberIn(text, "x");
    const auto z = ScanNumberIn(text, "z");
    if (!id || !ts || !x || !z) return false;

    out = RemoteSample{};
    out.id = TruncateI32(*id);
    out.ts = TruncateU64(*ts);
    out.x = *x;
    out.z = *z;
    out.y = ScanNumberIn(text, "y").value_or(0.0);
    out.speed = float(ScanNumberIn(text, "v").value_or(0.0));
    out.lights = TruncateI32(ScanNumberIn(text, "l").value_or(0.0));
    out.horn = TruncateI32(ScanNumberIn(text, "th").value_or(0.0));
    out.truck_version = TruncateI32(ScanNumberIn(text, "u").value_or(0.0));
    out.rpm = float(ScanNumberIn(text, "rpm").value_or(0.0));
    out.gas = float(ScanNumberIn(text, "gas").value_or(0.0));
    out.n = TruncateI32(ScanNumberIn(text, "n").value_or(0.0));
    out.trailer_version = TruncateI32(ScanNumberIn(text, "tu").value_or(0.0));

    const auto st = ScanNumberIn(text, "st");
    out.steering = (st && std::isfinite(*st)) ? float(std::fmin(1.0, std::fmax(-1.0, *st)))
                                              : std::numeric_limits<float>::quiet_NaN();

    double q[4];
    if (ReadNumberArrayIn(text, "q", q, 4) == 4) {
        for (int i = 0; i < 4; ++i) out.q[i] = float(q[i]);
    } else {
        out.q[0] = 1;
    }

    double tr[7];
    const bool trailer_pose = ReadNumberArrayIn(text, "tr", tr, 7) == 7;
    if (trailer_pose) {
        for (int i = 0; i < 7; ++i) out.trailer_pose[i] = float(tr[i]);
    }
    const auto tc = ScanNumberIn(text, "tc");
    out.trailer = (tc && *tc != 0 && trailer_pose) ? 1 : 0;

    const std::string name = ReadRsNameIn(text);
    std::memcpy(out.name, name.data(), name.size());
    return true;
}

void ParseVs(std::string_view datagram, VsMessage& out) {
    const std::string_view text = Clip(datagram);
    out.ts = TruncateU64(ScanNumberIn(text, "ts").value_or(0.0));
    out.count = 0;
    constexpr std::string_view key = "\"a\":[";
    size_t p = text.find(key);
    if (p == npos) return;
    p += key.size();
    while (out.count < kMaxVsRows) {
        p = SkipSpacesCommas(text, p);
        if (p >= text.size() || text[p] != '[') break;
        ++p;
        double v[10];
        size_t n = 0;
        while (n < 10) {
            p = SkipSpacesCommas(text, p);
            auto num = ParseNumberAt(text, p);
            if (!num) break;
            v[n++] = *num;
        }
        // A row without its closing bracket (a datagram cut short) is not trusted.
        const size_t close = text.find(']', p);
        if (close == npos) break;
        p = close + 1;
        if (n < 9) continue;
        TrafficRow& r = out.rows[out.count++];
        r = TrafficRow{};
        r.vehicle_id = TruncateU32(v[0]);
        r.kind = TruncateU32(v[1]);
        r.x = v[2];
        r.y = v[3];
        r.z = v[4];
        for (int i = 0; i < 4; ++i) r.q[i] = float(v[5 + i]);
        r.speed = n >= 10 ? float(v[9]) : 0.0f;
    }
}

VerkeerMessage ParseVerkeer(std::string_view raw) {
    const std::string_view datagram = Clip(raw);
    VerkeerMessage m;
    m.shared = IsExactly(ScanNumberIn(datagram, "delen"), 1);
    m.leader = m.shared && IsExactly(ScanNumberIn(datagram, "baas"), 1);
    return m;
}

std::optional<ClockReply> ParseClockReply(std::string_view raw) {
    const std::string_view datagram = Clip(raw);
    const auto c = ScanNumberIn(datagram, "c");
    const auto s = ScanNumberIn(datagram, "s");
    if (!c || !s) return std::nullopt;
    return ClockReply{*c, *s};
}

ChatMessage ParseChat(std::string_view raw) {
    const std::string_view datagram = Clip(raw);
    ChatMessage m;
    m.name = ScanStringIn(datagram, "naam").value_or(std::string());
    m.text = ScanStringIn(datagram, "tekst").value_or(std::string());
    const auto kind = ScanStringIn(datagram, "soort");
    if (kind && *kind == "mededeling") {
        m.kind = kChatAnnouncement;
    } else if (kind && *kind == "systeem") {
        m.kind = kChatSystem;
    }
    m.sender_id = TruncateI32(ScanNumberIn(datagram, "id").value_or(0.0));
    const auto nr = ScanNumberIn(datagram, "nr");
    m.number = (nr && *nr > 0) ? TruncateU32(*nr) : 0;
    return m;
}

WereldMessage ParseWereld(std::string_view raw) {
    const std::string_view datagram = Clip(raw);
    WereldMessage m;
    const auto tijd = ScanNumberIn(datagram, "tijd");
    if (tijd && *tijd >= 0 && *tijd < 10000000.0) m.time = *tijd;
    const auto snelheid = ScanNumberIn(datagram, "snelheid");
    if (snelheid && *snelheid >= 0 && *snelheid <= 1000) m.scale = *snelheid;
    const auto weer = ScanNumberIn(datagram, "weer");
    if (IsExactly(weer, 0)) m.weather = 0;
    if (IsExactly(weer, 1)) m.weather = 1;
    return m;
}

RegelsMessage ParseRegels(std::string_view raw) {
    const std::string_view datagram = Clip(raw);
    RegelsMessage m;
    const auto max = ScanNumberIn(datagram, "max");
    if (max && *max >= 30 && *max <= 300 && std::floor(*max) == *max) m.speed_limit = int32_t(*max);
    m.pause_blocked = IsExactly(ScanNumberIn(datagram, "pauze"), 1);
    m.console_blocked = IsExactly(ScanNumberIn(datagram, "console"), 1);
    const auto verkeer = ScanNumberIn(datagram, "verkeer");
    if (verkeer && *verkeer >= 0 && *verkeer <= 10) {
        m.density = *verkeer;
        m.density_code = int32_t(*verkeer * 10 + 0.5) + 1;
    }
    return m;
}

bool ParseBeheerder(std::string_view datagram) { return IsExactly(ScanNumberIn(Clip(datagram), "aan"), 1); }

WelkomMessage ParseWelkom(std::string_view raw) {
    const std::string_view datagram = Clip(raw);
    WelkomMessage m;
    m.id = TruncateI32(ScanNumberIn(datagram, "id").value_or(0.0));
    m.server = CutText(ScanStringIn(datagram, "server").value_or(std::string()), kMaxServerNameBytes);
    m.text = CutText(ScanStringIn(datagram, "tekst").value_or(std::string()), kMaxTextBytes);
    m.admin = IsExactly(ScanNumberIn(datagram, "admin"), 1);
    m.code = ScanStringIn(datagram, "code").value_or(std::string());
    m.reason = CutText(ScanStringIn(datagram, "reden").value_or(std::string()), kMaxTextBytes);
    m.players = ReadExactInt(datagram, "\"spelers\":");
    m.max_players = ReadExactInt(datagram, "\"max\":");
    return m;
}

WeigerMessage ParseWeiger(std::string_view raw) {
    const std::string_view datagram = Clip(raw);
    WeigerMessage m;
    m.reason = CutText(ScanStringIn(datagram, "reden").value_or(std::string()), kMaxTextBytes);
    m.kicked_code = Clip(datagram).find("\"code\":\"gekickt\"") != npos;
    m.server = CutText(ScanStringIn(datagram, "server").value_or(std::string()), kMaxServerNameBytes);
    m.players = ReadExactInt(datagram, "\"spelers\":");
    m.max_players = ReadExactInt(datagram, "\"max\":");
    return m;
}

std::string ParseKick(std::string_view datagram) {
    return CutText(ScanStringIn(Clip(datagram), "reden").value_or(std::string()), kMaxTextBytes);
}

void ParsePlayersList(std::string_view datagram, PlayersList& out) {
    const std::string_view text = Clip(datagram);
    const size_t bracket = text.find('[');
    const std::string_view head = text.substr(0, bracket);
    out.you.reset();
    out.online.reset();
    out.count = 0;
    if (auto you = ScanNumberIn(head, "you")) out.you = TruncateI32(*you);
    if (auto online = ScanNumberIn(head, "online")) out.online = TruncateI32(*online);
    if (bracket == npos) return;
    size_t p = bracket;
    while (out.count < kPlayerListCapacity) {
        const size_t open = text.find("{\"id\"", p);
        if (open == npos) break;
        const size_t close = text.find('}', open);
        if (close == npos) break;
        const std::string_view obj = text.substr(open, close - open + 1);
        PlayerEntry& e = out.entries[out.count++];
        e = PlayerEntry{};
        e.id = TruncateI32(ScanNumberIn(obj, "id").value_or(0.0));
        e.x = ScanNumberIn(obj, "x").value_or(0.0);
        e.y = ScanNumberIn(obj, "y").value_or(0.0);
        e.z = ScanNumberIn(obj, "z").value_or(0.0);
        e.heading = float(ScanNumberIn(obj, "h").value_or(0.0));
        e.speed = float(ScanNumberIn(obj, "v").value_or(0.0));
        e.paused = obj.find("\"paused\":true") != npos ? 1 : 0;
        const std::string name = ReadListNameIn(obj);
        std::memcpy(e.name, name.data(), name.size());
        p = close + 1;
    }
}

// ---- Launcher test -------------------------------------------------------------------------------

bool IsPong(std::string_view datagram) { return Clip(datagram).find("\"t\":\"pong\"") != npos; }
bool IsTestWelkom(std::string_view datagram) { return Clip(datagram).find("\"t\":\"welkom\"") != npos; }
bool IsTestWeiger(std::string_view datagram) { return Clip(datagram).find("\"t\":\"weiger\"") != npos; }

int32_t ReadExactInt(std::string_view datagram, std::string_view key_with_colon) {
    const std::string_view text = Clip(datagram);
    const size_t k = text.find(key_with_colon);
    if (k == npos) return -1;
    size_t p = k + key_with_colon.size();
    while (p < text.size() && IsCSpace(text[p])) ++p;
    bool negative = false;
    if (p < text.size() && (text[p] == '-' || text[p] == '+')) negative = text[p++] == '-';
    int64_t v = 0;
    size_t digits = 0;
    while (p < text.size() && text[p] >= '0' && text[p] <= '9') {
        if (v < 10000000000LL) v = v * 10 + (text[p] - '0');
        ++p;
        ++digits;
    }
    if (digits == 0) return -1;
    if (negative) v = -v;
    if (v > std::numeric_limits<int32_t>::max()) v = std::numeric_limits<int32_t>::max();
    if (v < std::numeric_limits<int32_t>::min()) v = std::numeric_limits<int32_t>::min();
    return int32_t(v);
}

}  // namespace vorlan
