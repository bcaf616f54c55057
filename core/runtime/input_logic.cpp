#include "core/runtime/input_logic.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "foundation/log.h"

namespace vorlan::input {

namespace {

// One-time lines, one bit each.
enum SeenBit : int {
    kSeenMouseState,
    kSeenKeyboardState,
    kSeenMouseBuffer,
    kSeenKeyboardBuffer,
    kSeenBlockedState,
    kSeenBlockedBuffer,
    kSeenBlockedWindow,
};

constexpr uint8_t kDown = 0x80;

int32_t ReadInt32(const uint8_t* p) {
    int32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

void WriteInt32(uint8_t* p, int32_t v) { std::memcpy(p, &v, sizeof v); }

uint64_t JoystickKey(uint32_t product_id, int button) {
    return (static_cast<uint64_t>(product_id) * 256u + static_cast<uint64_t>(button)) + 1u;
}

// Whole notches out of an accumulated wheel sum; the rest stays for the next call, so that wheels
// and touchpads that report less than a notch per poll still scroll.
int TakeNotches(std::atomic<int>& sum) {
    int total = sum.exchange(0);
    int notches = total / kWheelNotch;
    int rest = total - notches * kWheelNotch;
    if (rest) sum.fetch_add(rest);
    return notches;
}

int Clamp(int v, int size) {
    if (size <= 0) return 0;
    if (v < 0) return 0;
    if (v > size - 1) return size - 1;
    return v;
}

}  // namespace

DeviceKind KindFromDeviceType(uint32_t device_type) {
    switch (device_type & 0xFF) {
        case 0x12:
            return DeviceKind::Mouse;
        case 0x13:
            return DeviceKind::Keyboard;
        case 0x14:  // joystick
        case 0x15:  // gamepad
        case 0x16:  // driving (wheels)
        case 0x17:  // flight
        case 0x18:  // first person
        case 0x1C:  // supplemental (pedals, shifters)
            return DeviceKind::Controller;
        default:
            return DeviceKind::Unknown;
    }
}

int DikFromKeyMessage(uint32_t virtual_key, int64_t lparam, int dik_of_vk) {
    if (virtual_key == kVkPause) return 0xC5;
    if (virtual_key == kVkNumLock) return 0x45;
    int scan = static_cast<int>((lparam >> 16) & 0xFF);
    if (scan == 0) return dik_of_vk & 0xFF;
    return scan + (((lparam >> 24) & 1) ? 0x80 : 0);
}

bool ParseSecondsWindow(const char* text, int* from_ms, int* to_ms) {
    if (!text || !*text) return false;
    char* end = nullptr;
    double from = std::strtod(text, &end);
    if (end == text || *end != '-') return false;
    const char* second = end + 1;
    double to = std::strtod(second, &end);
    if (end == second || *end != '\0' || from < 0 || to < from || to > 86400) return false;
    *from_ms = static_cast<int>(std::lround(from * 1000));
    *to_ms = static_cast<int>(std::lround(to * 1000));
    return true;
}

// ---- focus and the tablet's mouse ----

void InputState::MouseSource::Clear() {
    dx.exchange(0);
    dy.exchange(0);
    wheel.exchange(0);
    for (auto& b : buttons) b.exchange(0);
    for (auto& p : pressed) p.exchange(0);
}

void InputState::SetFocus(bool on, std::span<const uint8_t> held_keys) {
    if (on) {
        state_mouse_.Clear();
        buffer_mouse_.Clear();
        recentre_.exchange(true);
    } else if (!held_keys.empty()) {
        // Marked before the focus goes, so that no path sees the key in between.
        MarkFiltering();
        for (uint8_t dik : held_keys) {
            Set(held_state_, dik, true);
            Set(held_buffer_, dik, true);
            Set(held_window_, dik, true);
        }
    }
    focus_.exchange(on);
}

TabletMouseReading InputState::TabletMouse(int display_width, int display_height) {
    std::lock_guard<std::mutex> lock(cursor_lock_);
    if (recentre_.exchange(false)) {
        cursor_x_ = display_width / 2;
        cursor_y_ = display_height / 2;
    }
    if (buffer_read_.exchange(false))
        reads_without_buffer_ = 0;
    else if (reads_without_buffer_ < kBufferedMouseStale)
        ++reads_without_buffer_;
    const bool from_buffer = reads_without_buffer_ < kBufferedMouseStale;
    MouseSource& used = from_buffer ? buffer_mouse_ : state_mouse_;
    MouseSource& unused = from_buffer ? state_mouse_ : buffer_mouse_;
    // The other source reported the same movement: dropped, not added.
    unused.dx.exchange(0);
    unused.dy.exchange(0);
    unused.wheel.exchange(0);

    TabletMouseReading r;
    cursor_x_ = Clamp(cursor_x_ + used.dx.exchange(0), display_width);
    cursor_y_ = Clamp(cursor_y_ + used.dy.exchange(0), display_height);
    r.x = cursor_x_;
    r.y = cursor_y_;
    // A press released within the same read is reported down once; the next reading has it up,
    // so the tablet still gets the whole click.
    for (int i = 0; i < 3; ++i) r.buttons[i] = (used.pressed[i].exchange(0) | used.buttons[i].load()) != 0;
    r.wheel = TakeNotches(used.wheel);
    return r;
}

// ---- reservations and rules ----

void InputState::ReserveKey(int virtual_key, int dik, bool on) {
    const wchar_t* what = on ? L"gaat niet meer naar de game" : L"weer vrij";
    if (virtual_key >= 4 && virtual_key <= 6) {
        int button = virtual_key - 2;  // middle 2, X1 3, X2 4
        if (on) MarkFiltering();
        reserved_mouse_[button].exchange(on ? 1 : 0);
        Log("[invoer] muisknop %d %ls", button, what);
        return;
    }
    if (on && dik > 0 && dik < 256) MarkFiltering();
    Set(reserved_, dik, on);
    Log("[invoer] toets 0x%02X (DIK 0x%02X) %ls", virtual_key, dik, what);
}

void InputState::ReserveKeyInWindow(int virtual_key, int dik, bool on) {
    if (on && dik > 0 && dik < 256) MarkFiltering();
    Set(reserved_window_, dik, on);
    Log("[invoer] toets 0x%02X (DIK 0x%02X) via het venster %ls", virtual_key, dik, on ? L"geblokt" : L"weer vrij");
}

bool InputState::ReserveJoystickButton(uint32_t product_id, int button, bool on) {
    if (button < 0 || button >= kControllerButtons) return false;
    const uint64_t key = JoystickKey(product_id, button);
    std::lock_guard<std::mutex> lock(joystick_lock_);
    int free_slot = -1;
    int found = -1;
    for (int i = 0; i < kMaxJoystickReservations; ++i) {
        uint64_t v = joystick_reserved_[i].load();
        if (v == key) found = i;
        if (v == 0 && free_slot < 0) free_slot = i;
    }
    if (on) {
        if (found < 0) {
            if (free_slot < 0) {
                Log("[invoer] stuurknop %d (product %08X): geen plaats meer, gaat nog naar de game", button + 1,
                    product_id);
                return false;
            }
            MarkFiltering();
            joystick_reserved_[free_slot].exchange(key);
        }
    } else if (found >= 0) {
        joystick_reserved_[found].exchange(0);
    }
    Log("[invoer] stuurknop %d (product %08X) %ls", button + 1, product_id,
        on ? L"gaat niet meer naar de game" : L"weer vrij");
    return true;
}

void InputState::BlockKey(int dik, bool on) {
    if (dik <= 0 || dik >= 256) return;
    if (on) MarkFiltering();
    Set(blocked_, dik, on);
    if (!on) blocked_down_[dik].exchange(0);
}

void InputState::CaptureWheel(bool on) {
    if (on) MarkFiltering();
    wheel_captured_.exchange(on);
}

int InputState::TakeWheelDelta() { return TakeNotches(captured_wheel_); }

bool InputState::MouseButtonReserved(int button) const {
    return button >= 0 && button < 8 && reserved_mouse_[button].load(std::memory_order_relaxed) != 0;
}

bool InputState::JoystickButtonReserved(uint32_t product_id, int button) const {
    if (button < 0 || button >= kControllerButtons) return false;
    const uint64_t key = JoystickKey(product_id, button);
    for (const auto& slot : joystick_reserved_)
        if (slot.load(std::memory_order_relaxed) == key) return true;
    return false;
}

bool InputState::NoteBlockedKey(int dik, bool down) {
    if (dik <= 0 || dik >= 256) return false;
    if (!down) {
        blocked_down_[dik].exchange(0);
        return false;
    }
    if (blocked_down_[dik].exchange(1) != 0) return false;
    blocked_presses_.fetch_add(1);
    return true;
}

void InputState::NoteSeen(int which, const wchar_t* line) {
    uint32_t bit = 1u << which;
    if (seen_.fetch_or(bit) & bit) return;
    Log("%ls", line);
}

// ---- controllers ----

int InputState::FindController(const void* device) const {
    if (!device) return -1;
    int n = ControllerCount();
    for (int i = 0; i < n; ++i)
        if (controllers_[i].device == device) return i;
    return -1;
}

int InputState::RegisterController(const void* device, uint32_t product_id, const char* name) {
    if (!device) return -1;
    std::lock_guard<std::mutex> lock(controller_lock_);
    int n = controller_count_.load();
    for (int i = 0; i < n; ++i)
        if (controllers_[i].device == device) return i;
    if (n >= kMaxControllers) return -1;
    Controller& c = controllers_[n];
    c.device = device;
    c.product = product_id;
    // Cut at 64 characters, never inside a character.
    size_t out = 0;
    int chars = 0;
    for (const char* p = name ? name : ""; *p && chars < 64;) {
        size_t len = 1;
        unsigned char lead = static_cast<unsigned char>(*p);
        if (lead >= 0xF0)
            len = 4;
        else if (lead >= 0xE0)
            len = 3;
        else if (lead >= 0xC0)
            len = 2;
        if (std::strlen(p) < len || out + len >= sizeof c.name) break;
        std::memcpy(c.name + out, p, len);
        out += len;
        p += len;
        ++chars;
    }
    c.name[out] = '\0';
    c.buttons[0].store(0);
    c.buttons[1].store(0);
    controller_count_.store(n + 1, std::memory_order_release);
    Log("[invoer] stuur/joystick gezien: %s (product %08X)", c.name, product_id);
    return n;
}

uint32_t InputState::ControllerProduct(int index) const {
    if (index < 0 || index >= ControllerCount()) return 0;
    return controllers_[index].product;
}

void InputState::ControllerButtons(int index, uint64_t out_mask[2]) const {
    out_mask[0] = out_mask[1] = 0;
    if (index < 0 || index >= ControllerCount()) return;
    out_mask[0] = controllers_[index].buttons[0].load(std::memory_order_relaxed);
    out_mask[1] = controllers_[index].buttons[1].load(std::memory_order_relaxed);
}

const char* InputState::ControllerName(uint32_t product_id) const {
    int n = ControllerCount();
    for (int i = 0; i < n; ++i)
        if (controllers_[i].product == product_id) return controllers_[i].name;
    return "";
}

bool InputState::ControllerButtonDown(uint32_t product_id, int button) const {
    if (button < 0 || button >= kControllerButtons) return false;
    int n = ControllerCount();
    for (int i = 0; i < n; ++i) {
        if (controllers_[i].product != product_id) continue;
        if (controllers_[i].buttons[button / 64].load(std::memory_order_relaxed) & (1ull << (button % 64))) return true;
    }
    return false;
}

// ---- device kinds ----

bool InputState::CachedKind(const void* device, DeviceKind* kind) const {
    int n = kind_count_.load(std::memory_order_acquire);
    for (int i = 0; i < n; ++i) {
        if (kind_device_[i].load(std::memory_order_relaxed) == device) {
            *kind = static_cast<DeviceKind>(kind_value_[i].load(std::memory_order_relaxed));
            return true;
        }
    }
    return false;
}

void InputState::CacheKind(const void* device, DeviceKind kind) {
    std::lock_guard<std::mutex> lock(kind_lock_);
    int n = kind_count_.load();
    for (int i = 0; i < n; ++i)
        if (kind_device_[i].load() == device) return;
    if (n >= kMaxCachedDevices) return;  // further devices are asked every time
    kind_device_[n].store(device, std::memory_order_relaxed);
    kind_value_[n].store(static_cast<uint8_t>(kind), std::memory_order_relaxed);
    kind_count_.store(n + 1, std::memory_order_release);
}

// ---- the filters ----

void InputState::FilterState(uint8_t* buffer, size_t size, int controller) {
    if (!buffer) return;
    const bool mouse = size == kMouseStateSize || size == kMouseState2Size;
    const bool keyboard = size == kKeyboardStateSize;

    if (size == kJoystickStateSize || size == kJoystick2StateSize) {
        if (controller < 0 || controller >= ControllerCount()) return;
        Controller& c = controllers_[controller];
        const int buttons = size == kJoystickStateSize ? 32 : 128;
        uint64_t mask[2] = {0, 0};
        for (int b = 0; b < buttons; ++b)
            if (buffer[kControllerButtonOffset + b] & kDown) mask[b / 64] |= 1ull << (b % 64);
        c.buttons[0].store(mask[0], std::memory_order_relaxed);
        c.buttons[1].store(mask[1], std::memory_order_relaxed);
        if (!Filtering()) return;
        for (int b = 0; b < buttons; ++b)
            if (JoystickButtonReserved(c.product, b)) buffer[kControllerButtonOffset + b] = 0;
        return;
    }

    if (Focus()) {
        if (mouse) {
            state_mouse_.dx.fetch_add(ReadInt32(buffer));
            state_mouse_.dy.fetch_add(ReadInt32(buffer + 4));
            state_mouse_.wheel.fetch_add(ReadInt32(buffer + 8));
            for (int i = 0; i < 3; ++i)
                state_mouse_.buttons[i].exchange((buffer[kMouseButtonOffset + i] & kDown) ? 1 : 0);
            NoteSeen(kSeenMouseState, L"[invoer] muis gezien (staat)");
            std::memset(buffer, 0, size);
        } else if (keyboard) {
            NoteSeen(kSeenKeyboardState, L"[invoer] toetsenbord gezien (staat)");
            std::memset(buffer, 0, size);
        }
        return;
    }

    if (!Filtering()) return;
    if (keyboard) {
        for (int dik = 1; dik < 256; ++dik) {
            if (Get(held_state_, dik)) {
                if (buffer[dik] & kDown)
                    buffer[dik] = 0;
                else
                    Set(held_state_, dik, false);
            }
            if (KeyBlocked(dik)) {
                if (buffer[dik] & kDown) {
                    buffer[dik] = 0;
                    if (NoteBlockedKey(dik, true))
                        NoteSeen(kSeenBlockedState, L"[regels] geblokte toets kwam via DirectInput (staat)");
                } else {
                    NoteBlockedKey(dik, false);
                }
            }
            if (KeyReserved(dik)) buffer[dik] = 0;
        }
    } else if (mouse) {
        const int buttons = size == kMouseStateSize ? 4 : 8;
        for (int b = 0; b < buttons; ++b)
            if (MouseButtonReserved(b)) buffer[kMouseButtonOffset + b] = 0;
        if (wheel_captured_.load()) {
            captured_wheel_.fetch_add(ReadInt32(buffer + 8));
            WriteInt32(buffer + 8, 0);
        }
    }
}

uint32_t InputState::FilterEvents(uint8_t* records, size_t record_size, uint32_t count, DeviceKind kind,
                                  int controller) {
    if (!records || record_size < kMinEventRecord) return count;
    const bool focus = Focus();
    if (focus && kind == DeviceKind::Mouse) buffer_read_.exchange(true);
    if (count == 0) return 0;
    const bool filtering = Filtering();
    Controller* pad = nullptr;
    if (kind == DeviceKind::Controller) {
        if (controller < 0 || controller >= ControllerCount()) return count;
        pad = &controllers_[controller];
    } else if (kind != DeviceKind::Mouse && kind != DeviceKind::Keyboard) {
        return count;
    } else if (!focus && !filtering) {
        return count;
    }

    uint32_t kept = 0;
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t* rec = records + static_cast<size_t>(i) * record_size;
        uint32_t offset, data;
        std::memcpy(&offset, rec, 4);
        std::memcpy(&data, rec + 4, 4);
        const bool down = (data & kDown) != 0;
        bool remove = false;

        if (pad) {
            uint32_t b = offset - kControllerButtonOffset;
            if (offset >= kControllerButtonOffset && b < static_cast<uint32_t>(kControllerButtons)) {
                uint64_t bit = 1ull << (b % 64);
                if (down)
                    pad->buttons[b / 64].fetch_or(bit, std::memory_order_relaxed);
                else
                    pad->buttons[b / 64].fetch_and(~bit, std::memory_order_relaxed);
                remove = filtering && JoystickButtonReserved(pad->product, static_cast<int>(b));
            }
        } else if (focus && kind == DeviceKind::Mouse) {
            NoteSeen(kSeenMouseBuffer, L"[invoer] muis gezien (buffer)");
            remove = true;
            if (offset == 0) {
                buffer_mouse_.dx.fetch_add(static_cast<int32_t>(data));
            } else if (offset == 4) {
                buffer_mouse_.dy.fetch_add(static_cast<int32_t>(data));
            } else if (offset == 8) {
                buffer_mouse_.wheel.fetch_add(static_cast<int32_t>(data));
            } else if (offset >= kMouseButtonOffset && offset < kMouseButtonOffset + 8) {
                if (offset < kMouseButtonOffset + 3) {
                    const uint32_t b = offset - kMouseButtonOffset;
                    buffer_mouse_.buttons[b].exchange(down ? 1 : 0);
                    if (down) buffer_mouse_.pressed[b].exchange(1);
                }
                // A release still reaches the game, so that a button held when the tablet opened
                // does not stay down there.
                remove = down;
            }
        } else if (focus && kind == DeviceKind::Keyboard) {
            NoteSeen(kSeenKeyboardBuffer, L"[invoer] toetsenbord gezien (buffer)");
            remove = down;  // releases pass: no key stays stuck in the game
        } else if (filtering && kind == DeviceKind::Keyboard) {
            int dik = static_cast<int>(offset);
            if (Get(held_buffer_, dik)) {
                if (down)
                    remove = true;
                else
                    Set(held_buffer_, dik, false);
            }
            if (KeyBlocked(dik)) {
                remove = true;
                if (NoteBlockedKey(dik, down))
                    NoteSeen(kSeenBlockedBuffer, L"[regels] geblokte toets kwam via DirectInput (buffer)");
            }
            if (KeyReserved(dik)) remove = true;
        } else if (filtering && kind == DeviceKind::Mouse) {
            if (offset >= kMouseButtonOffset && offset < kMouseButtonOffset + 8) {
                remove = MouseButtonReserved(static_cast<int>(offset - kMouseButtonOffset));
            } else if (offset == 8 && wheel_captured_.load()) {
                captured_wheel_.fetch_add(static_cast<int32_t>(data));
                remove = true;
            }
        }

        if (remove) continue;
        if (kept != i) std::memmove(records + static_cast<size_t>(kept) * record_size, rec, record_size);
        ++kept;
    }
    return kept;
}

Route InputState::RouteMessage(unsigned message, uint64_t wparam, int dik) {
    const bool key_down = message == kWmKeyDown || message == kWmSysKeyDown;
    const bool key_up = message == kWmKeyUp || message == kWmSysKeyUp;
    const bool character =
        message == kWmChar || message == kWmSysChar || message == kWmDeadChar || message == kWmSysDeadChar;
    Route route = RouteKey(message, wparam, dik, key_down, key_up, character);
    // The message loop turns a key-down into characters before the window sees it: they follow
    // their key-down, so they go where it went.
    if (key_down) chars_withheld_.exchange(route != Route::Game);
    if (key_up) chars_withheld_.exchange(false);
    return route;
}

Route InputState::RouteKey(unsigned message, uint64_t wparam, int dik, bool key_down, bool key_up, bool character) {
    if (!Focus()) {
        if (key_down && Get(held_window_, dik)) return Route::Swallow;  // auto-repeats too
        if (key_up) Set(held_window_, dik, false);
        if (key_down && KeyBlocked(dik)) {
            if (NoteBlockedKey(dik, true)) {
                uint32_t bit = 1u << kSeenBlockedWindow;
                if (!(seen_.fetch_or(bit) & bit))
                    Log("[regels] geblokte toets kwam via het venster (VK 0x%02X, DIK 0x%02X)",
                        static_cast<unsigned>(wparam), dik);
            }
            return Route::Swallow;
        }
        if (key_up && KeyBlocked(dik)) NoteBlockedKey(dik, false);
        if ((key_down || key_up) && KeyReservedInWindow(dik)) return Route::Swallow;
        if (message == kWmMouseWheel && wheel_captured_.load()) return Route::Swallow;
        if (message == kWmChar && wparam == 0x1B && KeyBlocked(kEscapeDik)) return Route::Swallow;
        if (character && chars_withheld_.load()) return Route::Swallow;
        return Route::Game;
    }
    if (key_down || message == kWmChar || message == kWmSysChar) return Route::Handler;
    if (key_up) return Route::HandlerAndGame;
    if (message == kWmMouseMove || (message >= kWmLButtonDown && message <= kWmMButtonDblClk) ||
        message == kWmMouseWheel)
        return Route::Swallow;
    return Route::Game;
}

}  // namespace vorlan::input
