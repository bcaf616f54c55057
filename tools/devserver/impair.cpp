#include "tools/devserver/impair.h"

#include <algorithm>

namespace vorlan::devserver {

namespace {
constexpr size_t kMaxWaiting = 20000;  // bounds memory when the delay is long and traffic heavy
}

uint64_t Impairment::DelayFor() {
    int64_t d = spec_.delay_ms;
    if (spec_.jitter_ms > 0) {
        std::uniform_int_distribution<int64_t> j(-spec_.jitter_ms, spec_.jitter_ms);
        d += j(rng_);
    }
    if (spec_.reorder > 0 && std::uniform_real_distribution<double>(0, 1)(rng_) < spec_.reorder) {
        // Held back long enough for the datagrams sent right after it to overtake it.
        d += 20 + spec_.jitter_ms;
        ++reordered;
    }
    return static_cast<uint64_t>(std::max<int64_t>(0, d));
}

void Impairment::Push(uint64_t now_ms, const Peer& peer, std::string bytes) {
    std::uniform_real_distribution<double> u(0, 1);
    if (spec_.loss > 0 && u(rng_) < spec_.loss) {
        ++lost;
        return;
    }
    int copies = 1;
    if (spec_.duplicate > 0 && u(rng_) < spec_.duplicate) {
        copies = 2;
        ++duplicated;
    }
    for (int i = 0; i < copies; ++i) {
        if (queue_.size() >= kMaxWaiting) {
            ++overflowed;
            return;
        }
        queue_.emplace(std::make_pair(now_ms + DelayFor(), seq_++),
                       std::make_pair(peer, i + 1 < copies ? bytes : std::move(bytes)));
    }
}

int64_t Impairment::NextDueIn(uint64_t now_ms) const {
    if (queue_.empty()) return -1;
    uint64_t t = queue_.begin()->first.first;
    return t <= now_ms ? 0 : static_cast<int64_t>(t - now_ms);
}

}  // namespace vorlan::devserver
