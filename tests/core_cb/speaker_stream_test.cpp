// The receiving side's jitter queue, block by block: prebuffering, loss, reordering, duplicates,
// sequence wrap-around, late packets and End, the catch-up trim, giving up after ten misses, a new
// talk queued behind the old one, and Opus' redundancy filling a single gap.
#include "core/cb/speaker_stream.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <variant>

#include "core/cb/signal_chain.h"

namespace vorlan {
namespace {

// Raw frames carry a marker that tells which sequence was played.
int16_t Marker(uint16_t sequence) { return static_cast<int16_t>((sequence % 3000 + 1) * 10); }
std::string RawFrame(uint16_t sequence) {
    std::vector<int16_t> samples(kCbFrameSamples, Marker(sequence));
    return std::string(reinterpret_cast<const char*>(samples.data()), samples.size() * 2);
}

constexpr int kNothing = -1;    // no audio from the stream in this block
constexpr int kConcealed = -2;  // a filled-in frame
struct EndOf {
    uint16_t sequence;
};
using Arrival = std::variant<uint16_t, EndOf>;
struct Step {
    std::vector<Arrival> arrive;  // before the block
    int played;                   // a sequence, kNothing or kConcealed
    bool ended = false;
};
struct Case {
    const char* name;
    std::vector<Step> steps;
    SpeakerStream::Counters counters;  // of the talk in progress (or the last one) at the end
    int talks_finished;
};

std::unique_ptr<SpeakerStream> NewStream() {
    int error = 0;
    auto decoder = VoiceDecoder::Create(error);
    EXPECT_TRUE(decoder) << error;
    return std::make_unique<SpeakerStream>(7, "", std::move(decoder));
}

void RunCase(const Case& c) {
    SCOPED_TRACE(c.name);
    auto stream = NewStream();
    uint64_t now = 1000;
    for (size_t i = 0; i < c.steps.size(); ++i) {
        SCOPED_TRACE("block " + std::to_string(i));
        const Step& step = c.steps[i];
        for (const Arrival& a : step.arrive) {
            if (const auto* seq = std::get_if<uint16_t>(&a))
                stream->OnVoice(*seq, CbPayload::Raw, RawFrame(*seq), now);
            else
                stream->OnEnd(std::get<EndOf>(a).sequence, now);
        }
        float mix[kCbFrameSamples] = {};
        const SpeakerStream::Block b = stream->NextBlock(mix, now);
        const int value = static_cast<int>(std::lround(mix[0] * 32768));
        if (step.played == kNothing) {
            EXPECT_FALSE(b.audio);
        } else if (step.played == kConcealed) {
            EXPECT_TRUE(b.audio);
            EXPECT_EQ(value, 0);
        } else {
            EXPECT_TRUE(b.audio);
            EXPECT_EQ(value, Marker(static_cast<uint16_t>(step.played))) << "expected sequence " << step.played;
        }
        EXPECT_EQ(b.ended, step.ended);
        now += 20;
    }
    EXPECT_EQ(stream->Stats().packets, c.counters.packets);
    EXPECT_EQ(stream->Stats().concealed, c.counters.concealed);
    EXPECT_EQ(stream->Stats().late_or_trimmed, c.counters.late_or_trimmed);
    EXPECT_EQ(stream->TalksFinished(), c.talks_finished);
}

std::vector<Step> Concealing(int count, std::vector<Step> before, bool last_ends) {
    for (int i = 0; i < count; ++i) before.push_back({{}, kConcealed, last_ends && i == count - 1});
    return before;
}

TEST(JitterQueue, Sequences) {
    std::vector<Arrival> thirty;
    for (uint16_t s = 0; s < 30; ++s) thirty.push_back(s);
    const Case cases[] = {
        {"prebuffer: three packets or 60 ms",
         {{{uint16_t{0}}, kNothing}, {{uint16_t{1}}, kNothing}, {{}, kNothing}, {{}, 0}, {{uint16_t{2}}, 1}, {{}, 2}},
         {3, 0, 0},
         0},
        {"in order with an End",
         {{{uint16_t{0}, uint16_t{1}, uint16_t{2}}, 0},
          {{uint16_t{3}}, 1},
          {{EndOf{3}, EndOf{3}}, 2},
          {{}, 3, true},
          {{}, kNothing}},
         {4, 0, 0},
         1},
        {"one lost packet is concealed",
         {{{uint16_t{0}, uint16_t{1}, uint16_t{2}}, 0},
          {{uint16_t{3}}, 1},
          {{uint16_t{5}}, 2},
          {{uint16_t{6}}, 3},
          {{EndOf{6}}, kConcealed},
          {{}, 5},
          {{}, 6, true}},
         {6, 1, 0},
         1},
        {"reordered packets play in order",
         {{{uint16_t{1}, uint16_t{0}, uint16_t{2}}, 0},
          {{uint16_t{4}}, 1},
          {{uint16_t{3}}, 2},
          {{EndOf{4}}, 3},
          {{}, 4, true}},
         {5, 0, 0},
         1},
        {"duplicates are dropped",
         {{{uint16_t{0}, uint16_t{0}, uint16_t{1}, uint16_t{1}, uint16_t{2}}, 0},
          {{uint16_t{2}, uint16_t{3}}, 1},
          {{EndOf{3}}, 2},
          {{}, 3, true}},
         {4, 0, 0},
         1},
        {"sequence numbers wrap around",
         {{{uint16_t{65534}, uint16_t{65535}, uint16_t{0}}, 65534},
          {{uint16_t{1}}, 65535},
          {{EndOf{1}}, 0},
          {{}, 1, true}},
         {4, 0, 0},
         1},
        {"a packet behind the playing one is late",
         {{{uint16_t{0}, uint16_t{1}, uint16_t{2}}, 0}, {{uint16_t{3}}, 1}, {{uint16_t{0}}, 2}, {{EndOf{3}}, 3, true}},
         {4, 0, 1},
         1},
        {"an End one behind the next is taken",
         {{{uint16_t{0}, uint16_t{1}, uint16_t{2}}, 0}, {{}, 1}, {{}, 2}, {{EndOf{2}}, kNothing, true}},
         {3, 0, 0},
         1},
        {"an End two behind is ignored: ten misses end the talk",
         Concealing(9,
                    {{{uint16_t{0}, uint16_t{1}, uint16_t{2}}, 0},
                     {{}, 1},
                     {{}, 2},
                     {{}, kConcealed},
                     {{EndOf{2}}, kConcealed}},
                    true),
         {3, 11, 0},
         1},
        {"more than ten misses end the talk",
         Concealing(11, {{{uint16_t{0}, uint16_t{1}, uint16_t{2}}, 0}, {{}, 1}, {{}, 2}}, true),
         {3, 11, 0},
         1},
        {"seven waiting are trimmed to the newest three",
         {{{uint16_t{0}, uint16_t{1}, uint16_t{2}}, 0},
          {{uint16_t{3}, uint16_t{4}, uint16_t{5}, uint16_t{6}, uint16_t{7}, uint16_t{8}}, 6},
          {{}, 7},
          {{EndOf{8}}, 8, true}},
         {9, 0, 5},
         1},
        {"more than 25 waiting drop the oldest arrivals",
         {{thirty, 27}, {{}, 28}, {{EndOf{29}}, 29, true}},
         {30, 0, 22},
         1},
        {"a second talk queued behind the first",
         {{{uint16_t{0}, uint16_t{1}, uint16_t{2}}, 0},
          {{uint16_t{3}, EndOf{3}}, 1},
          {{uint16_t{10}, uint16_t{11}}, 2},
          {{uint16_t{12}}, 3, true},
          {{}, 10},
          {{EndOf{12}}, 11},
          {{}, 12, true}},
         {3, 0, 0},
         2},
        {"End before playing starts at once",
         {{{uint16_t{5}, EndOf{6}}, 5}, {{}, kConcealed, true}, {{}, kNothing}},
         {1, 1, 0},
         1},
    };
    for (const Case& c : cases) RunCase(c);
}

// A harmonic, slowly gliding voice-like tone: something Opus codes with its speech layer.
std::vector<int16_t> Voice(size_t frames) {
    std::vector<int16_t> out;
    double phase = 0;
    for (size_t n = 0; n < frames * kCbFrameSamples; ++n) {
        const double f0 = 140 + 30 * std::sin(2 * std::numbers::pi * n / 16000.0);
        phase += 2 * std::numbers::pi * f0 / kCbSampleRate;
        double v = 0;
        for (int h = 1; h <= 12; ++h) v += std::sin(h * phase) / h;
        out.push_back(static_cast<int16_t>(3000 * v));
    }
    return out;
}

double Correlation(const int16_t* a, const int16_t* b, size_t n) {
    double ab = 0, aa = 0, bb = 0;
    for (size_t i = 0; i < n; ++i) {
        ab += static_cast<double>(a[i]) * b[i];
        aa += static_cast<double>(a[i]) * a[i];
        bb += static_cast<double>(b[i]) * b[i];
    }
    return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0;
}

TEST(JitterQueue, RedundancyOfTheNextPacketFillsOneGap) {
    int error = 0;
    auto encoder = VoiceEncoder::Create(error);
    ASSERT_TRUE(encoder) << error;
    constexpr size_t kFrames = 40, kLost = 20;
    const std::vector<int16_t> voice = Voice(kFrames);
    std::vector<std::string> packets;
    for (size_t f = 0; f < kFrames; ++f) {
        uint8_t buf[kCbMaxOpusFrame];
        const int n = encoder->Encode(voice.data() + f * kCbFrameSamples, buf, sizeof buf);
        ASSERT_GT(n, 0);
        packets.emplace_back(reinterpret_cast<const char*>(buf), static_cast<size_t>(n));
    }
    // What a clean decode of the lost frame gives, as the yardstick.
    auto reference_decoder = VoiceDecoder::Create(error);
    std::vector<int16_t> reference(kFrames * kCbFrameSamples);
    for (size_t f = 0; f < kFrames; ++f)
        ASSERT_TRUE(reference_decoder->Decode(reinterpret_cast<const uint8_t*>(packets[f].data()), packets[f].size(),
                                              false, reference.data() + f * kCbFrameSamples));

    struct Lose {
        std::vector<size_t> lost;
        size_t rebuilt;  // the frame whose following packet arrived
    };
    // Two in a row: the first is concealed, the second rebuilt from the packet after it.
    for (const Lose& l : {Lose{{kLost}, kLost}, Lose{{kLost, kLost + 1}, kLost + 1}}) {
        SCOPED_TRACE(l.lost.size());
        auto stream = NewStream();
        uint64_t now = 0;
        std::vector<int16_t> out;
        size_t sent = 0;
        for (size_t block = 0; block < kFrames; ++block, now += 20) {
            // Two packets ahead of playback, like a settled jitter queue.
            for (; sent < kFrames && sent < block + 3; ++sent)
                if (std::find(l.lost.begin(), l.lost.end(), sent) == l.lost.end())
                    stream->OnVoice(static_cast<uint16_t>(sent), CbPayload::Opus, packets[sent], now);
            float mix[kCbFrameSamples] = {};
            if (stream->NextBlock(mix, now).audio) {
                for (float v : mix) out.push_back(static_cast<int16_t>(std::lround(v * 32768)));
            }
        }
        ASSERT_EQ(out.size(), kFrames * kCbFrameSamples);
        EXPECT_EQ(stream->Totals().concealed, static_cast<int>(l.lost.size()));
        EXPECT_EQ(stream->Totals().recovered, 1);
        EXPECT_GT(Correlation(out.data() + l.rebuilt * kCbFrameSamples, reference.data() + l.rebuilt * kCbFrameSamples,
                              kCbFrameSamples),
                  0.7)
            << "the redundant copy resembles the lost frame";
        // Frames after the gap are the real ones again.
        EXPECT_GT(Correlation(out.data() + (kLost + 5) * kCbFrameSamples,
                              reference.data() + (kLost + 5) * kCbFrameSamples, kCbFrameSamples),
                  0.9);
    }
}

}  // namespace
}  // namespace vorlan
