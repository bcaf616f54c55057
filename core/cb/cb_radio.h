// The CB radio as a core subsystem: the CB thread that runs the voice link with the sound card, the
// push-to-talk key and the own player id from the plug-in, and the state it shares with the panel
// and the tablet's page.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/cb/cb.h"
#include "core/cb/cb_devices.h"
#include "core/cb/cb_settings.h"
#include "core/cb/voice_link.h"

namespace vorlan {

// Shared state for the panel and the tablet.
bool CbTransmitting();
uint32_t CbOwnId();
CbStatus CbCurrentStatus();
void SetCbChannel(int channel);
bool CbOn();
// The tablet's key, which no binding may take.
int CbTabletKey();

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

// ---- What the panel and the CB page read and change (render thread) ------------------------------
// Settings live in atomics that the CB thread picks up on its next round; the texts shared with it
// are copies taken under the CB lock. Nothing here blocks on the CB thread.

int CbChannel();
// Steady milliseconds of the last channel change, 0 when the channel never changed in this run.
uint64_t CbChannelChangedMs();
// The name of the talker heard now, empty when nobody talks.
std::string CbTalker();
// The other players on the channel as the server last listed them.
std::vector<std::string> CbRoster();
// No microphone could be opened: listening only.
bool CbNoMicrophone();
// The binding's display name as computed when it was set.
std::string CbBindingName(int slot);

struct CbSound {
    int volume = 100;
    bool effect = true, agc = true, piep = true, klik = true;
};
CbSound CbSoundSettings();
void SetCbSoundSettings(const CbSound& sound);

struct CbLook {
    bool in_beeld = true;
    int grootte = 100, zichtbaar = 100;
    int x = -1, y = -1;
};
CbLook CbLookSettings();
void SetCbLookSettings(const CbLook& look);

// Asks the CB thread to write every CB setting to config.ini.
void RequestCbSave();

// Sound devices: the lists as last enumerated (UTF-8 names, index = the device number), the chosen
// name (empty: the Windows default) and the last error text of the direction.
std::vector<std::string> CbDevices(CbDirection direction);
std::string CbChosenDevice(CbDirection direction);
std::string CbDeviceError(CbDirection direction);
// Stores the choice, asks the CB thread to reopen that direction and to save.
void ChooseCbDevice(CbDirection direction, const std::string& name);
// Asks the CB thread to enumerate the devices again.
void RequestCbDeviceList();
// The WinMM device number to open for the chosen name, -1 for the Windows default (also when the
// name is on no device; the direction's error text then says so).
int DeviceIdFor(CbDirection direction);

// For the binding capture: whether the game window is in front, and every key's and known
// controller's state now.
bool CbGameInFront();
bool CbBindingDown(KeyBinding binding);
struct InputSnapshot;
void TakeInputSnapshot(InputSnapshot& out);

}  // namespace vorlan
