#include "core/cb/signal_chain.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vorlan {

namespace {

struct Cookbook {
    double cosw, alpha;
};
Cookbook Prepare(double corner_hz, double q) {
    const double w0 = 2 * std::numbers::pi * corner_hz / kCbSampleRate;
    return {std::cos(w0), std::sin(w0) / (2 * q)};
}

constexpr size_t kFadeSamples = 64;  // 4 ms

// A tone of `count` samples with linear fades at both ends.
void AppendTone(std::vector<float>& out, double hz, size_t count, float amplitude) {
    for (size_t n = 0; n < count; ++n) {
        const double fade =
            std::min({1.0, static_cast<double>(n) / kFadeSamples, static_cast<double>(count - 1 - n) / kFadeSamples});
        out.push_back(static_cast<float>(amplitude * fade * std::sin(2 * std::numbers::pi * hz * n / kCbSampleRate)));
    }
}

// Static that dies away: filtered noise times amplitude * min(n / attack, 1) * (1 - n / count)^2.
void AppendStatic(std::vector<float>& out, NoiseGenerator& noise, double low_hz, double high_hz, size_t count,
                  float amplitude, double attack) {
    Biquad high = Biquad::HighPass(low_hz), low = Biquad::LowPass(high_hz);
    for (size_t n = 0; n < count; ++n) {
        const double rest = 1.0 - static_cast<double>(n) / count;
        const double rise = attack > 0 ? std::min(n / attack, 1.0) : 1.0;
        out.push_back(static_cast<float>(low.Process(high.Process(noise.Next())) * amplitude * rise * rest * rest));
    }
}

}  // namespace

Biquad Biquad::HighPass(double corner_hz, double q) {
    const Cookbook c = Prepare(corner_hz, q);
    const double a0 = 1 + c.alpha;
    Biquad b;
    b.b0_ = (1 + c.cosw) / 2 / a0;
    b.b1_ = -(1 + c.cosw) / a0;
    b.b2_ = b.b0_;
    b.a1_ = -2 * c.cosw / a0;
    b.a2_ = (1 - c.alpha) / a0;
    return b;
}

Biquad Biquad::LowPass(double corner_hz, double q) {
    const Cookbook c = Prepare(corner_hz, q);
    const double a0 = 1 + c.alpha;
    Biquad b;
    b.b0_ = (1 - c.cosw) / 2 / a0;
    b.b1_ = (1 - c.cosw) / a0;
    b.b2_ = b.b0_;
    b.a1_ = -2 * c.cosw / a0;
    b.a2_ = (1 - c.alpha) / a0;
    return b;
}

float Limiter::Process(float x) {
    const float level = std::fabs(x);
    envelope_ = level > envelope_ ? level : envelope_ * kRelease;
    if (envelope_ > kCeiling) x *= kCeiling / envelope_;
    return x;
}

float AutoGain::Update(float rms) {
    if (rms > kSilenceRms) {
        const float target = std::clamp(kTargetRms / rms, kMin, kMax);
        gain_ += (target - gain_) * (target < gain_ ? kFallRate : kRiseRate);
    }
    return gain_;
}

void CaptureChain::Process(int16_t* frame, CaptureLevels& levels) {
    double sum = 0;
    for (size_t i = 0; i < kCbFrameSamples; ++i) {
        const int s = frame[i];
        levels.peak = std::max(levels.peak, std::abs(s));
        const double v = s / 32768.0;
        sum += v * v;
    }
    const double mean_square = sum / kCbFrameSamples;
    levels.mean_square_sum += mean_square;
    ++levels.frames;
    const float gain = agc_ ? gain_.Update(static_cast<float>(std::sqrt(mean_square))) : 1.0f;
    for (size_t i = 0; i < kCbFrameSamples; ++i) {
        const float x = limiter_.Process(frame[i] / 32768.0f * gain);
        frame[i] = static_cast<int16_t>(x * 32767.0f);
    }
}

RadioEffect::RadioEffect(NoiseGenerator& noise)
    : noise_(noise),
      high1_(Biquad::HighPass(300)),
      high2_(Biquad::HighPass(300)),
      low1_(Biquad::LowPass(3000)),
      low2_(Biquad::LowPass(3000)) {}

void RadioEffect::Process(float* block, size_t count, bool hiss) {
    static const float kNorm = std::tanh(kDrive);
    for (size_t i = 0; i < count; ++i) {
        float x = block[i];
        if (hiss) x += kHiss * noise_.Next();
        x = low2_.Process(low1_.Process(high2_.Process(high1_.Process(x))));
        block[i] = std::tanh(kDrive * x) / kNorm;
    }
}

void SoundQueue::Append(const std::vector<float>& sound) {
    const size_t overlap = std::min(sound.size(), samples_.size());
    for (size_t i = 0; i < overlap; ++i) samples_[i] += sound[i];
    samples_.insert(samples_.end(), sound.begin() + static_cast<ptrdiff_t>(overlap), sound.end());
}

float SoundQueue::Next() {
    if (samples_.empty()) return 0;
    const float s = samples_.front();
    samples_.pop_front();
    return s;
}

std::vector<float> RogerBeep(NoiseGenerator& noise) {
    std::vector<float> out;
    out.reserve(960 + 1280 + 3200);
    AppendTone(out, 1000, 960, 0.2f);   // 60 ms
    AppendTone(out, 1450, 1280, 0.2f);  // 80 ms
    AppendStatic(out, noise, 500, 3500, 3200, 0.4f, 0);
    return out;
}

std::vector<float> MicClick(NoiseGenerator& noise, bool press) {
    constexpr size_t kThump = 224;
    const double hz = press ? 180 : 140;
    const double crackle = press ? 0.3 : 0.2;
    const size_t tail = press ? 1440 : 720;
    std::vector<float> out;
    out.reserve(kThump + tail);
    Biquad high = Biquad::HighPass(900), low = Biquad::LowPass(4500);
    for (size_t n = 0; n < kThump; ++n) {
        const double thump = std::sin(2 * std::numbers::pi * hz * n / kCbSampleRate) * 0.18 * std::exp(-(n / 64.0));
        const double band = low.Process(high.Process(noise.Next()));
        out.push_back(static_cast<float>(thump + band * crackle * std::exp(-(n / 28.8))));
    }
    AppendStatic(out, noise, 300, 3000, tail, press ? 0.16f : 0.1f, 96);
    return out;
}

}  // namespace vorlan
