// The rules behind the CB panel and the CB page of the tablet, free of the UI and of Windows: the
// capture of a new key binding from two input snapshots, the slot swap, the display names, the
// panel's place and size on the display, its status text and lighting, and the push-to-talk key's
// must-release rule.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/cb/cb_radio.h"

namespace vorlan {

// The three bindings in the order of the tablet's rows.
enum CbSlot : int { kCbSlotToets = 0, kCbSlotKanaalOp = 1, kCbSlotKanaalNeer = 2, kCbSlotCount = 3 };
// The slot's config.ini key.
const char* CbSlotKey(int slot);
using CbBindings = std::array<KeyBinding, kCbSlotCount>;

KeyBinding KeyboardBinding(int virtual_key);
KeyBinding ControllerBinding(uint32_t product_id, int button);  // button counted from 0
bool IsControllerBinding(KeyBinding binding);
int BindingVirtualKey(KeyBinding binding);
uint32_t BindingProduct(KeyBinding binding);
int BindingButton(KeyBinding binding);  // counted from 0; -1 for a key

// What the binding capture compares: every virtual key's down state and, per controller known to
// the input capture, its product identifier and pressed buttons.
struct InputSnapshot {
    static constexpr int kMaxControllers = 8;
    struct Controller {
        uint32_t product = 0;
        uint64_t buttons[2] = {0, 0};
    };
    std::bitset<256> keys;
    std::array<Controller, kMaxControllers> controllers{};
    int controller_count = 0;
};

// Whether a key may become a binding: never mouse buttons 1 and 2, break, Tab, Shift, Ctrl, Alt
// (nor their left and right forms), Escape, the Windows keys, F8, the input-method and packet
// keys, nor the tablet key.
bool BindableKey(int virtual_key, int tablet_key);

struct CaptureOutcome {
    enum Kind { kNothing, kCancelled, kFound } kind = kNothing;
    KeyBinding binding = 0;
};
// One frame of a capture: Escape newly down cancels; else the first newly pressed bindable key;
// else the first newly pressed controller button (new unless the same controller, by product,
// had it down before).
CaptureOutcome CaptureStep(const InputSnapshot& before, const InputSnapshot& now, int tablet_key);

// Puts `binding` into `slot`; another slot that held it gets the slot's old binding. False when the
// slot already had it (nothing changes).
bool AssignBinding(CbBindings& slots, int slot, KeyBinding binding);

// `layout_name` is the keyboard layout's name for the key (empty when there is none);
// `controller_name` the controller's name (empty when unknown).
std::string KeyDisplayNameFrom(KeyBinding binding, std::string_view layout_name, std::string_view controller_name);

// The panel on a display of this size.
struct CbPanelRect {
    float x = 0, y = 0, width = 0, height = 0, scale = 1;
};
constexpr float kCbPanelWidth = 360, kCbPanelHeight = 96;
CbPanelRect CbPanelPlacement(int size_percent, int saved_x, int saved_y, float display_width, float display_height);

// "JIJ PRAAT", the talker, "server zonder CB", "stil" or "geen verbinding" (untranslated).
std::string CbStatusText(bool transmitting, std::string_view talker, uint32_t own_id, CbStatus status);
// Lit while talking or listening and for 3000 ms after a channel change (`changed_ms` 0: never).
bool CbDisplayLit(bool transmitting, bool receiving, uint64_t now_ms, uint64_t changed_ms);
// Filled bars of the signal meter while talking or listening.
int CbMeterBars(uint64_t now_ms);
// Drops whole UTF-8 characters from the end while the text is longer than one character and
// `width` of it exceeds `max_width`.
std::string ShortenUtf8(std::string text, float max_width, const std::function<float(std::string_view)>& width);

// The device for a chosen name: the first whose name equals it ignoring case, else the first whose
// name contains it ignoring case; -1 for none and for an empty name.
int FindDevice(const std::vector<std::wstring>& names, std::wstring_view chosen);

// Channel keys: +1, -1 or 0 for the fresh presses of this frame; keeps the states for the next.
int ChannelKeyStep(bool& up_before, bool& down_before, bool up_now, bool down_now);
// Push-to-talk with the must-release rule: a new key does not count until it has been up once.
bool PushToTalkPressed(bool down, bool& must_release);

}  // namespace vorlan
