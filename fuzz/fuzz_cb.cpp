// The CB radio's receiving side: arbitrary datagrams (each prefixed with a length byte) parsed and
// fed to one talker's jitter queue, with a 20 ms block played after each.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/cb/cb_packet.h"
#include "core/cb/signal_chain.h"
#include "core/cb/speaker_stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace vorlan;
    int error = 0;
    SpeakerStream stream(9, "", VoiceDecoder::Create(error));
    uint64_t now = 0;
    size_t at = 0;
    while (at < size) {
        const size_t length = data[at++];
        const size_t take = length < size - at ? length : size - at;
        const std::string_view bytes(reinterpret_cast<const char*>(data + at), take);
        at += take;
        const auto d = ParseCbDatagram(bytes);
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
