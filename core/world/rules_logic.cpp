#include "core/world/rules_logic.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>

#include "foundation/log.h"
#include "protocol/access.h"
#include "protocol/blocks.h"

namespace vorlan {

namespace {

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool IsWordEnd(char c) { return c == '\t' || c == ' ' || c == ';'; }

const char* const kRefusedWords[] = {
    "cheat",
    "warp",
    "goto",
    "spawn",
    "pause",
    "exec",
    "g_set_time",
    "g_set_weather",
    "g_set_climate",
    "g_set_skybox",
    "g_mode",
    "g_video_mode_camera",
    "g_replace_prefab",
    "g_delete_uid",
    "g_delete_idx",
};

// The game's key names and their DirectInput codes.
constexpr KeyName kKeyNames[] = {
    {"esc", 0x01},         {"pause", 0xC5},    {"space", 0x39},     {"enter", 0x1C},     {"backspace", 0x0E},
    {"tab", 0x0F},         {"home", 0xC7},     {"end", 0xCF},       {"pgup", 0xC9},      {"pgdn", 0xD1},
    {"ins", 0xD2},         {"del", 0xD3},      {"grave", 0x29},     {"scrollock", 0x46}, {"numlock", 0x45},
    {"apostrophe", 0x28},  {"equal", 0x0D},    {"minus", 0x0C},     {"lbracket", 0x1A},  {"rbracket", 0x1B},
    {"semicolon", 0x27},   {"comma", 0x33},    {"period", 0x34},    {"slash", 0x35},     {"backslash", 0x2B},
    {"f1", 0x3B},          {"f2", 0x3C},       {"f3", 0x3D},        {"f4", 0x3E},        {"f5", 0x3F},
    {"f6", 0x40},          {"f7", 0x41},       {"f8", 0x42},        {"f9", 0x43},        {"f10", 0x44},
    {"f11", 0x57},         {"f12", 0x58},      {"key0", 0x0B},      {"key1", 0x02},      {"key2", 0x03},
    {"key3", 0x04},        {"key4", 0x05},     {"key5", 0x06},      {"key6", 0x07},      {"key7", 0x08},
    {"key8", 0x09},        {"key9", 0x0A},     {"num0", 0x52},      {"num1", 0x4F},      {"num2", 0x50},
    {"num3", 0x51},        {"num4", 0x4B},     {"num5", 0x4C},      {"num6", 0x4D},      {"num7", 0x47},
    {"num8", 0x48},        {"num9", 0x49},     {"numenter", 0x9C},  {"numplus", 0x4E},   {"numminus", 0x4A},
    {"nummultiply", 0x37}, {"numslash", 0xB5}, {"numperiod", 0x53}, {"a", 0x1E},         {"b", 0x30},
    {"c", 0x2E},           {"d", 0x20},        {"e", 0x12},         {"f", 0x21},         {"g", 0x22},
    {"h", 0x23},           {"i", 0x17},        {"j", 0x24},         {"k", 0x25},         {"l", 0x26},
    {"m", 0x32},           {"n", 0x31},        {"o", 0x18},         {"p", 0x19},         {"q", 0x10},
    {"r", 0x13},           {"s", 0x1F},        {"t", 0x14},         {"u", 0x16},         {"v", 0x2F},
    {"w", 0x11},           {"x", 0x2D},        {"y", 0x15},         {"z", 0x2C},
};
static_assert(std::size(kKeyNames) == 89);

const char* const kPauseMenuActions[] = {"menu",      "pause",     "photo_mode", "services", "gar_man",
                                         "quickload", "quicksave", "advoptions", "quit"};

void AddOnce(std::vector<uint8_t>& codes, uint8_t code) {
    if (std::find(codes.begin(), codes.end(), code) == codes.end()) codes.push_back(code);
}

std::string_view StripWrapper(std::string_view term, std::string_view open) {
    if (term.substr(0, open.size()) == open && term.size() > open.size() && term.back() == ')')
        return term.substr(open.size(), term.size() - open.size() - 1);
    return term;
}

// One alternative of a binding expression: a keyboard key, or nothing.
int KeyOfAlternative(std::string_view alt) {
    while (!alt.empty() && (alt.front() == ' ' || alt.front() == '\t')) alt.remove_prefix(1);
    size_t space = alt.find_first_of(" \t");
    if (space != std::string_view::npos) alt = alt.substr(0, space);
    alt = StripWrapper(alt, "short_press(");
    alt = StripWrapper(alt, "long_press(");
    constexpr std::string_view kKeyboard = "keyboard.";
    if (alt.substr(0, kKeyboard.size()) != kKeyboard) return -1;
    std::string_view name = alt.substr(kKeyboard.size());
    size_t end = name.find_first_of("&()!");
    if (end != std::string_view::npos) name = name.substr(0, end);
    size_t q = name.find('?');
    if (q != std::string_view::npos && q + 1 < name.size() && name[q + 1] == '0') name = name.substr(0, q);
    return KeyCodeOfName(name);
}

}  // namespace

// ---- Rules record ------------------------------------------------------------------------------

bool RulesActive(const RulesRecord& rules, uint32_t sequence, uint32_t connection_state, uint64_t now,
                 uint64_t max_age_ms) {
    if (sequence == 0 || (sequence & 1) != 0) return false;
    if (rules.receive_time == 0 || connection_state != kConnectionWelcomed) return false;
    const uint64_t age = now > rules.receive_time ? now - rules.receive_time : 0;
    return age < max_age_ms;
}

double DensityOfCode(int32_t code) { return code >= 1 && code <= 101 ? (code - 1) / 10.0 : -1.0; }

// ---- Console -----------------------------------------------------------------------------------

bool IsRefusedConsoleWord(std::string_view word) {
    if (word.substr(0, 5) == "edit_") return true;
    for (const char* refused : kRefusedWords)
        if (word == refused) return true;
    return false;
}

std::string RefusedConsoleWord(std::string_view line) {
    size_t i = 0;
    const size_t n = line.size();
    while (i < n) {
        while (i < n && IsWordEnd(line[i])) ++i;
        if (i >= n) break;
        char word[kConsoleWordMax];
        size_t kept = 0;
        while (i < n && !IsWordEnd(line[i])) {
            if (kept < kConsoleWordMax) word[kept++] = Lower(line[i]);
            ++i;
        }
        const std::string_view w(word, kept);
        if (IsRefusedConsoleWord(w)) return std::string(w);
        // The rest of this command (its arguments) runs to the next ';'.
        while (i < n && line[i] != ';') ++i;
    }
    return {};
}

int64_t FilterConsoleLine(ConsoleFilterState& state, const char** cell, int64_t mode) {
    if (state.rule_on.load(std::memory_order_acquire) && cell && *cell) {
        std::string refused = RefusedConsoleWord(*cell);
        if (!refused.empty()) {
            {
                std::unique_lock<std::shared_mutex> hold(state.word_lock);
                state.refused_word = refused;
            }
            state.refusals.fetch_add(1, std::memory_order_acq_rel);
            Log("[regels] console: '%s' geweigerd (regel van de server)", refused.c_str());
            return 0;
        }
    }
    GameConsoleFunction game = state.game.load(std::memory_order_acquire);
    return game ? game(cell, mode) : 0;
}

std::string RefusedWordShown(const ConsoleFilterState& state) {
    std::shared_lock<std::shared_mutex> hold(state.word_lock);
    return state.refused_word;
}

// ---- Pause and menu keys -----------------------------------------------------------------------

std::span<const KeyName> KeyNames() { return kKeyNames; }

int KeyCodeOfName(std::string_view name) {
    for (const KeyName& k : kKeyNames)
        if (name == k.name) return k.dik;
    return -1;
}

std::span<const char* const> PauseMenuActions() { return kPauseMenuActions; }

void AddBoundKeys(std::string_view text, std::vector<uint8_t>& codes) {
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(at, end - at);
        at = end + 1;
        size_t mix = line.find("mix ");
        if (mix == std::string_view::npos) continue;
        bool wanted = false;
        for (const char* action : kPauseMenuActions) {
            std::string needle = std::string("mix ") + action + " ";
            if (line.find(needle) != std::string_view::npos) {
                wanted = true;
                break;
            }
        }
        if (!wanted) continue;
        size_t first = line.find('`');
        size_t last = line.rfind('`');
        if (first == std::string_view::npos || last == first) continue;
        std::string_view expression = line.substr(first + 1, last - first - 1);
        size_t from = 0;
        while (from <= expression.size()) {
            size_t bar = expression.find('|', from);
            if (bar == std::string_view::npos) bar = expression.size();
            int code = KeyOfAlternative(expression.substr(from, bar - from));
            if (code > 0) AddOnce(codes, static_cast<uint8_t>(code));
            from = bar + 1;
        }
    }
}

std::vector<uint8_t> PauseMenuKeys(std::span<const std::string> texts) {
    std::vector<uint8_t> codes{0x01, 0xC5};
    for (const std::string& t : texts) AddBoundKeys(t, codes);
    return codes;
}

bool PauseBlockWanted(bool blocking, bool rule_on, bool driving, float kmh) {
    if (!rule_on || !driving) return false;
    return blocking ? kmh >= 2.0f : kmh >= 5.0f;
}

void PauseMenuBlock::Step(KeyPort& port, bool rule_on, bool driving, float kmh, uint64_t now) {
    const bool wanted = PauseBlockWanted(blocking, rule_on, driving, kmh);
    if (wanted != blocking) {
        if (!keys_built) {
            keys_built = true;
            keys = port.BuildKeys();
            std::string list;
            char hex[8];
            for (uint8_t k : keys) {
                std::snprintf(hex, sizeof hex, " %02X", k);
                list += hex;
            }
            Log("[regels] pauze en menu: toetsen (DIK)%s", list.c_str());
        }
        for (uint8_t k : keys) port.Withhold(k, wanted);
        if (wanted) last_presses = port.WithheldPresses();
        blocking = wanted;
        Log("[regels] pauze en menu %s (%.0f km/u)", wanted ? "dicht tijdens het rijden" : "weer vrij", kmh);
    }
    if (blocking) {
        int presses = port.WithheldPresses();
        if (presses != last_presses) {
            last_presses = presses;
            notice_until = now + kRulesNoticeMs;
        }
    }
}

void PauseMenuBlock::Release(KeyPort& port) {
    if (!blocking) return;
    for (uint8_t k : keys) port.Withhold(k, false);
    blocking = false;
}

// ---- Speed limiter -----------------------------------------------------------------------------

void LimiterRule::GiveBack(LimiterPort& port) {
    if (!applied) return;
    float speed = 0;
    uint8_t on = 0;
    if (port.Object() == object && port.Read(object, speed, on) && speed == last_written && on == 1)
        port.Write(object, own_speed, own_on);
    applied = false;
}

void LimiterRule::Step(LimiterPort& port, int limit, bool in_world, uint64_t now) {
    if (!in_world || !port.Found() || limit < 30 || limit > 300) limit = 0;
    const uintptr_t current = limit != 0 || applied ? port.Object() : 0;
    if (applied) {
        if (limit == 0 || current != object) {
            float speed = 0;
            uint8_t on = 0;
            if (current == object && port.Read(object, speed, on) && speed == last_written && on == 1)
                port.Write(object, own_speed, own_on);
            applied = false;
            Log("[regels] begrenzer van de server %s",
                limit != 0 ? "opnieuw (andere actor)" : "uit, eigen begrenzer terug");
            if (limit == 0) {
                displayed = 0;
                return;
            }
        }
    } else if (limit == 0) {
        displayed = 0;
        return;
    }
    if (current == 0) return;
    float speed = 0;
    uint8_t on = 0;
    if (!port.Read(current, speed, on)) return;
    const bool was_applied = applied;
    if (!applied || speed != last_written || on != 1) {
        own_speed = speed;
        own_on = on;
        own_active = port.OwnActive();
        object = current;
        if (applied)
            Log("[regels] begrenzer: game zette zelf %.0f km/u (vlag %u), dat wordt het eigen", speed,
                static_cast<unsigned>(on));
    }
    float target = static_cast<float>(limit);
    if (own_active && own_speed > 0) target = std::min(target, own_speed);
    if (speed != target || on != 1) {
        if (!port.Write(current, target, 1)) return;
    }
    if (!was_applied)
        Log("[regels] begrenzer van de server: %.0f km/u (had %.0f km/u, %s)", target, own_speed,
            own_active ? "eigen begrenzer aan" : "eigen begrenzer uit");
    last_written = target;
    applied = true;
    if (limit != displayed) {
        displayed = limit;
        notice_until = now + kRulesNoticeMs;
    }
}

// ---- Traffic density ---------------------------------------------------------------------------

bool IsTrafficText(std::string_view text) {
    if (text.empty() || text.size() > kTrafficTextMax) return false;
    return std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || c == '.'; });
}

std::string OwnTrafficOfCfg(std::string_view text) {
    std::string_view found;
    bool any = false;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(at, end - at);
        at = end + 1;
        if (line.substr(0, 5) != "uset ") continue;
        constexpr std::string_view kNeedle = "g_traffic \"";
        size_t p = line.find(kNeedle);
        if (p == std::string_view::npos) continue;
        std::string_view rest = line.substr(p + kNeedle.size());
        size_t quote = rest.find('"');
        if (quote == std::string_view::npos) continue;
        found = rest.substr(0, quote);
        any = true;
    }
    return any && IsTrafficText(found) ? std::string(found) : std::string("1");
}

std::string TrafficCommand(int code) {
    char text[32];
    const int tenths = code - 1;
    if (tenths % 10 == 0)
        std::snprintf(text, sizeof text, "g_traffic %d", tenths / 10);
    else
        std::snprintf(text, sizeof text, "g_traffic %d.%d", tenths / 10, tenths % 10);
    return text;
}

bool TrafficRule::Recover(std::string_view saved) {
    if (saved.empty() || !IsTrafficText(saved)) return false;
    own = std::string(saved);
    own_saved = true;
    Log("[regels] verkeer: eigen instelling %s van een vorige keer wordt teruggezet", own.c_str());
    return true;
}

void TrafficRule::Step(TrafficPort& port, int code, bool in_world, uint64_t now) {
    if (!in_world) {
        if (was_in_world) {
            was_in_world = false;
            out_since = now;
        }
        if (out_since != 0 && now - out_since > 10000) {
            applied = -1;
            out_since = 0;
        }
        return;
    }
    if (!was_in_world) {
        was_in_world = true;
        in_since = now;
        out_since = 0;
    }
    if (now - in_since < 3000 || !port.ConsoleReady()) return;
    if (code == applied && !(code == 0 && own_saved)) return;
    if (code > 0) {
        if (!own_saved) {
            own = port.ReadOwn();
            if (!IsTrafficText(own)) own = "1";
            port.SaveOwn(own);
            own_saved = true;
        }
        const std::string command = TrafficCommand(code);
        port.Run(command);
        Log("[regels] verkeer van de server: %s (eigen %s)", command.c_str(), own.c_str());
        applied = code;
        return;
    }
    if (own_saved) {
        port.Run("g_traffic " + own);
        port.ClearOwn();
        own_saved = false;
        Log("[regels] verkeer terug naar je eigen instelling: %s", own.c_str());
    }
    applied = 0;
}

// ---- One frame ---------------------------------------------------------------------------------

OwnSnapshot OwnSnapshotOf(const StateBlock* state) {
    OwnSnapshot own;
    if (!state) return own;
    own.exists = true;
    own.active = state->active != 0;
    own.paused = state->paused != 0;
    own.write_time = state->write_time;
    own.x = state->x;
    own.z = state->z;
    own.speed = state->speed;
    return own;
}

bool RulesInWorld(const OwnSnapshot& own, uint64_t now) {
    if (!own.exists || !own.active) return false;
    if (now > own.write_time && now - own.write_time >= 5000) return false;
    return own.x != 0 || own.z != 0;
}

bool RulesDriving(const OwnSnapshot& own, uint64_t now) {
    if (!own.exists || !own.active || own.paused) return false;
    if (now > own.write_time && now - own.write_time >= 1500) return false;
    return own.x != 0 || own.z != 0;
}

void RulesLogic::Frame(const RulesPorts& ports, const RulesInput& in, uint64_t now) {
    RulesRecord none;
    const RulesRecord& r = in.have_rules && in.rules ? *in.rules : none;
    const bool active = in.have_rules && RulesActive(r, in.sequence, in.connection_state, now, max_age_ms);
    if (active && in.sequence != logged_sequence) {
        logged_sequence = in.sequence;
        Log("[regels] van de server: begrenzer %d km/u, pauze %s, console %s, verkeer %.1f (-1 = eigen)", r.speed_limit,
            r.pause_blocked == 1 ? "dicht" : "vrij", r.console_blocked == 1 ? "dicht" : "open",
            DensityOfCode(r.density_code));
    }

    // Console.
    bool console_on = active && r.console_blocked == 1 && !in.admin;
    if (console_on && !console_tried && ports.install_console_filter) {
        console_tried = true;
        console_installed = ports.install_console_filter();
    }
    if (!console_installed) console_on = false;
    console.rule_on.store(console_on, std::memory_order_release);
    if (console_on != console_logged_on) {
        console_logged_on = console_on;
        Log("[regels] console %s", console_on ? "dicht voor valsspeelcommando's" : "open");
    }
    const uint32_t refusals = console.refusals.load(std::memory_order_acquire);
    if (refusals != seen_refusals) {
        seen_refusals = refusals;
        console_notice_until = now + kRulesNoticeMs;
    }

    const bool in_world = RulesInWorld(in.own, now);
    if (ports.limiter) limiter.Step(*ports.limiter, active ? r.speed_limit : 0, in_world, now);

    int code = active && r.density_code >= 1 && r.density_code <= 101 ? r.density_code : 0;
    const bool shared = code > 1 && in.shared_traffic;
    if (shared != shared_traffic_on) {
        shared_traffic_on = shared;
        Log("[regels] gedeeld verkeer: %s", shared ? "eigen verkeer uit, je ziet de auto's van de verkeersbaas"
                                                   : "weer eigen verkeer volgens de server");
    }
    if (shared) code = 1;
    if (ports.traffic) traffic.Step(*ports.traffic, code, in_world, now);

    const bool driving = RulesDriving(in.own, now);
    const float kmh = std::fabs(in.own.speed) * 3.6f;
    if (ports.keys) pause.Step(*ports.keys, active && r.pause_blocked == 1, driving, kmh, now);
}

void RulesLogic::Stop(const RulesPorts& ports) {
    console.rule_on.store(false, std::memory_order_release);
    if (ports.limiter) limiter.GiveBack(*ports.limiter);
    if (ports.keys) pause.Release(*ports.keys);
}

}  // namespace vorlan
