#include <mutex>

#include "core/cb/cb_devices.h"
#include "platform/platform.h"

namespace vorlan {

namespace {

struct TestDevices {
    std::mutex lock;
    std::vector<std::wstring> names[2];
};

TestDevices& Devices() {
    static TestDevices* devices = new TestDevices;
    return *devices;
}

}  // namespace

struct CbSoundCard::Parts {
    std::unique_ptr<CaptureDevice> capture;
    std::unique_ptr<PlaybackDevice> playback;
};

CbSoundCard::CbSoundCard() : parts_(std::make_unique<Parts>()) {}
CbSoundCard::~CbSoundCard() = default;

std::vector<std::wstring> CbSoundCard::Names(CbDirection direction) {
    TestDevices& devices = Devices();
    std::lock_guard hold(devices.lock);
    return devices.names[direction];
}

bool CbSoundCard::Open(CbDirection direction, int id, int& error) {
    Close(direction);
    const std::vector<std::wstring> names = Names(direction);
    if (names.empty() || id >= static_cast<int>(names.size())) {
        error = 2;  // as WinMM's "bad device id"
        return false;
    }
    error = 0;
    auto clock = [] { return platform::SteadyMs(); };
    if (direction == kCbCapture)
        parts_->capture = std::make_unique<MemoryCapture>(clock);
    else
        parts_->playback = std::make_unique<MemoryPlayback>(clock);
    return true;
}

void CbSoundCard::Close(CbDirection direction) {
    if (direction == kCbCapture)
        parts_->capture.reset();
    else
        parts_->playback.reset();
}

CaptureDevice* CbSoundCard::Capture() { return parts_->capture.get(); }
PlaybackDevice* CbSoundCard::Playback() { return parts_->playback.get(); }

void CbSoundCard::Wait(VoiceLink& link, int timeout_ms) { link.WaitForData(timeout_ms); }

std::string KeyLayoutName(int) { return {}; }

void SetTestCbDevices(CbDirection direction, std::vector<std::wstring> names) {
    TestDevices& devices = Devices();
    std::lock_guard hold(devices.lock);
    devices.names[direction] = std::move(names);
}

}  // namespace vorlan
