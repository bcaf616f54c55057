// The input switches of the test builds (the input capture test and the core that the in-game runs
// load), read from the environment of the test that starts the process, like VORLAN_DOCUMENTS:
//   VORLAN_TEST_FOCUS="3-6"       tablet focus on from 3 s to 6 s after the first input the game
//                                 reads once capture is installed (driven from the hooks and the
//                                 window procedure, so only while input flows)
//   VORLAN_TEST_BLOCK_DIK="0x1E"  the key blocked as the server's rules would block it
// The shipped core does not contain this file: it reads no test control.
#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <mutex>

#include "core/runtime/input.h"
#include "core/runtime/input_logic.h"
#include "foundation/log.h"

namespace vorlan {
namespace {

struct TestSwitches {
    std::once_flag read;
    bool focus_window = false;
    int from_ms = 0;
    int to_ms = 0;
    ULONGLONG start = 0;
    std::atomic<int> stage{0};  // 0 waiting, 1 focus on, 2 done
};
TestSwitches& Switches() {
    static TestSwitches switches;
    return switches;
}

void Read(TestSwitches& s) {
    if (const char* text = std::getenv("VORLAN_TEST_FOCUS")) {
        if (input::ParseSecondsWindow(text, &s.from_ms, &s.to_ms)) {
            s.start = GetTickCount64();
            s.focus_window = true;
            Log("[invoer] test: tablet-focus van %d tot %d ms na de start", s.from_ms, s.to_ms);
        }
    }
    if (const char* text = std::getenv("VORLAN_TEST_BLOCK_DIK")) {
        char* end = nullptr;
        long dik = std::strtol(text, &end, 0);
        if (end != text && dik > 0 && dik < 256) {
            BlockKey(static_cast<int>(dik), true);
            Log("[invoer] test: toets DIK 0x%02X geblokt", static_cast<unsigned>(dik));
        }
    }
}

void Tick() {
    TestSwitches& s = Switches();
    std::call_once(s.read, Read, std::ref(s));
    if (!s.focus_window) return;
    ULONGLONG elapsed = GetTickCount64() - s.start;
    int stage = s.stage.load();
    if (stage == 0 && elapsed >= static_cast<ULONGLONG>(s.from_ms) && s.stage.compare_exchange_strong(stage, 1)) {
        SetTabletFocus(true);
        Log("[invoer] test: tablet-focus aan");
    } else if (stage == 1 && elapsed >= static_cast<ULONGLONG>(s.to_ms) && s.stage.compare_exchange_strong(stage, 2)) {
        SetTabletFocus(false);
        Log("[invoer] test: tablet-focus uit");
    }
}

// Set when the program or library that holds this file is loaded.
const bool g_installed = [] {
    SetInputTestTick(&Tick);
    return true;
}();

}  // namespace
}  // namespace vorlan
