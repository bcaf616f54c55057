#include "core/cb/opus_codec.h"

#include <opus.h>

#include "core/cb/signal_chain.h"

namespace vorlan {

std::unique_ptr<VoiceEncoder> VoiceEncoder::Create(int& error) {
    OpusEncoder* e = opus_encoder_create(kCbSampleRate, 1, OPUS_APPLICATION_VOIP, &error);
    if (!e || error != OPUS_OK) {
        if (e) opus_encoder_destroy(e);
        if (error == OPUS_OK) error = OPUS_ALLOC_FAIL;
        return nullptr;
    }
    opus_encoder_ctl(e, OPUS_SET_BITRATE(20000));
    opus_encoder_ctl(e, OPUS_SET_COMPLEXITY(5));
    opus_encoder_ctl(e, OPUS_SET_INBAND_FEC(1));
    opus_encoder_ctl(e, OPUS_SET_PACKET_LOSS_PERC(5));
    opus_encoder_ctl(e, OPUS_SET_SIGNAL(OPUS_SIGNAL_VOICE));
    std::unique_ptr<VoiceEncoder> out(new VoiceEncoder);
    out->encoder_ = e;
    return out;
}

VoiceEncoder::~VoiceEncoder() {
    if (encoder_) opus_encoder_destroy(encoder_);
}

int VoiceEncoder::Encode(const int16_t* frame, uint8_t* out, size_t capacity) {
    return opus_encode(encoder_, frame, static_cast<int>(kCbFrameSamples), out, static_cast<opus_int32>(capacity));
}

std::unique_ptr<VoiceDecoder> VoiceDecoder::Create(int& error) {
    OpusDecoder* d = opus_decoder_create(kCbSampleRate, 1, &error);
    if (!d || error != OPUS_OK) {
        if (d) opus_decoder_destroy(d);
        if (error == OPUS_OK) error = OPUS_ALLOC_FAIL;
        return nullptr;
    }
    std::unique_ptr<VoiceDecoder> out(new VoiceDecoder);
    out->decoder_ = d;
    return out;
}

VoiceDecoder::~VoiceDecoder() {
    if (decoder_) opus_decoder_destroy(decoder_);
}

bool VoiceDecoder::Decode(const uint8_t* data, size_t size, bool fec, int16_t* out) {
    const int n =
        opus_decode(decoder_, data, static_cast<opus_int32>(size), out, static_cast<int>(kCbFrameSamples), fec ? 1 : 0);
    if (n <= 0) return false;
    for (size_t i = static_cast<size_t>(n); i < kCbFrameSamples; ++i) out[i] = 0;
    return true;
}

bool VoiceDecoder::Conceal(int16_t* out) {
    const int n = opus_decode(decoder_, nullptr, 0, out, static_cast<int>(kCbFrameSamples), 0);
    if (n <= 0) return false;
    for (size_t i = static_cast<size_t>(n); i < kCbFrameSamples; ++i) out[i] = 0;
    return true;
}

}  // namespace vorlan
