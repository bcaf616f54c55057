// The CB radio's receiving side: arbitrary datagrams (each prefixed with a length byte) go through
// the link's own receive path, which parses them, filters them by channel and sender and fills the
// talkers' jitter queues; a 20 ms round follows each, so the queues are drained, decoded and mixed
// as they fill. The same datagrams also feed one talker's jitter queue directly, so that packets
// the link would turn away (another channel, our own id) still exercise the queue.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/cb/cb_packet.h"
#include "core/cb/signal_chain.h"
#include "core/cb/speaker_stream.h"
#include "core/cb/voice_link.h"

namespace {

// A speaker that always wants exactly one block, so every round plays the jitter queues once.
class OneBlockPerRound : public vorlan::PlaybackDevice {
public:
    int BlocksDue() override { return 1; }
    void Write(const int16_t*) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace vorlan;
    constexpr uint32_t kOwnId = 42;
    CbLinkSettings settings;
    settings.channel = 19;
    VoiceLink link(settings);
    OneBlockPerRound speaker;
    link.SetPlayback(&speaker);

    int error = 0;
    SpeakerStream stream(9, "", VoiceDecoder::Create(error));
    uint64_t now = 1000;
    size_t at = 0;
    while (at < size) {
        const size_t length = data[at++];
        const size_t take = length < size - at ? length : size - at;
        const char* bytes = reinterpret_cast<const char*>(data + at);
        at += take;

        link.Handle(bytes, take, now, kOwnId);
        // Not registered (no id given): the round only plays and forgets streams, it sends nothing.
        link.Round(now, 0, false);

        const auto d = ParseCbDatagram(std::string_view(bytes, take));
        if (d) {
            stream.SetName(d->name);
            if (d->type == CbType::End) stream.OnEnd(d->sequence, now);
            if (d->type == CbType::Voice && (d->flag == 1 || d->flag == 2))
                stream.OnVoice(d->sequence, static_cast<CbPayload>(d->flag), d->payload, now);
        }
        float mix[kCbFrameSamples] = {};
        stream.NextBlock(mix, now);
        now += 20;
    }
    return 0;
}
