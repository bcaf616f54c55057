// What the stand-in offers the core's server rules and world time: the console window with a line
// typed into it, the truck's speed limiter with the player's own setting, the sky and the
// dashboard clock (game_rules.S, game_rules_win32.cpp), and the options that set them up.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vorlan::standin {

struct RulesOptions {
    struct Typed {
        double at_s;
        std::string text;
    };
    std::vector<Typed> typed;       // --type-console S TEXT (Windows only)
    float own_limiter_kmh = 100.f;  // --own-limiter KMH:SWITCH (Windows only)
    uint8_t own_limiter_on = 0;
    bool limiter_given = false;
    uint32_t game_clock = 480;  // --game-clock MINUTES: game.time at the start of the drive
    double kill_at_s = -1;      // --kill-at S: the game dies at once, no library is told (Windows only)
    double swap_at_s = -1;      // --swap-at S: another truck's limiter, and the sky gone for 3 s (Windows only)
};

// Takes the option at argv[i] with its values (i moves past them): 1 taken, 0 not one of these,
// -1 taken but malformed (a line says why).
int ParseRulesOption(int argc, char** argv, int& i, RulesOptions& o);
// Whether an option was given that only the Windows build has.
bool RulesNeedWindows(const RulesOptions& o);

#if defined(_WIN32)
// Lays out the limiter, the sky and the console window; prints the limiter's first state.
void OpenGameRules(const RulesOptions& o);
// Once a frame: the lines due are typed into the console window (`script_s` counts like the input
// script), changes of the limiter and the sky print a line, and the dashboard is asked once a game
// minute (`game_minutes`, the game.time channel).
void RunGameRulesFrame(const RulesOptions& o, double script_s, uint32_t game_minutes);
// Whether the console window's call and the dashboard's call hold the bytes they were built with:
// "[standin] console call as built|changed, dashboard call as built|changed".
void PrintGameRulesCode();
#endif

}  // namespace vorlan::standin
