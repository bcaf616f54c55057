// Readers of the texts the server publishes on its web port. The texts come from the network, so
// every field is read within its own bounds: no conversion runs past a field, a number that does
// not fit its type counts as unreadable, and a line that is too short is skipped whole.
#include <charconv>
#include <cmath>
#include <limits>

#include "core/tablet/web_data.h"

namespace vorlan {
namespace {

// Calls `each` for every LF-separated line, the last one also without a final LF.
template <typename Each>
void ForEachLine(std::string_view text, Each each) {
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        each(text.substr(start, end - start));
        start = end + 1;
    }
}

// The TAB-separated fields of a line; an empty field between two TABs counts.
void SplitFields(std::string_view line, std::vector<std::string_view>& fields) {
    fields.clear();
    size_t start = 0;
    while (true) {
        size_t end = line.find('\t', start);
        if (end == std::string_view::npos) {
            fields.push_back(line.substr(start));
            return;
        }
        fields.push_back(line.substr(start, end - start));
        start = end + 1;
    }
}

bool IsCSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// What the C library's conversions accept before the digits: white space and one sign. from_chars
// takes '-' itself, so only a '+' that is not followed by another sign is dropped.
std::string_view NumberStart(std::string_view s) {
    size_t i = 0;
    while (i < s.size() && IsCSpace(s[i])) ++i;
    s.remove_prefix(i);
    if (!s.empty() && s.front() == '+' && (s.size() < 2 || s[1] != '-')) s.remove_prefix(1);
    return s;
}

// Integers in base 10 as strtoll reads them (trailing text ignored); 0 when no number begins the
// field or it does not fit.
int64_t ReadInt64(std::string_view field) {
    std::string_view s = NumberStart(field);
    int64_t value = 0;
    auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), value, 10);
    return ec == std::errc() ? value : 0;
}

int32_t ReadInt32(std::string_view field) {
    int64_t v = ReadInt64(field);
    return v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max()
               ? static_cast<int32_t>(v)
               : 0;
}

uint32_t ReadUint32(std::string_view field) {
    int64_t v = ReadInt64(field);
    return v >= 0 && v <= std::numeric_limits<uint32_t>::max() ? static_cast<uint32_t>(v) : 0;
}

// Decimals with '.' whatever the process's locale; infinities and NaN count as unreadable (they
// would put a player or a zone nowhere, or everywhere).
bool ReadDoubleAt(std::string_view s, double& value, size_t& used) {
    value = 0;
    auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), value, std::chars_format::general);
    used = static_cast<size_t>(ptr - s.data());
    if (ec != std::errc() || !std::isfinite(value)) {
        value = 0;
        return false;
    }
    return true;
}

double ReadDouble(std::string_view field) {
    double v = 0;
    size_t used = 0;
    return ReadDoubleAt(NumberStart(field), v, used) ? v : 0;
}

bool FitsFloat(double v) { return std::fabs(v) <= static_cast<double>(std::numeric_limits<float>::max()); }

float ReadFloat(std::string_view field) {
    double v = ReadDouble(field);
    return FitsFloat(v) ? static_cast<float>(v) : 0.0f;
}

bool IsYes(std::string_view field) { return field == "1"; }

WebPlayer ReadPlayer(const std::vector<std::string_view>& f) {
    WebPlayer p;
    p.id = ReadUint32(f[1]);
    p.name = f[2];
    p.in_world = IsYes(f[3]);
    p.x = ReadDouble(f[4]);
    p.z = ReadDouble(f[5]);
    p.heading = ReadFloat(f[6]);
    p.speed = ReadFloat(f[7]);
    p.has_job = IsYes(f[8]);
    p.cargo_id = f[9];
    p.cargo = f[10];
    p.source_company_id = f[11];
    p.source_company = f[12];
    p.source_city_id = f[13];
    p.source_city = f[14];
    p.destination_company_id = f[15];
    p.destination_company = f[16];
    p.destination_city_id = f[17];
    p.destination_city = f[18];
    p.income = ReadInt64(f[19]);
    p.planned_km = ReadInt32(f[20]);
    p.loaded = IsYes(f[21]);
    if (f.size() > 22 && !f[22].empty()) p.ping = ReadInt32(f[22]);
    if (f.size() > 23) p.flag = f[23] == "1";
    if (f.size() >= 26) {
        p.tag = f[24];
        p.tag_colour = f[25];
    }
    return p;
}

WebDelivery ReadDelivery(const std::vector<std::string_view>& f) {
    WebDelivery d;
    d.time = ReadInt64(f[1]);
    d.who = f[2];
    d.kind = f[3];
    d.cargo = f[4];
    d.from = f[5];
    d.to = f[6];
    d.revenue = ReadInt64(f[7]);
    d.km = ReadInt32(f[8]);
    d.damage = ReadFloat(f[9]);
    return d;
}

// Two integers separated by white space; false when either is missing or does not fit.
bool ReadCell(std::string_view line, std::pair<int32_t, int32_t>& cell) {
    int32_t values[2] = {};
    std::string_view rest = line;
    for (int i = 0; i < 2; ++i) {
        if (i == 1 && (rest.empty() || !IsCSpace(rest.front()))) return false;
        std::string_view s = NumberStart(rest);
        auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), values[i], 10);
        if (ec != std::errc()) return false;
        rest = s.substr(static_cast<size_t>(ptr - s.data()));
    }
    cell = {values[0], values[1]};
    return true;
}

}  // namespace

WebStand ParseWebStand(std::string_view text) {
    WebStand stand;
    stand.valid = true;
    std::vector<std::string_view> f;
    ForEachLine(text, [&](std::string_view line) {
        if (line.empty()) return;
        SplitFields(line, f);
        const std::string_view kind = f[0];
        if (kind == "O" && f.size() >= 2) {
            stand.online = ReadInt32(f[1]);
        } else if (kind == "N" && f.size() >= 2) {
            stand.server_name = f[1];
        } else if (kind == "P" && f.size() >= 22) {
            if (stand.players.size() < kMaxWebPlayers) stand.players.push_back(ReadPlayer(f));
        } else if (kind == "L" && f.size() >= 10) {
            if (stand.deliveries.size() < kMaxWebDeliveries) stand.deliveries.push_back(ReadDelivery(f));
        }
    });
    return stand;
}

WebKaart ParseWebKaart(std::string_view text) {
    WebKaart kaart;
    std::vector<std::string_view> f;
    ForEachLine(text, [&](std::string_view line) {
        if (line.empty()) return;
        const char first = line.front();
        if (first == '-' || (first >= '0' && first <= '9')) {
            std::pair<int32_t, int32_t> cell;
            if (ReadCell(line, cell)) kaart.cells.push_back(cell);
        } else if (first == 'S') {
            SplitFields(line, f);
            if (f.size() < 5) return;
            kaart.cities.push_back(WebCity{std::string(f[1]), std::string(f[2]), ReadDouble(f[3]), ReadDouble(f[4])});
        } else if (first == 'V') {
            const int32_t size = line.size() > 2 ? ReadInt32(line.substr(2)) : 0;
            kaart.cell_size = size > 0 ? size : 250;
        }
    });
    return kaart;
}

std::vector<WebZone> ParseWebZones(std::string_view text) {
    std::vector<WebZone> zones;
    ForEachLine(text, [&](std::string_view line) {
        if (line.empty() || line.front() == '#') return;
        // Three numbers, each after optional white space, as "%f %f %f" reads them.
        float values[3] = {};
        std::string_view rest = line;
        for (float& value : values) {
            std::string_view s = NumberStart(rest);
            double v = 0;
            size_t used = 0;
            if (!ReadDoubleAt(s, v, used) || !FitsFloat(v)) return;
            value = static_cast<float>(v);
            rest = s.substr(used);
        }
        if (values[2] > 0) zones.push_back(WebZone{values[0], values[1], values[2]});
    });
    return zones;
}

}  // namespace vorlan
