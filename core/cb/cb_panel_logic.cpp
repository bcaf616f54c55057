#include "core/cb/cb_panel_logic.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cwctype>

#include "core/ui/hud_layout.h"
#include "core/ui/hud_placement.h"

namespace vorlan {

namespace {
constexpr int kEscape = 27;
}

const char* CbSlotKey(int slot) {
    static const char* const kKeys[kCbSlotCount] = {"cb_toets", "cb_kanaal_op", "cb_kanaal_neer"};
    return slot >= 0 && slot < kCbSlotCount ? kKeys[slot] : "";
}

KeyBinding KeyboardBinding(int virtual_key) { return static_cast<KeyBinding>(virtual_key & 0xFFFF); }
KeyBinding ControllerBinding(uint32_t product_id, int button) {
    return (static_cast<KeyBinding>(product_id) << 32) | (static_cast<KeyBinding>((button + 1) & 0xFF) << 16);
}
bool IsControllerBinding(KeyBinding binding) { return ((binding >> 16) & 0xFF) != 0; }
int BindingVirtualKey(KeyBinding binding) { return IsControllerBinding(binding) ? 0 : int(binding & 0xFFFF); }
uint32_t BindingProduct(KeyBinding binding) { return static_cast<uint32_t>(binding >> 32); }
int BindingButton(KeyBinding binding) { return IsControllerBinding(binding) ? int((binding >> 16) & 0xFF) - 1 : -1; }

bool BindableKey(int vk, int tablet_key) {
    switch (vk) {
        case 1:
        case 2:
        case 3:  // left and right mouse button, break
        case 9:  // Tab
        case 16:
        case 17:
        case 18:  // Shift, Ctrl, Alt
        case 0xA0:
        case 0xA1:
        case 0xA2:
        case 0xA3:
        case 0xA4:
        case 0xA5:  // the same three, left and right, which the live key state reports as well
        case 27:    // Escape
        case 91:
        case 92:   // Windows keys
        case 119:  // F8
        case 229:
        case 231:  // input-method key, packet key
            return false;
        default:
            return vk >= 1 && vk <= 255 && vk != tablet_key;
    }
}

CaptureOutcome CaptureStep(const InputSnapshot& before, const InputSnapshot& now, int tablet_key) {
    if (now.keys[kEscape] && !before.keys[kEscape]) return {CaptureOutcome::kCancelled, 0};
    for (int vk = 1; vk <= 255; ++vk)
        if (now.keys[vk] && !before.keys[vk] && BindableKey(vk, tablet_key))
            return {CaptureOutcome::kFound, KeyboardBinding(vk)};
    const int count = std::clamp(now.controller_count, 0, InputSnapshot::kMaxControllers);
    const int count_before = std::clamp(before.controller_count, 0, InputSnapshot::kMaxControllers);
    for (int c = 0; c < count; ++c) {
        const auto& pad = now.controllers[c];
        // Matched by product, not by place: a controller plugged in meanwhile shifts the order.
        const InputSnapshot::Controller* old = nullptr;
        for (int o = 0; o < count_before && !old; ++o)
            if (before.controllers[o].product == pad.product) old = &before.controllers[o];
        for (int b = 0; b < 128; ++b) {
            const uint64_t bit = uint64_t{1} << (b % 64);
            if (!(pad.buttons[b / 64] & bit)) continue;
            if (old && (old->buttons[b / 64] & bit)) continue;
            return {CaptureOutcome::kFound, ControllerBinding(pad.product, b)};
        }
    }
    return {};
}

bool AssignBinding(CbBindings& slots, int slot, KeyBinding binding) {
    if (slot < 0 || slot >= kCbSlotCount || slots[slot] == binding) return false;
    const KeyBinding old = slots[slot];
    for (int other = 0; other < kCbSlotCount; ++other)
        if (other != slot && slots[other] == binding) slots[other] = old;
    slots[slot] = binding;
    return true;
}

std::string KeyDisplayNameFrom(KeyBinding binding, std::string_view layout_name, std::string_view controller_name) {
    char out[96];
    if (IsControllerBinding(binding)) {
        const std::string name(controller_name.empty() ? std::string_view("stuur/joystick") : controller_name);
        std::snprintf(out, sizeof out, "Knop %d (%s)", BindingButton(binding) + 1, name.c_str());
        return out;
    }
    switch (BindingVirtualKey(binding)) {
        case 4:
            return "Middelste muisknop";
        case 5:
            return "Muisknop 4";
        case 6:
            return "Muisknop 5";
        default:
            break;
    }
    if (!layout_name.empty()) return std::string(layout_name);
    std::snprintf(out, sizeof out, "toets 0x%02X", static_cast<unsigned>(BindingVirtualKey(binding)));
    return out;
}

CbPanelRect CbPanelPlacement(int size_percent, int saved_x, int saved_y, float display_width, float display_height) {
    CbPanelRect r;
    r.scale = static_cast<float>(size_percent) / 100.0f * std::max(display_height / 1080.0f, 1.0f);
    r.width = kCbPanelWidth * r.scale;
    r.height = kCbPanelHeight * r.scale;
    if (saved_x >= 0 && saved_y >= 0) {
        r.x = static_cast<float>(saved_x);
        r.y = static_cast<float>(saved_y);
    } else {
        // The default place keeps clear of the VDO and of everything else over the game.
        HudPanelSizes sizes = CurrentHudPanelSizes(display_height);
        sizes.cb_w = r.width;
        sizes.cb_h = r.height;
        const HudBox place = DefaultHudLayout(display_width, display_height, sizes).cb;
        r.x = place.x;
        r.y = place.y;
    }
    HudClamp(r.x, r.y, r.width, r.height, display_width, display_height);
    return r;
}

std::string CbStatusText(bool transmitting, std::string_view talker, uint32_t own_id, CbStatus status) {
    if (transmitting) return "JIJ PRAAT";
    if (!talker.empty()) return std::string(talker);
    if (own_id == 0) return "geen verbinding";
    return status == CbStatus::NoAnswer ? "server zonder CB" : "stil";
}

bool CbDisplayLit(bool transmitting, bool receiving, uint64_t now_ms, uint64_t changed_ms) {
    return transmitting || receiving || (changed_ms != 0 && now_ms >= changed_ms && now_ms - changed_ms < 3000);
}

int CbMeterBars(uint64_t now_ms) {
    const double t = static_cast<double>(now_ms % 100000) / 1000.0;
    return 3 + static_cast<int>(std::floor(5 * (0.5 + 0.5 * std::sin(9 * t))));
}

std::string ShortenUtf8(std::string text, float max_width, const std::function<float(std::string_view)>& width) {
    auto characters = [](const std::string& s) {
        size_t n = 0;
        for (unsigned char c : s) n += (c & 0xC0) != 0x80;
        return n;
    };
    while (characters(text) > 1 && width(text) > max_width) {
        size_t end = text.size() - 1;
        while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
        text.resize(end);
    }
    return text;
}

int FindDevice(const std::vector<std::wstring>& names, std::wstring_view chosen) {
    if (chosen.empty()) return -1;
    auto fold = [](std::wstring_view text) {
        std::wstring out(text);
        for (wchar_t& c : out) c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
        return out;
    };
    const std::wstring wanted = fold(chosen);
    for (size_t i = 0; i < names.size(); ++i)
        if (fold(names[i]) == wanted) return static_cast<int>(i);
    for (size_t i = 0; i < names.size(); ++i)
        if (fold(names[i]).find(wanted) != std::wstring::npos) return static_cast<int>(i);
    return -1;
}

int ChannelKeyStep(bool& up_before, bool& down_before, bool up_now, bool down_now) {
    const int step = (up_now && !up_before ? 1 : 0) - (down_now && !down_before ? 1 : 0);
    up_before = up_now;
    down_before = down_now;
    return step;
}

bool PushToTalkPressed(bool down, bool& must_release) {
    if (must_release) {
        if (!down) must_release = false;
        return false;
    }
    return down;
}

}  // namespace vorlan
