// The CB radio's cost per 20 ms frame. Sending: microphone level, limiter and Opus encode of one
// frame. Receiving: four talkers' jitter queues, their Opus decode, the mix, the radio colour and
// the output limiter for one block. The bare Opus encode with the same settings is the yardstick in
// the same run: a frame must cost far less than its 20 ms, and the chain around the codec should add
// little to it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "core/cb/opus_codec.h"
#include "core/cb/signal_chain.h"
#include "core/cb/speaker_stream.h"

namespace vorlan {
namespace {

constexpr size_t kFrames = 50;  // one second, played round and round
constexpr int kTalkers = 4;

// A harmonic voice with a wandering pitch, so that Opus works as it would on speech.
std::vector<int16_t> Voice(double base_hz) {
    std::vector<int16_t> out;
    double phase = 0;
    for (size_t n = 0; n < kFrames * kCbFrameSamples; ++n) {
        const double f0 = base_hz + 30 * std::sin(2 * std::numbers::pi * 1.5 * n / kCbSampleRate);
        phase += 2 * std::numbers::pi * f0 / kCbSampleRate;
        double v = 0;
        for (int h = 1; h <= 15; ++h) v += std::sin(h * phase) / h;
        out.push_back(static_cast<int16_t>(2500 * v));
    }
    return out;
}

const std::vector<int16_t>& DefaultVoice() {
    static const std::vector<int16_t> voice = Voice(130);
    return voice;
}

void BM_OpusEncodeRaw(benchmark::State& state) {
    int error = 0;
    auto encoder = VoiceEncoder::Create(error);
    if (!encoder) {
        state.SkipWithError("no Opus encoder");
        return;
    }
    const std::vector<int16_t>& voice = DefaultVoice();
    uint8_t packet[kCbMaxOpusFrame];
    size_t frame = 0;
    for (auto _ : state) {
        const int n = encoder->Encode(voice.data() + frame * kCbFrameSamples, packet, sizeof packet);
        benchmark::DoNotOptimize(n);
        benchmark::DoNotOptimize(packet);
        frame = (frame + 1) % kFrames;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_OpusEncodeRaw);

void BM_CbEncodeFrame(benchmark::State& state) {
    int error = 0;
    auto encoder = VoiceEncoder::Create(error);
    if (!encoder) {
        state.SkipWithError("no Opus encoder");
        return;
    }
    CaptureChain capture(true);
    CaptureLevels levels;
    const std::vector<int16_t>& voice = DefaultVoice();
    uint8_t packet[kCbMaxOpusFrame];
    int16_t frame[kCbFrameSamples];
    size_t index = 0;
    for (auto _ : state) {
        std::copy_n(voice.data() + index * kCbFrameSamples, kCbFrameSamples, frame);
        capture.Process(frame, levels);
        const int n = encoder->Encode(frame, packet, sizeof packet);
        benchmark::DoNotOptimize(n);
        benchmark::DoNotOptimize(packet);
        index = (index + 1) % kFrames;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CbEncodeFrame);

void BM_CbMixBlock(benchmark::State& state) {
    // Each talker's second of speech, encoded beforehand: only the receiving side is measured.
    std::vector<std::vector<std::string>> packets(kTalkers);
    std::vector<std::unique_ptr<SpeakerStream>> streams;
    for (int t = 0; t < kTalkers; ++t) {
        int error = 0;
        auto encoder = VoiceEncoder::Create(error);
        auto decoder = VoiceDecoder::Create(error);
        if (!encoder || !decoder) {
            state.SkipWithError("no Opus codec");
            return;
        }
        const std::vector<int16_t> voice = Voice(110 + 25 * t);
        uint8_t packet[kCbMaxOpusFrame];
        for (size_t f = 0; f < kFrames; ++f) {
            const int n = encoder->Encode(voice.data() + f * kCbFrameSamples, packet, sizeof packet);
            packets[static_cast<size_t>(t)].emplace_back(reinterpret_cast<const char*>(packet),
                                                         static_cast<size_t>(std::max(n, 0)));
        }
        streams.push_back(std::make_unique<SpeakerStream>(100 + t, "Talker", std::move(decoder)));
    }
    NoiseGenerator noise;
    RadioEffect effect(noise);
    Limiter output;
    SoundQueue sounds;
    int16_t block[kCbFrameSamples];
    size_t index = 0;
    uint16_t sequence = 0;
    uint64_t now = 0;
    // Past the prebuffer, so that every measured block decodes a real frame from each queue.
    auto feed = [&] {
        for (int t = 0; t < kTalkers; ++t)
            streams[static_cast<size_t>(t)]->OnVoice(sequence, CbPayload::Opus, packets[static_cast<size_t>(t)][index],
                                                     now);
        ++sequence;
        index = (index + 1) % kFrames;
    };
    for (int i = 0; i < 3; ++i) feed();
    for (auto _ : state) {
        feed();
        float mix[kCbFrameSamples] = {};
        bool any = false;
        for (auto& s : streams) any = s->NextBlock(mix, now + 100).audio || any;
        effect.Process(mix, kCbFrameSamples, any);
        for (size_t i = 0; i < kCbFrameSamples; ++i) {
            const float x = std::clamp(output.Process(mix[i] * 2) + sounds.Next(), -1.0f, 1.0f);
            block[i] = static_cast<int16_t>(x * 32767);
        }
        benchmark::DoNotOptimize(block);
        now += 20;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CbMixBlock);

}  // namespace
}  // namespace vorlan
