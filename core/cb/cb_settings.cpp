#include "core/cb/cb_settings.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "foundation/settings.h"
#include "platform/platform.h"

namespace vorlan {

std::optional<KeyBinding> ParseKeyBinding(std::string_view text) {
    const std::string s(text);
    unsigned product = 0;
    int button = 0;
    char tail = 0;
    if (std::sscanf(s.c_str(), "joy:%x:%d%c", &product, &button, &tail) == 2) {
        if (button < 1 || button > 128) return std::nullopt;
        return (static_cast<KeyBinding>(product) << 32) | (static_cast<KeyBinding>(button) << 16);
    }
    if (s.empty()) return std::nullopt;
    char* end = nullptr;
    const long value = std::strtol(s.c_str(), &end, 0);
    if (end == s.c_str() || *end != '\0' || value < 1 || value > 255) return std::nullopt;
    return static_cast<KeyBinding>(value);
}

std::string FormatKeyBinding(KeyBinding binding) {
    char out[32];
    const unsigned button = static_cast<unsigned>((binding >> 16) & 0xFF);
    if (button != 0)
        std::snprintf(out, sizeof out, "joy:%08X:%u", static_cast<unsigned>(binding >> 32), button);
    else
        std::snprintf(out, sizeof out, "0x%02X", static_cast<unsigned>(binding & 0xFFFF));
    return out;
}

CbSettings ReadCbSettings() {
    CbSettings s;
    s.on = ConfigInt(L"cb", 1) != 0;
    s.link.channel = std::clamp(ConfigInt(L"cb_kanaal", 19), 1, kCbChannels);
    s.link.volume = std::clamp(ConfigInt(L"cb_volume", 100), 0, 200);
    s.link.effect = ConfigInt(L"cb_effect", 1) != 0;
    s.link.agc = ConfigInt(L"cb_agc", 1) != 0;
    s.link.piep = ConfigInt(L"cb_piep", 1) != 0;
    s.link.klik = ConfigInt(L"cb_klik", 1) != 0;
    s.in_beeld = ConfigInt(L"cb_in_beeld", 1) != 0;
    s.grootte = std::clamp(ConfigInt(L"cb_grootte", 100), 50, 200);
    s.zichtbaar = std::clamp(ConfigInt(L"cb_zichtbaar", 100), 20, 100);
    s.x = ConfigInt(L"cb_x", -1);
    s.y = ConfigInt(L"cb_y", -1);
    auto binding = [](std::string_view key, KeyBinding fallback) {
        return ParseKeyBinding(ConfigStringA(key, "")).value_or(fallback);
    };
    s.toets = binding("cb_toets", 0x14);
    s.kanaal_op = binding("cb_kanaal_op", 0x21);
    s.kanaal_neer = binding("cb_kanaal_neer", 0x22);
    s.microfoon = ConfigString(L"cb_microfoon", L"", 256);
    s.uitgang = ConfigString(L"cb_uitgang", L"", 256);
    s.server = ConfigStringA("server", "127.0.0.1:27500");
    s.tablet_key = ConfigInt(L"tablet_key", 9);
    return s;
}

void WriteCbSettings(const CbSettings& s) {
    auto flag = [](bool on) { return on ? L"1" : L"0"; };
    ConfigWriteInt(L"cb_kanaal", s.link.channel);
    ConfigWriteInt(L"cb_volume", s.link.volume);
    ConfigWrite(L"cb_effect", flag(s.link.effect));
    ConfigWrite(L"cb_agc", flag(s.link.agc));
    ConfigWrite(L"cb_piep", flag(s.link.piep));
    ConfigWrite(L"cb_klik", flag(s.link.klik));
    ConfigWrite(L"cb_in_beeld", flag(s.in_beeld));
    ConfigWriteInt(L"cb_grootte", s.grootte);
    ConfigWriteInt(L"cb_zichtbaar", s.zichtbaar);
    ConfigWriteInt(L"cb_x", s.x);
    ConfigWriteInt(L"cb_y", s.y);
    ConfigWrite(L"cb_toets", platform::WideFromUtf8(FormatKeyBinding(s.toets)));
    ConfigWrite(L"cb_kanaal_op", platform::WideFromUtf8(FormatKeyBinding(s.kanaal_op)));
    ConfigWrite(L"cb_kanaal_neer", platform::WideFromUtf8(FormatKeyBinding(s.kanaal_neer)));
    ConfigWrite(L"cb_microfoon", s.microfoon);
    ConfigWrite(L"cb_uitgang", s.uitgang);
}

}  // namespace vorlan
