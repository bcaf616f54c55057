// The decisions of input capture, free of Windows types: which keys, buttons and mouse movement the
// game may see, what the tablet gets instead, and which controllers have been seen. The DirectInput
// detours and the window procedure (input_win32.cpp) only translate between the system's calls
// and these functions, so every rule here runs in the native tests exactly as it runs in the game.
//
// All tables are atomic bytes and words: the detours run on the game's input thread, the window
// procedure on the window's thread, reservations come from the frame thread and the rules.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>

#include "core/runtime/input.h"

namespace vorlan::input {

// Buffer sizes by which a state read names its device.
constexpr size_t kMouseStateSize = 16;   // three axes and 4 buttons
constexpr size_t kMouseState2Size = 20;  // three axes and 8 buttons
constexpr size_t kKeyboardStateSize = 256;
constexpr size_t kJoystickStateSize = 80;    // 32 buttons
constexpr size_t kJoystick2StateSize = 272;  // 128 buttons
// Offsets inside the state blocks and of buffered events.
constexpr uint32_t kMouseButtonOffset = 12;  // x 0, y 4, wheel 8, buttons from 12
constexpr uint32_t kControllerButtonOffset = 48;
constexpr int kControllerButtons = 128;

constexpr int kMaxControllers = 8;
constexpr int kMaxJoystickReservations = 8;
constexpr int kMaxCachedDevices = 16;
constexpr int kWheelNotch = 120;
constexpr int kEscapeDik = 0x01;
// Tablet reads without a buffered mouse read before the tablet's cursor follows the mouse state
// again (a game that stopped reading the buffer).
constexpr int kBufferedMouseStale = 30;

// One buffered event as DirectInput hands it over (the record of the current interface; older
// callers ask for records without `app_data`, which the filters handle through the record size).
struct BufferedEvent {
    uint32_t offset;
    uint32_t data;
    uint32_t timestamp;
    uint32_t sequence;
    uintptr_t app_data;
};
constexpr size_t kMinEventRecord = 16;  // the record without app data

enum class DeviceKind : uint8_t { Unknown, Mouse, Keyboard, Controller };
// The device type in the low byte of the capabilities' type word.
DeviceKind KindFromDeviceType(uint32_t device_type);

// What the window procedure does with one message.
enum class Route : uint8_t {
    Game,            // the previous window procedure gets it
    Swallow,         // nobody
    Handler,         // the tablet's handler only
    HandlerAndGame,  // the tablet's handler, then the game (key up: no key stays stuck)
};

// Window messages the decision looks at.
constexpr unsigned kWmKeyDown = 0x0100, kWmKeyUp = 0x0101, kWmChar = 0x0102, kWmDeadChar = 0x0103,
                   kWmSysKeyDown = 0x0104, kWmSysKeyUp = 0x0105, kWmSysChar = 0x0106, kWmSysDeadChar = 0x0107,
                   kWmMouseMove = 0x0200, kWmLButtonDown = 0x0201, kWmMButtonDblClk = 0x0209, kWmMouseWheel = 0x020A;
constexpr uint32_t kVkPause = 0x13, kVkNumLock = 0x90;

// DIK code of a key message: bits 16-23 of lParam, 0x80 added for an extended key (bit 24); Pause
// and Num Lock share a scan code and are told apart by their virtual key. Synthetic messages that
// carry no scan code fall back to `dik_of_vk` (the key's own scan code).
int DikFromKeyMessage(uint32_t virtual_key, int64_t lparam, int dik_of_vk);

// Test-only window "from-to" in seconds ("3-6"); false when the text does not hold one.
bool ParseSecondsWindow(const char* text, int* from_ms, int* to_ms);

// What the tablet's cursor reads: the interface's own record.
using TabletMouseReading = ::vorlan::TabletMouseState;

class InputState {
public:
    // ---- focus and the tablet's mouse ----
    // Switching off is given the keys held at that moment (DIK codes). Each was pressed for the
    // tablet (Escape or the tablet key closing it, a letter typed into the chat), and the press can
    // reach a path only after the switch, because the tablet decides from the keyboard's live state
    // before the game's next read. So every path keeps such a key from the game until it sees the
    // key released there; the release itself passes.
    void SetFocus(bool on, std::span<const uint8_t> held_keys = {});
    bool Focus() const { return focus_.load(std::memory_order_acquire); }
    TabletMouseReading TabletMouse(int display_width, int display_height);

    // ---- reservations and rules (each logs its line) ----
    // `dik` is the key's DIK code; virtual keys 4, 5 and 6 stand for mouse buttons 2, 3 and 4.
    void ReserveKey(int virtual_key, int dik, bool on);
    void ReserveKeyInWindow(int virtual_key, int dik, bool on);
    // False when all places are taken (the button then still reaches the game).
    bool ReserveJoystickButton(uint32_t product_id, int button, bool on);
    void BlockKey(int dik, bool on);
    int BlockedKeyPresses() const { return blocked_presses_.load(); }
    void CaptureWheel(bool on);
    int TakeWheelDelta();
    bool Filtering() const { return filtering_.load(std::memory_order_acquire); }

    bool KeyReserved(int dik) const { return Get(reserved_, dik); }
    bool KeyReservedInWindow(int dik) const { return Get(reserved_window_, dik); }
    bool KeyBlocked(int dik) const { return Get(blocked_, dik); }
    bool MouseButtonReserved(int button) const;
    bool JoystickButtonReserved(uint32_t product_id, int button) const;

    // ---- controllers ----
    // Index of a registered device, -1 when it is new.
    int FindController(const void* device) const;
    // Registers a device (name in UTF-8, cut to 64 characters); its index, or -1 when 8 are known.
    // Logs the "seen" line for a new one.
    int RegisterController(const void* device, uint32_t product_id, const char* name);
    int ControllerCount() const { return controller_count_.load(std::memory_order_acquire); }
    uint32_t ControllerProduct(int index) const;
    void ControllerButtons(int index, uint64_t out_mask[2]) const;
    const char* ControllerName(uint32_t product_id) const;
    bool ControllerButtonDown(uint32_t product_id, int button) const;

    // ---- device kinds from capabilities, cached for up to 16 devices ----
    bool CachedKind(const void* device, DeviceKind* kind) const;
    void CacheKind(const void* device, DeviceKind kind);

    // ---- the filters ----
    // A state read of `size` bytes that the game's function filled in. `controller` is the index of
    // the device for a joystick/wheel state (-1 when unregistered).
    void FilterState(uint8_t* buffer, size_t size, int controller);
    // Buffered events of `record_size` bytes each (at least 16); returns how many remain. A read
    // that returned no events is given too (count 0): for the mouse, it says that the game reads
    // the buffer, which then is the tablet's one source of movement.
    uint32_t FilterEvents(uint8_t* records, size_t record_size, uint32_t count, DeviceKind kind, int controller);
    // The window procedure's decision; `dik` from DikFromKeyMessage for key messages.
    Route RouteMessage(unsigned message, uint64_t wparam, int dik);

private:
    using ByteTable = std::array<std::atomic<uint8_t>, 256>;
    static bool Get(const ByteTable& t, int dik) {
        return dik > 0 && dik < 256 && t[dik].load(std::memory_order_relaxed) != 0;
    }
    static void Set(ByteTable& t, int dik, bool on) {
        if (dik > 0 && dik < 256) t[dik].exchange(on ? 1 : 0);
    }
    void MarkFiltering() { filtering_.exchange(true); }
    // A blocked key seen down (or up) on any path; true when this is a new press.
    bool NoteBlockedKey(int dik, bool down);
    void NoteSeen(int which, const wchar_t* line);
    Route RouteKey(unsigned message, uint64_t wparam, int dik, bool key_down, bool key_up, bool character);

    std::atomic<bool> focus_{false};
    std::atomic<bool> filtering_{false};

    // A game that reads the mouse both ways gets every movement twice, once from each; the tablet
    // takes one of them: the buffer while the game reads it, the state otherwise.
    struct MouseSource {
        std::atomic<int> dx{0}, dy{0}, wheel{0};
        std::atomic<uint8_t> buttons[3] = {};
        // A press seen since the tablet last looked. A quick click (or a slow frame) brings the
        // press and its release in one buffered read, which leaves the level up again: without
        // this the tablet would never see the click.
        std::atomic<uint8_t> pressed[3] = {};
        void Clear();
    };
    MouseSource state_mouse_, buffer_mouse_;
    std::atomic<bool> buffer_read_{false};  // a buffered mouse read since the tablet last looked
    std::atomic<bool> recentre_{true};
    int cursor_x_ = 0, cursor_y_ = 0;  // the frame thread's own
    int reads_without_buffer_ = kBufferedMouseStale;
    std::mutex cursor_lock_;

    ByteTable reserved_{};
    ByteTable reserved_window_{};
    ByteTable blocked_{};
    ByteTable blocked_down_{};
    ByteTable held_state_{};
    ByteTable held_buffer_{};
    ByteTable held_window_{};
    // The last key-down went to the tablet or nobody: the characters the message loop made of it
    // go the same way (the window's thread only).
    std::atomic<bool> chars_withheld_{false};
    std::atomic<uint8_t> reserved_mouse_[8] = {};
    std::atomic<bool> wheel_captured_{false};
    std::atomic<int> captured_wheel_{0};
    std::atomic<uint64_t> joystick_reserved_[kMaxJoystickReservations] = {};
    std::mutex joystick_lock_;  // serialises reservations (find-then-claim)

    struct Controller {
        const void* device = nullptr;
        uint32_t product = 0;
        char name[64 * 3 + 1] = {};
        std::atomic<uint64_t> buttons[2] = {};
    };
    Controller controllers_[kMaxControllers];
    std::atomic<int> controller_count_{0};
    std::mutex controller_lock_;
    std::atomic<bool> ninth_logged_{false};

    std::atomic<const void*> kind_device_[kMaxCachedDevices] = {};
    std::atomic<uint8_t> kind_value_[kMaxCachedDevices] = {};
    std::atomic<int> kind_count_{0};
    std::mutex kind_lock_;

    std::atomic<int> blocked_presses_{0};
    std::atomic<uint32_t> seen_{0};
};

}  // namespace vorlan::input
