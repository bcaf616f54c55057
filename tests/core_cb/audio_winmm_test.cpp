// The Windows sound devices, as far as the machine has any: names for every WinMM device, an
// unknown name refused, and a default speaker that asks for blocks once its silent start is out.
// With a sound server of the test's own (run_wine_audio.sh): the named devices listed, opened,
// playing and recording in real time, and pulled out from under the radio while open.
#include "core/cb/audio_winmm.h"

#include <windows.h>
#include <mmsystem.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <numbers>
#include <string>
#include <thread>

#include "core/cb/signal_chain.h"

namespace vorlan {
namespace {

TEST(WaveDevices, NamesAndOpening) {
    const auto inputs = WaveCaptureNames();
    const auto outputs = WavePlaybackNames();
    EXPECT_EQ(inputs.size(), waveInGetNumDevs());
    EXPECT_EQ(outputs.size(), waveOutGetNumDevs());

    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    int error = 0;
    EXPECT_FALSE(OpenWaveCapture(L"Geen apparaat met deze naam", event, error));
    EXPECT_EQ(error, -1);
    EXPECT_FALSE(OpenWavePlayback(L"Geen apparaat met deze naam", event, error));
    EXPECT_EQ(error, -1);

    std::unique_ptr<PlaybackDevice> speaker = OpenWavePlayback(L"", event, error);
    if (!speaker) {
        EXPECT_NE(error, 0);
        GTEST_SKIP() << "no playback device here (WinMM error " << error << ")";
    }
    // The four silent buffers finish within a second or so; each one frees a block.
    int due = 0;
    for (int i = 0; i < 100 && due == 0; ++i) {
        WaitForSingleObject(event, 20);
        due = speaker->BlocksDue();
    }
    EXPECT_GT(due, 0);
    std::vector<int16_t> block(kCbFrameSamples, 0);
    speaker->Write(block.data());
    EXPECT_EQ(speaker->BlocksDue(), due - 1);
    speaker.reset();
    CloseHandle(event);
}

std::wstring Wide(const char* text) { return std::wstring(text, text + std::strlen(text)); }

bool Listed(const std::vector<std::wstring>& names, const std::wstring& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

bool Exists(const std::string& path) { return std::ifstream(path).good(); }

// What both devices did over `ms` of real time: blocks the speaker took and samples the
// microphone gave. Every wait is bounded, whatever the devices do.
struct Activity {
    int blocks = 0;
    size_t samples = 0;
};
Activity RunDevices(CaptureDevice* microphone, PlaybackDevice* speaker, HANDLE in_event, HANDLE out_event, int ms,
                    double& phase) {
    Activity a;
    std::vector<int16_t> recorded;
    int16_t block[kCbFrameSamples];
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    const HANDLE events[] = {in_event, out_event};
    while (std::chrono::steady_clock::now() < end) {
        WaitForMultipleObjects(2, events, FALSE, 20);
        if (microphone) microphone->Take(recorded);
        for (int due = speaker ? speaker->BlocksDue() : 0; due > 0; --due) {
            for (int16_t& s : block) {
                s = static_cast<int16_t>(8000 * std::sin(phase));
                phase += 2 * std::numbers::pi * 440 / kCbSampleRate;
            }
            speaker->Write(block);
            ++a.blocks;
        }
    }
    a.samples = recorded.size();
    return a;
}

TEST(WavePulse, NamedDevicesPlayRecordAndSurviveUnplugging) {
    const char* handshake = std::getenv("VORLAN_AUDIO_HANDSHAKE");
    const char* speaker_name = std::getenv("VORLAN_AUDIO_SPEAKER");
    const char* microphone_name = std::getenv("VORLAN_AUDIO_MICROPHONE");
    if (!handshake || !speaker_name || !microphone_name) GTEST_SKIP() << "needs the sound server of run_wine_audio.sh";
    const std::wstring speaker_wname = Wide(speaker_name), microphone_wname = Wide(microphone_name);

    // The server's own descriptions, in full, not WinMM's 31-character cut.
    const std::vector<std::wstring> outputs = WavePlaybackNames(), inputs = WaveCaptureNames();
    for (const auto& n : outputs) std::printf("output device: %ls\n", n.c_str());
    for (const auto& n : inputs) std::printf("input device: %ls\n", n.c_str());
    ASSERT_TRUE(Listed(outputs, speaker_wname));
    ASSERT_TRUE(Listed(inputs, microphone_wname));

    HANDLE in_event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    HANDLE out_event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    int error = 0;
    // The system's default devices, the radio's fallback for a chosen device that fails, open too:
    // by an empty name and by the default's number.
    EXPECT_TRUE(OpenWaveCapture(L"", in_event, error)) << "WinMM error " << error;
    EXPECT_TRUE(OpenWavePlayback(L"", out_event, error)) << "WinMM error " << error;
    EXPECT_TRUE(OpenWaveCaptureId(-1, in_event, error)) << "WinMM error " << error;
    EXPECT_TRUE(OpenWavePlaybackId(-1, out_event, error)) << "WinMM error " << error;
    ResetEvent(in_event);
    ResetEvent(out_event);
    std::unique_ptr<CaptureDevice> microphone = OpenWaveCapture(microphone_wname, in_event, error);
    ASSERT_TRUE(microphone) << "WinMM error " << error;
    std::unique_ptr<PlaybackDevice> speaker = OpenWavePlayback(speaker_wname, out_event, error);
    ASSERT_TRUE(speaker) << "WinMM error " << error;

    // Two seconds of sound each way. The microphone runs at about real time (16 000 samples a
    // second); wine's WinMM hands the speaker's buffers back more slowly than they play, so only
    // steady progress is asked of it.
    double phase = 0;
    const Activity before = RunDevices(microphone.get(), speaker.get(), in_event, out_event, 2000, phase);
    std::printf("before unplugging: %d blocks played, %zu samples recorded in 2 s\n", before.blocks, before.samples);
    EXPECT_GE(before.blocks, 10);
    EXPECT_LE(before.blocks, 110);
    EXPECT_GE(before.samples, 20000u);
    EXPECT_LE(before.samples, 40000u);
    EXPECT_EQ(before.samples % kCbFrameSamples, 0u) << "whole 20 ms buffers";

    // Both devices pulled out while open.
    const std::string dir = handshake;
    std::ofstream(dir + "/unplug") << "both\n";
    for (int i = 0; i < 200 && !Exists(dir + "/unplugged"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(Exists(dir + "/unplugged")) << "the script never unplugged the devices";

    // The radio keeps asking and writing: nothing hangs or crashes; whatever the driver still does
    // is reported.
    const Activity after = RunDevices(microphone.get(), speaker.get(), in_event, out_event, 1500, phase);
    std::printf("after unplugging: %d blocks played, %zu samples recorded in 1.5 s\n", after.blocks, after.samples);

    // Reopening by name fails, so the radio falls back to the default: either the name is gone
    // from the list (-1) or, where the list is fixed at start (wine's WinMM), the open is refused.
    const bool listed = Listed(WavePlaybackNames(), speaker_wname) || Listed(WaveCaptureNames(), microphone_wname);
    std::printf("after unplugging the devices are %s\n", listed ? "still listed" : "no longer listed");
    EXPECT_FALSE(OpenWaveCapture(microphone_wname, in_event, error));
    std::printf("reopening the microphone: error %d\n", error);
    EXPECT_NE(error, 0);
    EXPECT_FALSE(OpenWavePlayback(speaker_wname, out_event, error));
    std::printf("reopening the speaker: error %d\n", error);
    EXPECT_NE(error, 0);

    // Closing devices that are gone returns.
    const auto closing = std::chrono::steady_clock::now();
    microphone.reset();
    speaker.reset();
    std::printf(
        "closed in %lld ms\n",
        static_cast<long long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - closing).count()));
    CloseHandle(in_event);
    CloseHandle(out_event);
}

}  // namespace
}  // namespace vorlan
