// Deliberate network trouble for tests: loss, duplication, reordering and delay with jitter,
// drawn from a seeded generator so that a failing run can be repeated.
#pragma once

#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <utility>

#include "tools/devserver/config.h"
#include "tools/devserver/server.h"

namespace vorlan::devserver {

class Impairment {
public:
    Impairment(const ImpairSpec& spec, uint64_t seed) : spec_(spec), rng_(seed) {}

    bool Active() const { return spec_.Active(); }
    // Queues the datagram (zero, one or two copies) for release at its delayed time.
    void Push(uint64_t now_ms, const Peer& peer, std::string bytes);
    // Hands every datagram due at `now_ms` to `fn(peer, bytes)`, in release order.
    template <typename Fn>
    void Release(uint64_t now_ms, Fn&& fn) {
        while (!queue_.empty() && queue_.begin()->first.first <= now_ms) {
            auto node = queue_.extract(queue_.begin());
            fn(node.mapped().first, node.mapped().second);
        }
    }
    // Milliseconds until the next release, -1 when nothing waits.
    int64_t NextDueIn(uint64_t now_ms) const;
    size_t Waiting() const { return queue_.size(); }

    uint64_t lost = 0, duplicated = 0, reordered = 0, overflowed = 0;

private:
    uint64_t DelayFor();
    ImpairSpec spec_;
    std::mt19937_64 rng_;
    uint64_t seq_ = 0;
    // (release time, arrival order) -> datagram; the order keeps equal times first-in first-out.
    std::map<std::pair<uint64_t, uint64_t>, std::pair<Peer, std::string>> queue_;
};

}  // namespace vorlan::devserver
