// The Windows sound devices, as far as the machine has any: names for every WinMM device, an
// unknown name refused, and a default speaker that asks for blocks once its silent start is out.
#include "core/cb/audio_winmm.h"

#include <windows.h>
#include <mmsystem.h>

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace vorlan
