// The radio's view of the sound card: a microphone that hands over what it recorded and a speaker
// that asks for 20 ms blocks as its buffers come free. The Windows devices and the in-memory ones
// of the tests and the benchmark sit behind the same two interfaces.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace vorlan {

class CaptureDevice {
public:
    virtual ~CaptureDevice() = default;
    // Appends every sample recorded since the last call (16 kHz mono) to `out`.
    virtual void Take(std::vector<int16_t>& out) = 0;
};

class PlaybackDevice {
public:
    virtual ~PlaybackDevice() = default;
    // How many kCbFrameSamples blocks the device wants now.
    virtual int BlocksDue() = 0;
    // One block of kCbFrameSamples samples.
    virtual void Write(const int16_t* block) = 0;
};

// A microphone playing a prepared recording in real time on the given clock (milliseconds): after
// t ms it has produced 16 * t samples, handed out in whole 20 ms frames like the real device.
// Silence once the recording is used up.
class MemoryCapture : public CaptureDevice {
public:
    explicit MemoryCapture(std::function<uint64_t()> clock) : clock_(std::move(clock)), start_(clock_()) {}
    // Appends to the recording still to be played.
    void Load(const std::vector<int16_t>& samples);
    void Take(std::vector<int16_t>& out) override;

private:
    std::function<uint64_t()> clock_;
    uint64_t start_;
    uint64_t frames_taken_ = 0;
    std::mutex mutex_;
    std::vector<int16_t> recording_;
    size_t position_ = 0;
};

// A speaker that records what it is given; it asks for one block per 20 ms of the clock.
class MemoryPlayback : public PlaybackDevice {
public:
    explicit MemoryPlayback(std::function<uint64_t()> clock) : clock_(std::move(clock)), start_(clock_()) {}
    int BlocksDue() override;
    void Write(const int16_t* block) override;
    std::vector<int16_t> Played() const;

private:
    std::function<uint64_t()> clock_;
    uint64_t start_;
    uint64_t blocks_written_ = 0;
    mutable std::mutex mutex_;
    std::vector<int16_t> played_;
};

}  // namespace vorlan
