// The CB radio's cost per 20 ms frame: microphone level and limiter, Opus encode, the receiving
// talker's jitter queue with Opus decode, radio colour and output limiter. The bare Opus encode and
// decode of the same frames is the baseline in the same run.
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "core/cb/opus_codec.h"
#include "core/cb/signal_chain.h"
#include "core/cb/speaker_stream.h"

namespace vorlan {
namespace {

constexpr size_t kFrames = 50;  // one second, played round and round

// A harmonic voice with a wandering pitch, so that Opus works as it would on speech.
const std::vector<int16_t>& Voice() {
    static const std::vector<int16_t> voice = [] {
        std::vector<int16_t> out;
        double phase = 0;
        for (size_t n = 0; n < kFrames * kCbFrameSamples; ++n) {
            const double f0 = 130 + 30 * std::sin(2 * std::numbers::pi * 1.5 * n / kCbSampleRate);
            phase += 2 * std::numbers::pi * f0 / kCbSampleRate;
            double v = 0;
            for (int h = 1; h <= 15; ++h) v += std::sin(h * phase) / h;
            out.push_back(static_cast<int16_t>(2500 * v));
        }
        return out;
    }();
    return voice;
}

void BM_CbOpusOnly(benchmark::State& state) {
    int error = 0;
    auto encoder = VoiceEncoder::Create(error);
    auto decoder = VoiceDecoder::Create(error);
    const std::vector<int16_t>& voice = Voice();
    uint8_t packet[kCbMaxOpusFrame];
    int16_t out[kCbFrameSamples];
    size_t frame = 0;
    for (auto _ : state) {
        const int n = encoder->Encode(voice.data() + frame * kCbFrameSamples, packet, sizeof packet);
        decoder->Decode(packet, static_cast<size_t>(n), false, out);
        benchmark::DoNotOptimize(out);
        frame = (frame + 1) % kFrames;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CbOpusOnly);

void BM_CbChainAndOpus(benchmark::State& state) {
    int error = 0;
    auto encoder = VoiceEncoder::Create(error);
    SpeakerStream stream(1, "Anna", VoiceDecoder::Create(error));
    CaptureChain capture(true);
    CaptureLevels levels;
    NoiseGenerator noise;
    RadioEffect effect(noise);
    Limiter output;
    SoundQueue sounds;
    const std::vector<int16_t>& voice = Voice();
    uint8_t packet[kCbMaxOpusFrame];
    int16_t frame[kCbFrameSamples];
    int16_t block[kCbFrameSamples];
    size_t index = 0;
    uint16_t sequence = 0;
    uint64_t now = 0;
    for (auto _ : state) {
        std::copy_n(voice.data() + index * kCbFrameSamples, kCbFrameSamples, frame);
        capture.Process(frame, levels);
        const int n = encoder->Encode(frame, packet, sizeof packet);
        stream.OnVoice(sequence++, CbPayload::Opus,
                       std::string_view(reinterpret_cast<const char*>(packet), static_cast<size_t>(n)), now);
        float mix[kCbFrameSamples] = {};
        const bool audio = stream.NextBlock(mix, now + 100).audio;
        effect.Process(mix, kCbFrameSamples, audio);
        for (size_t i = 0; i < kCbFrameSamples; ++i) {
            const float x = std::clamp(output.Process(mix[i] * 2) + sounds.Next(), -1.0f, 1.0f);
            block[i] = static_cast<int16_t>(x * 32767);
        }
        benchmark::DoNotOptimize(block);
        index = (index + 1) % kFrames;
        now += 20;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CbChainAndOpus);

// The sound chain alone (no codec): level, limiter, radio colour, output limiter.
void BM_CbChainOnly(benchmark::State& state) {
    CaptureChain capture(true);
    CaptureLevels levels;
    NoiseGenerator noise;
    RadioEffect effect(noise);
    Limiter output;
    const std::vector<int16_t>& voice = Voice();
    int16_t frame[kCbFrameSamples];
    size_t index = 0;
    for (auto _ : state) {
        std::copy_n(voice.data() + index * kCbFrameSamples, kCbFrameSamples, frame);
        capture.Process(frame, levels);
        float mix[kCbFrameSamples];
        for (size_t i = 0; i < kCbFrameSamples; ++i) mix[i] = frame[i] / 32768.0f;
        effect.Process(mix, kCbFrameSamples, true);
        for (float& x : mix) x = output.Process(x * 2);
        benchmark::DoNotOptimize(mix);
        index = (index + 1) % kFrames;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CbChainOnly);

}  // namespace
}  // namespace vorlan
