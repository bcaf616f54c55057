#include <algorithm>

#include "core/cb/audio_device.h"
#include "core/cb/signal_chain.h"

namespace vorlan {

void MemoryCapture::Load(const std::vector<int16_t>& samples) {
    std::lock_guard lock(mutex_);
    recording_.insert(recording_.end(), samples.begin(), samples.end());
}

void MemoryCapture::Take(std::vector<int16_t>& out) {
    const uint64_t frames_due = (clock_() - start_) / 20;
    std::lock_guard lock(mutex_);
    for (; frames_taken_ < frames_due; ++frames_taken_) {
        const size_t available = recording_.size() - position_;
        const size_t n = std::min(available, kCbFrameSamples);
        out.insert(out.end(), recording_.begin() + static_cast<ptrdiff_t>(position_),
                   recording_.begin() + static_cast<ptrdiff_t>(position_ + n));
        out.insert(out.end(), kCbFrameSamples - n, int16_t{0});
        position_ += n;
    }
}

int MemoryPlayback::BlocksDue() {
    const uint64_t due = (clock_() - start_) / 20;
    std::lock_guard lock(mutex_);
    return due > blocks_written_ ? static_cast<int>(due - blocks_written_) : 0;
}

void MemoryPlayback::Write(const int16_t* block) {
    std::lock_guard lock(mutex_);
    played_.insert(played_.end(), block, block + kCbFrameSamples);
    ++blocks_written_;
}

std::vector<int16_t> MemoryPlayback::Played() const {
    std::lock_guard lock(mutex_);
    return played_;
}

}  // namespace vorlan
