#include <windows.h>
#include <mmsystem.h>
#include <mmdeviceapi.h>
#include <propsys.h>

#include "core/cb/audio_winmm.h"

#include <array>

#include "core/cb/signal_chain.h"

namespace vorlan {

namespace {

// The Core Audio endpoint id of a WinMM device (documented driver messages that mmsystem.h of
// the cross compiler leaves out).
constexpr UINT kQueryFunctionInstanceId = 0x0811;
constexpr UINT kQueryFunctionInstanceIdSize = 0x0812;
// PKEY_Device_FriendlyName
const PROPERTYKEY kFriendlyName = {{0xa45c254e, 0xdf1c, 0x4efd, {0x80, 0x20, 0x67, 0xd1, 0x46, 0xa8, 0x50, 0xe0}}, 14};

constexpr size_t kCaptureBuffers = 8;
constexpr size_t kPlaybackBuffers = 4;

WAVEFORMATEX Format() {
    WAVEFORMATEX f{};
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.nChannels = 1;
    f.nSamplesPerSec = kCbSampleRate;
    f.wBitsPerSample = 16;
    f.nBlockAlign = 2;
    f.nAvgBytesPerSec = kCbSampleRate * 2;
    return f;
}

std::wstring EndpointName(const std::wstring& endpoint_id) {
    std::wstring name;
    const HRESULT init = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    IMMDeviceEnumerator* enumerator = nullptr;
    if (SUCCEEDED(CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL, __uuidof(IMMDeviceEnumerator),
                                   reinterpret_cast<void**>(&enumerator)))) {
        IMMDevice* device = nullptr;
        if (SUCCEEDED(enumerator->GetDevice(endpoint_id.c_str(), &device))) {
            IPropertyStore* store = nullptr;
            if (SUCCEEDED(device->OpenPropertyStore(STGM_READ, &store))) {
                PROPVARIANT v;
                PropVariantInit(&v);
                if (SUCCEEDED(store->GetValue(kFriendlyName, &v)) && v.vt == VT_LPWSTR && v.pwszVal) name = v.pwszVal;
                PropVariantClear(&v);
                store->Release();
            }
            device->Release();
        }
        enumerator->Release();
    }
    if (SUCCEEDED(init)) CoUninitialize();
    return name;
}

template <typename Handle>
std::wstring FullName(UINT id, const wchar_t* short_name,
                      MMRESULT(WINAPI* message)(Handle, UINT, DWORD_PTR, DWORD_PTR)) {
    ULONG size = 0;
    const Handle device = reinterpret_cast<Handle>(static_cast<UINT_PTR>(id));
    if (message(device, kQueryFunctionInstanceIdSize, reinterpret_cast<DWORD_PTR>(&size), 0) == MMSYSERR_NOERROR &&
        size > sizeof(wchar_t) && size < 4096) {
        std::wstring endpoint(size / sizeof(wchar_t), L'\0');
        if (message(device, kQueryFunctionInstanceId, reinterpret_cast<DWORD_PTR>(endpoint.data()), size) ==
            MMSYSERR_NOERROR) {
            endpoint.resize(wcsnlen(endpoint.c_str(), endpoint.size()));
            std::wstring name = EndpointName(endpoint);
            if (!name.empty()) return name;
        }
    }
    return short_name;
}

// WAVE_MAPPER is (UINT)-1 itself, so "no such device" needs a value of its own.
constexpr int kDefaultDevice = -1;
constexpr int kNoSuchDevice = -2;

template <typename Names>
int DeviceId(const std::wstring& name, Names names) {
    if (name.empty()) return kDefaultDevice;
    const std::vector<std::wstring> all = names();
    for (size_t i = 0; i < all.size(); ++i)
        if (all[i] == name) return static_cast<int>(i);
    return kNoSuchDevice;
}

class WaveCapture : public CaptureDevice {
public:
    ~WaveCapture() override {
        if (!device_) return;
        waveInReset(device_);
        for (WAVEHDR& h : headers_) waveInUnprepareHeader(device_, &h, sizeof h);
        waveInClose(device_);
    }
    int Open(UINT id, HANDLE event) {
        WAVEFORMATEX f = Format();
        MMRESULT r = waveInOpen(&device_, id, &f, reinterpret_cast<DWORD_PTR>(event), 0, CALLBACK_EVENT);
        if (r != MMSYSERR_NOERROR) {
            device_ = nullptr;
            return static_cast<int>(r);
        }
        for (size_t i = 0; i < kCaptureBuffers; ++i) {
            WAVEHDR& h = headers_[i];
            h = WAVEHDR{};
            h.lpData = reinterpret_cast<LPSTR>(buffers_[i].data());
            h.dwBufferLength = sizeof buffers_[i];
            if ((r = waveInPrepareHeader(device_, &h, sizeof h)) != MMSYSERR_NOERROR) return static_cast<int>(r);
            if ((r = waveInAddBuffer(device_, &h, sizeof h)) != MMSYSERR_NOERROR) return static_cast<int>(r);
        }
        r = waveInStart(device_);
        return static_cast<int>(r);
    }
    void Take(std::vector<int16_t>& out) override {
        // In ring order, so the samples stay in the order they were recorded.
        for (;;) {
            WAVEHDR& h = headers_[next_];
            if (!(h.dwFlags & WHDR_DONE)) break;
            const int16_t* samples = buffers_[next_].data();
            out.insert(out.end(), samples, samples + h.dwBytesRecorded / 2);
            h.dwFlags &= ~static_cast<DWORD>(WHDR_DONE);
            h.dwBytesRecorded = 0;
            waveInAddBuffer(device_, &h, sizeof h);
            next_ = (next_ + 1) % kCaptureBuffers;
        }
    }

private:
    HWAVEIN device_ = nullptr;
    std::array<WAVEHDR, kCaptureBuffers> headers_{};
    std::array<std::array<int16_t, kCbFrameSamples>, kCaptureBuffers> buffers_{};
    size_t next_ = 0;
};

class WavePlayback : public PlaybackDevice {
public:
    ~WavePlayback() override {
        if (!device_) return;
        waveOutReset(device_);
        for (WAVEHDR& h : headers_) waveOutUnprepareHeader(device_, &h, sizeof h);
        waveOutClose(device_);
    }
    int Open(UINT id, HANDLE event) {
        WAVEFORMATEX f = Format();
        MMRESULT r = waveOutOpen(&device_, id, &f, reinterpret_cast<DWORD_PTR>(event), 0, CALLBACK_EVENT);
        if (r != MMSYSERR_NOERROR) {
            device_ = nullptr;
            return static_cast<int>(r);
        }
        for (size_t i = 0; i < kPlaybackBuffers; ++i) {
            WAVEHDR& h = headers_[i];
            h = WAVEHDR{};
            h.lpData = reinterpret_cast<LPSTR>(buffers_[i].data());
            h.dwBufferLength = sizeof buffers_[i];
            if ((r = waveOutPrepareHeader(device_, &h, sizeof h)) != MMSYSERR_NOERROR) return static_cast<int>(r);
            if ((r = waveOutWrite(device_, &h, sizeof h)) != MMSYSERR_NOERROR) return static_cast<int>(r);
        }
        return MMSYSERR_NOERROR;
    }
    int BlocksDue() override {
        int due = 0;
        for (size_t i = 0; i < kPlaybackBuffers; ++i)
            if (headers_[(next_ + i) % kPlaybackBuffers].dwFlags & WHDR_DONE)
                ++due;
            else
                break;
        return due;
    }
    void Write(const int16_t* block) override {
        WAVEHDR& h = headers_[next_];
        std::copy_n(block, kCbFrameSamples, buffers_[next_].data());
        h.dwFlags &= ~static_cast<DWORD>(WHDR_DONE);
        waveOutWrite(device_, &h, sizeof h);
        next_ = (next_ + 1) % kPlaybackBuffers;
    }

private:
    HWAVEOUT device_ = nullptr;
    std::array<WAVEHDR, kPlaybackBuffers> headers_{};
    std::array<std::array<int16_t, kCbFrameSamples>, kPlaybackBuffers> buffers_{};
    size_t next_ = 0;
};

}  // namespace

std::vector<std::wstring> WaveCaptureNames() {
    std::vector<std::wstring> out;
    const UINT count = waveInGetNumDevs();
    for (UINT i = 0; i < count; ++i) {
        WAVEINCAPSW caps{};
        if (waveInGetDevCapsW(i, &caps, sizeof caps) != MMSYSERR_NOERROR) caps.szPname[0] = 0;
        out.push_back(FullName<HWAVEIN>(i, caps.szPname, waveInMessage));
    }
    return out;
}

std::vector<std::wstring> WavePlaybackNames() {
    std::vector<std::wstring> out;
    const UINT count = waveOutGetNumDevs();
    for (UINT i = 0; i < count; ++i) {
        WAVEOUTCAPSW caps{};
        if (waveOutGetDevCapsW(i, &caps, sizeof caps) != MMSYSERR_NOERROR) caps.szPname[0] = 0;
        out.push_back(FullName<HWAVEOUT>(i, caps.szPname, waveOutMessage));
    }
    return out;
}

std::unique_ptr<CaptureDevice> OpenWaveCaptureId(int id, void* event, int& error) {
    auto device = std::make_unique<WaveCapture>();
    error = device->Open(id < 0 ? WAVE_MAPPER : static_cast<UINT>(id), static_cast<HANDLE>(event));
    if (error != MMSYSERR_NOERROR) return nullptr;
    return device;
}

std::unique_ptr<PlaybackDevice> OpenWavePlaybackId(int id, void* event, int& error) {
    auto device = std::make_unique<WavePlayback>();
    error = device->Open(id < 0 ? WAVE_MAPPER : static_cast<UINT>(id), static_cast<HANDLE>(event));
    if (error != MMSYSERR_NOERROR) return nullptr;
    return device;
}

std::unique_ptr<CaptureDevice> OpenWaveCapture(const std::wstring& name, void* event, int& error) {
    const int id = DeviceId(name, WaveCaptureNames);
    if (id == kNoSuchDevice) {
        error = -1;
        return nullptr;
    }
    return OpenWaveCaptureId(id, event, error);
}

std::unique_ptr<PlaybackDevice> OpenWavePlayback(const std::wstring& name, void* event, int& error) {
    const int id = DeviceId(name, WavePlaybackNames);
    if (id == kNoSuchDevice) {
        error = -1;
        return nullptr;
    }
    return OpenWavePlaybackId(id, event, error);
}

}  // namespace vorlan
