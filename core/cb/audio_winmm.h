// The sound card on Windows: WinMM wave input and output at 16 kHz mono 16-bit, with the full
// device names of Core Audio (WinMM's own are cut at 31 characters). Each device signals its event
// whenever one of its buffers is done, so that the CB loop can wait on it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/cb/audio_device.h"

namespace vorlan {

// The devices in WinMM order (their index is the WinMM device id).
std::vector<std::wstring> WaveCaptureNames();
std::vector<std::wstring> WavePlaybackNames();

// `name` empty: the system's default device. `event` (a HANDLE) is signalled per finished buffer.
// Nothing when the device cannot be opened; `error` then holds the WinMM result (or -1 when no
// device has that name).
std::unique_ptr<CaptureDevice> OpenWaveCapture(const std::wstring& name, void* event, int& error);
// The four buffers go out filled with silence at once.
std::unique_ptr<PlaybackDevice> OpenWavePlayback(const std::wstring& name, void* event, int& error);
// By WinMM device number; a negative number opens the system's default device.
std::unique_ptr<CaptureDevice> OpenWaveCaptureId(int id, void* event, int& error);
std::unique_ptr<PlaybackDevice> OpenWavePlaybackId(int id, void* event, int& error);

}  // namespace vorlan
