// Radios talking through the real dev server on loopback, with in-memory microphones and speakers
// on the real clock: what one sends arrives at the others on its channel and nowhere else, also
// through the server's loss and jitter; and how long a sound takes from one microphone to the
// other's speaker.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

#include "core/cb/voice_link.h"
#include "protocol/messages.h"
#include "protocol/reader.h"
#include "tests/devserver/server_process.h"

namespace vorlan {
namespace {

using devserver::test::ServerProcess;
using devserver::test::UdpPeer;

uint64_t NowMs() {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

std::vector<int16_t> Tone(double hz, double seconds, double amplitude) {
    std::vector<int16_t> out(static_cast<size_t>(seconds * kCbSampleRate));
    for (size_t n = 0; n < out.size(); ++n)
        out[n] = static_cast<int16_t>(amplitude * 32767 * std::sin(2 * std::numbers::pi * hz * n / kCbSampleRate));
    return out;
}

// A voiced speech stand-in: a glottal pulse train with a wandering pitch through three formant
// resonators, the vowel changing every 200 ms.
std::vector<int16_t> SpeechLike(double seconds) {
    struct Vowel {
        double f1, f2, f3;
    };
    const Vowel vowels[] = {
        {730, 1090, 2440}, {270, 2290, 3010}, {530, 1840, 2480}, {570, 840, 2410}, {300, 870, 2240}};
    std::vector<int16_t> out(static_cast<size_t>(seconds * kCbSampleRate));
    double phase = 1;
    double y[3][2] = {};
    for (size_t n = 0; n < out.size(); ++n) {
        const double t = static_cast<double>(n) / kCbSampleRate;
        const double f0 = 120 + 25 * std::sin(2 * std::numbers::pi * 1.3 * t);
        phase += f0 / kCbSampleRate;
        double x = 0;
        if (phase >= 1) {
            phase -= 1;
            x = 1;
        }
        const Vowel& v = vowels[static_cast<size_t>(t / 0.2) % 5];
        const double formants[3] = {v.f1, v.f2, v.f3};
        double sum = 0;
        for (int k = 0; k < 3; ++k) {
            // Two-pole resonator of 80 Hz bandwidth.
            const double r = std::exp(-std::numbers::pi * 80 / kCbSampleRate);
            const double c = 2 * r * std::cos(2 * std::numbers::pi * formants[k] / kCbSampleRate);
            const double out_k = (1 - r) * x + c * y[k][0] - r * r * y[k][1];
            y[k][1] = y[k][0];
            y[k][0] = out_k;
            sum += out_k / (k + 1);
        }
        out[n] = static_cast<int16_t>(std::clamp(sum * 6000, -32767.0, 32767.0));
    }
    return out;
}

// The best normalised cross-correlation of `sent` with `heard` from `start` on, over delays
// 0..max_delay samples,
// measured on `sent`'s middle part (the edges are clipped by the key and the prebuffer).
double BestCorrelation(const std::vector<int16_t>& sent, const std::vector<int16_t>& heard, size_t start,
                       size_t max_delay) {
    const size_t from = sent.size() / 5, to = sent.size() * 4 / 5;
    double best = 0;
    for (size_t d = start; d < start + max_delay && to + d <= heard.size(); ++d) {
        double ab = 0, aa = 0, bb = 0;
        for (size_t i = from; i < to; ++i) {
            const double a = sent[i], b = heard[i + d];
            ab += a * b;
            aa += a * a;
            bb += b * b;
        }
        if (aa > 0 && bb > 0) best = std::max(best, ab / std::sqrt(aa * bb));
    }
    return best;
}

double Rms(const std::vector<int16_t>& v) {
    double sum = 0;
    for (int16_t s : v) sum += static_cast<double>(s) * s;
    return v.empty() ? 0 : std::sqrt(sum / static_cast<double>(v.size()));
}

// One player: admitted on the game socket, then a radio with its own socket.
struct Player {
    Player(int port, const std::string& name, const std::string& key, int channel)
        : game(port), name(name), key(key), capture(NowMs), playback(NowMs) {
        CbLinkSettings s;
        s.channel = channel;
        // The plain voice, so that what arrives can be compared with what was sent.
        s.effect = false;
        s.piep = false;
        s.klik = false;
        s.agc = false;
        link = std::make_unique<VoiceLink>(s);
        link->SetCapture(&capture);
        link->SetPlayback(&playback);
        opened = link->Open("127.0.0.1:" + std::to_string(port));
    }
    void Hello() {
        char buf[kHelloBufferSize];
        HelloMessage m;
        m.name = name;
        m.sleutel = key;
        game.Send(std::string_view(buf, FormatHello(m, buf)));
    }
    void Pump(uint64_t now) {
        for (std::string d = game.Receive(); !d.empty(); d = game.Receive())
            if (id == 0 && IsType(d, "welkom")) id = static_cast<uint32_t>(ParseWelkom(d).id);
        if (now >= next_keepalive) {
            next_keepalive = now + 1000;
            if (id == 0) {
                Hello();
            } else {
                char buf[kAliveBufferSize];
                game.Send(std::string_view(buf, FormatAlive(name, buf)));
            }
        }
        link->Round(now, id, pressed);
    }

    UdpPeer game;
    std::string name, key;
    MemoryCapture capture;
    MemoryPlayback playback;
    std::unique_ptr<VoiceLink> link;
    bool opened = false;
    uint32_t id = 0;
    bool pressed = false;
    uint64_t next_keepalive = 0;
};

class VoiceLoopback : public ::testing::Test {
protected:
    void StartServer(const std::vector<std::string>& args) {
        server_ = std::make_unique<ServerProcess>();
        ASSERT_TRUE(server_->Start(args)) << server_->Output();
        const int port = server_->udp_port();
        anna_ = std::make_unique<Player>(port, "Anna", "0123456789abcdef0123456789abcdef", 7);
        bert_ = std::make_unique<Player>(port, "Bert", "fedcba9876543210fedcba9876543210", 7);
        cor_ = std::make_unique<Player>(port, "Cor", "00000000000000000000000000000001", 8);
        for (Player* p : All()) ASSERT_TRUE(p->opened);
        // Registered and answered on both channels, Anna and Bert seeing each other.
        ASSERT_TRUE(RunUntil(5000, [&] {
            return anna_->link->Status() == CbStatus::Answered && cor_->link->Status() == CbStatus::Answered &&
                   bert_->link->Roster() == std::vector<std::string>{"Anna"} &&
                   anna_->link->Roster() == std::vector<std::string>{"Bert"};
        })) << server_->Output();
    }
    std::vector<Player*> All() { return {anna_.get(), bert_.get(), cor_.get()}; }

    // Runs the three radios' loops (about every 5 ms) until `done` or `limit_ms` pass.
    template <typename Done>
    bool RunUntil(uint64_t limit_ms, Done done) {
        const uint64_t end = NowMs() + limit_ms;
        while (NowMs() < end) {
            const uint64_t now = NowMs();
            for (Player* p : All()) p->Pump(now);
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
    void RunFor(uint64_t ms) {
        RunUntil(ms, [] { return false; });
    }

    // Anna and Cor hold their keys for the length of their recordings, then let go.
    // Returns how much Bert's speaker had played when the keys went down.
    size_t Talk(const std::vector<int16_t>& anna, const std::vector<int16_t>& cor) {
        const size_t start = bert_->playback.Played().size();
        anna_->capture.Load(anna);
        cor_->capture.Load(cor);
        anna_->pressed = cor_->pressed = true;
        RunFor(anna.size() * 1000 / kCbSampleRate);
        anna_->pressed = cor_->pressed = false;
        RunFor(800);
        return start;
    }

    std::unique_ptr<ServerProcess> server_;
    std::unique_ptr<Player> anna_, bert_, cor_;
};

const VoiceLink::TalkerInfo* Find(const std::vector<VoiceLink::TalkerInfo>& talkers, uint32_t id) {
    for (const auto& t : talkers)
        if (t.player == id) return &t;
    return nullptr;
}

struct Scenario {
    const char* name;
    std::vector<std::string> server_args;
    bool speech;
    double min_correlation;
    bool expect_concealment;
};

TEST_F(VoiceLoopback, ArrivesOnTheSameChannelOnly) {
    const Scenario scenarios[] = {
        {"tone", {}, false, 0.9, false},
        {"speech", {}, true, 0.8, false},
        {"speech through loss and jitter",
         {"--loss-in", "0.05", "--loss-out", "0.05", "--jitter-out", "40", "--seed", "11"},
         true,
         0.7,
         true},
    };
    for (const Scenario& sc : scenarios) {
        SCOPED_TRACE(sc.name);
        StartServer(sc.server_args);
        if (HasFatalFailure()) return;
        const std::vector<int16_t> sent = sc.speech ? SpeechLike(2.0) : Tone(1000, 2.0, 0.3);
        const std::vector<int16_t> other = Tone(440, 2.0, 0.3);
        const size_t start = Talk(sent, other);

        // Bert heard Anna, one talk, and nothing of Cor on the other channel.
        const auto talkers = bert_->link->Talkers();
        const VoiceLink::TalkerInfo* heard = Find(talkers, anna_->id);
        ASSERT_NE(heard, nullptr);
        EXPECT_EQ(talkers.size(), 1u);
        EXPECT_EQ(heard->name, "Anna");
        EXPECT_EQ(heard->talks_finished, 1);
        EXPECT_GT(heard->totals.packets, 80);
        const std::vector<int16_t> played = bert_->playback.Played();
        EXPECT_GT(BestCorrelation(sent, played, start, kCbSampleRate / 2), sc.min_correlation);
        EXPECT_GT(Rms(std::vector<int16_t>(played.begin() + static_cast<ptrdiff_t>(start), played.end())), 300);
        if (sc.expect_concealment) {
            EXPECT_GT(heard->totals.concealed, 0);
            EXPECT_GT(heard->totals.recovered, 0) << "single losses are rebuilt from the next packet";
        } else {
            // Nothing is lost on loopback, but a loaded machine can still deliver a packet after
            // its playback time: a few concealed frames are the scheduler's, not the link's.
            EXPECT_LE(heard->totals.concealed, heard->totals.packets / 10);
        }
        // Nobody talked to Anna and Cor on their channels (Cor's own voice is not echoed).
        EXPECT_TRUE(anna_->link->Talkers().empty());
        EXPECT_TRUE(cor_->link->Talkers().empty());
        EXPECT_LT(Rms(cor_->playback.Played()), 1);
        EXPECT_GE(anna_->link->PacketsSentTotal(), 95);
        EXPECT_EQ(anna_->link->NextSequence(), static_cast<uint16_t>(anna_->link->PacketsSentTotal()));

        anna_.reset();
        bert_.reset();
        cor_.reset();
        EXPECT_EQ(server_->Stop(), 0);
    }
}

// A microphone on the real clock whose samples have fixed times: sample s of the device is
// recorded at start + s / 16 ms, and a recording placed at sample s0 is heard from then on.
class TimedCapture : public CaptureDevice {
public:
    TimedCapture() : start_(NowMs()) {}
    uint64_t start() const { return start_; }
    // Places `recording` at the device sample that is recorded `delay_ms` from now; returns that sample.
    size_t Place(const std::vector<int16_t>& recording, uint64_t delay_ms) {
        at_ = static_cast<size_t>((NowMs() + delay_ms - start_) * kCbSampleRate / 1000);
        recording_ = recording;
        return at_;
    }
    void Take(std::vector<int16_t>& out) override {
        // A frame is handed over once its 20 ms are recorded, like the real device's buffers.
        const uint64_t due = (NowMs() - start_) / 20;
        for (; frames_ < due; ++frames_)
            for (size_t s = frames_ * kCbFrameSamples; s < (frames_ + 1) * kCbFrameSamples; ++s)
                out.push_back(s >= at_ && s - at_ < recording_.size() ? recording_[s - at_] : int16_t{0});
    }

private:
    uint64_t start_;
    uint64_t frames_ = 0;
    size_t at_ = 0;
    std::vector<int16_t> recording_;
};

// A speaker that asks for a block per 20 ms and notes when each block left for the sound card.
class TimedPlayback : public PlaybackDevice {
public:
    TimedPlayback() : start_(NowMs()) {}
    int BlocksDue() override {
        const uint64_t due = (NowMs() - start_) / 20;
        return due > written_.size() ? static_cast<int>(due - written_.size()) : 0;
    }
    void Write(const int16_t* block) override {
        written_.push_back(NowMs());
        played_.insert(played_.end(), block, block + kCbFrameSamples);
    }
    const std::vector<int16_t>& played() const { return played_; }
    // When sample `index` of what was played left for the sound card (ms).
    double LeftAt(size_t index) const {
        return static_cast<double>(written_[index / kCbFrameSamples]) +
               static_cast<double>(index % kCbFrameSamples) * 1000.0 / kCbSampleRate;
    }

private:
    uint64_t start_;
    std::vector<uint64_t> written_;
    std::vector<int16_t> played_;
};

// Where in `heard` (from `from` on) `sent` matches best, and how well (normalised correlation).
std::pair<size_t, double> BestMatch(const std::vector<int16_t>& sent, const std::vector<int16_t>& heard, size_t from) {
    // Every offset is tried (a pulse train's peak is a few samples wide), so the inner loop is kept
    // to one product: the sent energy is fixed and the heard window's energy slides along. Sums of
    // 16-bit squares stay exact in a double. Unoptimised sanitizer builds run this too.
    const size_t n = sent.size();
    if (n == 0 || from + n > heard.size()) return {from, -1};
    const int16_t* a = sent.data();
    const int16_t* h = heard.data();
    double aa = 0, bb = 0;
    for (size_t i = 0; i < n; ++i) {
        aa += double(a[i]) * a[i];
        bb += double(h[from + i]) * h[from + i];
    }
    size_t best_at = from;
    double best = -1;
    for (size_t p = from;; ++p) {
        double ab = 0;
        const int16_t* b = h + p;
        for (size_t i = 0; i < n; ++i) ab += double(a[i]) * b[i];
        const double c = aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0;
        if (c > best) {
            best = c;
            best_at = p;
        }
        if (p + n >= heard.size()) break;
        bb += double(h[p + n]) * h[p + n] - double(h[p]) * h[p];
    }
    return {best_at, best};
}

// The delay from a sample entering Anna's microphone to the same sample leaving for Bert's sound
// card, through the dev server, printed for the record: the machine's load decides the figure, so
// it is measured here and not held to a number. A real sound card adds its own buffers on top (the
// capture buffer fills for 20 ms before the radio sees it; up to four 20 ms output buffers queue).
TEST_F(VoiceLoopback, MouthToEarDelay) {
    struct Case {
        const char* name;
        std::vector<std::string> server_args;
        int min_matched;
    };
    const Case cases[] = {
        {"without impairment", {}, 1},
        {"with 40 ms jitter", {"--jitter-out", "40", "--seed", "5"}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StartServer(c.server_args);
        if (HasFatalFailure()) return;
        TimedCapture microphone;
        TimedPlayback speaker;
        anna_->link->SetCapture(&microphone);
        bert_->link->SetPlayback(&speaker);

        // A talk whose sound the jitter broke up (a concealed or trimmed frame inside the burst)
        // gives no clean match; it is left out of the figure (the count is printed).
        std::vector<double> delays;
        const std::vector<int16_t> burst = SpeechLike(0.4);
        constexpr int kTalks = 6;
        for (int talk = 0; talk < kTalks; ++talk) {
            const size_t heard_from = speaker.played().size();
            anna_->pressed = true;
            RunFor(60);
            const size_t at = microphone.Place(burst, 60);
            RunFor(60 + 400 + 100);
            anna_->pressed = false;
            RunFor(600);
            const auto [index, match] = BestMatch(burst, speaker.played(), heard_from);
            if (match < 0.7) continue;
            const double entered = static_cast<double>(microphone.start()) + at * 1000.0 / kCbSampleRate;
            delays.push_back(speaker.LeftAt(index) - entered);
        }
        ASSERT_GE(delays.size(), static_cast<size_t>(c.min_matched));
        std::sort(delays.begin(), delays.end());
        const size_t n = delays.size();
        std::printf("[ mouth-to-ear ] %s: median %.1f ms (", c.name,
                    n % 2 ? delays[n / 2] : (delays[n / 2 - 1] + delays[n / 2]) / 2);
        for (size_t i = 0; i < n; ++i) std::printf("%s%.1f", i ? ", " : "", delays[i]);
        std::printf(" ms over %zu of %d talks)\n", n, kTalks);
        for (double d : delays) EXPECT_GT(d, 0) << "heard before it was said: the match is wrong";

        anna_->link->SetCapture(&anna_->capture);
        bert_->link->SetPlayback(&bert_->playback);
        anna_.reset();
        bert_.reset();
        cor_.reset();
        EXPECT_EQ(server_->Stop(), 0);
    }
}

}  // namespace
}  // namespace vorlan
