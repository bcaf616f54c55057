// The hook entries the spawner puts in front of game functions whose argument lists are only
// partly known: every argument (registers, a floating-point one, stack arguments) and the return
// value must pass through unchanged, and ours must run after (or before) the game's function with
// its first integer arguments.
#include <gtest/gtest.h>

#include <cstdint>

#include "core/remote/spawner_thunks.h"

namespace vorlan {
namespace {

struct Seen {
    int64_t a = 0, c = 0, d = 0, e = 0, f = 0, g = 0;
    double b = 0;
};
Seen g_seen;
uintptr_t g_handler_args[3];
int g_order = 0, g_game_at = 0, g_handler_at = 0;

int64_t VORLAN_GAME_ABI Game(int64_t a, double b, int64_t c, int64_t d, int64_t e, int64_t f, int64_t g) {
    g_seen = {a, c, d, e, f, g, b};
    g_game_at = ++g_order;
    return a + c + d + e + f + g;
}

double VORLAN_GAME_ABI GameReturningADouble(int64_t, double x) { return x * 2; }

// What the core's stop would see while the game's function runs under the entry.
int32_t g_inside_during_game = -1;
int64_t VORLAN_GAME_ABI GameThatLooksInside(int64_t a, double, int64_t, int64_t, int64_t, int64_t, int64_t) {
    g_inside_during_game = vorlan_spawner_entries_inside->load();
    return a;
}

}  // namespace
}  // namespace vorlan

// The entries as the game's callers see them. The compiler keeps the game's calling convention on
// a declared function, not on a function pointer type, so the test calls them by name.
extern "C" {
int64_t VORLAN_GAME_ABI UpdateAsCalled(int64_t, double, int64_t, int64_t, int64_t, int64_t,
                                       int64_t) __asm__("vorlan_spawner_update");
double VORLAN_GAME_ABI RenderAsCalled(int64_t, double) __asm__("vorlan_spawner_render");
int64_t VORLAN_GAME_ABI TeardownAsCalled(int64_t, double, int64_t, int64_t, int64_t, int64_t,
                                         int64_t) __asm__("vorlan_spawner_teardown");
}

namespace vorlan {
namespace {

void VORLAN_GAME_ABI Handler(uintptr_t a, uintptr_t b, uintptr_t c) {
    g_handler_args[0] = a;
    g_handler_args[1] = b;
    g_handler_args[2] = c;
    g_handler_at = ++g_order;
    // Ours is free to use the volatile registers: the entry must keep the game's results anyway.
    volatile double clobber = static_cast<double>(a) * 1.5;
    (void)clobber;
}

void Reset() {
    g_seen = {};
    g_order = g_game_at = g_handler_at = 0;
    g_handler_args[0] = g_handler_args[1] = g_handler_args[2] = 0;
}

// A thread in the game's function returns into the entry: the stop must count it as inside.
TEST(SpawnerHookEntries, TheGamesCallCountsAsInsideTheEntries) {
    Reset();
    vorlan_spawner_update_original = reinterpret_cast<void*>(&GameThatLooksInside);
    vorlan_spawner_update_after = &Handler;
    const int32_t before = vorlan_spawner_entries_inside->load();
    EXPECT_EQ(UpdateAsCalled(7, 0.0, 0, 0, 0, 0, 0), 7);
    EXPECT_EQ(g_inside_during_game, before + 1);
    EXPECT_EQ(vorlan_spawner_entries_inside->load(), before) << "the count goes back when the entry returns";
}

TEST(SpawnerHookEntries, AfterEntryPassesEveryArgumentAndTheResultThenCallsOurs) {
    Reset();
    vorlan_spawner_update_original = reinterpret_cast<void*>(&Game);
    vorlan_spawner_update_after = &Handler;
    EXPECT_EQ(UpdateAsCalled(0x1111, 2.5, 0x3333, 0x4444, 0x5555, 0x6666, 0x7777),
              0x1111 + 0x3333 + 0x4444 + 0x5555 + 0x6666 + 0x7777);
    EXPECT_EQ(g_seen.a, 0x1111);
    EXPECT_EQ(g_seen.b, 2.5);
    EXPECT_EQ(g_seen.c, 0x3333);
    EXPECT_EQ(g_seen.d, 0x4444);
    EXPECT_EQ(g_seen.e, 0x5555) << "first stack argument";
    EXPECT_EQ(g_seen.f, 0x6666);
    EXPECT_EQ(g_seen.g, 0x7777);
    EXPECT_EQ(g_game_at, 1);
    EXPECT_EQ(g_handler_at, 2) << "ours runs after the game's function";
    EXPECT_EQ(g_handler_args[0], 0x1111u);
    EXPECT_EQ(g_handler_args[2], 0x3333u);

    // A floating-point result comes back in xmm0 and survives our handler.
    vorlan_spawner_render_original = reinterpret_cast<void*>(&GameReturningADouble);
    vorlan_spawner_render_after = &Handler;
    EXPECT_EQ(RenderAsCalled(7, 1.25), 2.5);
    EXPECT_EQ(g_handler_args[0], 7u);
}

TEST(SpawnerHookEntries, BeforeEntryCallsOursFirstAndHandsEverythingOn) {
    Reset();
    vorlan_spawner_teardown_original = reinterpret_cast<void*>(&Game);
    vorlan_spawner_teardown_before = &Handler;
    EXPECT_EQ(TeardownAsCalled(1, -0.75, 3, 4, 5, 6, 7), 26);
    EXPECT_EQ(g_handler_at, 1);
    EXPECT_EQ(g_game_at, 2);
    EXPECT_EQ(g_handler_args[0], 1u);
    EXPECT_EQ(g_seen.b, -0.75) << "xmm1 kept across our call";
    EXPECT_EQ(g_seen.e, 5);
    EXPECT_EQ(g_seen.g, 7);
}

}  // namespace
}  // namespace vorlan
