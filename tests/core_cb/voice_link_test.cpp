// One radio against a stand-in server socket on loopback, on an injected clock: registration and
// its keep-alive, the no-answer state, the talk state and its datagrams, what is accepted from the
// server, the roger beep and the volume.
#include "core/cb/voice_link.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "foundation/log.h"
#include "tests/support/temp_documents.h"

namespace vorlan {
namespace {

class FakeServer {
public:
    FakeServer() {
        platform::SocketAddress local;
        EXPECT_TRUE(platform::ResolveAddress("127.0.0.1", "0", local));
        EXPECT_TRUE(socket_.Bind(local));
        platform::SocketAddress bound;
        EXPECT_TRUE(socket_.LocalAddress(bound));
        port_ = bound.Port();
    }
    std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }
    // Every datagram that arrives within `wait_ms`.
    std::vector<std::string> Take(int wait_ms = 100) {
        std::vector<std::string> out;
        char buf[2048];
        while (socket_.WaitReadable(out.empty() ? wait_ms : 20)) {
            const int n = socket_.ReceiveFrom(buf, sizeof buf, client_);
            if (n > 0) out.emplace_back(buf, static_cast<size_t>(n));
        }
        return out;
    }
    void Send(const std::string& d) { socket_.SendTo(d.data(), d.size(), client_); }

private:
    platform::UdpSocket socket_;
    platform::SocketAddress client_;
    uint16_t port_ = 0;
};

// A relayed datagram as the server builds it: with the talker's name.
std::string Relayed(CbType type, uint8_t channel, uint8_t flag, uint16_t seq, uint32_t player, std::string_view name,
                    std::string_view payload) {
    std::string d = BuildCbDatagram(type, channel, flag, seq, player);
    d[12] = static_cast<char>(name.size());
    d.append(name);
    d.append(payload);
    return d;
}

std::string RawVoice(int16_t value) {
    std::vector<int16_t> s(kCbFrameSamples, value);
    return std::string(reinterpret_cast<const char*>(s.data()), s.size() * 2);
}

class Radio : public ::testing::Test {
protected:
    void Open(CbLinkSettings s = {}) {
        link_ = std::make_unique<VoiceLink>(s);
        ASSERT_TRUE(link_->Open(server_.Address()));
        link_->SetCapture(&capture_);
        link_->SetPlayback(&playback_);
    }
    // One loop round at `t`, first letting what the server sent arrive.
    void Round(uint64_t t, uint32_t id = 42, bool pressed = false) {
        now_ = t;
        link_->WaitForData(5);
        link_->Round(now_, id, pressed);
    }

    uint64_t now_ = 1000;
    FakeServer server_;
    MemoryCapture capture_{[this] { return now_; }};
    MemoryPlayback playback_{[this] { return now_; }};
    std::unique_ptr<VoiceLink> link_;
};

TEST_F(Radio, RegistersKeepsAliveAndFollowsTheChannel) {
    CbLinkSettings s;
    s.channel = 40;
    Open(s);
    Round(1000, 0);
    EXPECT_TRUE(server_.Take(50).empty()) << "no registration without an own id";
    Round(1020);
    auto got = server_.Take();
    ASSERT_EQ(got.size(), 1u);
    auto d = ParseCbDatagram(got[0]);
    ASSERT_TRUE(d);
    EXPECT_EQ(got[0].size(), kCbHeaderSize);
    EXPECT_EQ(d->type, CbType::Register);
    EXPECT_EQ(d->channel, 40);
    EXPECT_EQ(d->flag, 0);
    EXPECT_EQ(d->sequence, 0);
    EXPECT_EQ(d->player, 42u);
    Round(2500);
    EXPECT_TRUE(server_.Take(50).empty());
    Round(3020);
    EXPECT_EQ(server_.Take().size(), 1u) << "keep-alive after 2 s";
    link_->SetChannel(41);  // past the top of the dial
    Round(3040);
    got = server_.Take();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(ParseCbDatagram(got[0])->channel, 1);
    link_->SetChannel(0);
    EXPECT_EQ(link_->Channel(), 40);
}

TEST_F(Radio, NoAnswerAfterSevenSecondsUntilARosterComes) {
    Open();
    Round(1000);
    server_.Take();
    for (uint64_t t = 1020; t <= 8000; t += 500) Round(t);
    EXPECT_EQ(link_->Status(), CbStatus::Unknown);
    Round(8020);
    EXPECT_EQ(link_->Status(), CbStatus::NoAnswer);
    server_.Take();
    server_.Send(BuildCbDatagram(CbType::Roster, 18, 0, 0, 0, "Bert"));  // another channel
    Round(8040);
    EXPECT_EQ(link_->Status(), CbStatus::NoAnswer);
    server_.Send(BuildCbDatagram(CbType::Roster, 19, 0, 0, 0, "Bert\nCor"));
    Round(8060);
    EXPECT_EQ(link_->Status(), CbStatus::Answered);
    EXPECT_EQ(link_->Roster(), (std::vector<std::string>{"Bert", "Cor"}));
    server_.Send(BuildCbDatagram(CbType::Roster, 19, 0, 0, 0, ""));
    Round(8080);
    EXPECT_TRUE(link_->Roster().empty());
    // Answered keep-alives hold the state; silence of 7 s after the last roster does not.
    Round(15000);
    EXPECT_EQ(link_->Status(), CbStatus::Answered);
    Round(15100);
    EXPECT_EQ(link_->Status(), CbStatus::NoAnswer);
}

TEST_F(Radio, TalkSendsVoiceFramesThenEndTwice) {
    Open();
    Round(1000);
    server_.Take();
    EXPECT_FALSE(link_->Transmitting());
    Round(1020, 0, true);
    EXPECT_FALSE(link_->Transmitting()) << "not without an own id";

    std::vector<int16_t> tone(kCbFrameSamples * 10);
    for (size_t n = 0; n < tone.size(); ++n) tone[n] = static_cast<int16_t>(8000 * std::sin(n * 0.3));
    uint16_t expected_sequence = 0;
    for (int talk = 0; talk < 2; ++talk) {
        capture_.Load(tone);
        uint64_t t = now_ + 20;
        Round(t, 42, true);
        EXPECT_TRUE(link_->Transmitting());
        // The device hands over one frame per 20 ms held: ten of the tone, then silence.
        for (int i = 0; i < 11; ++i) Round(t += 20, 42, true);
        Round(t += 20, 42, false);
        EXPECT_FALSE(link_->Transmitting());
        std::vector<CbDatagram> voice, end;
        const auto got = server_.Take();
        for (const std::string& g : got) {
            auto d = ParseCbDatagram(g);
            ASSERT_TRUE(d);
            if (d->type == CbType::Voice) voice.push_back(*d);
            if (d->type == CbType::End) end.push_back(*d);
        }
        ASSERT_EQ(voice.size(), 12u) << "one frame per 20 ms held";
        for (const CbDatagram& v : voice) {
            EXPECT_EQ(v.sequence, expected_sequence++) << "one running counter across talks";
            EXPECT_EQ(v.flag, 1);
            EXPECT_EQ(v.player, 42u);
            EXPECT_EQ(v.channel, 19);
            EXPECT_GT(v.payload.size(), 0u);
            EXPECT_LE(v.payload.size(), kCbMaxOpusFrame);
        }
        ASSERT_EQ(end.size(), 2u);
        for (const CbDatagram& e : end) {
            EXPECT_EQ(e.sequence, static_cast<uint16_t>(expected_sequence - 1));
            EXPECT_EQ(e.flag, 1);
            EXPECT_TRUE(e.payload.empty());
        }
    }
    // No microphone: the key does nothing.
    link_->SetCapture(nullptr);
    Round(now_ + 20, 42, true);
    EXPECT_FALSE(link_->Transmitting());
}

TEST_F(Radio, AcceptsOnlyWellFormedVoiceOfOthersOnItsChannel) {
    Open();
    Round(1000);
    server_.Take();  // learns the radio's address
    const std::string voice = RawVoice(1000);
    std::string short_one = Relayed(CbType::Voice, 19, 2, 0, 9, "Bert", voice).substr(0, 12);
    std::string version_zero = Relayed(CbType::Voice, 19, 2, 0, 9, "Bert", voice);
    version_zero[2] = 0;
    std::string name_too_long = Relayed(CbType::Voice, 19, 2, 0, 9, "Bert", "");
    name_too_long[12] = 40;
    const std::string rejected[] = {
        short_one,
        version_zero,
        name_too_long,
        Relayed(CbType::Voice, 18, 2, 0, 9, "Bert", voice),                   // another channel
        Relayed(CbType::Voice, 19, 2, 0, 42, "Ikzelf", voice),                // our own voice
        Relayed(CbType::Voice, 19, 2, 0, 9, "Bert", std::string(1001, 'x')),  // too large
        Relayed(CbType::Voice, 19, 2, 0, 9, "Bert", ""),                      // empty
        Relayed(CbType::Voice, 19, 7, 0, 9, "Bert", voice),                   // unknown payload kind
        "XB" + Relayed(CbType::Voice, 19, 2, 0, 9, "Bert", voice).substr(2),
        Relayed(static_cast<CbType>(0), 19, 2, 0, 9, "Bert", voice),  // unknown types
        Relayed(static_cast<CbType>(5), 19, 2, 0, 9, "Bert", voice),
        Relayed(static_cast<CbType>(255), 19, 1, 0, 9, "Bert", "Anna\nBert"),
        // Rosters that must not count as the server's answer.
        "XB" + Relayed(CbType::Roster, 19, 0, 0, 0, "", "Anna").substr(2),
        Relayed(CbType::Roster, 19, 0, 0, 0, "", "").substr(0, 12),
        std::string(),
        std::string("CB"),
    };
    for (const std::string& r : rejected) server_.Send(r);
    Round(1020);
    Round(1040);
    EXPECT_TRUE(link_->Talkers().empty());
    EXPECT_EQ(link_->Status(), CbStatus::Unknown);
    EXPECT_TRUE(link_->Roster().empty());
    EXPECT_EQ(link_->TalkerName(), "");
    const std::vector<int16_t> played = playback_.Played();
    EXPECT_TRUE(std::all_of(played.begin(), played.end(), [](int16_t s) { return s == 0; }));

    server_.Send(Relayed(CbType::Voice, 19, 2, 0, 9, "", voice));
    Round(1060);
    auto talkers = link_->Talkers();
    ASSERT_EQ(talkers.size(), 1u);
    EXPECT_EQ(talkers[0].name, "speler 9");
    server_.Send(Relayed(CbType::Voice, 19, 2, 1, 9, "Bert", voice));
    Round(1080);
    EXPECT_EQ(link_->Talkers()[0].name, "Bert");
    EXPECT_EQ(link_->Talkers()[0].totals.packets, 2);
}

// Each talker gets a decoder of its own, and the player id is the packet's to choose: past what a
// channel can hold, new talkers are refused (said once in the log) while those heard go on.
TEST_F(Radio, TalkersAreCappedAtWhatAChannelCanHold) {
    test::TempDocuments docs;
    OpenLog(L"core");
    const std::filesystem::path log_file = LogFilePath();
    Open();
    Round(1000);
    const std::string voice = RawVoice(1000);
    for (uint32_t player = 1; player <= VoiceLink::kMaxTalkers + 20; ++player) {
        const std::string d = Relayed(CbType::Voice, 19, 2, 0, 1000 + player, "", voice);
        link_->Handle(d.data(), d.size(), now_, 42);
    }
    std::vector<VoiceLink::TalkerInfo> talkers = link_->Talkers();
    EXPECT_EQ(talkers.size(), VoiceLink::kMaxTalkers);
    EXPECT_TRUE(std::none_of(talkers.begin(), talkers.end(),
                             [](const auto& t) { return t.player > 1000 + VoiceLink::kMaxTalkers; }));
    const std::string next = Relayed(CbType::Voice, 19, 2, 1, 1001, "", voice);
    link_->Handle(next.data(), next.size(), now_, 42);
    talkers = link_->Talkers();
    const auto first = std::find_if(talkers.begin(), talkers.end(), [](const auto& t) { return t.player == 1001; });
    ASSERT_NE(first, talkers.end());
    EXPECT_EQ(first->totals.packets, 2);
    CloseLog();
    const std::string log = test::ReadFile(log_file);
    const std::string line = "[cb] al 64 sprekers op kanaal 19: speler 1065 en verdere nieuwe sprekers";
    const size_t at = log.find(line);
    ASSERT_NE(at, std::string::npos) << log;
    EXPECT_EQ(log.find("sprekers op kanaal", at + line.size()), std::string::npos) << log;
}

TEST_F(Radio, RogerBeepAfterATalkAndVolume) {
    struct Case {
        int volume;
        bool piep;
        double voice_level;  // of the raw 0.1 voice in the output
        double beep_peak;    // of the sounds after the talk
    };
    const Case cases[] = {
        {100, true, 0.2, 0.2},   // voice x 2; beep at full level
        {0, true, 0.0, 0.06},    // no voice; sounds at 0.3
        {200, false, 0.4, 0.0},  // voice x 4; no beep
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.volume);
        CbLinkSettings s;
        s.volume = c.volume;
        s.piep = c.piep;
        s.effect = false;
        s.klik = false;
        Open(s);
        now_ += 1000;
        Round(now_);
        server_.Take();
        const size_t start = playback_.Played().size();
        for (uint16_t seq = 0; seq < 5; ++seq)
            server_.Send(Relayed(CbType::Voice, 19, 2, seq, 9, "Bert", RawVoice(3277)));
        server_.Send(Relayed(CbType::End, 19, 1, 4, 9, "Bert", ""));
        for (int i = 0; i < 40; ++i) Round(now_ + 20);
        const std::vector<int16_t> played = playback_.Played();
        ASSERT_GE(played.size(), start + 40 * kCbFrameSamples);
        // Five packets are more than the prebuffer: the voice starts in the first block.
        const size_t voice_at = start + 2 * kCbFrameSamples;
        EXPECT_NEAR(played[voice_at] / 32767.0, c.voice_level, 0.01);
        // The talk ends in the block of its fifth frame, where the beep starts: its two tones (peak
        // 0.2 at full level) fill the blocks after it.
        int peak = 0;
        for (size_t i = start + 5 * kCbFrameSamples; i < start + 4 * kCbFrameSamples + 2240; ++i)
            peak = std::max(peak, std::abs(static_cast<int>(played[i])));
        EXPECT_NEAR(peak / 32767.0, c.beep_peak, 0.01);
        EXPECT_EQ(link_->Talkers().at(0).talks_finished, 1);
        // Silent for five seconds: the talker is forgotten.
        now_ += 5001;
        Round(now_);
        EXPECT_TRUE(link_->Talkers().empty());
    }
}

}  // namespace
}  // namespace vorlan
