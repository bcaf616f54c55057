// The CB radio as a core subsystem: its settings from config.ini, and the CB thread that runs the
// voice link with the sound card, the push-to-talk key and the own player id from the plug-in.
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
// config.ini, section "Vorlan".
CbSettings ReadCbSettings();

// Reads the settings and starts the CB thread (unless `cb` is 0). CbStop asks the thread to finish
// its round and clean up, and returns once the thread runs none of our code any more; it is safe
// under the loader lock (the core's unload).
void CbStart();
void CbStop();

// Shared state for the panel and the tablet.
bool CbTransmitting();
uint32_t CbOwnId();
CbStatus CbCurrentStatus();
void SetCbChannel(int channel);
bool CbOn();

// The key's name on this keyboard layout, a mouse button's or a controller button's name.
std::string KeyDisplayName(KeyBinding binding);
// Bindings by slot (push-to-talk, channel up, channel down). Setting one swaps with a slot that
// held the same input, withholds the bound inputs from the game again and makes the push-to-talk
// key wait for a release before it transmits.
KeyBinding CbBinding(int slot);
void SetCbBinding(int slot, KeyBinding binding);
// The slot whose binding is being captured, -1 for none; push-to-talk pauses meanwhile.
int CbCaptureSlot();
void SetCbCaptureSlot(int slot);

}  // namespace vorlan
