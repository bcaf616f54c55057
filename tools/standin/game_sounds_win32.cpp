// The game's sound system behind the functions of game_sounds.S: sound sets as the game builds
// them for a truck (events at fixed cells, each naming its path through slot 5 of their shared
// function table), events made from a path and a kind, played or stopped at a placement, and
// their parameters. What the core asks of an event shows on standard output:
//
//     [standin] geluid 3 gemaakt: /vehicle/truck/horn (soort 5)
//     [standin] geluid 3 speelt 3829119.8 ms        (or "stopt"; only when it changes)
//     [standin] geluid 3 rpm = 700.00               (a parameter's first value)
//     [standin] geluid 3 weg
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "tools/standin/game_win32.h"

namespace {

struct GameString {
    const char* text;
    uint32_t length;
    uint32_t capacity;
};

void* g_event_functions[8];
void* g_set_functions[1];

// The game's event wrapper as the core reads it: instance at 8, kind at 16, state at 20, volume
// at 24, pitch at 28.
struct Event {
    void** functions = g_event_functions;
    void* instance = nullptr;
    uint32_t kind = 0;
    uint32_t state = 0;
    float volume = 1.0f;
    float pitch = 1.0f;
    int id = 0;  // 0: an event of a sound set (never made, never printed)
    bool playing = false;
    char path[160] = {};
    std::map<uint64_t, float> params;
};
static_assert(offsetof(Event, instance) == 8 && offsetof(Event, kind) == 16 && offsetof(Event, pitch) == 28);

// A parameter: its word at 8 is what "geluid param zetten" looks at first.
struct Param {
    void* unused = nullptr;
    Event* event = nullptr;
    uint64_t token = 0;
};

int g_next_id = 1;

const char* ParamName(uint64_t token) {
    switch (token) {
        case 34228:
            return "rpm";
        case 785064:
            return "load";
        case 32446312:
            return "brake";
        case 52828504:
            return "turbo";
        default:
            return nullptr;
    }
}

// "[standin] geluid <id> speelt|stopt <ms> ms".
void PrintPlay(int id, bool playing) {
    std::printf("[standin] geluid %d %s %.1f ms\n", id, playing ? "speelt" : "stopt", vorlan::standin::PerformanceMs());
    std::fflush(stdout);
}

void NoOp() {}
const char* EventPath(Event* e) { return e->path; }
void StopEvent(Event* e, int) {
    if (e->id && e->playing) PrintPlay(e->id, false);
    e->playing = false;
}
void DestroyEvent(Event* e, int) {
    if (e->id) {
        std::printf("[standin] geluid %d weg\n", e->id);
        std::fflush(stdout);
    }
    e->id = 0;  // kept: the core may still hold the pointer in a log line
}
void DestroySet(void*, int) {}

void Functions() {
    for (void*& f : g_event_functions) f = reinterpret_cast<void*>(&NoOp);
    g_event_functions[0] = reinterpret_cast<void*>(&DestroyEvent);
    g_event_functions[5] = reinterpret_cast<void*>(&EventPath);
    g_event_functions[7] = reinterpret_cast<void*>(&StopEvent);
    g_set_functions[0] = reinterpret_cast<void*>(&DestroySet);
}

Event* SetEvent(const char* path) {
    Event* e = new Event;
    e->instance = e;
    std::strncpy(e->path, path, sizeof e->path - 1);
    return e;
}

// A truck's sound set: the function table at 0, events at their cells, the reference at 1240.
void Fill(unsigned char* set) {
    Functions();
    void* table = g_set_functions;
    std::memcpy(set, &table, sizeof table);
    const struct {
        size_t offset;
        const char* path;
    } cells[] = {{0x010, "/vehicle/truck/engine_brake"},
                 {0x018, "/vehicle/truck/engine"},
                 {0x028, "/vehicle/truck/air_horn"},
                 {0x030, "/vehicle/truck/horn"},
                 {1240, "/vehicle/truck/reverse"}};
    for (const auto& c : cells) {
        Event* e = SetEvent(c.path);
        std::memcpy(set + c.offset, &e, sizeof e);
    }
}

}  // namespace

extern "C" {
void* vorlan_standin_sound_memory(size_t n) { return std::calloc(1, n); }

void vorlan_standin_fill_sound_set(unsigned char* actor, unsigned char* set) {
    if (!set) return;
    Fill(set);
    std::memcpy(actor + 0x1D38, &set, sizeof set);
}

void vorlan_standin_sound_made(Event** cell, const GameString* path, uint32_t kind) {
    if (*cell) return;  // the cell already holds its event
    Functions();
    Event* e = SetEvent(path && path->text ? path->text : "");
    e->id = g_next_id++;
    e->kind = kind;
    *cell = e;
    std::printf("[standin] geluid %d gemaakt: %s (soort %u)\n", e->id, e->path, kind);
    std::fflush(stdout);
}

void vorlan_standin_sound_played(Event* e, uint8_t play, const void*) {
    if (!e->id || e->playing == (play != 0)) return;
    e->playing = play != 0;
    e->state = play ? 1 : 0;
    PrintPlay(e->id, e->playing);
}

void* vorlan_standin_sound_param_of(Event* e, uint64_t token) {
    if (!ParamName(token)) return nullptr;
    Param* p = new Param;
    p->unused = p;
    p->event = e;
    p->token = token;
    return p;
}

void vorlan_standin_sound_param_set(Param* p, float value) {
    Event* e = p->event;
    const bool first = !e->params.count(p->token);
    e->params[p->token] = value;
    if (first && e->id) {
        std::printf("[standin] geluid %d %s = %.2f\n", e->id, ParamName(p->token), value);
        std::fflush(stdout);
    }
    delete p;
}
}

namespace vorlan::standin {

void* MakePlayerSoundSet() {
    auto* set = static_cast<unsigned char*>(std::calloc(1, 0x668));
    if (set) Fill(set);
    return set;
}

}  // namespace vorlan::standin
