#include "core/cb/speaker_stream.h"

#include <algorithm>
#include <cstring>

#include "core/cb/signal_chain.h"
#include "foundation/log.h"

namespace vorlan {

SpeakerStream::SpeakerStream(uint32_t player, std::string_view name, std::unique_ptr<VoiceDecoder> decoder)
    : player_(player), name_("speler " + std::to_string(player)), decoder_(std::move(decoder)) {
    SetName(name);
}

void SpeakerStream::SetName(std::string_view name) {
    if (!name.empty()) name_.assign(name);
}

void SpeakerStream::StartTalk(uint64_t now) {
    first_packet_ = now;
    ending_ = false;
    counters_ = Counters{};
}

void SpeakerStream::OnEnd(uint16_t sequence, uint64_t now) {
    last_packet_ = now;
    if (ending_) return;
    // An End that trails the playing position by more than the frame just played belongs to a talk
    // that has already been given up.
    if ((playing_ && SequenceDelta(sequence, next_) >= -1) || (!playing_ && !queue_.empty())) {
        ending_ = true;
        end_sequence_ = sequence;
    }
}

bool SpeakerStream::OnVoice(uint16_t sequence, CbPayload kind, std::string_view payload, uint64_t now) {
    last_packet_ = now;
    if (payload.empty() || payload.size() > kCbMaxVoicePayload) return false;
    if (playing_ && SequenceDelta(sequence, next_) < 0) {
        ++counters_.late_or_trimmed;
        ++totals_.late_or_trimmed;
        return false;
    }
    if (Find(sequence)) return false;
    const bool started = !playing_ && queue_.empty();
    if (started) StartTalk(now);
    if (queue_.size() >= kMaxQueued) queue_.pop_front();
    const auto* bytes = reinterpret_cast<const uint8_t*>(payload.data());
    queue_.push_back(Packet{sequence, kind, std::vector<uint8_t>(bytes, bytes + payload.size())});
    ++counters_.packets;
    ++totals_.packets;
    return started;
}

const SpeakerStream::Packet* SpeakerStream::Find(uint16_t sequence) const {
    for (const Packet& p : queue_)
        if (p.sequence == sequence) return &p;
    return nullptr;
}

bool SpeakerStream::Play(const Packet& p, int16_t* out) {
    if (p.kind == CbPayload::Raw) {
        const size_t samples = std::min(p.bytes.size() / 2, kCbFrameSamples);
        std::memcpy(out, p.bytes.data(), samples * 2);
        return true;
    }
    return decoder_ && decoder_->Decode(p.bytes.data(), p.bytes.size(), false, out);
}

SpeakerStream::Block SpeakerStream::NextBlock(float* mix, uint64_t now) {
    Block block;
    if (!playing_) {
        if (queue_.empty()) return block;
        if (queue_.size() < kPrebufferPackets && now < first_packet_ + kPrebufferMs && !ending_) return block;
        uint16_t oldest = queue_.front().sequence;
        for (const Packet& p : queue_)
            if (SequenceDelta(p.sequence, oldest) < 0) oldest = p.sequence;
        playing_ = true;
        next_ = oldest;
        misses_ = 0;
    }
    if (queue_.size() >= kTrimAt) {
        // Far behind (a burst after a stall): jump ahead rather than carry the delay for the rest
        // of the talk.
        std::sort(queue_.begin(), queue_.end(),
                  [](const Packet& a, const Packet& b) { return SequenceDelta(a.sequence, b.sequence) < 0; });
        const size_t removed = queue_.size() - kTrimKeep;
        queue_.erase(queue_.begin(), queue_.begin() + static_cast<ptrdiff_t>(removed));
        counters_.late_or_trimmed += static_cast<int>(removed);
        totals_.late_or_trimmed += static_cast<int>(removed);
        next_ = queue_.front().sequence;
    }

    int16_t frame[kCbFrameSamples] = {};
    bool audio = false, finish = false;
    auto it = std::find_if(queue_.begin(), queue_.end(), [&](const Packet& p) { return p.sequence == next_; });
    if (it != queue_.end()) {
        if (!Play(*it, frame) && decoder_) decoder_->Conceal(frame);
        queue_.erase(it);
        misses_ = 0;
        audio = true;
        if (ending_ && next_ == end_sequence_) finish = true;
    } else if (ending_ && SequenceDelta(next_, end_sequence_) > 0) {
        finish = true;
    } else {
        const Packet* after = Find(static_cast<uint16_t>(next_ + 1));
        bool filled = false;
        if (after && after->kind == CbPayload::Opus && decoder_)
            filled = decoder_->Decode(after->bytes.data(), after->bytes.size(), true, frame);
        if (filled) {
            ++counters_.recovered;
            ++totals_.recovered;
        } else if (decoder_) {
            decoder_->Conceal(frame);
        }
        audio = true;
        ++counters_.concealed;
        ++totals_.concealed;
        if (++misses_ > kMaxMisses) finish = true;
        if (ending_ && next_ == end_sequence_) finish = true;
    }
    ++next_;
    if (audio) {
        for (size_t i = 0; i < kCbFrameSamples; ++i) mix[i] += frame[i] / 32768.0f;
        block.audio = true;
    }
    if (finish) {
        Finish(now);
        block.ended = true;
    }
    return block;
}

void SpeakerStream::Finish(uint64_t now) {
    Log("[cb] %s klaar: %d pakketten, %d opgevuld, %d te laat of ingekort", name_.c_str(), counters_.packets,
        counters_.concealed, counters_.late_or_trimmed);
    ++talks_finished_;
    playing_ = false;
    ending_ = false;
    std::erase_if(queue_, [&](const Packet& p) { return SequenceDelta(p.sequence, next_) < 0; });
    if (!queue_.empty()) {
        StartTalk(now);
        counters_.packets = static_cast<int>(queue_.size());
    }
}

}  // namespace vorlan
