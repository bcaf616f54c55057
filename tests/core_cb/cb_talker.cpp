// Another player on the CB for the in-game runs: joins the dev server like a plug-in would (hello,
// then alive), registers a radio on a channel and holds its push-to-talk key for a while, saying a
// steady tone through an in-memory microphone. It stops by itself after the given time.
//
//   cb_talker PORT NAME CHANNEL TALK_FROM_S TALK_FOR_S TOTAL_S
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "core/cb/voice_link.h"
#include "protocol/messages.h"
#include "protocol/reader.h"
#include "tests/devserver/server_process.h"

namespace {

uint64_t NowMs() {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

}  // namespace

int main(int argc, char** argv) {
    using namespace vorlan;
    if (argc != 7) {
        std::fprintf(stderr, "usage: cb_talker PORT NAME CHANNEL TALK_FROM_S TALK_FOR_S TOTAL_S\n");
        return 1;
    }
    const int port = std::atoi(argv[1]);
    const std::string name = argv[2];
    const int channel = std::atoi(argv[3]);
    const uint64_t talk_from = static_cast<uint64_t>(std::atof(argv[4]) * 1000);
    const uint64_t talk_for = static_cast<uint64_t>(std::atof(argv[5]) * 1000);
    const uint64_t total = static_cast<uint64_t>(std::atof(argv[6]) * 1000);
    if (port <= 0 || port > 65535 || channel < 1 || channel > kCbChannels || total > 600000) {
        std::fprintf(stderr, "cb_talker: bad arguments\n");
        return 1;
    }

    devserver::test::UdpPeer game(port);
    MemoryCapture capture(NowMs);
    MemoryPlayback playback(NowMs);
    CbLinkSettings settings;
    settings.channel = channel;
    settings.klik = false;
    VoiceLink link(settings);
    link.SetCapture(&capture);
    link.SetPlayback(&playback);
    if (!link.Open("127.0.0.1:" + std::to_string(port))) {
        std::fprintf(stderr, "cb_talker: no radio socket\n");
        return 1;
    }
    // A 440 Hz tone for the whole time the key is held.
    std::vector<int16_t> tone(static_cast<size_t>((talk_for + 1000) * kCbSampleRate / 1000));
    for (size_t n = 0; n < tone.size(); ++n)
        tone[n] = static_cast<int16_t>(0.3 * 32767 * std::sin(2 * std::numbers::pi * 440 * n / kCbSampleRate));

    const uint64_t start = NowMs();
    uint64_t next_keepalive = 0;
    uint32_t id = 0;
    bool pressed = false, loaded = false, registered = false;
    for (uint64_t now = start; now - start < total; now = NowMs()) {
        for (std::string d = game.Receive(); !d.empty(); d = game.Receive())
            if (id == 0 && IsType(d, "welkom")) {
                id = static_cast<uint32_t>(ParseWelkom(d).id);
                std::printf("[talker] welkom, id %u\n", id);
            }
        if (now >= next_keepalive) {
            next_keepalive = now + 1000;
            if (id == 0) {
                char buf[kHelloBufferSize];
                HelloMessage m;
                m.name = name;
                m.sleutel = "c0ffee00c0ffee00c0ffee00c0ffee00";
                game.Send(std::string_view(buf, FormatHello(m, buf)));
            } else {
                char buf[kAliveBufferSize];
                game.Send(std::string_view(buf, FormatAlive(name, buf)));
            }
        }
        const uint64_t t = now - start;
        const bool want = id != 0 && t >= talk_from && t < talk_from + talk_for;
        if (want && !loaded) {
            capture.Load(tone);
            loaded = true;
        }
        if (want != pressed) std::printf("[talker] %s at %.1f s\n", want ? "pressed" : "released", t / 1000.0);
        pressed = want;
        link.Round(now, id, pressed);
        if (!registered && link.Status() == CbStatus::Answered) {
            registered = true;
            std::printf("[talker] on channel %d\n", channel);
        }
        std::fflush(stdout);
        link.WaitForData(5);
    }
    std::printf("[talker] done, %d packets sent\n", link.PacketsSentTotal());
    return 0;
}
