// One remote talker on the receiving side: a small jitter queue of that talker's frames, played
// one per 20 ms block, with the gaps filled from Opus' redundancy or its loss concealment.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/cb/cb_packet.h"
#include "core/cb/opus_codec.h"

namespace vorlan {

class SpeakerStream {
public:
    static constexpr size_t kMaxQueued = 25;
    static constexpr size_t kPrebufferPackets = 3;
    static constexpr uint64_t kPrebufferMs = 60;
    static constexpr size_t kTrimAt = 7;
    static constexpr size_t kTrimKeep = 3;
    static constexpr int kMaxMisses = 10;
    static constexpr uint64_t kForgetAfterMs = 5000;

    // `decoder` may be null: Opus frames then play as silence.
    SpeakerStream(uint32_t player, std::string_view name, std::unique_ptr<VoiceDecoder> decoder);

    // The name from a relayed packet; an empty one keeps "speler <id>".
    void SetName(std::string_view name);
    // True when the packet started a new talk.
    bool OnVoice(uint16_t sequence, CbPayload kind, std::string_view payload, uint64_t now);
    void OnEnd(uint16_t sequence, uint64_t now);

    struct Block {
        bool audio = false;  // a frame (real or concealed) was added to the mix
        bool ended = false;  // the talk finished in this block
    };
    // One 20 ms block: adds the next frame to `mix` (kCbFrameSamples floats, -1..1).
    Block NextBlock(float* mix, uint64_t now);

    // Not playing, nothing queued and silent for kForgetAfterMs.
    bool Forgettable(uint64_t now) const { return !playing_ && queue_.empty() && now > last_packet_ + kForgetAfterMs; }

    uint32_t Player() const { return player_; }
    const std::string& Name() const { return name_; }
    bool Playing() const { return playing_; }
    bool Ending() const { return ending_; }
    size_t Queued() const { return queue_.size(); }
    uint16_t NextSequence() const { return next_; }

    // Of the current talk.
    struct Counters {
        int packets = 0;    // received
        int concealed = 0;  // frames filled in ("opgevuld")
        int late_or_trimmed = 0;
        int recovered = 0;  // of the concealed, rebuilt from the next packet's redundancy
    };
    const Counters& Stats() const { return counters_; }
    // Since the stream was created.
    const Counters& Totals() const { return totals_; }
    // Talks finished so far, for diagnostics and tests.
    int TalksFinished() const { return talks_finished_; }

private:
    struct Packet {
        uint16_t sequence;
        CbPayload kind;
        std::vector<uint8_t> bytes;
    };
    void StartTalk(uint64_t now);
    void Finish(uint64_t now);
    const Packet* Find(uint16_t sequence) const;
    // Real frame of `p` into `out`; false when it could not be decoded.
    bool Play(const Packet& p, int16_t* out);

    uint32_t player_;
    std::string name_;
    std::unique_ptr<VoiceDecoder> decoder_;
    std::deque<Packet> queue_;  // in arrival order
    bool playing_ = false;
    uint16_t next_ = 0;
    int misses_ = 0;
    bool ending_ = false;
    uint16_t end_sequence_ = 0;
    uint64_t first_packet_ = 0;
    uint64_t last_packet_ = 0;
    Counters counters_;
    Counters totals_;
    int talks_finished_ = 0;
};

}  // namespace vorlan
