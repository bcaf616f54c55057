// The CB sound chain against its design figures: filter corners, limiter ceiling and release, the
// automatic level's approach, the lengths and envelopes of the set's sounds, the noise sequence.
#include "core/cb/signal_chain.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>

namespace vorlan {
namespace {

double Rms(const std::vector<float>& v, size_t from, size_t to) {
    double sum = 0;
    for (size_t i = from; i < to; ++i) sum += static_cast<double>(v[i]) * v[i];
    return std::sqrt(sum / static_cast<double>(to - from));
}

float PeakAbs(const std::vector<float>& v, size_t from, size_t to) {
    float peak = 0;
    for (size_t i = from; i < to; ++i) peak = std::max(peak, std::fabs(v[i]));
    return peak;
}

int SignChanges(const std::vector<float>& v, size_t from, size_t to) {
    int n = 0;
    for (size_t i = from + 1; i < to; ++i)
        if ((v[i - 1] < 0) != (v[i] < 0)) ++n;
    return n;
}

// Gain in dB of `process` for a steady sine of `hz` (one second, the first quarter left to settle).
double GainDb(double hz, double amplitude, const std::function<float(float)>& process) {
    std::vector<float> in, out;
    for (int n = 0; n < kCbSampleRate; ++n) {
        in.push_back(static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * hz * n / kCbSampleRate)));
        out.push_back(process(in.back()));
    }
    return 20 * std::log10(Rms(out, kCbSampleRate / 4, kCbSampleRate) / Rms(in, kCbSampleRate / 4, kCbSampleRate));
}

TEST(Biquad, CornersOfTheRadioBand) {
    struct Case {
        double hz, high_db, low_db, band_db;
    };
    // Bilinear Butterworth sections: 3 dB down at their own corner, -10 log10(1 + r^4) elsewhere
    // with r the ratio of the prewarped frequencies; the band is two of each.
    const Case cases[] = {
        {300, -3.010, -0.000, -6.021}, {1000, -0.033, -0.034, -0.135}, {3000, -0.000, -3.010, -6.021}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hz);
        Biquad high = Biquad::HighPass(300), low = Biquad::LowPass(3000);
        EXPECT_NEAR(GainDb(c.hz, 0.5, [&](float x) { return high.Process(x); }), c.high_db, 0.03);
        EXPECT_NEAR(GainDb(c.hz, 0.5, [&](float x) { return low.Process(x); }), c.low_db, 0.03);
        Biquad h1 = Biquad::HighPass(300), h2 = Biquad::HighPass(300);
        Biquad l1 = Biquad::LowPass(3000), l2 = Biquad::LowPass(3000);
        EXPECT_NEAR(GainDb(c.hz, 0.5, [&](float x) { return l2.Process(l1.Process(h2.Process(h1.Process(x)))); }),
                    c.band_db, 0.05);
    }
}

TEST(RadioEffect, BandShapeSaturationAndHiss) {
    // Quiet input: the saturation is nearly linear (x 1.8 / tanh 1.8), so the band's shape shows.
    NoiseGenerator noise;
    auto effect_gain = [&](double hz, double amplitude) {
        RadioEffect effect(noise);
        return GainDb(hz, amplitude, [&](float x) {
            effect.Process(&x, 1, false);
            return x;
        });
    };
    const double mid = effect_gain(1000, 0.01);
    EXPECT_NEAR(mid, 20 * std::log10(1.8 / std::tanh(1.8)), 0.3);
    EXPECT_NEAR(effect_gain(300, 0.01) - mid, -6.0, 0.3);
    EXPECT_NEAR(effect_gain(3000, 0.01) - mid, -6.0, 0.3);
    EXPECT_LT(effect_gain(8000 - 100, 0.01) - mid, -30);
    EXPECT_LT(effect_gain(60, 0.01) - mid, -30);

    // Loud input saturates softly and never leaves -1..1.
    RadioEffect loud(noise);
    std::vector<float> block(kCbFrameSamples * 50);
    for (size_t n = 0; n < block.size(); ++n)
        block[n] = static_cast<float>(4 * std::sin(2 * std::numbers::pi * n / 16));
    loud.Process(block.data(), block.size(), false);
    EXPECT_LE(PeakAbs(block, 0, block.size()), 1.0f / std::tanh(1.8f) + 1e-5f);
    EXPECT_GT(PeakAbs(block, block.size() / 2, block.size()), 0.95f);

    // Silence stays silent without hiss and gets a faint band-limited hiss with it.
    RadioEffect quiet(noise);
    std::vector<float> silence(kCbFrameSamples * 50, 0.0f);
    quiet.Process(silence.data(), silence.size(), false);
    EXPECT_EQ(PeakAbs(silence, 0, silence.size()), 0.0f);
    quiet.Process(silence.data(), silence.size(), true);
    const double hiss = Rms(silence, silence.size() / 2, silence.size());
    EXPECT_GT(hiss, 0.002);
    EXPECT_LT(hiss, 0.02);
}

TEST(NoiseGenerator, LinearCongruentialSequence) {
    NoiseGenerator noise(1);
    const uint32_t states[] = {0x3c88596cu, 0x5e8885dbu, 0x8116017eu, 0xb4733ac5u};
    const double values[] = {0.47291105054318905, 0.7385413474403322, -0.9915159353986382, -0.5902334726415575};
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(noise.Next(), values[i], 1e-6);
        EXPECT_EQ(noise.State(), states[i]);
    }
    double sum = 0, lo = 1, hi = -1;
    for (int i = 0; i < 100000; ++i) {
        const double v = noise.Next();
        sum += v;
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    EXPECT_NEAR(sum / 100000, 0, 0.01);
    EXPECT_GE(lo, -1.0);
    EXPECT_LT(hi, 1.0);
    EXPECT_LT(lo, -0.99);
    EXPECT_GT(hi, 0.99);
}

TEST(Limiter, HoldsTheCeilingAndReleasesSlowly) {
    Limiter limiter;
    float largest = 0;
    for (int n = 0; n < 4000; ++n) {
        const float x = 4.0f * static_cast<float>(std::sin(2 * std::numbers::pi * 440 * n / kCbSampleRate));
        largest = std::max(largest, std::fabs(limiter.Process(x)));
    }
    // The envelope decays before it is compared with the next sample, so a held level may pass the
    // ceiling by at most one release step.
    EXPECT_LE(largest, Limiter::kCeiling / Limiter::kRelease + 1e-6f);
    EXPECT_GT(largest, Limiter::kCeiling - 0.01f);
    // After the burst the envelope falls by the release factor per sample, and a quiet signal is
    // still held down until it has.
    const float envelope = limiter.Envelope();
    for (int n = 0; n < 1000; ++n) limiter.Process(0.0f);
    EXPECT_NEAR(limiter.Envelope(), envelope * std::pow(Limiter::kRelease, 1000.0f), 1e-3);
    const float quiet = limiter.Process(0.8f);
    EXPECT_NEAR(quiet, 0.8f * Limiter::kCeiling / limiter.Envelope(), 1e-5);
    EXPECT_LT(quiet, 0.8f);
    // Below the ceiling nothing changes.
    Limiter fresh;
    EXPECT_FLOAT_EQ(fresh.Process(0.5f), 0.5f);
    EXPECT_FLOAT_EQ(fresh.Process(-0.85f), -0.85f);
}

TEST(AutoGain, ApproachesTheTargetLevel) {
    struct Step {
        float rms, gain_after;
    };
    // From 2.0: a loud frame pulls 30 % of the way down, a quiet one 5 % of the way up (target
    // clamped to 0.5..8), silence leaves the gain alone.
    const Step steps[] = {
        {0.06f, 2.0f},                              // already at target 0.12 / 0.06
        {0.24f, 2.0f + (0.5f - 2.0f) * 0.3f},       // 1.55
        {0.005f, 1.55f},                            // silence
        {0.012f, 1.55f + (8.0f - 1.55f) * 0.05f},   // 1.8725, target clamped to 8
        {1.0f, 1.8725f + (0.5f - 1.8725f) * 0.3f},  // target clamped to 0.5
        {0.0101f, 1.46075f + (8.0f - 1.46075f) * 0.05f},
    };
    AutoGain gain;
    EXPECT_FLOAT_EQ(gain.Gain(), 2.0f);
    for (const Step& s : steps) EXPECT_NEAR(gain.Update(s.rms), s.gain_after, 1e-4) << s.rms;

    AutoGain steady;
    float previous = steady.Gain();
    for (int i = 0; i < 200; ++i) {
        const float g = steady.Update(0.03f);  // target 4
        EXPECT_GE(g, previous);
        EXPECT_LE(g, 4.0f);
        previous = g;
    }
    EXPECT_NEAR(previous, 4.0f, 0.01f);
}

TEST(CaptureChain, LevelsLimitsAndMeasures) {
    CaptureChain chain(true);
    CaptureLevels levels;
    int16_t frame[kCbFrameSamples];
    // Full scale at gain 2 comes out under the ceiling.
    for (size_t i = 0; i < kCbFrameSamples; ++i) frame[i] = (i % 2) ? 32767 : -32768;
    chain.Process(frame, levels);
    int largest = 0;
    for (int16_t s : frame) largest = std::max(largest, std::abs(static_cast<int>(s)));
    EXPECT_LE(largest, static_cast<int>(Limiter::kCeiling / Limiter::kRelease * 32767) + 1);
    EXPECT_GE(largest, static_cast<int>(Limiter::kCeiling * 32767) - 1);
    EXPECT_EQ(levels.peak, 32768);
    EXPECT_EQ(levels.frames, 1);
    EXPECT_NEAR(levels.mean_square_sum, 1.0, 1e-3);
    EXPECT_NEAR(chain.Gain(), 2.0f + (0.5f - 2.0f) * 0.3f, 1e-4);

    // Without the automatic level a quiet signal passes at gain 1, truncated towards zero.
    CaptureChain plain(false);
    CaptureLevels quiet;
    for (size_t i = 0; i < kCbFrameSamples; ++i) frame[i] = 1000;
    plain.Process(frame, quiet);
    EXPECT_EQ(frame[0], 999);  // 1000 / 32768 * 32767
    EXPECT_EQ(plain.Gain(), 1.0f);
}

TEST(SetSounds, RogerBeepLengthAndEnvelope) {
    NoiseGenerator noise;
    const std::vector<float> beep = RogerBeep(noise);
    ASSERT_EQ(beep.size(), 960u + 1280u + 3200u);
    // Two tones of amplitude 0.2 faded in and out over 64 samples.
    EXPECT_NEAR(PeakAbs(beep, 64, 960 - 64), 0.2f, 0.002f);
    EXPECT_NEAR(PeakAbs(beep, 960 + 64, 2240 - 64), 0.2f, 0.002f);
    EXPECT_LE(PeakAbs(beep, 0, 32), 0.1f);
    EXPECT_LE(PeakAbs(beep, 960 - 32, 960), 0.1f);
    EXPECT_LE(PeakAbs(beep, 960, 960 + 32), 0.1f);
    EXPECT_EQ(beep[0], 0.0f);
    EXPECT_NEAR(SignChanges(beep, 0, 960), 2 * 60, 2);      // 1000 Hz for 60 ms
    EXPECT_NEAR(SignChanges(beep, 960, 2240), 2 * 116, 2);  // 1450 Hz for 80 ms
    // Then static dying away quadratically.
    const double early = Rms(beep, 2240, 2240 + 400), late = Rms(beep, 2240 + 2400, 2240 + 2800);
    EXPECT_GT(early, 0.05);
    EXPECT_LT(late, early * 0.2);
    EXPECT_LE(PeakAbs(beep, 2240, beep.size()), 0.4f);
    EXPECT_LT(std::fabs(beep.back()), 1e-4f);
}

TEST(SetSounds, ClickLengthsAndEnvelopes) {
    struct Case {
        bool press;
        size_t length;
    };
    double rms[2] = {};
    for (const Case& c : {Case{true, 224 + 1440}, Case{false, 224 + 720}}) {
        SCOPED_TRACE(c.press);
        NoiseGenerator noise;
        const std::vector<float> click = MicClick(noise, c.press);
        ASSERT_EQ(click.size(), c.length);
        // The thump decays within its 224 samples; the tail rises over 96 samples, then fades out.
        EXPECT_GT(Rms(click, 0, 64), Rms(click, 160, 224));
        EXPECT_LT(std::fabs(click[224]), 1e-6f);
        EXPECT_LT(Rms(click, 224, 224 + 16), Rms(click, 224 + 96, 224 + 192));
        EXPECT_LT(Rms(click, click.size() - 96, click.size()), Rms(click, 224 + 96, 224 + 192) * 0.2);
        EXPECT_LT(PeakAbs(click, 0, click.size()), 0.5f);
        EXPECT_LT(std::fabs(click.back()), 1e-4f);
        rms[c.press ? 0 : 1] = Rms(click, 0, 224);
    }
    EXPECT_GT(rms[0], rms[1]);  // the press is the louder one
}

TEST(SoundQueue, OverlappingSoundsAreSummed) {
    SoundQueue q;
    q.Append({1, 2, 3});
    EXPECT_EQ(q.Next(), 1.0f);
    q.Append({10, 20, 30, 40});
    EXPECT_EQ(q.Waiting(), 4u);
    const float expected[] = {12, 23, 30, 40, 0};
    for (float e : expected) EXPECT_EQ(q.Next(), e);
}

}  // namespace
}  // namespace vorlan
