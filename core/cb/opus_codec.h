// Opus for the radio: 16 kHz mono, 20 ms frames, tuned for speech over a lossy link (in-band
// forward error correction, 5 % expected loss). The library's types stay in the .cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

// The library's own handle types (opus.h declares them the same way).
struct OpusEncoder;
struct OpusDecoder;

namespace vorlan {

class VoiceEncoder {
public:
    // Nothing when the library refuses; `error` then holds its code.
    static std::unique_ptr<VoiceEncoder> Create(int& error);
    ~VoiceEncoder();
    // One kCbFrameSamples frame into at most `capacity` bytes: the length, 0 or less on failure.
    int Encode(const int16_t* frame, uint8_t* out, size_t capacity);

private:
    VoiceEncoder() = default;
    ::OpusEncoder* encoder_ = nullptr;
};

class VoiceDecoder {
public:
    static std::unique_ptr<VoiceDecoder> Create(int& error);
    ~VoiceDecoder();
    // One frame into `out` (kCbFrameSamples). `fec`: take the previous frame from this packet's
    // redundancy instead. False when the packet could not be decoded.
    bool Decode(const uint8_t* data, size_t size, bool fec, int16_t* out);
    // Loss concealment for one missing frame.
    bool Conceal(int16_t* out);

private:
    VoiceDecoder() = default;
    ::OpusDecoder* decoder_ = nullptr;
};

}  // namespace vorlan
