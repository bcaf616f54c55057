// The CB radio's sound: microphone level and limiter on the way out, the radio colour (band filter,
// hiss, saturation) and the little sounds of the set (roger beep, key clicks) on the way in. All of
// it works on 20 ms blocks of 16 kHz mono audio on the CB thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

namespace vorlan {

constexpr int kCbSampleRate = 16000;
constexpr size_t kCbFrameSamples = 320;  // 20 ms

// A 32-bit linear congruential generator: cheap, and the same hiss on every machine.
class NoiseGenerator {
public:
    explicit NoiseGenerator(uint32_t seed = 1) : state_(seed) {}
    // -1..1
    float Next() {
        state_ = state_ * 1664525u + 1013904223u;
        return static_cast<float>(static_cast<int32_t>(state_) / 2147483648.0);
    }
    uint32_t State() const { return state_; }

private:
    uint32_t state_;
};

// Second-order section in the bilinear cookbook forms, for kCbSampleRate.
class Biquad {
public:
    static constexpr double kButterworthQ = 0.70710678118654752;  // 1 / sqrt(2)
    static Biquad HighPass(double corner_hz, double q = kButterworthQ);
    static Biquad LowPass(double corner_hz, double q = kButterworthQ);

    float Process(float x) {
        double y = b0_ * x + z1_;
        z1_ = b1_ * x - a1_ * y + z2_;
        z2_ = b2_ * x - a2_ * y;
        return static_cast<float>(y);
    }
    void Reset() { z1_ = z2_ = 0; }

private:
    double b0_ = 1, b1_ = 0, b2_ = 0, a1_ = 0, a2_ = 0;
    double z1_ = 0, z2_ = 0;
};

// Peak limiter with an instant attack and a slow release: a shout never clips, and the level does
// not pump between syllables.
class Limiter {
public:
    static constexpr float kCeiling = 0.85f;
    static constexpr float kRelease = 0.99958f;
    float Process(float x);
    float Envelope() const { return envelope_; }

private:
    float envelope_ = 0;
};

// Automatic microphone level: quick to come down when someone shouts, slow to come up, and left
// alone in silence so that the hiss of a quiet room is not blown up.
class AutoGain {
public:
    static constexpr float kStart = 2.0f;
    static constexpr float kTargetRms = 0.12f;
    static constexpr float kSilenceRms = 0.01f;
    static constexpr float kMin = 0.5f, kMax = 8.0f;
    static constexpr float kFallRate = 0.30f, kRiseRate = 0.05f;
    // Moves the gain for one frame of the given rms (0..1) and returns it.
    float Update(float rms);
    float Gain() const { return gain_; }

private:
    float gain_ = kStart;
};

// Levels, limits and measures one outgoing frame. `gain` 1 when the automatic level is off.
struct CaptureLevels {
    int peak = 0;                // largest absolute sample of the transmission
    double mean_square_sum = 0;  // sum over frames of the mean of (sample / 32768)^2
    int frames = 0;
    void Reset() { *this = CaptureLevels{}; }
};
class CaptureChain {
public:
    explicit CaptureChain(bool agc) : agc_(agc) {}
    void SetAgc(bool agc) { agc_ = agc; }
    // In place, kCbFrameSamples samples; also updates `levels`.
    void Process(int16_t* frame, CaptureLevels& levels);
    float Gain() const { return agc_ ? gain_.Gain() : 1.0f; }

private:
    bool agc_;
    AutoGain gain_;
    Limiter limiter_;
};

// Band filter 300..3000 Hz, optional hiss and soft saturation: the sound of a CB set.
class RadioEffect {
public:
    static constexpr float kHiss = 0.01f;
    static constexpr float kDrive = 1.8f;
    explicit RadioEffect(NoiseGenerator& noise);
    // In place on one block; `hiss` when a talker produced audio in it.
    void Process(float* block, size_t count, bool hiss);

private:
    NoiseGenerator& noise_;
    Biquad high1_, high2_, low1_, low2_;
};

// Sounds waiting to be played over the voice; what is appended is summed onto what still waits.
class SoundQueue {
public:
    void Append(const std::vector<float>& sound);
    // The next sample, 0 when nothing waits.
    float Next();
    size_t Waiting() const { return samples_.size(); }
    void Clear() { samples_.clear(); }

private:
    std::deque<float> samples_;
};

// The two-tone "over" with a short burst of static after it.
std::vector<float> RogerBeep(NoiseGenerator& noise);
// The key click of the set: a low thump with a crackle, and a short rush of static.
std::vector<float> MicClick(NoiseGenerator& noise, bool press);

}  // namespace vorlan
