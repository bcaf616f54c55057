// The CB radio's link: one UDP socket to the server's game port, registration on a channel, the
// talk state (idle / transmitting) with level, limiter and Opus on the way out, and the per-talker
// jitter queues, mix, radio colour and set sounds on the way in. One Round() is one turn of the CB
// thread's 20 ms loop; the thread, the key and the devices are the caller's.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/cb/audio_device.h"
#include "core/cb/opus_codec.h"
#include "core/cb/signal_chain.h"
#include "core/cb/speaker_stream.h"
#include "platform/platform.h"

namespace vorlan {

// 0 unknown, 1 the server answered a registration, 2 it never did.
enum class CbStatus : int { Unknown = 0, Answered = 1, NoAnswer = 2 };

struct CbLinkSettings {
    int channel = 19;
    int volume = 100;  // percent, 0..200
    bool effect = true;
    bool agc = true;
    bool piep = true;
    bool klik = true;
};

// Channel numbers wrap around the dial: above 40 is 1, 0 or below is 40.
int WrapCbChannel(int channel);

class VoiceLink {
public:
    static constexpr uint64_t kRegisterEveryMs = 2000;
    static constexpr uint64_t kNoAnswerMs = 7000;
    // Talkers heard at once, each with its own decoder. A channel holds at most the players of one
    // server's players list, so more can only come from forged or garbled packets.
    static constexpr size_t kMaxTalkers = 64;

    explicit VoiceLink(const CbLinkSettings& settings);
    ~VoiceLink();

    // Resolves `server` ("host:port", port 27500 when absent), connects the socket and creates the
    // encoder. False, with the reason logged, when the radio cannot work.
    bool Open(const std::string& server);
    // Either may be null (no microphone: listening still works; no speaker: talking still works).
    void SetCapture(CaptureDevice* capture) { capture_ = capture; }
    void SetPlayback(PlaybackDevice* playback) { playback_ = playback; }

    // Settings, safe from any thread; the link picks them up on its next round.
    void SetChannel(int channel) { channel_.store(WrapCbChannel(channel)); }
    void SetVolume(int percent) { volume_.store(percent < 0 ? 0 : percent > 200 ? 200 : percent); }
    void SetEffect(bool on) { effect_.store(on); }
    void SetAgc(bool on) { agc_.store(on); }
    void SetPiep(bool on) { piep_.store(on); }
    void SetKlik(bool on) { klik_.store(on); }
    int Channel() const { return channel_.load(); }

    // One turn of the loop at `now` (steady milliseconds). `own_id` 0 while the plug-in has no id;
    // `pressed` is the push-to-talk key after its own rules.
    void Round(uint64_t now, uint32_t own_id, bool pressed);
    // Waits up to `timeout_ms` for a datagram.
    bool WaitForData(int timeout_ms) { return socket_.WaitReadable(timeout_ms); }
    // One datagram as it came off the socket (Round takes them itself; this lets arbitrary bytes in
    // without a socket). Anything malformed or foreign is ignored.
    void Handle(const char* data, size_t size, uint64_t now, uint32_t own_id);

    // Shared with the UI thread.
    CbStatus Status() const { return status_.load(); }
    bool Transmitting() const { return transmitting_.load(); }
    std::string TalkerName() const;
    std::vector<std::string> Roster() const;

    // For diagnostics and tests, on the link's thread.
    struct TalkerInfo {
        uint32_t player;
        std::string name;
        SpeakerStream::Counters totals;
        int talks_finished;
    };
    std::vector<TalkerInfo> Talkers() const;
    uint16_t NextSequence() const { return sequence_; }
    int PacketsSentTotal() const { return packets_sent_total_; }

private:
    void Receive(uint64_t now, uint32_t own_id);
    void Register(uint64_t now, uint32_t own_id);
    void StartTransmission(uint64_t now);
    void EndTransmission(uint64_t now, uint32_t own_id);
    void Encode(uint32_t own_id);
    void Playback(uint64_t now);
    void Send(const std::string& datagram);

    std::atomic<int> channel_;
    std::atomic<int> volume_;
    std::atomic<bool> effect_, agc_, piep_, klik_;

    std::string server_;
    platform::UdpSocket socket_;
    std::unique_ptr<VoiceEncoder> encoder_;
    CaptureDevice* capture_ = nullptr;
    PlaybackDevice* playback_ = nullptr;

    uint32_t logged_id_ = 0;
    int registered_channel_ = 0;  // 0: never registered
    uint64_t last_register_ = 0;
    uint64_t first_register_ = 0;
    uint64_t last_roster_ = 0;
    std::atomic<CbStatus> status_{CbStatus::Unknown};

    std::atomic<bool> transmitting_{false};
    uint64_t transmission_start_ = 0;
    uint16_t sequence_ = 0;
    std::vector<int16_t> captured_;
    CaptureChain capture_chain_;
    CaptureLevels levels_;
    int packets_sent_ = 0, bytes_sent_ = 0, packets_sent_total_ = 0;

    std::map<uint32_t, std::unique_ptr<SpeakerStream>> streams_;
    bool talkers_refused_ = false;  // logged once per link
    NoiseGenerator noise_;
    RadioEffect effect_chain_;
    Limiter output_limiter_;
    SoundQueue sounds_;

    mutable std::mutex shared_;  // the talker name and the roster
    std::string talker_;
    std::vector<std::string> roster_;
};

}  // namespace vorlan
