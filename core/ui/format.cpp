#include "core/ui/format.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "foundation/lang/lang.h"
#include "platform/platform.h"

namespace vorlan {

std::string FormatDistance(double metres) {
    char text[64];
    if (metres < 1000) {
        std::snprintf(text, sizeof text, "%.0f m", metres);
    } else if (metres < 100000) {
        std::snprintf(text, sizeof text, "%.1f km", metres / 1000);
        for (char* c = text; *c; ++c)
            if (*c == '.') *c = ',';
    } else {
        std::snprintf(text, sizeof text, "%.0f km", metres / 1000);
    }
    return text;
}

std::string FormatMoney(int64_t amount) {
    // Unsigned so that the most negative amount has an absolute value too.
    uint64_t value = amount < 0 ? 0 - static_cast<uint64_t>(amount) : static_cast<uint64_t>(amount);
    std::string digits = std::to_string(value);
    std::string grouped;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) grouped += '.';
        grouped += digits[i];
    }
    return (amount < 0 ? "-\xE2\x82\xAC " : "\xE2\x82\xAC ") + grouped;
}

std::string FormatDate(int weekday, int day, int month, Translator tr) {
    static const char* const kDays[] = {"zondag", "maandag", "dinsdag", "woensdag", "donderdag", "vrijdag", "zaterdag"};
    static const char* const kMonths[] = {"januari", "februari", "maart",     "april",   "mei",      "juni",
                                          "juli",    "augustus", "september", "oktober", "november", "december"};
    const char* day_name = tr(kDays[((weekday % 7) + 7) % 7]);
    const char* month_name = tr(kMonths[std::clamp(month, 1, 12) - 1]);
    char text[256];
    std::snprintf(text, sizeof text, tr("%s %d %s"), day_name, day, month_name);
    return text;
}

std::string FormatDate() {
    platform::LocalTime now = platform::LocalNow();
    return FormatDate(WeekdayOf(now.year, now.month, now.day), now.day, now.month,
                      [](const char* text) { return lang::core::Tr(text); });
}

int WeekdayOf(int year, int month, int day) {
    using namespace std::chrono;
    year_month_day date{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
                        std::chrono::day(static_cast<unsigned>(day))};
    return static_cast<int>(weekday(sys_days(date)).c_encoding());
}

uint32_t PlayerColour(unsigned index) {
    double hue = std::fmod(static_cast<double>(index) * 0.381966, 1.0);
    const double s = 0.65, v = 1.0;
    double h6 = hue * 6.0;
    int sector = static_cast<int>(h6) % 6;
    double f = h6 - std::floor(h6);
    double p = v * (1 - s), q = v * (1 - s * f), t = v * (1 - s * (1 - f));
    double r = v, g = t, b = p;
    switch (sector) {
        case 0:
            r = v, g = t, b = p;
            break;
        case 1:
            r = q, g = v, b = p;
            break;
        case 2:
            r = p, g = v, b = t;
            break;
        case 3:
            r = p, g = q, b = v;
            break;
        case 4:
            r = t, g = p, b = v;
            break;
        default:
            r = v, g = p, b = q;
            break;
    }
    auto byte = [](double c) { return static_cast<uint32_t>(std::lround(std::clamp(c, 0.0, 1.0) * 255)); };
    return byte(r) | (byte(g) << 8) | (byte(b) << 16) | (255u << 24);
}

}  // namespace vorlan
