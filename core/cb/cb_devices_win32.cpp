#include <windows.h>
#include <objbase.h>

#include "core/cb/audio_winmm.h"
#include "core/cb/cb_devices.h"
#include "platform/platform.h"

namespace vorlan {

struct CbSoundCard::Parts {
    HRESULT com = E_FAIL;
    bool opened_any = false;
    HANDLE event[2] = {nullptr, nullptr};
    std::unique_ptr<CaptureDevice> capture;
    std::unique_ptr<PlaybackDevice> playback;
};

CbSoundCard::CbSoundCard() : parts_(std::make_unique<Parts>()) {
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_HIGHEST);
    parts_->com = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    parts_->event[kCbCapture] = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    parts_->event[kCbPlayback] = CreateEventW(nullptr, FALSE, FALSE, nullptr);
}

CbSoundCard::~CbSoundCard() {
    if (parts_->opened_any) {
        (void)parts_->capture.release();
        (void)parts_->playback.release();
        (void)parts_.release();
        return;
    }
    // No device ever saw the events or COM: both can go.
    for (HANDLE event : parts_->event)
        if (event) CloseHandle(event);
    if (SUCCEEDED(parts_->com)) CoUninitialize();
}

std::vector<std::wstring> CbSoundCard::Names(CbDirection direction) {
    return direction == kCbCapture ? WaveCaptureNames() : WavePlaybackNames();
}

bool CbSoundCard::Open(CbDirection direction, int id, int& error) {
    Close(direction);
    parts_->opened_any = true;
    if (direction == kCbCapture) {
        parts_->capture = OpenWaveCaptureId(id, parts_->event[direction], error);
        return parts_->capture != nullptr;
    }
    parts_->playback = OpenWavePlaybackId(id, parts_->event[direction], error);
    return parts_->playback != nullptr;
}

void CbSoundCard::Close(CbDirection direction) {
    if (direction == kCbCapture)
        parts_->capture.reset();
    else
        parts_->playback.reset();
}

CaptureDevice* CbSoundCard::Capture() { return parts_->capture.get(); }
PlaybackDevice* CbSoundCard::Playback() { return parts_->playback.get(); }

void CbSoundCard::Wait(VoiceLink& link, int timeout_ms) {
    // The devices pace the loop: each signals its event when one of its 20 ms buffers is done, so a
    // round follows every finished buffer instead of the socket's time-out, which alone let rounds
    // drift to about 31 ms and the frames go out in pairs. A datagram waiting now is taken at once;
    // one that arrives meanwhile waits for the next buffer, which is when its audio is needed.
    HANDLE events[2];
    DWORD count = 0;
    if (parts_->capture) events[count++] = parts_->event[kCbCapture];
    if (parts_->playback) events[count++] = parts_->event[kCbPlayback];
    if (count == 0) {
        link.WaitForData(timeout_ms);
        return;
    }
    if (link.WaitForData(0)) return;
    WaitForMultipleObjects(count, events, FALSE, static_cast<DWORD>(timeout_ms));
}

std::string KeyLayoutName(int vk) {
    LONG param = static_cast<LONG>(MapVirtualKeyW(static_cast<UINT>(vk), MAPVK_VK_TO_VSC)) << 16;
    switch (vk) {
        case VK_PRIOR:
        case VK_NEXT:
        case VK_END:
        case VK_HOME:
        case VK_LEFT:
        case VK_UP:
        case VK_RIGHT:
        case VK_DOWN:
        case VK_INSERT:
        case VK_DELETE:
        case VK_DIVIDE:
        case VK_NUMLOCK:
        case VK_RCONTROL:
        case VK_RMENU:
        case VK_LWIN:
        case VK_RWIN:
        case VK_APPS:
            param |= 1 << 24;  // the extended-key flag tells Page Up from keypad 9 and so on
            break;
        default:
            break;
    }
    if ((param >> 16) == 0) return {};
    wchar_t name[64] = {};
    const int n = GetKeyNameTextW(param, name, 64);
    return n > 0 ? platform::Utf8FromWide(std::wstring_view(name, static_cast<size_t>(n))) : std::string();
}

}  // namespace vorlan
