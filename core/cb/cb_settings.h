// The CB radio's settings in config.ini (section "Vorlan") and the config texts of key bindings.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/cb/voice_link.h"

namespace vorlan {

// Bits 0..15 a virtual-key code; bits 16..23 controller button + 1 (0 for a key); bits 32..63 the
// controller's product identifier.
using KeyBinding = uint64_t;

// "0x14", "20", "joy:0A1B2C3D:5". Nothing for text that names no usable input.
std::optional<KeyBinding> ParseKeyBinding(std::string_view text);
// "0x%02X" for a key, "joy:%08X:%d" (button from 1) for a controller button.
std::string FormatKeyBinding(KeyBinding binding);

struct CbSettings {
    bool on = true;
    CbLinkSettings link;
    bool in_beeld = true;
    int grootte = 100;
    int zichtbaar = 100;
    int x = -1, y = -1;
    KeyBinding toets = 0x14;
    KeyBinding kanaal_op = 0x21;
    KeyBinding kanaal_neer = 0x22;
    std::wstring microfoon, uitgang;
    std::string server = "127.0.0.1:27500";
    int tablet_key = 9;
};
// Every setting with its default and range.
CbSettings ReadCbSettings();
// Writes what the radio changes at run time: channel, sound, panel, bindings and devices (not
// `cb`, `server` nor `tablet_key`); booleans as "1"/"0".
void WriteCbSettings(const CbSettings& settings);

}  // namespace vorlan
