#include "core/cb/voice_link.h"

#include <algorithm>
#include <cmath>

#include "foundation/log.h"

namespace vorlan {

int WrapCbChannel(int channel) {
    if (channel > kCbChannels) return 1;
    if (channel < 1) return kCbChannels;
    return channel;
}

VoiceLink::VoiceLink(const CbLinkSettings& settings)
    : channel_(std::clamp(settings.channel, 1, kCbChannels)),
      volume_(std::clamp(settings.volume, 0, 200)),
      effect_(settings.effect),
      agc_(settings.agc),
      piep_(settings.piep),
      klik_(settings.klik),
      capture_chain_(settings.agc),
      effect_chain_(noise_) {}

VoiceLink::~VoiceLink() = default;

bool VoiceLink::Open(const std::string& server) {
    server_ = server;
    const size_t colon = server.find(':');
    const std::string host = server.substr(0, colon);
    const std::string port = colon == std::string::npos ? "27500" : server.substr(colon + 1);
    platform::SocketAddress address;
    if (!platform::ResolveAddress(host, port, address)) {
        Log("[cb] server-adres niet gevonden: %s", server.c_str());
        Log("[cb] geen verbinding, CB staat uit");
        return false;
    }
    if (!socket_.Connect(address)) {
        Log("[cb] socket() mislukt: %d", static_cast<int>(platform::LastSystemError()));
        Log("[cb] geen verbinding, CB staat uit");
        return false;
    }
    int error = 0;
    encoder_ = VoiceEncoder::Create(error);
    if (!encoder_) {
        Log("[cb] Opus-encoder mislukt: %d", error);
        socket_.Close();
        return false;
    }
    return true;
}

std::string VoiceLink::TalkerName() const {
    std::lock_guard lock(shared_);
    return talker_;
}

std::vector<std::string> VoiceLink::Roster() const {
    std::lock_guard lock(shared_);
    return roster_;
}

std::vector<VoiceLink::TalkerInfo> VoiceLink::Talkers() const {
    std::vector<TalkerInfo> out;
    for (const auto& [id, s] : streams_) out.push_back({id, s->Name(), s->Totals(), s->TalksFinished()});
    return out;
}

void VoiceLink::Send(const std::string& datagram) { socket_.Send(datagram.data(), datagram.size()); }

void VoiceLink::Round(uint64_t now, uint32_t own_id, bool pressed) {
    if (own_id != 0 && own_id != logged_id_) {
        logged_id_ = own_id;
        Log("[cb] verbonden met %s, eigen speler-id %u", server_.c_str(), own_id);
    }
    Receive(now, own_id);
    if (own_id != 0) Register(now, own_id);
    if (first_register_ != 0) {
        const uint64_t reference = last_roster_ != 0 ? last_roster_ : first_register_;
        if (now > reference + kNoAnswerMs && status_.load() != CbStatus::NoAnswer) {
            status_.store(CbStatus::NoAnswer);
            Log("[cb] geen antwoord van de server op aanmelden: draait daar een oude server zonder CB?");
        }
    }

    const bool transmit = pressed && own_id != 0 && capture_ != nullptr;
    if (transmit && !transmitting_.load()) StartTransmission(now);
    if (!transmit && transmitting_.load()) EndTransmission(now, own_id);

    // The microphone's buffers are taken (and so handed back to it) whether or not we transmit.
    const size_t before = captured_.size();
    if (capture_) capture_->Take(captured_);
    if (!transmitting_.load()) captured_.resize(before);
    if (transmitting_.load()) Encode(own_id);

    Playback(now);

    std::erase_if(streams_, [&](const auto& entry) { return entry.second->Forgettable(now); });
}

void VoiceLink::Receive(uint64_t now, uint32_t own_id) {
    char buffer[kCbMaxDatagram];
    for (;;) {
        const int n = socket_.Receive(buffer, sizeof buffer);
        if (n <= 0) break;
        Handle(buffer, static_cast<size_t>(n), now, own_id);
    }
}

void VoiceLink::Handle(const char* data, size_t size, uint64_t now, uint32_t own_id) {
    const std::optional<CbDatagram> d = ParseCbDatagram(std::string_view(data, size));
    if (!d) return;
    const int channel = channel_.load();
    if (d->channel != channel) return;
    if (d->type == CbType::Roster) {
        std::vector<std::string> names;
        for (size_t start = 0; start < d->payload.size();) {
            size_t end = d->payload.find('\n', start);
            if (end == std::string_view::npos) end = d->payload.size();
            names.emplace_back(d->payload.substr(start, end - start));
            start = end + 1;
        }
        last_roster_ = now;
        const CbStatus was = status_.exchange(CbStatus::Answered);
        bool changed;
        {
            std::lock_guard lock(shared_);
            changed = names != roster_;
            roster_ = names;
        }
        if (was != CbStatus::Answered || changed)
            Log("[cb] server kent CB: kanaal %d, %d andere(n) op het kanaal", channel, static_cast<int>(names.size()));
        return;
    }
    if (d->type != CbType::Voice && d->type != CbType::End) return;
    if (d->player == own_id) return;
    if (d->type == CbType::Voice &&
        (d->payload.empty() || d->payload.size() > kCbMaxVoicePayload ||
         (d->flag != static_cast<uint8_t>(CbPayload::Opus) && d->flag != static_cast<uint8_t>(CbPayload::Raw))))
        return;
    auto found = streams_.find(d->player);
    if (found == streams_.end() && streams_.size() >= kMaxTalkers) {
        if (!talkers_refused_) {
            talkers_refused_ = true;
            Log("[cb] al %d sprekers op kanaal %d: speler %u en verdere nieuwe sprekers worden niet gehoord",
                static_cast<int>(kMaxTalkers), channel, d->player);
        }
        return;
    }
    std::unique_ptr<SpeakerStream>& stream = found != streams_.end() ? found->second : streams_[d->player];
    if (!stream) {
        int error = 0;
        std::unique_ptr<VoiceDecoder> decoder = VoiceDecoder::Create(error);
        if (!decoder) Log("[cb] Opus-decoder mislukt: %d", error);
        stream = std::make_unique<SpeakerStream>(d->player, d->name, std::move(decoder));
    }
    stream->SetName(d->name);
    if (d->type == CbType::End) {
        stream->OnEnd(d->sequence, now);
    } else if (stream->OnVoice(d->sequence, static_cast<CbPayload>(d->flag), d->payload, now)) {
        Log("[cb] ontvangt %s op kanaal %d", stream->Name().c_str(), channel);
    }
}

void VoiceLink::Register(uint64_t now, uint32_t own_id) {
    const int channel = channel_.load();
    if (channel != registered_channel_) {
        if (registered_channel_ != 0) Log("[cb] kanaal %d", channel);
        streams_.clear();
        {
            std::lock_guard lock(shared_);
            roster_.clear();
        }
    } else if (now < last_register_ + kRegisterEveryMs) {
        return;
    }
    registered_channel_ = channel;
    last_register_ = now;
    if (first_register_ == 0) first_register_ = now;
    Send(BuildCbDatagram(CbType::Register, static_cast<uint8_t>(channel), 0, 0, own_id));
}

void VoiceLink::StartTransmission(uint64_t now) {
    transmitting_.store(true);
    transmission_start_ = now;
    captured_.clear();
    levels_.Reset();
    packets_sent_ = bytes_sent_ = 0;
    if (klik_.load()) sounds_.Append(MicClick(noise_, true));
    Log("[cb] zenden op kanaal %d", channel_.load());
}

void VoiceLink::EndTransmission(uint64_t now, uint32_t own_id) {
    transmitting_.store(false);
    const std::string end = BuildCbDatagram(CbType::End, static_cast<uint8_t>(channel_.load()), 1,
                                            static_cast<uint16_t>(sequence_ - 1), own_id);
    Send(end);
    Send(end);
    if (klik_.load()) sounds_.Append(MicClick(noise_, false));
    const int average_bytes = packets_sent_ ? bytes_sent_ / packets_sent_ : 0;
    const int average_level =
        levels_.frames ? static_cast<int>(std::lround(std::sqrt(levels_.mean_square_sum / levels_.frames) * 100)) : 0;
    const bool agc = agc_.load();
    Log("[cb] klaar met zenden: %d pakketten in %.1f s, gemiddeld %d bytes, niveau piek %d%%, gemiddeld %d%%, "
        "versterking x%.1f%s",
        packets_sent_, (now - transmission_start_) / 1000.0, average_bytes, levels_.peak * 100 / 32768, average_level,
        agc ? capture_chain_.Gain() : 1.0, agc ? "" : " (cb_agc=0)");
    if (packets_sent_ > 0 && levels_.peak < 100)
        Log("[cb] let op: de microfoon gaf (bijna) niets, staat hij gedempt?");
}

void VoiceLink::Encode(uint32_t own_id) {
    capture_chain_.SetAgc(agc_.load());
    const uint8_t channel = static_cast<uint8_t>(channel_.load());
    size_t used = 0;
    uint8_t packet[kCbMaxOpusFrame];
    while (captured_.size() - used >= kCbFrameSamples) {
        int16_t* frame = captured_.data() + used;
        capture_chain_.Process(frame, levels_);
        const int n = encoder_ ? encoder_->Encode(frame, packet, sizeof packet) : 0;
        used += kCbFrameSamples;
        if (n <= 0) continue;
        Send(BuildCbDatagram(CbType::Voice, channel, static_cast<uint8_t>(CbPayload::Opus), sequence_, own_id,
                             std::string_view(reinterpret_cast<const char*>(packet), static_cast<size_t>(n))));
        ++packets_sent_;
        ++packets_sent_total_;
        bytes_sent_ += n;
        ++sequence_;
    }
    captured_.erase(captured_.begin(), captured_.begin() + static_cast<ptrdiff_t>(used));
}

void VoiceLink::Playback(uint64_t now) {
    if (!playback_) return;
    for (int due = playback_->BlocksDue(); due > 0; --due) {
        float mix[kCbFrameSamples] = {};
        const SpeakerStream* talker = nullptr;
        bool any_audio = false;
        for (auto& [id, stream] : streams_) {
            const SpeakerStream::Block b = stream->NextBlock(mix, now);
            if (b.audio && !talker) talker = stream.get();
            any_audio = any_audio || b.audio;
            if (b.ended && piep_.load()) sounds_.Append(RogerBeep(noise_));
        }
        if (effect_.load()) effect_chain_.Process(mix, kCbFrameSamples, any_audio);
        const int volume = volume_.load();
        const float voice_gain = volume * 2 / 100.0f;
        const float sound_gain = std::clamp(volume / 100.0f, 0.3f, 1.5f);
        int16_t block[kCbFrameSamples];
        for (size_t i = 0; i < kCbFrameSamples; ++i) {
            float x = output_limiter_.Process(mix[i] * voice_gain);
            x = std::clamp(x + sounds_.Next() * sound_gain, -1.0f, 1.0f);
            block[i] = static_cast<int16_t>(x * 32767.0f);
        }
        playback_->Write(block);
        const std::string name = talker ? talker->Name() : std::string();
        std::lock_guard lock(shared_);
        if (name != talker_) talker_ = name;
    }
}

}  // namespace vorlan
