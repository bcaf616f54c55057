#include "core/tablet/social_logic.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "protocol/access.h"
#include "protocol/blocks.h"
#include "protocol/utf8.h"

namespace vorlan {

namespace {

// printf into a string; the format may be a translation (its conversions are checked when the
// catalogue is built).
std::string Printf(const char* format, ...) {
    char buf[512];
    va_list ap;
    va_start(ap, format);
    int n = std::vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    if (n < 0) return {};
    return std::string(
        CutUtf8(std::string_view(buf, std::min<size_t>(static_cast<size_t>(n), sizeof buf - 1)), sizeof buf - 1));
}

// A field as the pages may draw it and send back: well-formed UTF-8 only, no control characters,
// at most `max_bytes`, whole characters.
std::string Field(std::string_view raw, size_t max_bytes) {
    std::string out;
    out.reserve(std::min(raw.size(), max_bytes));
    for (size_t i = 0; i < raw.size();) {
        uint32_t cp = 0;
        const size_t n = DecodeUtf8(raw, i, cp);
        if (n == 0) {
            ++i;
            continue;
        }
        if (cp >= 0x20 && cp != 0x7F && !(cp >= 0x80 && cp < 0xA0)) {
            if (out.size() + n > max_bytes) break;
            out.append(raw.substr(i, n));
        }
        i += n;
    }
    return out;
}

bool Flag(std::string_view f) { return f == "1"; }

uint32_t Id(std::string_view f) {
    uint64_t v = 0;
    if (f.empty() || f.size() > 10) return 0;
    for (char c : f) {
        if (c < '0' || c > '9') return 0;
        v = v * 10 + static_cast<uint64_t>(c - '0');
    }
    return v > 0xFFFFFFFFu ? 0 : static_cast<uint32_t>(v);
}

int64_t Time(std::string_view f) {
    std::string s(f.substr(0, 20));
    char* end = nullptr;
    long long v = std::strtoll(s.c_str(), &end, 10);
    return (s.empty() || *end != '\0') ? 0 : v;
}

}  // namespace

// ---- Social data ----------------------------------------------------------------------------------

SocialData ParseSocial(std::string_view text) {
    SocialData d;
    std::vector<std::string_view> f;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        f.clear();
        for (size_t start = 0;;) {
            size_t tab = line.find('\t', start);
            f.push_back(line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start));
            if (tab == std::string_view::npos || f.size() > 8) break;
            start = tab + 1;
        }
        if (f[0].size() != 1) continue;
        auto name = [&](size_t i) { return Field(f[i], kSocialNameBytes); };
        auto body = [&](size_t i) { return Field(f[i], kSocialTextBytes); };
        switch (f[0][0]) {
            case 'R':
                if (f.size() >= 3 && d.requests.size() < kMaxSocialRows) d.requests.push_back({name(1), body(2)});
                break;
            case 'F':
                if (f.size() >= 5 && d.friends.size() < kMaxSocialRows)
                    d.friends.push_back({name(1), name(2), Flag(f[3]), Id(f[4])});
                break;
            case 'M':
                if (f.size() >= 5 && d.messages.size() < kMaxSocialRows)
                    d.messages.push_back({name(1), body(4), Time(f[2]), Flag(f[3])});
                break;
            case 'C':
                if (f.size() >= 6 && !d.has_company) {
                    d.has_company = true;
                    d.company_id = name(1);
                    d.tag = Field(f[2], 8);
                    d.company_name = name(3);
                    d.colour = Field(f[4], 6);
                    d.owner = Flag(f[5]);
                }
                break;
            case 'L':
                if (f.size() >= 4 && d.members.size() < kMaxSocialRows)
                    d.members.push_back({name(1), Flag(f[2]), Flag(f[3])});
                break;
            case 'U':
                if (f.size() >= 5 && d.invitations.size() < kMaxSocialRows)
                    d.invitations.push_back({name(1), Field(f[2], 8), name(3), name(4)});
                break;
            default:
                break;
        }
    }
    return d;
}

// ---- Requests -------------------------------------------------------------------------------------

bool IsSocialAction(std::string_view a) {
    static constexpr std::string_view kSocial[] = {"vriend", "vja",  "vnee",  "vweg",   "dm",     "bmaak",
                                                   "bja",    "bnee", "bkick", "bnodig", "bkleur", "bweg"};
    return std::find(std::begin(kSocial), std::end(kSocial), a) != std::end(kSocial);
}

size_t DmInputCapacity(std::string_view friend_name) {
    const size_t used = friend_name.size() + 1;  // the name and the "|"
    if (used >= kRequestTextBytes) return 1;
    return std::min(kDmInputBytes, kRequestTextBytes - used + 1);
}

AdminAction DirectMessage(const std::string& friend_name, std::string_view message) {
    AdminAction a;
    a.action = "dm";
    a.text = friend_name + "|" + std::string(message);
    a.target_name = friend_name;
    return a;
}

unsigned int TagCharacter(unsigned int c) {
    if (c >= 'a' && c <= 'z') return c - 'a' + 'A';
    if (c >= 'A' && c <= 'Z') return c;
    return 0;
}

std::string ColourHex(const float rgb[3]) {
    int v[3];
    for (int i = 0; i < 3; ++i) {
        float c = std::isfinite(rgb[i]) ? std::clamp(rgb[i], 0.0f, 1.0f) : 0.0f;
        v[i] = static_cast<int>(c * 255.0f + 0.5f);
    }
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02x%02x%02x", v[0], v[1], v[2]);
    return buf;
}

AdminAction FoundCompany(std::string_view tag, std::string_view name, const float rgb[3]) {
    AdminAction a;
    a.action = "bmaak";
    a.text = std::string(tag) + "|" + std::string(name) + "|" + ColourHex(rgb);
    return a;
}

bool AdminTileShown(const ServerBlock* block) {
    return block && IsServerBlockValid(*block) && LoadField(block->connection_state) == kConnectionWelcomed &&
           LoadField(block->admin) == 1;
}

bool WriteAdminRequest(ServerBlock* block, const AdminAction& a) {
    if (!block || !IsServerBlockValid(*block)) return false;
    QueueAdminRequest(*block, a.action, a.target_id, a.minutes, a.text);
    return true;
}

// ---- Admin page -----------------------------------------------------------------------------------

std::optional<double> ServerTimeNow(const WorldRecord& w, uint64_t now_tick) {
    if (!(w.time >= 0) || !std::isfinite(w.time)) return std::nullopt;
    double elapsed = 0;
    if (w.scale > 0 && std::isfinite(w.scale) && now_tick > w.receive_time)
        elapsed = static_cast<double>(now_tick - w.receive_time) / 60000.0 * w.scale;
    double t = std::fmod(w.time + elapsed, 1440.0);
    return t < 0 ? t + 1440.0 : t;
}

std::string ClockText(double minutes) {
    int m = static_cast<int>(std::floor(minutes)) % 1440;
    if (m < 0) m += 1440;
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02d:%02d", m / 60, m % 60);
    return buf;
}

TimeInput ReadTimeInput(std::string_view in, std::optional<double> server_minutes) {
    TimeInput r;
    if (in.empty()) {
        if (!server_minutes) {
            r.error = "Vul een tijd in (HH:MM).";
            return r;
        }
        r.ok = true;
        r.time = ClockText(*server_minutes);
        return r;
    }
    // One or two digits, a colon, one or two digits: nothing before, between or after.
    auto digits = [&](size_t& i, int& value) {
        size_t start = i;
        value = 0;
        while (i < in.size() && i - start < 3 && in[i] >= '0' && in[i] <= '9') value = value * 10 + (in[i++] - '0');
        return i - start >= 1 && i - start <= 2;
    };
    size_t i = 0;
    int h = 0, m = 0;
    bool ok = digits(i, h) && i < in.size() && in[i++] == ':' && digits(i, m) && i == in.size() && h <= 23 && m <= 59;
    if (!ok) {
        r.error = "Tijd als HH:MM, bijvoorbeeld 14:30.";
        return r;
    }
    r.ok = true;
    r.time = ClockText(h * 60 + m);
    return r;
}

bool NeedsConfirmation(std::string_view a) { return a == "kick" || a == "ban" || a == "admin" || a == "geenadmin"; }

std::string ConfirmQuestion(const AdminAction& a, Translator tr) {
    std::string q = a.target_name;
    if (a.action == "kick") {
        q += tr(" uit de server zetten (1 minuut)");
    } else if (a.action == "ban") {
        q += tr(" verbannen ");
        const DurationChoice* choice = nullptr;
        for (const DurationChoice& c : kBanChoices)
            if (c.minutes == a.minutes) choice = &c;
        if (choice && choice->minutes == 0)
            q += tr(choice->label);
        else if (choice)
            q += std::string(tr("voor ")) + tr(choice->label);
        else
            q += std::string(tr("voor ")) + Printf(tr("%u minuten"), a.minutes);
    } else if (a.action == "admin") {
        q += tr(" beheerder maken (mag dan ook kicken, bannen en admins maken)");
    } else if (a.action == "geenadmin") {
        q += tr(" geen beheerder meer");
    }
    return Printf(tr("%s?"), q.c_str());
}

std::string ConfirmReason(const AdminAction& a, Translator tr) {
    if (a.text.empty() || (a.action != "kick" && a.action != "ban")) return {};
    return Printf(tr("Reden: %s"), a.text.c_str());
}

std::string SpeedLimitNow(const RulesRecord& r, Translator tr) {
    if (r.speed_limit > 0) return Printf(tr("Nu: %d km/u"), r.speed_limit);
    return tr("Nu: uit");
}

std::string PauseNow(const RulesRecord& r, Translator tr) {
    return Printf(tr("Nu: %s"), r.pause_blocked ? tr("blok tijdens rijden") : tr("vrij"));
}

std::string ConsoleNow(const RulesRecord& r, Translator tr) {
    return Printf(tr("Nu: %s"), r.console_blocked ? tr("dicht") : tr("open"));
}

std::string DensityNow(const RulesRecord& r, Translator tr) {
    if (r.density_code == 1) return tr("Nu: uit");
    if (r.density_code > 1) {
        const int tenths = r.density_code - 1;
        if (tenths % 10 == 0) return Printf(tr("Nu: %d"), tenths / 10);
        return Printf(tr("Nu: %d,%d"), tenths / 10, tenths % 10);
    }
    return tr("Nu: eigen");
}

std::string WorldNow(const WorldRecord& w, uint64_t now_tick, Translator tr) {
    std::string s = tr("Nu: tijd ");
    std::optional<double> t = ServerTimeNow(w, now_tick);
    if (!t)
        s += tr("eigen");
    else if (!(w.scale > 0))
        s += tr("vast op ") + ClockText(*t);
    else
        s += Printf(tr("loopt, %s (%.0fx)"), ClockText(*t).c_str(), w.scale);
    s += tr(", weer ");
    s += w.weather == 1 ? tr("regen") : w.weather == 0 ? tr("droog") : tr("eigen");
    return s;
}

}  // namespace vorlan
