#include "core/tacho/tacho_logic.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <limits>
#include <optional>

#include "foundation/log.h"
#include "foundation/settings.h"
#include "platform/platform.h"

namespace vorlan {

namespace {

// Seconds from 1601-01-01 to 1970-01-01 (both UTC): the offset between file time and Unix time.
constexpr int64_t kSeconds1601To1970 = 11644473600;

int AddCapped(int value, int64_t add) {
    return static_cast<int>(std::clamp<int64_t>(static_cast<int64_t>(value) + add, 0, kMaxCounter));
}

// A decimal number as the profile functions see one (leading blanks, optional sign, digits up to
// the first non-digit), saturated instead of wrapped; nothing when the text holds no number at all.
std::optional<int64_t> ParseDecimal(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    if (i == text.size() || text[i] < '0' || text[i] > '9') return std::nullopt;
    constexpr int64_t kLimit = std::numeric_limits<int64_t>::max();
    int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        int digit = text[i] - '0';
        value = value > (kLimit - digit) / 10 ? kLimit : value * 10 + digit;
    }
    return negative ? -value : value;
}

int64_t ReadNumber(const std::filesystem::path& file, const wchar_t* key, int64_t fallback) {
    std::string text = platform::Utf8FromWide(IniString(file, L"tacho", key, L"", 64));
    return ParseDecimal(text).value_or(fallback);
}

int ReadCounter(const std::filesystem::path& file, const wchar_t* key, int high) {
    return static_cast<int>(std::clamp<int64_t>(ReadNumber(file, key, 0), 0, high));
}

}  // namespace

int64_t MinutesSince1601(int64_t unix_seconds) { return (unix_seconds + kSeconds1601To1970) / 60; }

TachoNow ReadTachoNow() {
    TachoNow now;
    int64_t seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    now.real_minutes = MinutesSince1601(seconds);
    platform::LocalTime local = platform::LocalNow();
    now.local_clock = local.hour * 60 + local.minute;
    now.tick_ms = platform::TickMs();
    return now;
}

void ResetCard(TachoStand& stand) {
    stand.rij = 0;
    stand.pauze = 0;
    stand.deel15 = false;
    stand.dag = 0;
    stand.day_limit = kDagNormaal;
    stand.week = 0;
    stand.week_limit = kWeekMax;
    stand.vorigeweek = 0;
    stand.verlengd = 0;
    stand.warning_level = 0;
    stand.warning_text.clear();
}

int DayThreshold(const TachoStand& stand) { return stand.dag <= kDagNormaal ? kDagNormaal : stand.day_limit; }

void UpdateLimits(TachoStand& stand) {
    stand.day_limit = stand.verlengd < 2 ? kDagVerlengd : kDagNormaal;
    stand.week_limit = std::max(std::min(kTweeWekenMax - stand.vorigeweek, kWeekMax), 0);
}

void UpdateWarning(TachoStand& stand) {
    int level = 0;
    const char* text = "";
    auto raise = [&](int to, const char* what) {
        if (to > level) {
            level = to;
            text = what;
        }
    };
    if (stand.week >= stand.week_limit)
        raise(2, "WEEKRIJTIJD OP!");
    else if (stand.week >= stand.week_limit - kWaarschuwVooraf)
        raise(1, "WEEKRIJTIJD BIJNA OP");

    int threshold = DayThreshold(stand);
    if (stand.dag < threshold) {
        if (stand.dag >= threshold - kWaarschuwVooraf) raise(1, "DAGRIJTIJD BIJNA OP");
    } else {
        raise(2, "DAGRUST NEMEN!");
    }

    if (stand.rij >= kRijMax)
        raise(2, "PAUZE NEMEN!");
    else if (stand.rij >= kRijMax - kWaarschuwVooraf)
        raise(1, "PAUZE OVER 15 MIN");

    stand.warning_level = level;
    stand.warning_text = text;
}

int RequestBeeps(TachoCard& card, int count, uint64_t tick_ms) {
    if (!card.piep || count <= 0) return 0;
    card.last_beep_ms = tick_ms;
    return count;
}

TachoEffects TachoUpdate(TachoCard& card, const TachoSnapshot* snapshot, const TachoNow& now) {
    TachoEffects effects;
    TachoStand& s = card.stand;
    if (!snapshot || snapshot->version <= 2) {
        s.driving = false;
        return effects;
    }

    int64_t minute = 0;
    if (card.tijd == TachoTijd::Echt) {
        minute = now.real_minutes;
        s.clock = std::clamp(now.local_clock, 0, 1439);
    } else {
        if (snapshot->game_time == 0) return effects;
        minute = snapshot->game_time;
        s.clock = static_cast<int>(snapshot->game_time % 1440);
    }
    s.time_known = true;
    s.driving = !snapshot->paused && (snapshot->speed > kDrivingSpeed || snapshot->speed < -kDrivingSpeed);

    bool count = true;
    if (card.laatste < 0) {
        card.laatste = minute;
        effects.save = true;
        count = false;
    } else if (minute < card.laatste) {
        Log("[tacho] tijd ging terug (%lld -> %lld): nieuwe kaart", static_cast<long long>(card.laatste),
            static_cast<long long>(minute));
        ResetCard(s);
        card.laatste = minute;
        effects.save = true;
    }

    int64_t diff = minute - card.laatste;
    if (count && diff >= 1) {
        card.laatste = minute;
        if (diff <= kMaxDrivingStep && s.driving) {
            if (s.pauze >= kDeel15 && s.pauze < kPauzeVol && s.rij > 0) s.deel15 = true;
            s.rij = AddCapped(s.rij, diff);
            s.dag = AddCapped(s.dag, diff);
            s.week = AddCapped(s.week, diff);
            s.pauze = 0;
        } else {
            int p = s.pauze;
            int p2 = AddCapped(p, std::min<int64_t>(diff, kMaxStopStep));
            if (p < kPauzeVol && kPauzeVol <= p2) {
                s.rij = 0;
                s.deel15 = false;
            } else if (s.deel15 && p < kDeel30 && kDeel30 <= p2) {
                s.rij = 0;
                s.deel15 = false;
            }
            if (p < kDagRust && kDagRust <= p2) {
                if (s.dag > kDagNormaal) s.verlengd = std::min(s.verlengd + 1, 2);
                s.dag = 0;
                s.rij = 0;
                s.deel15 = false;
                Log("[tacho] dagrust gehad");
            }
            if (p < kWeekRust && kWeekRust <= p2) {
                s.vorigeweek = s.week;
                s.week = 0;
                s.verlengd = 0;
                Log("[tacho] weekrust gehad");
            }
            s.pauze = p2;
        }
    }

    UpdateLimits(s);
    UpdateWarning(s);

    if (s.warning_level > card.previous_level)
        effects.beeps = RequestBeeps(card, s.warning_level == 2 ? 3 : 1, now.tick_ms);
    else if (s.warning_level == 2 && card.previous_level == 2 && s.driving &&
             now.tick_ms - card.last_beep_ms >= kBeepRepeatMs)
        effects.beeps = RequestBeeps(card, 3, now.tick_ms);
    card.previous_level = s.warning_level;

    if (effects.save || now.tick_ms - card.last_save_ms >= kSaveEveryMs) {
        card.last_save_ms = now.tick_ms;
        effects.save = true;
    }
    return effects;
}

// ---- tacho.ini ---------------------------------------------------------------------------------

std::filesystem::path TachoPath() { return DataFolder() / "tacho.ini"; }

std::string FormatTachoIni(const TachoCard& card) {
    const TachoStand& s = card.stand;
    char text[512];
    std::snprintf(text, sizeof text,
                  "[tacho]\r\necht=%d\r\nlaatste=%lld\r\nrij=%d\r\npauze=%d\r\ndeel15=%d\r\ndag=%d\r\nweek=%d\r\n"
                  "vorigeweek=%d\r\nverlengd=%d\r\n",
                  card.tijd == TachoTijd::Echt ? 1 : 0, static_cast<long long>(card.laatste), s.rij, s.pauze,
                  s.deel15 ? 1 : 0, s.dag, s.week, s.vorigeweek, s.verlengd);
    return text;
}

void LoadTachoCard(const std::filesystem::path& file, TachoCard& card) {
    TachoStand& s = card.stand;
    int64_t echt = ReadNumber(file, L"echt", -1);
    if (echt == (card.tijd == TachoTijd::Echt ? 1 : 0)) {
        int64_t laatste = ReadNumber(file, L"laatste", -1);
        card.laatste = laatste < 0 ? -1 : laatste;
        s.rij = ReadCounter(file, L"rij", kMaxCounter);
        s.pauze = ReadCounter(file, L"pauze", kMaxCounter);
        s.deel15 = ReadNumber(file, L"deel15", 0) != 0;
        s.dag = ReadCounter(file, L"dag", kMaxCounter);
        s.week = ReadCounter(file, L"week", kMaxCounter);
        s.vorigeweek = ReadCounter(file, L"vorigeweek", kMaxCounter);
        s.verlengd = ReadCounter(file, L"verlengd", 2);
    } else {
        ResetCard(s);
        card.laatste = -1;
    }
    UpdateLimits(s);
    Log("[tacho] %s, rij %d, dag %d, week %d min", card.tijd == TachoTijd::Echt ? "echte tijd" : "speltijd", s.rij,
        s.dag, s.week);
}

bool SaveTachoCard(const std::filesystem::path& file, const TachoCard& card) {
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    return platform::WriteFileReplacing(file, FormatTachoIni(card));
}

std::string FormatMinutes(int minutes) {
    if (minutes < 0) minutes = 0;
    char text[32];
    std::snprintf(text, sizeof text, "%d:%02d", minutes / 60, minutes % 60);
    return text;
}

}  // namespace vorlan
