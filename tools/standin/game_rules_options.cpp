#include <cstdio>
#include <cstdlib>
#include <string>

#include "tools/standin/game_rules.h"

namespace vorlan::standin {

int ParseRulesOption(int argc, char** argv, int& i, RulesOptions& o) {
    const std::string a = argv[i];
    if (a == "--type-console") {
        if (i + 2 >= argc) {
            std::printf("[standin] --type-console needs a time and a text\n");
            return -1;
        }
        o.typed.push_back({std::atof(argv[i + 1]), argv[i + 2]});
        i += 2;
        return 1;
    }
    if (a == "--own-limiter") {
        unsigned on = 0;
        float kmh = 0;
        if (i + 1 >= argc || std::sscanf(argv[i + 1], "%f:%u", &kmh, &on) != 2 || kmh < 0 || on > 1) {
            std::printf("[standin] --own-limiter needs KMH:0 or KMH:1\n");
            return -1;
        }
        o.own_limiter_kmh = kmh;
        o.own_limiter_on = static_cast<uint8_t>(on);
        o.limiter_given = true;
        ++i;
        return 1;
    }
    if (a == "--game-clock") {
        char* end = nullptr;
        const long minutes = i + 1 < argc ? std::strtol(argv[i + 1], &end, 10) : -1;
        if (i + 1 >= argc || end == argv[i + 1] || *end || minutes < 0 || minutes > 100000000) {
            std::printf("[standin] --game-clock needs minutes\n");
            return -1;
        }
        o.game_clock = static_cast<uint32_t>(minutes);
        ++i;
        return 1;
    }
    if (a == "--kill-at" || a == "--swap-at") {
        if (i + 1 >= argc) {
            std::printf("[standin] %s needs a time\n", a.c_str());
            return -1;
        }
        (a == "--kill-at" ? o.kill_at_s : o.swap_at_s) = std::atof(argv[++i]);
        return 1;
    }
    return 0;
}

bool RulesNeedWindows(const RulesOptions& o) {
    return !o.typed.empty() || o.limiter_given || o.kill_at_s >= 0 || o.swap_at_s >= 0;
}

}  // namespace vorlan::standin
