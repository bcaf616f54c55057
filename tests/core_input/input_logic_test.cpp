// The rules of input capture: what the game may see on the state, buffered and window paths, what
// the tablet gets, blocked-key counting and the controller registry.
#include "core/runtime/input_logic.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace vorlan::input {
namespace {

constexpr int kDikA = 0x1E;
constexpr int kDikEsc = 0x01;
constexpr int kDikF1 = 0x3B;

std::vector<uint8_t> MouseState(size_t size, int32_t dx, int32_t dy, int32_t wheel, std::vector<int> buttons_down) {
    std::vector<uint8_t> s(size, 0);
    std::memcpy(s.data(), &dx, 4);
    std::memcpy(s.data() + 4, &dy, 4);
    std::memcpy(s.data() + 8, &wheel, 4);
    for (int b : buttons_down) s[kMouseButtonOffset + b] = 0x80;
    return s;
}

int32_t Int32At(const std::vector<uint8_t>& s, size_t at) {
    int32_t v;
    std::memcpy(&v, s.data() + at, 4);
    return v;
}

std::vector<uint8_t> KeyboardState(std::vector<int> down) {
    std::vector<uint8_t> s(kKeyboardStateSize, 0);
    for (int d : down) s[d] = 0x80;
    return s;
}

std::vector<uint8_t> JoystickState(size_t size, std::vector<int> down) {
    std::vector<uint8_t> s(size, 0);
    for (int b : down) s[kControllerButtonOffset + b] = 0x80;
    return s;
}

BufferedEvent Event(uint32_t offset, uint32_t data) { return BufferedEvent{offset, data, 0, 0, 0}; }

uint32_t Filter(InputState& st, std::vector<BufferedEvent>& ev, DeviceKind kind, int controller = -1) {
    uint32_t n = st.FilterEvents(reinterpret_cast<uint8_t*>(ev.data()), sizeof(BufferedEvent),
                                 static_cast<uint32_t>(ev.size()), kind, controller);
    ev.resize(n);
    return n;
}

std::vector<uint32_t> Offsets(const std::vector<BufferedEvent>& ev) {
    std::vector<uint32_t> out;
    for (const auto& e : ev) out.push_back(e.offset);
    return out;
}

const void* Device(int i) { return reinterpret_cast<const void*>(static_cast<uintptr_t>(0x1000 + i * 0x10)); }

// ---- focus: the game sees no keyboard and no mouse, the tablet gets the mouse ----

TEST(InputFocus, StateReadsAreEmptiedAndFeedTheTablet) {
    struct Case {
        size_t size;
    } cases[] = {{kMouseStateSize}, {kMouseState2Size}};
    for (const auto& c : cases) {
        InputState st;
        st.BlockKey(kDikA, true);  // filtering on must not change the focus rules
        st.SetFocus(true);
        auto m = MouseState(c.size, 30, -20, 240, {0, 2});
        st.FilterState(m.data(), m.size(), -1);
        EXPECT_EQ(m, std::vector<uint8_t>(c.size, 0)) << c.size;
        TabletMouseReading r = st.TabletMouse(1000, 800);
        EXPECT_EQ(r.x, 530);
        EXPECT_EQ(r.y, 380);
        EXPECT_TRUE(r.buttons[0]);
        EXPECT_FALSE(r.buttons[1]);
        EXPECT_TRUE(r.buttons[2]);
        EXPECT_EQ(r.wheel, 2);
    }
    InputState st;
    st.SetFocus(true);
    auto k = KeyboardState({kDikA, kDikEsc, 0xC8});
    st.FilterState(k.data(), k.size(), -1);
    EXPECT_EQ(k, std::vector<uint8_t>(kKeyboardStateSize, 0));
}

TEST(InputFocus, BufferedEventsAreRemovedButReleasesReachTheGame) {
    InputState st;
    st.SetFocus(true);
    std::vector<BufferedEvent> keys = {Event(kDikA, 0x80), Event(0x11, 0x80), Event(kDikA, 0), Event(0x11, 0)};
    Filter(st, keys, DeviceKind::Keyboard);
    // Only releases pass: a key held when the tablet opened is let go in the game as well.
    EXPECT_EQ(Offsets(keys), (std::vector<uint32_t>{kDikA, 0x11}));
    for (const auto& e : keys) EXPECT_EQ(e.data, 0u);

    std::vector<BufferedEvent> mouse = {Event(0, 15),    Event(4, static_cast<uint32_t>(-5)),
                                        Event(8, 120),   Event(12, 0x80),
                                        Event(13, 0x80), Event(12, 0)};
    Filter(st, mouse, DeviceKind::Mouse);
    EXPECT_EQ(Offsets(mouse), (std::vector<uint32_t>{12}));  // the release of the left button
    TabletMouseReading r = st.TabletMouse(200, 100);
    EXPECT_EQ(r.x, 115);
    EXPECT_EQ(r.y, 45);
    // Left was pressed and released in this read: one frame down, so that the click counts.
    EXPECT_TRUE(r.buttons[0]);
    EXPECT_TRUE(r.buttons[1]);
    EXPECT_EQ(r.wheel, 1);
    r = st.TabletMouse(200, 100);
    EXPECT_FALSE(r.buttons[0]);
    EXPECT_TRUE(r.buttons[1]);
}

TEST(InputFocus, KeyHeldWhenTheTabletOpensIsReleasedInTheGameOnEveryPath) {
    InputState st;
    // Held before focus: the game saw it down on all three paths.
    auto k = KeyboardState({kDikA});
    st.FilterState(k.data(), k.size(), -1);
    EXPECT_EQ(k[kDikA], 0x80);
    EXPECT_EQ(st.RouteMessage(kWmKeyDown, 'A', kDikA), Route::Game);

    st.SetFocus(true);
    // Still held: the state read shows it up, so the game lets go.
    k = KeyboardState({kDikA});
    st.FilterState(k.data(), k.size(), -1);
    EXPECT_EQ(k[kDikA], 0);
    // Auto-repeat goes to the tablet only; the release goes to the tablet and the game.
    EXPECT_EQ(st.RouteMessage(kWmKeyDown, 'A', kDikA), Route::Handler);
    EXPECT_EQ(st.RouteMessage(kWmKeyUp, 'A', kDikA), Route::HandlerAndGame);
    EXPECT_EQ(st.RouteMessage(kWmSysKeyUp, 0x12, 0x38), Route::HandlerAndGame);
    std::vector<BufferedEvent> ev = {Event(kDikA, 0)};
    EXPECT_EQ(Filter(st, ev, DeviceKind::Keyboard), 1u);
}

TEST(InputFocus, ControllersAreNotTakenByTheTablet) {
    InputState st;
    int pad = st.RegisterController(Device(0), 0xC24F046D, "Wheel");
    st.SetFocus(true);
    auto j = JoystickState(kJoystickStateSize, {0, 5});
    st.FilterState(j.data(), j.size(), pad);
    EXPECT_EQ(j, JoystickState(kJoystickStateSize, {0, 5}));
}

TEST(InputFocus, SwitchingOnClearsWhatTheMouseDidBefore) {
    InputState st;
    st.SetFocus(true);
    auto m = MouseState(kMouseStateSize, 50, 50, 0, {0});
    st.FilterState(m.data(), m.size(), -1);
    (void)st.TabletMouse(100, 100);  // cursor now at 99, 99
    m = MouseState(kMouseStateSize, 7, 7, 360, {0});
    st.FilterState(m.data(), m.size(), -1);
    st.SetFocus(false);
    st.SetFocus(true);
    TabletMouseReading r = st.TabletMouse(100, 100);
    EXPECT_EQ(r.x, 50);
    EXPECT_EQ(r.y, 50);
    EXPECT_FALSE(r.buttons[0]);
    EXPECT_EQ(r.wheel, 0);
}

TEST(InputFocus, WindowMessages) {
    struct Case {
        bool focus;
        unsigned message;
        Route route;
    } cases[] = {
        {true, kWmKeyDown, Route::Handler},
        {true, kWmSysKeyDown, Route::Handler},
        {true, kWmChar, Route::Handler},
        {true, kWmSysChar, Route::Handler},
        {true, kWmKeyUp, Route::HandlerAndGame},
        {true, kWmSysKeyUp, Route::HandlerAndGame},
        {true, kWmMouseMove, Route::Swallow},
        {true, kWmLButtonDown, Route::Swallow},
        {true, 0x0202, Route::Swallow},  // left up
        {true, 0x0204, Route::Swallow},  // right down
        {true, kWmMButtonDblClk, Route::Swallow},
        {true, kWmMouseWheel, Route::Swallow},
        {true, 0x0005, Route::Game},  // size
        {true, 0x020B, Route::Game},  // X button: not the tablet's
        {false, kWmKeyDown, Route::Game},
        {false, kWmKeyUp, Route::Game},
        {false, kWmChar, Route::Game},
        {false, kWmMouseMove, Route::Game},
        {false, kWmMouseWheel, Route::Game},
    };
    for (const auto& c : cases) {
        InputState st;
        st.SetFocus(c.focus);
        EXPECT_EQ(st.RouteMessage(c.message, 'Q', 0x10), c.route) << c.focus << " 0x" << std::hex << c.message;
    }
}

// ---- the focus goes while a key is held ----

// The tablet closes on the press of Escape (or its own key) as soon as the live key state shows it,
// which is before the game's next read: the press then meets each path after the switch. Each path
// keeps such a key until it sees it released there; the release passes, the next press is the
// game's. A key that was not held passes at once.
enum class Path { State, Buffer, Window };

// One step on one path: the key goes down (or stays down) or up; true when the game sees it.
bool GameSees(InputState& st, Path path, int dik, bool down) {
    switch (path) {
        case Path::State: {
            auto k = KeyboardState(down ? std::vector<int>{dik} : std::vector<int>{});
            st.FilterState(k.data(), k.size(), -1);
            return k[dik] != 0 || !down;  // a key shown up is the game's as well
        }
        case Path::Buffer: {
            std::vector<BufferedEvent> ev = {Event(static_cast<uint32_t>(dik), down ? 0x80 : 0)};
            return Filter(st, ev, DeviceKind::Keyboard) == 1;
        }
        case Path::Window:
            return st.RouteMessage(down ? kWmKeyDown : kWmKeyUp, 0x1B, dik) == Route::Game;
    }
    return false;
}

TEST(InputFocusEnds, KeysHeldAtTheSwitchStayFromTheGameUntilReleasedOnEachPath) {
    struct Step {
        bool down;
        bool game_sees;
    };
    const std::vector<Step> held_over = {
        {true, false},  // the press that closed the tablet
        {true, false},  // still down: a later poll or an auto-repeat
        {false, true},  // the release reaches the game
        {true, true},   // the next press is the game's
    };
    const std::vector<Step> not_held = {{true, true}, {false, true}};
    struct Case {
        const char* name;
        Path path;
        bool held_at_switch;
        const std::vector<Step>* steps;
    } cases[] = {
        {"state, held", Path::State, true, &held_over},        {"buffer, held", Path::Buffer, true, &held_over},
        {"window, held", Path::Window, true, &held_over},      {"state, other key", Path::State, false, &not_held},
        {"buffer, other key", Path::Buffer, false, &not_held}, {"window, other key", Path::Window, false, &not_held},
    };
    for (const auto& c : cases) {
        InputState st;
        st.ReserveKey(9, 0x0F, true);  // the tablet's own key, as in the game
        st.SetFocus(true);
        const uint8_t held[] = {kDikEsc};
        st.SetFocus(false, c.held_at_switch ? std::span<const uint8_t>(held) : std::span<const uint8_t>());
        for (size_t i = 0; i < c.steps->size(); ++i) {
            const Step& step = (*c.steps)[i];
            EXPECT_EQ(GameSees(st, c.path, kDikEsc, step.down), step.game_sees) << c.name << ", step " << i;
        }
    }
}

TEST(InputFocusEnds, EachPathWaitsForItsOwnRelease) {
    // A short press: the state read already shows the key up while the buffer still holds its
    // press and the window has yet to get its key-down.
    InputState st;
    st.SetFocus(true);
    const uint8_t held[] = {kDikEsc};
    st.SetFocus(false, held);
    EXPECT_TRUE(GameSees(st, Path::State, kDikEsc, false));
    std::vector<BufferedEvent> ev = {Event(kDikEsc, 0x80), Event(kDikEsc, 0), Event(kDikA, 0x80)};
    Filter(st, ev, DeviceKind::Keyboard);
    EXPECT_EQ(Offsets(ev), (std::vector<uint32_t>{kDikEsc, kDikA}));
    EXPECT_EQ(ev[0].data, 0u);
    EXPECT_EQ(st.RouteMessage(kWmKeyDown, 0x1B, kDikEsc), Route::Swallow);
    EXPECT_EQ(st.RouteMessage(kWmChar, 0x1B, 0), Route::Swallow);
    EXPECT_EQ(st.RouteMessage(kWmKeyUp, 0x1B, kDikEsc), Route::Game);
    EXPECT_EQ(st.RouteMessage(kWmKeyDown, 0x1B, kDikEsc), Route::Game);
    EXPECT_EQ(st.RouteMessage(kWmChar, 0x1B, 0), Route::Game);
}

TEST(InputFocusEnds, HeldKeysAreFilteredBeforeAnythingElseIsReserved) {
    InputState st;
    st.SetFocus(true);
    const uint8_t held[] = {kDikEsc};
    st.SetFocus(false, held);
    EXPECT_TRUE(st.Filtering());
    EXPECT_FALSE(GameSees(st, Path::State, kDikEsc, true));
    EXPECT_FALSE(GameSees(st, Path::Buffer, kDikEsc, true));
}

TEST(InputMessages, CharactersGoWhereTheirKeyDownWent) {
    struct Case {
        const char* name;
        bool focus;
        unsigned key_message;  // the key message before the character
        int dik;
        unsigned char_message;
        Route route;
    } cases[] = {
        {"free key", false, kWmKeyDown, kDikA, kWmChar, Route::Game},
        {"key reserved in the window", false, kWmKeyDown, 0x0F, kWmChar, Route::Swallow},
        {"blocked key", false, kWmKeyDown, kDikF1, kWmChar, Route::Swallow},
        {"system key reserved in the window", false, kWmSysKeyDown, 0x0F, kWmSysChar, Route::Swallow},
        {"dead key reserved in the window", false, kWmKeyDown, 0x0F, kWmDeadChar, Route::Swallow},
        {"after a key-up", false, kWmKeyUp, 0x0F, kWmChar, Route::Game},
        {"under focus", true, kWmKeyDown, kDikA, kWmChar, Route::Handler},
    };
    for (const auto& c : cases) {
        InputState st;
        st.ReserveKeyInWindow(9, 0x0F, true);
        st.BlockKey(kDikF1, true);
        st.SetFocus(c.focus);
        st.RouteMessage(c.key_message, 0, c.dik);
        EXPECT_EQ(st.RouteMessage(c.char_message, 'x', 0), c.route) << c.name;
    }
    // A key-down that went to the tablet just before the focus went: its character follows it
    // after the switch and must not reach the game either.
    InputState st;
    st.SetFocus(true);
    EXPECT_EQ(st.RouteMessage(kWmKeyDown, 0x1B, kDikEsc), Route::Handler);
    st.SetFocus(false);
    EXPECT_EQ(st.RouteMessage(kWmChar, 0x1B, 0), Route::Swallow);
    EXPECT_EQ(st.RouteMessage(kWmKeyUp, 0x1B, kDikEsc), Route::Game);
    EXPECT_EQ(st.RouteMessage(kWmKeyDown, 'A', kDikA), Route::Game);
    EXPECT_EQ(st.RouteMessage(kWmChar, 'a', 0), Route::Game);
}

// ---- the tablet's cursor ----

TEST(TabletMouse, StartsCentredIsClampedAndCountsWheelNotches) {
    struct Case {
        int dx, dy, wheel;
        int x, y, notches;
    } cases[] = {
        {0, 0, 0, 400, 300, 0},        {-5000, -5000, 0, 0, 0, 0}, {5000, 5000, 0, 799, 599, 0},
        {10, -10, -240, 410, 290, -2}, {0, 0, 119, 400, 300, 0},   {0, 0, 360, 400, 300, 3},
    };
    for (const auto& c : cases) {
        InputState st;
        st.SetFocus(true);
        auto m = MouseState(kMouseStateSize, c.dx, c.dy, c.wheel, {});
        st.FilterState(m.data(), m.size(), -1);
        TabletMouseReading r = st.TabletMouse(800, 600);
        EXPECT_EQ(r.x, c.x) << c.dx;
        EXPECT_EQ(r.y, c.y) << c.dy;
        EXPECT_EQ(r.wheel, c.notches) << c.wheel;
        // Read once: the accumulators are empty afterwards.
        TabletMouseReading again = st.TabletMouse(800, 600);
        EXPECT_EQ(again.x, c.x);
        EXPECT_EQ(again.wheel, 0);
    }
}

// A game that reads the mouse both ways gets each movement from both: the tablet takes it once.
TEST(TabletMouse, MovementReadBothWaysCountsOnce) {
    struct Frame {
        bool state;   // the game reads the mouse state this frame
        bool buffer;  // and its buffer
    };
    struct Case {
        const char* name;
        Frame frame;
        int frames;
        int x, y;  // the cursor after all frames, from 500, 500; each frame moves 4, -2
        bool left;
        int notches;
    } cases[] = {
        {"state only", {true, false}, 10, 540, 480, true, 1},
        {"buffer only", {false, true}, 10, 540, 480, true, 1},
        {"both", {true, true}, 10, 540, 480, true, 1},
    };
    for (const auto& c : cases) {
        InputState st;
        st.SetFocus(true);
        (void)st.TabletMouse(1000, 1000);
        for (int f = 0; f < c.frames; ++f) {
            const int wheel = f == 0 ? 120 : 0;
            if (c.frame.state) {
                auto m = MouseState(kMouseState2Size, 4, -2, wheel, {0});
                st.FilterState(m.data(), m.size(), -1);
            }
            if (c.frame.buffer) {
                std::vector<BufferedEvent> ev = {Event(0, 4), Event(4, static_cast<uint32_t>(-2))};
                if (f == 0) ev.push_back(Event(8, 120));
                if (f == 0) ev.push_back(Event(kMouseButtonOffset, 0x80));
                Filter(st, ev, DeviceKind::Mouse);
            }
            TabletMouseReading r = st.TabletMouse(1000, 1000);
            if (f == 0) {
                EXPECT_EQ(r.wheel, c.notches) << c.name;
            }
            if (f == c.frames - 1) {
                EXPECT_EQ(r.x, c.x) << c.name;
                EXPECT_EQ(r.y, c.y) << c.name;
                EXPECT_EQ(r.buttons[0], c.left) << c.name;
            }
        }
    }
}

// What the tablet reads frame by frame while the game reads the mouse buffer: a press and its
// release that arrive in one read (a quick click, a slow frame) still give one frame down.
TEST(TabletMouse, EveryPressInTheBufferIsSeen) {
    constexpr uint32_t kLeft = kMouseButtonOffset, kRight = kMouseButtonOffset + 1;
    struct Case {
        const char* name;
        std::vector<std::vector<BufferedEvent>> reads;  // one per frame
        std::vector<std::array<bool, 2>> seen;          // left, right after each frame
    } cases[] = {
        {"press and release in one read", {{Event(kLeft, 0x80), Event(kLeft, 0)}, {}}, {{true, false}, {false, false}}},
        {"held over frames",
         {{Event(kLeft, 0x80)}, {}, {Event(kLeft, 0)}, {}},
         {{true, false}, {true, false}, {false, false}, {false, false}}},
        {"moves around a quick click",
         {{Event(0, 3), Event(kLeft, 0x80), Event(4, 2), Event(kLeft, 0)}, {Event(0, 1)}},
         {{true, false}, {false, false}}},
        {"two quick clicks in one read",
         {{Event(kLeft, 0x80), Event(kLeft, 0), Event(kLeft, 0x80), Event(kLeft, 0)}, {}},
         {{true, false}, {false, false}}},
        {"right button", {{Event(kRight, 0x80), Event(kRight, 0)}, {}}, {{false, true}, {false, false}}},
        {"a release alone (held when the tablet opened)", {{Event(kLeft, 0)}, {}}, {{false, false}, {false, false}}},
    };
    for (auto& c : cases) {
        InputState st;
        st.SetFocus(true);
        (void)st.TabletMouse(1000, 1000);
        for (size_t f = 0; f < c.reads.size(); ++f) {
            Filter(st, c.reads[f], DeviceKind::Mouse);
            TabletMouseReading r = st.TabletMouse(1000, 1000);
            EXPECT_EQ(r.buttons[0], c.seen[f][0]) << c.name << ", frame " << f;
            EXPECT_EQ(r.buttons[1], c.seen[f][1]) << c.name << ", frame " << f;
        }
    }
}

TEST(TabletMouse, StateTakesOverWhenTheGameStopsReadingTheBuffer) {
    InputState st;
    st.SetFocus(true);
    (void)st.TabletMouse(1000, 1000);
    auto state_frame = [&] {
        auto m = MouseState(kMouseStateSize, 1, 0, 0, {});
        st.FilterState(m.data(), m.size(), -1);
    };
    // Both read: one step per frame.
    for (int f = 0; f < 5; ++f) {
        state_frame();
        std::vector<BufferedEvent> ev = {Event(0, 1)};
        Filter(st, ev, DeviceKind::Mouse);
        (void)st.TabletMouse(1000, 1000);
    }
    // A buffered read that found nothing still says the buffer is read: the state's step is dropped.
    state_frame();
    std::vector<BufferedEvent> none;
    EXPECT_EQ(st.FilterEvents(reinterpret_cast<uint8_t*>(none.data()), sizeof(BufferedEvent), 0, DeviceKind::Mouse, -1),
              0u);
    EXPECT_EQ(st.TabletMouse(1000, 1000).x, 505);
    // The buffer is no longer read: after a while the state moves the cursor again.
    int x = 0;
    for (int f = 0; f < 2 * kBufferedMouseStale; ++f) {
        state_frame();
        x = st.TabletMouse(1000, 1000).x;
    }
    EXPECT_GT(x, 505);
    EXPECT_LE(x, 505 + 2 * kBufferedMouseStale);
}

TEST(TabletMouse, PartsOfANotchAddUp) {
    InputState st;
    st.SetFocus(true);
    for (int i = 0; i < 4; ++i) {
        std::vector<BufferedEvent> ev = {Event(8, 40)};
        Filter(st, ev, DeviceKind::Mouse);
        EXPECT_EQ(st.TabletMouse(10, 10).wheel, i == 2 ? 1 : 0) << i;
    }
}

TEST(TabletMouse, CursorFollowsAShrunkenDisplay) {
    InputState st;
    st.SetFocus(true);
    EXPECT_EQ(st.TabletMouse(1920, 1080).x, 960);
    TabletMouseReading r = st.TabletMouse(640, 480);
    EXPECT_EQ(r.x, 639);
    EXPECT_EQ(r.y, 479);
}

// ---- reservations ----

TEST(InputReserve, VirtualKeysFourToSixAreMouseButtons) {
    struct Case {
        int vk;
        int button;
    } cases[] = {{4, 2}, {5, 3}, {6, 4}};
    for (const auto& c : cases) {
        InputState st;
        st.ReserveKey(c.vk, 0, true);
        for (int b = 0; b < 8; ++b) EXPECT_EQ(st.MouseButtonReserved(b), b == c.button) << c.vk << " " << b;
        EXPECT_FALSE(st.KeyReserved(c.vk));

        auto m = MouseState(kMouseState2Size, 0, 0, 0, {0, 1, 2, 3, 4, 5});
        st.FilterState(m.data(), m.size(), -1);
        for (int b = 0; b < 8; ++b)
            EXPECT_EQ(m[kMouseButtonOffset + b], (b <= 5 && b != c.button) ? 0x80 : 0) << c.vk << " " << b;

        std::vector<BufferedEvent> ev = {Event(kMouseButtonOffset + c.button, 0x80), Event(kMouseButtonOffset, 0x80),
                                         Event(kMouseButtonOffset + c.button, 0)};
        Filter(st, ev, DeviceKind::Mouse);
        EXPECT_EQ(Offsets(ev), (std::vector<uint32_t>{kMouseButtonOffset}));

        st.ReserveKey(c.vk, 0, false);
        EXPECT_FALSE(st.MouseButtonReserved(c.button));
    }
}

TEST(InputReserve, FourButtonStateIsNotWrittenPastItsEnd) {
    InputState st;
    st.ReserveKey(6, 0, true);  // button 4 does not exist in the small state
    std::vector<uint8_t> buffer(kMouseStateSize + 4, 0xAB);
    auto m = MouseState(kMouseStateSize, 0, 0, 0, {0, 1, 2, 3});
    std::memcpy(buffer.data(), m.data(), m.size());
    st.FilterState(buffer.data(), kMouseStateSize, -1);
    EXPECT_EQ(buffer[kMouseStateSize], 0xAB);
    EXPECT_EQ(buffer[kMouseButtonOffset + 3], 0x80);
}

TEST(InputReserve, ReservedKeysAreHeldBackOnTheirOwnPath) {
    InputState st;
    st.ReserveKey('T', 0x14, true);
    st.ReserveKeyInWindow('M', 0x32, true);
    auto k = KeyboardState({0x14, 0x32, kDikA});
    st.FilterState(k.data(), k.size(), -1);
    EXPECT_EQ(k, KeyboardState({0x32, kDikA}));

    std::vector<BufferedEvent> ev = {Event(0x14, 0x80), Event(0x32, 0x80), Event(0x14, 0)};
    Filter(st, ev, DeviceKind::Keyboard);
    EXPECT_EQ(Offsets(ev), (std::vector<uint32_t>{0x32}));

    struct Case {
        unsigned message;
        int dik;
        Route route;
    } cases[] = {
        {kWmKeyDown, 0x32, Route::Swallow},  {kWmKeyUp, 0x32, Route::Swallow}, {kWmSysKeyDown, 0x32, Route::Swallow},
        {kWmSysKeyUp, 0x32, Route::Swallow}, {kWmChar, 0x32, Route::Game},     {kWmKeyDown, 0x14, Route::Game},
        {kWmKeyDown, kDikA, Route::Game},
    };
    for (const auto& c : cases) EXPECT_EQ(st.RouteMessage(c.message, 'M', c.dik), c.route) << c.message << " " << c.dik;

    st.ReserveKey('T', 0x14, false);
    st.ReserveKeyInWindow('M', 0x32, false);
    k = KeyboardState({0x14});
    st.FilterState(k.data(), k.size(), -1);
    EXPECT_EQ(k[0x14], 0x80);
    EXPECT_EQ(st.RouteMessage(kWmKeyDown, 'M', 0x32), Route::Game);
}

TEST(InputReserve, KeysWithoutAScanCodeReserveNothing) {
    InputState st;
    st.ReserveKeyInWindow(0xFF, 0, true);
    st.ReserveKey(0xFF, 0, true);
    EXPECT_FALSE(st.Filtering());
    // Synthetic messages without a scan code are not swallowed by accident.
    EXPECT_EQ(st.RouteMessage(kWmKeyDown, 'A', 0), Route::Game);
}

TEST(InputReserve, NothingIsFilteredBeforeAnythingIsReserved) {
    InputState st;
    EXPECT_FALSE(st.Filtering());
    auto k = KeyboardState({kDikA, kDikEsc});
    st.FilterState(k.data(), k.size(), -1);
    EXPECT_EQ(k, KeyboardState({kDikA, kDikEsc}));
    auto m = MouseState(kMouseState2Size, 1, 2, 120, {0, 2, 4});
    auto before = m;
    st.FilterState(m.data(), m.size(), -1);
    EXPECT_EQ(m, before);
    // Filtering stays on once switched on, even when everything is freed again.
    st.ReserveKey('T', 0x14, true);
    st.ReserveKey('T', 0x14, false);
    EXPECT_TRUE(st.Filtering());
}

// ---- blocked keys ----

TEST(InputBlock, AHeldKeyCountsOnceAcrossPollsAndPaths) {
    InputState st;
    st.BlockKey(kDikA, true);
    auto poll = [&](bool down) {
        auto k = KeyboardState(down ? std::vector<int>{kDikA} : std::vector<int>{});
        st.FilterState(k.data(), k.size(), -1);
        EXPECT_EQ(k[kDikA], 0);
    };
    // Press: the window's first key-down, the auto-repeats, state polls and a buffered press.
    EXPECT_EQ(st.RouteMessage(kWmKeyDown, 'A', kDikA), Route::Swallow);
    for (int i = 0; i < 5; ++i) {
        poll(true);
        EXPECT_EQ(st.RouteMessage(kWmKeyDown, 'A', kDikA), Route::Swallow);
    }
    std::vector<BufferedEvent> ev = {Event(kDikA, 0x80)};
    EXPECT_EQ(Filter(st, ev, DeviceKind::Keyboard), 0u);
    EXPECT_EQ(st.BlockedKeyPresses(), 1);

    // Release through the state path, press again through the buffered path: a second attempt.
    poll(false);
    ev = {Event(kDikA, 0x80), Event(kDikA, 0), Event(kDikA, 0x80)};
    EXPECT_EQ(Filter(st, ev, DeviceKind::Keyboard), 0u);
    EXPECT_EQ(st.BlockedKeyPresses(), 3);

    // Released in the window (which passes key-up), pressed again in the window.
    EXPECT_EQ(st.RouteMessage(kWmKeyUp, 'A', kDikA), Route::Game);
    EXPECT_EQ(st.RouteMessage(kWmSysKeyDown, 'A', kDikA), Route::Swallow);
    poll(true);
    EXPECT_EQ(st.BlockedKeyPresses(), 4);
}

TEST(InputBlock, OtherKeysPassAndUnblockingFreesTheKey) {
    InputState st;
    st.BlockKey(kDikEsc, true);
    auto k = KeyboardState({kDikEsc, kDikA, kDikF1});
    st.FilterState(k.data(), k.size(), -1);
    EXPECT_EQ(k, KeyboardState({kDikA, kDikF1}));
    EXPECT_EQ(st.RouteMessage(kWmChar, 0x1B, 0), Route::Swallow);  // Escape character
    EXPECT_EQ(st.RouteMessage(kWmChar, 'a', 0), Route::Game);

    st.BlockKey(kDikEsc, false);
    k = KeyboardState({kDikEsc});
    st.FilterState(k.data(), k.size(), -1);
    EXPECT_EQ(k[kDikEsc], 0x80);
    EXPECT_EQ(st.RouteMessage(kWmChar, 0x1B, 0), Route::Game);
    EXPECT_EQ(st.BlockedKeyPresses(), 1);
}

TEST(InputBlock, BlockedKeysDoNotCountWhileTheTabletHasFocus) {
    InputState st;
    st.BlockKey(kDikA, true);
    st.SetFocus(true);
    auto k = KeyboardState({kDikA});
    st.FilterState(k.data(), k.size(), -1);
    EXPECT_EQ(st.RouteMessage(kWmKeyDown, 'A', kDikA), Route::Handler);
    EXPECT_EQ(st.BlockedKeyPresses(), 0);
}

TEST(InputBlock, OldShortEventRecordsAreFilteredToo) {
    InputState st;
    st.BlockKey(kDikA, true);
    // Records of 16 bytes: offset, data, time, sequence.
    uint32_t records[4][4] = {{kDikA, 0x80, 1, 1}, {0x11, 0x80, 2, 2}, {kDikA, 0, 3, 3}, {0x11, 0, 4, 4}};
    uint32_t n = st.FilterEvents(reinterpret_cast<uint8_t*>(records), 16, 4, DeviceKind::Keyboard, -1);
    ASSERT_EQ(n, 2u);
    EXPECT_EQ(records[0][0], 0x11u);
    EXPECT_EQ(records[0][3], 2u);
    EXPECT_EQ(records[1][0], 0x11u);
    EXPECT_EQ(records[1][3], 4u);
    EXPECT_EQ(st.BlockedKeyPresses(), 1);
    // Records too small to be events are left alone.
    EXPECT_EQ(st.FilterEvents(reinterpret_cast<uint8_t*>(records), 8, 2, DeviceKind::Keyboard, -1), 2u);
}

// ---- wheel capture ----

TEST(InputWheel, CapturedWheelGoesToTheCoreOnEveryPath) {
    InputState st;
    st.CaptureWheel(true);
    auto m = MouseState(kMouseStateSize, 3, 4, 240, {0});
    st.FilterState(m.data(), m.size(), -1);
    EXPECT_EQ(Int32At(m, 0), 3);
    EXPECT_EQ(Int32At(m, 8), 0);
    std::vector<BufferedEvent> ev = {Event(0, 1), Event(8, static_cast<uint32_t>(-120)), Event(8, 360)};
    Filter(st, ev, DeviceKind::Mouse);
    EXPECT_EQ(Offsets(ev), (std::vector<uint32_t>{0}));
    EXPECT_EQ(st.RouteMessage(kWmMouseWheel, 0, 0), Route::Swallow);
    EXPECT_EQ(st.TakeWheelDelta(), 4);
    EXPECT_EQ(st.TakeWheelDelta(), 0);

    st.CaptureWheel(false);
    m = MouseState(kMouseStateSize, 0, 0, 120, {});
    st.FilterState(m.data(), m.size(), -1);
    EXPECT_EQ(Int32At(m, 8), 120);
    EXPECT_EQ(st.RouteMessage(kWmMouseWheel, 0, 0), Route::Game);
    EXPECT_EQ(st.TakeWheelDelta(), 0);
}

// ---- controllers ----

TEST(InputControllers, ANinthControllerIsNotRegisteredAndKeepsItsButtons) {
    InputState st;
    for (int i = 0; i < kMaxControllers; ++i) EXPECT_EQ(st.RegisterController(Device(i), 0x100 + i, "pad"), i);
    EXPECT_EQ(st.RegisterController(Device(3), 0x103, "pad"), 3);  // known again
    EXPECT_EQ(st.RegisterController(Device(8), 0x999, "ninth"), -1);
    EXPECT_EQ(st.ControllerCount(), kMaxControllers);
    EXPECT_EQ(st.FindController(Device(8)), -1);
    EXPECT_STREQ(st.ControllerName(0x999), "");

    EXPECT_TRUE(st.ReserveJoystickButton(0x999, 2, true));
    auto j = JoystickState(kJoystick2StateSize, {2});
    st.FilterState(j.data(), j.size(), st.FindController(Device(8)));
    EXPECT_EQ(j[kControllerButtonOffset + 2], 0x80);
    std::vector<BufferedEvent> ev = {Event(kControllerButtonOffset + 2, 0x80)};
    EXPECT_EQ(Filter(st, ev, DeviceKind::Controller, -1), 1u);
    EXPECT_FALSE(st.ControllerButtonDown(0x999, 2));
}

TEST(InputControllers, AReservedWheelButtonIsSeenByTheCoreButNotByTheGame) {
    const uint32_t wheel = 0xC24F046D;
    struct Case {
        size_t size;
        int button;
    } cases[] = {
        {kJoystickStateSize, 0}, {kJoystickStateSize, 31}, {kJoystick2StateSize, 64}, {kJoystick2StateSize, 127}};
    for (const auto& c : cases) {
        InputState st;
        int pad = st.RegisterController(Device(0), wheel, "Racing Wheel");
        st.RegisterController(Device(1), 0x1234, "Stick");
        st.ReserveJoystickButton(wheel, c.button, true);

        // State path: cleared for the game, pressed for the core.
        auto j = JoystickState(c.size, {c.button, 1});
        st.FilterState(j.data(), j.size(), pad);
        EXPECT_EQ(j[kControllerButtonOffset + c.button], 0) << c.button;
        EXPECT_EQ(j[kControllerButtonOffset + 1], c.button == 1 ? 0 : 0x80);
        EXPECT_TRUE(st.ControllerButtonDown(wheel, c.button));
        EXPECT_FALSE(st.ControllerButtonDown(0x1234, c.button));
        uint64_t mask[2];
        st.ControllerButtons(pad, mask);
        EXPECT_NE(mask[c.button / 64] & (1ull << (c.button % 64)), 0u);

        // The same button on the other controller is not reserved.
        auto other = JoystickState(c.size, {c.button});
        st.FilterState(other.data(), other.size(), 1);
        EXPECT_EQ(other[kControllerButtonOffset + c.button], 0x80);

        // Buffered path: released and pressed again, removed both times.
        std::vector<BufferedEvent> ev = {Event(kControllerButtonOffset + c.button, 0), Event(0, 500),
                                         Event(kControllerButtonOffset + c.button, 0x80)};
        Filter(st, ev, DeviceKind::Controller, pad);
        EXPECT_EQ(Offsets(ev), (std::vector<uint32_t>{0}));
        EXPECT_TRUE(st.ControllerButtonDown(wheel, c.button));
        ev = {Event(kControllerButtonOffset + c.button, 0)};
        Filter(st, ev, DeviceKind::Controller, pad);
        EXPECT_FALSE(st.ControllerButtonDown(wheel, c.button));
    }
}

TEST(InputControllers, ThirtyTwoButtonStateLeavesTheRestOfTheMask) {
    InputState st;
    int pad = st.RegisterController(Device(0), 7, "x");
    auto j = JoystickState(kJoystickStateSize, {31});
    st.FilterState(j.data(), j.size(), pad);
    uint64_t mask[2];
    st.ControllerButtons(pad, mask);
    EXPECT_EQ(mask[0], 1ull << 31);
    EXPECT_EQ(mask[1], 0u);
    st.ControllerButtons(5, mask);  // not registered
    EXPECT_EQ(mask[0], 0u);
}

TEST(InputControllers, EightButtonReservationsAtMost) {
    InputState st;
    for (int b = 0; b < kMaxJoystickReservations; ++b) EXPECT_TRUE(st.ReserveJoystickButton(0xAB, b, true));
    EXPECT_TRUE(st.ReserveJoystickButton(0xAB, 3, true));  // already there
    EXPECT_FALSE(st.ReserveJoystickButton(0xAB, 100, true));
    EXPECT_FALSE(st.JoystickButtonReserved(0xAB, 100));
    EXPECT_TRUE(st.ReserveJoystickButton(0xAB, 3, false));
    EXPECT_TRUE(st.ReserveJoystickButton(0xAB, 100, true));
    EXPECT_TRUE(st.JoystickButtonReserved(0xAB, 100));
    EXPECT_FALSE(st.JoystickButtonReserved(0xAB, 3));
    // Products whose id shifted by a byte overflows 32 bits stay apart.
    EXPECT_FALSE(st.JoystickButtonReserved(0xAB + (1u << 24), 0));
    EXPECT_FALSE(st.ReserveJoystickButton(0xAB, 128, true));
    EXPECT_FALSE(st.ReserveJoystickButton(0xAB, -1, true));
}

TEST(InputControllers, NamesAreCutAtSixtyFourCharacters) {
    InputState st;
    std::string name;
    for (int i = 0; i < 70; ++i) name += "\xC3\xA9";  // é, two bytes each
    st.RegisterController(Device(0), 1, name.c_str());
    EXPECT_EQ(std::string(st.ControllerName(1)), name.substr(0, 128));
    st.RegisterController(Device(1), 2, nullptr);
    EXPECT_STREQ(st.ControllerName(2), "");
}

TEST(InputControllers, RegistryGrowsWhileOthersRead) {
    InputState st;
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        while (!stop.load()) {
            int n = st.ControllerCount();
            for (int i = 0; i < n; ++i) {
                EXPECT_EQ(st.ControllerProduct(i), 0x500u + static_cast<uint32_t>(i));
                EXPECT_EQ(st.ControllerName(0x500 + i)[0], 'p');
            }
        }
    });
    std::thread writers[2];
    for (int w = 0; w < 2; ++w)
        writers[w] = std::thread([&] {
            for (int i = 0; i < kMaxControllers + 2; ++i) st.RegisterController(Device(i), 0x500 + i, "pad");
        });
    for (auto& t : writers) t.join();
    stop = true;
    reader.join();
    EXPECT_EQ(st.ControllerCount(), kMaxControllers);
}

// ---- helpers ----

TEST(InputDevices, KindsFromTheDeviceType) {
    struct Case {
        uint32_t type;
        DeviceKind kind;
    } cases[] = {{0x0112, DeviceKind::Mouse},      {0x0113, DeviceKind::Keyboard},   {0x10214, DeviceKind::Controller},
                 {0x0115, DeviceKind::Controller}, {0x0216, DeviceKind::Controller}, {0x0117, DeviceKind::Controller},
                 {0x0118, DeviceKind::Controller}, {0x011C, DeviceKind::Controller}, {0x0111, DeviceKind::Unknown},
                 {0x0119, DeviceKind::Unknown}};
    for (const auto& c : cases) EXPECT_EQ(KindFromDeviceType(c.type), c.kind) << std::hex << c.type;
}

TEST(InputDevices, KindCacheHoldsSixteen) {
    InputState st;
    for (int i = 0; i < kMaxCachedDevices + 2; ++i)
        st.CacheKind(Device(i), i % 2 ? DeviceKind::Mouse : DeviceKind::Controller);
    DeviceKind k;
    ASSERT_TRUE(st.CachedKind(Device(15), &k));
    EXPECT_EQ(k, DeviceKind::Mouse);
    ASSERT_TRUE(st.CachedKind(Device(0), &k));
    EXPECT_EQ(k, DeviceKind::Controller);
    EXPECT_FALSE(st.CachedKind(Device(16), &k));
}

TEST(InputDevices, UnknownDevicesAreLeftAlone) {
    InputState st;
    st.BlockKey(kDikA, true);
    st.SetFocus(true);
    std::vector<BufferedEvent> ev = {Event(kDikA, 0x80), Event(0, 5)};
    EXPECT_EQ(Filter(st, ev, DeviceKind::Unknown), 2u);
    std::vector<uint8_t> other(64, 0x80);
    st.FilterState(other.data(), other.size(), -1);
    EXPECT_EQ(other, std::vector<uint8_t>(64, 0x80));
}

TEST(InputMessages, DikOfAKeyMessage) {
    auto lp = [](int scan, bool extended) {
        return (static_cast<int64_t>(scan) << 16) | (extended ? 1ll << 24 : 0) | 1;
    };
    struct Case {
        uint32_t vk;
        int64_t lparam;
        int fallback;
        int dik;
    } cases[] = {
        {'A', lp(0x1E, false), 0, 0x1E},       // plain key
        {0x26, lp(0x48, true), 0, 0xC8},       // arrow up: extended
        {0x0D, lp(0x1C, true), 0, 0x9C},       // keypad enter
        {kVkPause, lp(0x45, false), 0, 0xC5},  // Pause shares Num Lock's scan code
        {kVkNumLock, lp(0x45, true), 0, 0x45},
        {'A', 1, 0x1E, 0x1E},                           // synthetic message without a scan code
        {'A', lp(0x1E, false) | (1ll << 31), 0, 0x1E},  // key-up bits do not matter
    };
    for (const auto& c : cases) EXPECT_EQ(DikFromKeyMessage(c.vk, c.lparam, c.fallback), c.dik) << std::hex << c.vk;
}

TEST(InputMessages, TestFocusWindowText) {
    struct Case {
        const char* text;
        bool ok;
        int from, to;
    } cases[] = {
        {"3-6", true, 3000, 6000}, {"0.5-2.25", true, 500, 2250}, {"6-3", false, 0, 0},  {"3", false, 0, 0},
        {"", false, 0, 0},         {"a-b", false, 0, 0},          {"3-6x", false, 0, 0}, {nullptr, false, 0, 0}};
    for (const auto& c : cases) {
        int from = 0, to = 0;
        EXPECT_EQ(ParseSecondsWindow(c.text, &from, &to), c.ok) << (c.text ? c.text : "null");
        if (c.ok) {
            EXPECT_EQ(from, c.from);
            EXPECT_EQ(to, c.to);
        }
    }
}

}  // namespace
}  // namespace vorlan::input
