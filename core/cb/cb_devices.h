// What the CB thread needs of the system beyond the input capture: its own set-up, the sound
// devices with their wake-up, and the keyboard layout's key names. Windows uses WinMM and the
// layout; elsewhere there is no sound card unless a test names one, and no layout.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/cb/audio_device.h"
#include "core/cb/voice_link.h"

namespace vorlan {

enum CbDirection : int { kCbCapture = 0, kCbPlayback = 1 };

// Made and used on the CB thread only, for as long as the thread runs.
class CbSoundCard {
public:
    // Raises the thread's priority and prepares what the devices need (COM on Windows).
    CbSoundCard();
    // The radio stops when the core unloads, inside the loader lock. Closing or even resetting a
    // wave device there waits for the sound driver's own threads, which need that lock as well, and
    // COM's clean-up may unload libraries: the unload would hang. So devices that were opened are
    // left open with their buffers and events: the driver finishes the few buffers it holds (at
    // most 160 ms) into memory that stays allocated, and the system closes everything when the game
    // ends.
    ~CbSoundCard();
    CbSoundCard(const CbSoundCard&) = delete;
    CbSoundCard& operator=(const CbSoundCard&) = delete;

    // The devices of a direction in the system's order (the index is the device number).
    std::vector<std::wstring> Names(CbDirection direction);
    // Closes the direction's device and opens device `id` (-1: the system's default). False with
    // the system's error number when it cannot be opened.
    bool Open(CbDirection direction, int id, int& error);
    void Close(CbDirection direction);
    CaptureDevice* Capture();
    PlaybackDevice* Playback();
    // Waits up to `timeout_ms` for the next round: where the open devices signal their finished
    // buffers (Windows), for one of those, unless a datagram is waiting already; otherwise for a
    // datagram on the link.
    void Wait(VoiceLink& link, int timeout_ms);

private:
    struct Parts;
    std::unique_ptr<Parts> parts_;
};

// The keyboard layout's name of a key (UTF-8), empty when the layout has none.
std::string KeyLayoutName(int virtual_key);

#if !defined(_WIN32)
// Off Windows the tests name the devices there are; opening one (or the default, while any is
// named) gives a microphone of silence and a speaker that keeps what it is given, both on the
// steady clock. Without names nothing opens, as on a machine without a sound card.
void SetTestCbDevices(CbDirection direction, std::vector<std::wstring> names);
#endif

}  // namespace vorlan
