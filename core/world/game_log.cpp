#include "core/world/game_log.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "foundation/log.h"

namespace vorlan {
namespace {

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
char Fold(char c) { return c == '\\' ? '/' : Lower(c); }

size_t FindFolded(std::string_view text, std::string_view part, size_t from = 0) {
    if (part.empty()) return from <= text.size() ? from : std::string_view::npos;
    for (size_t i = from; i + part.size() <= text.size(); ++i) {
        size_t k = 0;
        while (k < part.size() && Fold(text[i + k]) == Fold(part[k])) ++k;
        if (k == part.size()) return i;
    }
    return std::string_view::npos;
}

std::string_view FirstLine(std::string_view log) {
    if (log.starts_with("\xEF\xBB\xBF")) log.remove_prefix(3);
    std::string_view line = log.substr(0, log.find('\n'));
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

int MonthNumber(const char* name) {
    static const char* const kMonths[] = {"january", "february", "march",     "april",   "may",      "june",
                                          "july",    "august",   "september", "october", "november", "december"};
    std::string lower(name);
    for (char& c : lower) c = Lower(c);
    for (int i = 0; i < 12; ++i)
        if (lower == kMonths[i] || (lower.size() == 3 && std::string_view(kMonths[i]).starts_with(lower))) return i + 1;
    return 0;
}

}  // namespace

bool ContainsNoCase(std::string_view text, std::string_view part) {
    for (size_t i = 0; i + part.size() <= text.size(); ++i) {
        size_t k = 0;
        while (k < part.size() && Lower(text[i + k]) == Lower(part[k])) ++k;
        if (k == part.size()) return true;
    }
    return part.empty();
}

int64_t ClockSeconds(const LogClock& c) {
    // Days from the civil date (H. Hinnant's algorithm), then the time of day.
    const int64_t y = c.year - (c.month <= 2 ? 1 : 0);
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t mp = (c.month + 9) % 12;
    const int64_t doy = (153 * mp + 2) / 5 + c.day - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    const int64_t days = era * 146097 + doe;
    return days * 86400 + c.hour * 3600 + c.minute * 60 + c.second;
}

bool ParseLogCreated(std::string_view first_line, LogClock& out) {
    static constexpr std::string_view kStart = "log created on : ";
    if (!first_line.starts_with(kStart)) return false;
    std::string rest(first_line.substr(kStart.size(), 120));
    char weekday[16] = {}, month[16] = {};
    LogClock c;
    if (std::sscanf(rest.c_str(), "%15s %15s %d %d @ %d:%d:%d", weekday, month, &c.day, &c.year, &c.hour, &c.minute,
                    &c.second) != 7)
        return false;
    c.month = MonthNumber(month);
    if (c.month == 0 || c.day < 1 || c.day > 31 || c.year < 1970 || c.year > 9999 || c.hour < 0 || c.hour > 23 ||
        c.minute < 0 || c.minute > 59 || c.second < 0 || c.second > 60)
        return false;
    out = c;
    return true;
}

bool LogIsOfThisRun(std::string_view log, const LogClock& process_start) {
    LogClock created;
    if (!ParseLogCreated(FirstLine(log), created)) return false;
    return ClockSeconds(created) >= ClockSeconds(process_start) - kGameLogStartSlackSeconds;
}

ArchiveInLog FindArchiveInLog(std::string_view log, std::string_view archive) {
    ArchiveInLog out;
    if (archive.empty()) return out;
    size_t line_start = 0;
    while (line_start < log.size()) {
        size_t eol = log.find('\n', line_start);
        if (eol == std::string_view::npos) eol = log.size();
        const std::string_view line = log.substr(line_start, eol - line_start);
        line_start = eol + 1;
        const size_t to = line.find("mounted to ");
        if (to == std::string_view::npos || line.find(" pool", to) == std::string_view::npos) continue;
        if (FindFolded(line, archive) == std::string_view::npos) continue;
        out.named = true;
        const size_t pool_at = to + std::strlen("mounted to ");
        out.pool = std::string(line.substr(pool_at, line.find(" pool", to) - pool_at));
        if (line.find("unmounted") != std::string_view::npos)
            ++out.unmounted;
        else
            ++out.mounted;
    }
    return out;
}

int VerifyMountsInLog(std::string_view log, bool readable, const LogClock& process_start,
                      const std::vector<std::string>& archives, bool lines) {
    if (!readable || !LogIsOfThisRun(log, process_start)) {
        if (lines) Log("[mods] game.log niet te lezen voor de controle");
        return -1;
    }
    int confirmed = 0;
    for (const std::string& archive : archives) {
        const ArchiveInLog found = FindArchiveInLog(log, archive);
        if (found.Open() && found.pool == "mod") ++confirmed;
        if (!lines) continue;
        if (!found.named)
            Log("[mods] game.log: %s -> geen mount-regel", archive.c_str());
        else
            Log("[mods] game.log: %s -> %s, %s", archive.c_str(), found.pool.c_str(),
                found.Open() ? "open" : "niet (meer) open");
    }
    if (lines) Log("[mods] game.log bevestigt %d van %zu in de mod-pool", confirmed, archives.size());
    return confirmed;
}

size_t PollGameLog(LogFollower& f, uint64_t file_size, const LogReadAt& read, const LogClock& process_start,
                   const std::function<void(std::string_view line)>& on_line) {
    if (file_size < f.offset) f = LogFollower{};
    if (file_size == f.offset) return 0;
    const size_t want = static_cast<size_t>(std::min<uint64_t>(file_size - f.offset, kGameLogPollLimit));
    std::string data(want, '\0');
    const size_t got = read(f.offset, data.data(), want);
    if (got == 0) return 0;
    data.resize(std::min(got, want));
    if (!f.confirmed) {
        // The first line must be complete and of this run; otherwise read it again next time.
        if (f.offset != 0 || data.find('\n') == std::string::npos || !LogIsOfThisRun(data, process_start))
            return data.size();
        f.confirmed = true;
    }
    f.offset += data.size();
    size_t start = 0;
    while (start < data.size()) {
        const size_t eol = data.find('\n', start);
        if (eol == std::string::npos) {
            const std::string_view rest(data.data() + start, data.size() - start);
            if (!f.skipping && f.unfinished.size() + rest.size() <= kGameLogLineLimit)
                f.unfinished.append(rest);
            else {
                f.unfinished.clear();
                f.skipping = true;
            }
            break;
        }
        std::string_view piece(data.data() + start, eol - start);
        start = eol + 1;
        if (f.skipping) {
            f.skipping = false;
            continue;
        }
        std::string_view line = piece;
        if (!f.unfinished.empty()) {
            if (f.unfinished.size() + piece.size() > kGameLogLineLimit) {
                f.unfinished.clear();
                continue;
            }
            f.unfinished.append(piece);
            line = f.unfinished;
        }
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        on_line(line);
        f.unfinished.clear();
    }
    return data.size();
}

ProfileLineOutcome HandleProfileLogLine(ProfileLineState& state, std::string_view line, bool warning_shown) {
    static constexpr std::string_view kProfile = "Set profile finished: '";
    static constexpr std::string_view kType = "Profile type: ";
    ProfileLineOutcome out;
    if (const size_t at = line.find(kProfile); at != std::string_view::npos) {
        const size_t from = at + kProfile.size();
        const size_t quote = line.rfind('\'');
        state.awaited = quote != std::string_view::npos && quote >= from ? std::string(line.substr(from, quote - from))
                                                                         : std::string();
        return out;
    }
    if (const size_t at = line.find(kType); at != std::string_view::npos && !state.awaited.empty()) {
        std::string_view type = line.substr(at + kType.size());
        while (!type.empty() && (type.back() == ' ' || type.back() == '\r' || type.back() == '\t'))
            type.remove_suffix(1);
        out.action = ProfileLineAction::Check;
        out.name = std::move(state.awaited);
        out.type = std::string(type);
        for (char& c : out.type) c = Lower(c);
        state.awaited.clear();
        return out;
    }
    if (warning_shown && line.find("Loading save.") != std::string_view::npos)
        out.action = ProfileLineAction::SaveLoaded;
    return out;
}

std::string ProfileFolderName(std::string_view name) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(name.size() * 2);
    for (char ch : name) {
        const auto c = static_cast<unsigned char>(ch);
        out += kHex[c >> 4];
        out += kHex[c & 15];
    }
    return out;
}

}  // namespace vorlan
