#include "core/world/world_logic.h"

#include <cmath>
#include <cstdio>

#include "foundation/log.h"
#include "protocol/access.h"

namespace vorlan {

double ServerMinuteOfDay(uint64_t now, uint64_t received, double time, double scale) {
    const double elapsed = now > received ? static_cast<double>(now - received) / 60000.0 : 0.0;
    double minute = std::fmod(elapsed * scale + time, 1440.0);
    if (minute < 0) minute += 1440.0;
    if (!(minute >= 0 && minute < 1440.0)) minute = 0;  // NaN or a rounding to 1440
    return minute;
}

uint32_t DashboardAnswer(int32_t dashboard_minute, uint32_t game_minutes) {
    if (static_cast<uint32_t>(dashboard_minute) > 1439) return game_minutes;
    return static_cast<uint32_t>(dashboard_minute) + (game_minutes / 1440) * 1440;
}

std::string WeatherCommand(int weather, bool first) {
    char text[32];
    std::snprintf(text, sizeof text, "g_set_weather %d %c", weather, first ? 'f' : 'i');
    return text;
}

bool WorldInWorld(const OwnSnapshot& own, uint64_t now) {
    if (!own.exists || !own.active || own.paused) return false;
    if (now > own.write_time && now - own.write_time >= 3000) return false;
    return own.x != 0 || own.z != 0;
}

void WorldLogic::ReleaseSky(WorldPort& port, const char* reason) {
    sky_ours = false;
    dashboard_minute.store(-1, std::memory_order_release);
    int32_t word = 0;
    if (port.SkyFound() && port.HasSky() && port.ReadControl(word) && word == kSkyOurs) {
        port.WriteControl(kSkyGame);
        Log("[wereld] lucht terug naar de carriere-klok (%s)", reason);
    }
}

void WorldLogic::SetSkyTime(WorldPort& port, double minute) {
    if (!port.HasSky()) return;
    int32_t word = 0;
    if (!port.ReadControl(word)) return;
    if (word != kSkyGame && word != kSkyOurs) {
        if (!held_elsewhere) Log("[wereld] lucht wordt door iets anders gestuurd (%d): even niet", word);
        held_elsewhere = true;
        sky_ours = false;
        dashboard_minute.store(-1, std::memory_order_release);
        return;
    }
    if (word == kSkyGame) {
        if (sky_ours) Log("[wereld] de game nam de lucht terug, opnieuw overnemen");
        if (!port.WriteControl(kSkyOurs)) return;
    }
    held_elsewhere = false;
    sky_ours = true;
    const uint32_t m = static_cast<uint32_t>(minute) % 1440;
    if (!port.SetTime(m)) {
        Log("[wereld] tijd zetten ging mis: tijd staat uit");
        time_off = true;
        ReleaseSky(port, "fout");
        return;
    }
    if (!first_set_checked) {
        first_set_checked = true;
        int32_t shown = -1;
        if (!port.ReadMinute(shown) || shown != static_cast<int32_t>(m)) {
            Log("[wereld] lucht nam de tijd niet over (%d i.p.v. %u): tijd staat uit", shown, m);
            time_off = true;
            ReleaseSky(port, "werkt niet");
            return;
        }
    }
    if (!dashboard_tried) {
        dashboard_tried = true;
        switch (port.RedirectDashboard()) {
            case 0:
                Log("[wereld] dashboard- en GPS-klok volgen de servertijd, carriere-klok blijft eigen");
                break;
            case 1:
                Log("[wereld] dashboardklok: geen geheugen dichtbij, dashboard houdt de eigen tijd");
                break;
            case 2:
                Log("[wereld] dashboardklok: aanroep niet te vervangen, dashboard houdt de eigen tijd");
                break;
            default:
                break;  // not found: the start said so
        }
    }
    dashboard_minute.store(static_cast<int32_t>(m), std::memory_order_release);
    if (applied_minute < 0 || applied_minute / 60 != static_cast<int>(m) / 60) {
        Log("[wereld] lucht op %02u:%02u (tijd van de server), carriere-klok loopt eigen", m / 60, m % 60);
        applied_minute = static_cast<int>(m);
    }
}

void WorldLogic::Frame(WorldPort& port, bool in_world, const WorldRecord* record, uint32_t sequence, uint64_t now) {
    if (!in_world) {
        if (entered != 0) {
            entered = 0;
            left = now;
        }
        if (left != 0 && now - left > kWorldAwayMs) {
            left = 0;
            applied_weather = -2;
            applied_minute = -1;
            if (sky_ours) Log("[wereld] niet in de wereld: lucht wordt bij terugkomst opnieuw gezet of teruggegeven");
            sky_ours = false;
            dashboard_minute.store(-1, std::memory_order_release);
        }
        return;
    }
    left = 0;
    if (entered == 0) entered = now ? now : 1;
    if (now - entered < kWorldSettleMs) return;
    if (!record || sequence == 0 || (sequence & 1) != 0) return;
    const WorldRecord& w = *record;
    if (sequence != seen_sequence) {
        seen_sequence = sequence;
        Log("[wereld] van de server: tijd %.0f (snelheid %.0f), weer %d", w.time, w.scale, w.weather);
    }

    if (w.weather < 0) {
        if (applied_weather >= 0) Log("[wereld] weer weer van de game zelf");
        applied_weather = -1;
    } else if ((w.weather == 0 || w.weather == 1) && port.ConsoleReady() &&
               (w.weather != applied_weather || now - last_weather > kWeatherRepeatMs)) {
        const std::string command = WeatherCommand(w.weather, applied_weather == -2);
        port.Queue(command);
        if (w.weather != applied_weather)
            Log("[wereld] weer %s (%s)", w.weather == 1 ? "regen" : "droog", command.c_str());
        applied_weather = w.weather;
        last_weather = now;
    }

    if (!port.SkyFound() || time_off) return;
    const uint64_t age = now > w.receive_time ? now - w.receive_time : 0;
    if (w.time < 0 || age > max_age_ms) {
        ReleaseSky(port, w.time < 0 ? "server: eigen tijd" : "server stuurt niets meer");
        applied_minute = -1;
        return;
    }
    if (sky_update_done && now - last_sky < kSkyUpdateMs) return;
    sky_update_done = true;
    last_sky = now;
    SetSkyTime(port, ServerMinuteOfDay(now, w.receive_time, w.time, w.scale));
}

void WorldLogic::Stop(WorldPort& port) {
    ReleaseSky(port, "core stopt");
    dashboard_minute.store(-1, std::memory_order_release);
}

}  // namespace vorlan
