// The plug-in's session logic driven with an injected clock and a fake link: the connection state
// machine, the chat repeat window, the clock, the "wie" rate limit, the send schedule, the
// keep-alive round, the inbound stores and the game-side handlers.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <set>
#include <thread>
#include <string>

#include "tests/telemetry/harness.h"

namespace vorlan::telemetry {
namespace {

using testing::Harness;

int Count(const std::vector<std::string>& types, const std::string& type) {
    int n = 0;
    for (const std::string& t : types) n += t == type;
    return n;
}

// ---- Connection state machine -------------------------------------------------------------------

TEST(TelemetrySession, ConnectionStateTable) {
    struct Step {
        const char* datagram;
        uint32_t state;
        uint32_t events;
        const char* reason;
    };
    const Step steps[] = {
        {R"({"t":"weiger","reden":"vol"})", kConnectionRefused, 1, "vol"},
        {R"({"t":"weiger","reden":"vol"})", kConnectionRefused, 1, "vol"},  // repeated: no notice
        {R"({"t":"weiger","reden":"oude versie"})", kConnectionRefused, 2, "oude versie"},
        {R"({"t":"welkom","id":12,"server":"Proef","tekst":"Hoi","admin":1})", kConnectionWelcomed, 3, ""},
        {R"({"t":"welkom","id":12,"server":"Proef","tekst":"Hoi"})", kConnectionWelcomed, 3, ""},
        {R"({"t":"kick","reden":"te hard"})", kConnectionKicked, 4, "te hard"},
        // A kicked player's re-join refused with "gekickt": stays kicked, keeps the kick's reason.
        {R"({"t":"weiger","code":"gekickt","reden":"nog gekickt"})", kConnectionKicked, 4, "te hard"},
        {R"({"t":"weiger","reden":"vol"})", kConnectionRefused, 5, "vol"},
        {R"({"t":"weiger","code":"gekickt","reden":"vol"})", kConnectionRefused, 5, "vol"},
        {R"({"t":"kick","reden":"weg"})", kConnectionKicked, 6, "weg"},
        {R"({"t":"kick","reden":"weg"})", kConnectionKicked, 6, "weg"},
        {R"({"t":"welkom","id":13})", kConnectionWelcomed, 7, ""},
    };
    Harness h;
    int i = 0;
    for (const Step& s : steps) {
        h.In(s.datagram);
        EXPECT_EQ(h.ConnectionState(), s.state) << "step " << i;
        EXPECT_EQ(h.Events(), s.events) << "step " << i;
        EXPECT_EQ(h.Reason(), s.reason) << "step " << i;
        ++i;
    }
    EXPECT_EQ(LoadField(h.server->own_id), 13);
}

TEST(TelemetrySession, WelcomeStoresTextsAndRefusalClearsRulesAndAdmin) {
    Harness h;
    h.In(R"({"t":"welkom","id":4,"server":"Grote Server","tekst":"Rij veilig","admin":1})");
    EXPECT_EQ(std::string(h.server->server_name), "Grote Server");
    EXPECT_EQ(std::string(h.server->welcome_text), "Rij veilig");
    EXPECT_EQ(LoadField(h.server->admin), 1u);
    h.In(R"({"t":"regels","max":90,"pauze":1,"console":1,"verkeer":2.5})");
    RulesRecord rules;
    ASSERT_TRUE(ReadRules(*h.server, rules));
    EXPECT_EQ(rules.speed_limit, 90);
    EXPECT_EQ(rules.density_code, 26);
    h.In(R"({"t":"weiger","reden":"x"})");
    ASSERT_TRUE(ReadRules(*h.server, rules));
    EXPECT_EQ(rules.receive_time, 0u);
    EXPECT_EQ(rules.speed_limit, 0);
    EXPECT_EQ(LoadField(h.server->admin), 0u);
    // A welcome after a refusal clears rules again and reopens the repeat window.
    h.In(R"({"t":"regels","max":80})");
    h.In(R"({"t":"welkom","id":4})");
    ASSERT_TRUE(ReadRules(*h.server, rules));
    EXPECT_EQ(rules.receive_time, 0u);
}

// ---- Chat repeat window --------------------------------------------------------------------------

TEST(TelemetrySession, ChatRepeatsAfterRejoinAreDroppedForThreeSeconds) {
    Harness h;
    h.In(R"({"t":"welkom","id":1})");
    for (int nr = 1; nr <= 5; ++nr) {
        h.In(std::string(R"({"t":"chat","nr":)") + std::to_string(nr) + R"(,"id":2,"naam":"Piet","tekst":"regel"})");
    }
    EXPECT_EQ(h.NewChat().size(), 5u);
    h.In(R"({"t":"kick","reden":"x"})");
    h.In(R"({"t":"welkom","id":1})");  // repeat threshold 5, window of 3 s opens now

    struct Step {
        uint64_t advance_ms;
        int nr;  // 0: no number
        bool accepted;
    };
    const Step steps[] = {
        {0, 3, false},    {100, 5, false}, {100, 0, true},
        {100, 6, true},   {100, 5, false},  // still at or below the threshold inside the window
        {2599, 4, false},                   // 2999 ms after the welcome
        {1, 2, true},                       // the window has closed: any line again
        {10, 1, true},
    };
    for (const Step& s : steps) {
        h.time.now += s.advance_ms;
        const std::string nr = s.nr ? std::string("\"nr\":") + std::to_string(s.nr) + "," : std::string();
        h.In(std::string(R"({"t":"chat",)") + nr + R"("id":2,"naam":"Piet","tekst":"x"})");
        EXPECT_EQ(h.NewChat().size(), s.accepted ? 1u : 0u) << "nr " << s.nr << " at +" << s.advance_ms;
    }
}

TEST(TelemetrySession, ChatEntryKindsAndCuts) {
    Harness h;
    const std::string long_name(40, 'n');
    std::string long_text;
    for (int i = 0; i < 130; ++i) long_text += "\xC3\xA9";  // 260 bytes of two-byte characters
    h.In(R"({"t":"chat","soort":"mededeling","id":9,"naam":")" + long_name + R"(","tekst":")" + long_text + "\"}");
    h.In(R"({"t":"chat","soort":"systeem","naam":"S","tekst":"t"})");
    h.In(R"({"t":"chat","soort":"anders","naam":"S","tekst":"t"})");
    const auto chat = h.NewChat();
    ASSERT_EQ(chat.size(), 3u);
    EXPECT_EQ(chat[0].kind, kChatAnnouncement);
    EXPECT_EQ(chat[0].sender_id, 9);
    EXPECT_EQ(std::string(chat[0].name), std::string(31, 'n'));
    EXPECT_EQ(std::string(chat[0].text).size(), 254u);  // cut at a character boundary
    EXPECT_EQ(chat[1].kind, kChatSystem);
    EXPECT_EQ(chat[2].kind, kChatOrdinary);
}

// ---- Clock ---------------------------------------------------------------------------------------

TEST(TelemetrySession, ClockKeepsTheFastestSampleUntilThirtySecondsPass) {
    Harness h;
    struct Step {
        uint64_t advance_ms;  // before the request
        int rtt;
        bool accepted;
    };
    const Step steps[] = {
        {0, 80, true},       {2000, 60, true},  {2000, 90, false},
        {2000, 6000, false}, {30000, 90, true},  // 30 s after the last acceptance any sample refreshes the offset
        {2000, 95, false},   {2000, 90, true},
    };
    int64_t expected_offset = 0;
    for (const Step& s : steps) {
        h.time.now += s.advance_ms;
        const uint64_t c = h.time.now;
        h.time.now += static_cast<uint64_t>(s.rtt);
        const uint64_t server_clock = 5'000'000'000ull + c;  // the server is ahead by 5e9 ms
        h.In(std::string(R"({"t":"clock_reply","c":)") + std::to_string(c) + ",\"s\":" + std::to_string(server_clock) +
             "}");
        if (s.accepted) {
            expected_offset = static_cast<int64_t>(std::trunc(s.rtt * 0.5 + static_cast<double>(server_clock))) -
                              static_cast<int64_t>(h.time.now);
        }
        EXPECT_EQ(LoadField(h.remote->clock_offset), expected_offset) << "rtt " << s.rtt;
        if (s.rtt <= 5000) {
            EXPECT_EQ(LoadField(h.server->last_rtt), s.rtt);
        }
    }
    EXPECT_EQ(LoadField(h.remote->clock_valid), 1u);
    EXPECT_FLOAT_EQ(LoadField(h.remote->clock_rtt), 90.f);
    // An answer from the future (negative round trip) is ignored.
    h.In(std::string(R"({"t":"clock_reply","c":)") + std::to_string(h.time.now + 10) + ",\"s\":1}");
    EXPECT_EQ(LoadField(h.remote->clock_offset), expected_offset);
}

// ---- "wie" ---------------------------------------------------------------------------------------

TEST(TelemetrySession, WieAnswersWithHelloAtMostTwicePerSecond) {
    Harness h;
    SendHello(*h.p);
    EXPECT_EQ(h.link->TakeTypes(), std::vector<std::string>{"hello"});
    const std::pair<uint64_t, int> steps[] = {{100, 0}, {100, 0}, {300, 0}, {1, 1}, {400, 0}, {200, 1}};
    for (const auto& [advance, hellos] : steps) {
        h.time.now += advance;
        h.In(R"({"t":"wie"})");
        EXPECT_EQ(Count(h.link->TakeTypes(), "hello"), hellos) << "after +" << advance;
    }
}

// ---- Send schedule -------------------------------------------------------------------------------

std::vector<int> StateFrames(double fps, int frames) {
    Harness h;
    std::vector<int> sent;
    const uint64_t start = h.time.now;
    for (int f = 0; f < frames; ++f) {
        h.time.now = start + static_cast<uint64_t>(std::llround(f * 1000.0 / fps));
        FrameHandler(*h.p);
        if (Count(h.link->TakeTypes(), "state")) sent.push_back(f);
    }
    return sent;
}

TEST(TelemetrySession, StateGoesOutEveryFiftyMilliseconds) {
    EXPECT_EQ(StateFrames(60, 13), (std::vector<int>{0, 3, 6, 9, 12}));
    EXPECT_EQ(StateFrames(30, 9), (std::vector<int>{0, 2, 4, 6, 8}));
}

TEST(TelemetrySession, FrameScheduleOfClockJobAndStateBlock) {
    Harness h;
    h.p->values.speed = 12.5f;
    h.p->values.game_time = 600;
    FrameHandler(*h.p);
    auto sent = h.link->Take();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].rfind(R"({"t":"clock","name":"Jan","c":)", 0), 0u);
    EXPECT_EQ(sent[1].rfind(R"({"t":"state","name":"Jan","x":1000.500,"y":40.000,"z":-2000.250)", 0), 0u);
    EXPECT_NE(sent[1].find(R"("n":1)"), std::string::npos);
    EXPECT_EQ(sent[2], R"({"t":"job","name":"Jan","actief":false})");
    EXPECT_EQ(LoadField(h.state->version), kStateBlockVersion);
    EXPECT_EQ(LoadField(h.state->active), 1u);
    EXPECT_EQ(LoadField(h.state->x), 1000.5);
    EXPECT_EQ(LoadField(h.state->speed), 12.5f);
    EXPECT_EQ(LoadField(h.state->game_time), 600u);
    EXPECT_EQ(LoadField(h.state->write_time), h.time.TickMs());

    // Clock every 2 s, job every 10 s or on change.
    int clocks = 0, jobs = 0, states = 0;
    for (int f = 1; f <= 600; ++f) {  // 10 s at 60 frames per second
        h.time.now += f % 3 == 0 ? 16 : 17;
        FrameHandler(*h.p);
        const auto types = h.link->TakeTypes();
        clocks += Count(types, "clock");
        jobs += Count(types, "job");
        states += Count(types, "state");
    }
    EXPECT_EQ(clocks, 4);
    EXPECT_EQ(jobs, 0);  // exactly 10 s have passed, not more
    EXPECT_EQ(states, 200);
    scs::NamedEventInfo no_attributes{"job", nullptr};
    OnConfiguration(*h.p, no_attributes);
    h.time.now += 50;
    FrameHandler(*h.p);
    EXPECT_EQ(Count(h.link->TakeTypes(), "job"), 1);
}

TEST(TelemetrySession, NothingIsSentOrPublishedAtTheOrigin) {
    Harness h;
    h.p->values.truck = Placement{};
    h.link->Queue(R"({"t":"welkom","id":1})");
    FrameHandler(*h.p);
    EXPECT_TRUE(h.link->Take().empty());
    EXPECT_EQ(LoadField(h.state->active), 0u);
    EXPECT_EQ(h.ConnectionState(), kConnectionNone);  // not even pumped
}

TEST(TelemetrySession, RefusedOrKickedSendsNoStateClockJobOrVrachtButDrainsQueues) {
    Harness h;
    h.In(R"({"t":"welkom","id":1})");
    QueueChatLine(*h.server, "  hallo \"allemaal\"");
    h.In(R"({"t":"kick","reden":"x"})");
    QueueAdminRequest(*h.server, "ban", 7, 30, "spam");
    FrameHandler(*h.p);
    const auto sent = h.link->Take();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0], R"({"t":"chat","tekst":"hallo \"allemaal\""})");
    EXPECT_EQ(sent[1].rfind(R"({"t":"beheer","doe":"ban","id":7,"minuten":30,"tekst":"spam"})", 0), 0u);
    scs::NamedEventInfo delivered{"job.delivered", nullptr};
    OnGameplay(*h.p, delivered);
    EXPECT_TRUE(h.link->Take().empty());
}

// ---- Keep-alive ----------------------------------------------------------------------------------

TEST(TelemetrySession, KeepAliveHelloAndAliveByConnectionState) {
    Harness h;
    // state none: hello on the first round, then once more than 3 s passed; alive each second.
    const std::pair<uint64_t, std::vector<std::string>> none[] = {
        {0, {"hello", "alive"}}, {1000, {"alive"}}, {1000, {"alive"}}, {1000, {"alive"}}, {1, {"hello"}},
    };
    for (const auto& [advance, expected] : none) {
        h.time.now += advance;
        KeepAliveStep(*h.p);
        EXPECT_EQ(h.link->TakeTypes(), expected) << "+" << advance;
    }
    // welcomed: no hello; frames running make alive unnecessary.
    h.In(R"({"t":"welkom","id":1})");
    h.time.now += 1000;
    FrameHandler(*h.p);
    h.link->Take();
    h.time.now += 900;
    KeepAliveStep(*h.p);
    EXPECT_TRUE(h.link->Take().empty());
    // refused: hello only every 15 s, never alive.
    h.In(R"({"t":"weiger","reden":"vol"})");
    int hellos = 0, alives = 0;
    for (int s = 0; s < 31; ++s) {
        h.time.now += 1000;
        KeepAliveStep(*h.p);
        const auto types = h.link->TakeTypes();
        hellos += Count(types, "hello");
        alives += Count(types, "alive");
    }
    EXPECT_EQ(hellos, 2);
    EXPECT_EQ(alives, 0);
}

TEST(TelemetrySession, ControlPumpTakesOnlyControlMessagesWhileFramesStop) {
    Harness h;
    h.link->Queue(R"({"t":"rs","id":5,"ts":1,"x":1,"z":2})");
    h.link->Queue(R"({"t":"welkom","id":3})");
    h.link->Queue(R"({"t":"clock_reply","c":1,"s":2})");
    h.link->Queue(R"({"t":"chat","naam":"a","tekst":"b"})");
    QueueChatLine(*h.server, "x");  // refused: not queued by the core
    KeepAliveStep(*h.p);            // no frame pump yet: the control pump runs
    EXPECT_EQ(h.ConnectionState(), kConnectionWelcomed);
    EXPECT_EQ(h.NewChat().size(), 1u);
    EXPECT_EQ(LoadField(h.remote->ring_count), 0u);
    EXPECT_EQ(LoadField(h.remote->clock_valid), 0u);
    EXPECT_TRUE(h.link->inbound.empty());
    // While frames run (pumped 1.5 s ago or less) the keep-alive thread leaves the socket alone.
    FrameHandler(*h.p);
    h.link->Queue(R"({"t":"kick","reden":"x"})");
    h.time.now += 1500;
    KeepAliveStep(*h.p);
    EXPECT_EQ(h.ConnectionState(), kConnectionWelcomed);
    h.time.now += 1;
    KeepAliveStep(*h.p);
    EXPECT_EQ(h.ConnectionState(), kConnectionKicked);
}

// ---- Inbound stores ------------------------------------------------------------------------------

TEST(TelemetrySession, RemoteTrafficRolesWorldAndPlayers) {
    Harness h;
    h.In(
        R"({"t":"rs","id":5,"ts":123456,"x":10.5,"y":2,"z":-7.25,"v":13.5,"l":3,"n":44,"tc":1,"tr":[0,0,-9,1,0,0,0],"name":"Piet"})");
    RingCursor cursor;
    std::vector<RemoteSample> samples;
    ReadRemoteSamples(*h.remote, cursor, [&](const RemoteSample& s) { samples.push_back(s); });
    ASSERT_EQ(samples.size(), 1u);
    EXPECT_EQ(samples[0].id, 5);
    EXPECT_EQ(samples[0].ts, 123456u);
    EXPECT_EQ(samples[0].receive_time, h.time.now);
    EXPECT_EQ(samples[0].x, 10.5);
    EXPECT_EQ(samples[0].trailer, 1);
    EXPECT_EQ(std::string(samples[0].name), "Piet");
    h.In(R"({"t":"rs","id":5,"ts":1,"x":1})");  // no "z": dropped
    EXPECT_EQ(LoadField(h.remote->ring_count), 1u);

    h.In(R"({"t":"verkeer","delen":1,"baas":1})");
    EXPECT_EQ(LoadField(h.traffic->shared), 1u);
    EXPECT_EQ(LoadField(h.traffic->leader), 1u);
    h.In(R"({"t":"verkeer","delen":0,"baas":1})");
    EXPECT_EQ(LoadField(h.traffic->leader), 0u);
    h.In(R"({"t":"vs","ts":99,"a":[[1,2,3,4,5,1,0,0,0,8],[3,4,5,6,7,1,0,0,0]]})");
    EXPECT_EQ(LoadField(h.traffic->ring_count), 2u);
    EXPECT_EQ(h.traffic->ring[1].ts, 99u);
    EXPECT_EQ(h.traffic->ring[1].speed, 0.f);

    h.In(R"({"t":"wereld","tijd":600,"snelheid":3,"weer":1})");
    WorldRecord w;
    ASSERT_TRUE(ReadWorld(*h.server, w));
    EXPECT_EQ(w.time, 600);
    EXPECT_EQ(w.weather, 1);
    h.In(R"({"t":"beheerder","aan":1})");
    EXPECT_EQ(LoadField(h.server->admin), 1u);

    std::string list = R"({"t":"spelers","you":7,"online":70,"players":[)";
    for (int i = 0; i < 70; ++i) {
        list += (i ? "," : "") + std::string(R"({"id":)") + std::to_string(i + 1) +
                R"(,"x":1,"y":2,"z":3,"h":0.5,"v":4,"paused":true,"name":"P)" + std::to_string(i) + "\"}";
    }
    list += "]}";
    h.In(list);
    EXPECT_EQ(LoadField(h.remote->own_id), 7);
    EXPECT_EQ(LoadField(h.state->players_online), 70);
    EXPECT_EQ(LoadField(h.state->player_count), 64u);
    EXPECT_EQ(h.state->players[63].id, 64);
    EXPECT_EQ(h.state->players[0].paused, 1);
    EXPECT_EQ(std::string(h.state->players[1].name), "P1");
    EXPECT_EQ(h.state->players[1].receive_time, h.time.TickMs());
}

TEST(TelemetrySession, TrafficLeaderSendsEachOwnBatchOnce) {
    Harness h;
    h.In(R"({"t":"verkeer","delen":1,"baas":1})");
    TrafficRow rows[30] = {};
    for (uint32_t i = 0; i < 30; ++i) rows[i].vehicle_id = i + 1;
    WriteOwnBatch(*h.traffic, rows, 30, h.time.now);
    FrameHandler(*h.p);
    EXPECT_EQ(Count(h.link->TakeTypes(), "vk"), 2);  // 25 + 5 rows
    h.time.now += 50;
    FrameHandler(*h.p);
    EXPECT_EQ(Count(h.link->TakeTypes(), "vk"), 0);  // the same batch is not sent twice
    WriteOwnBatch(*h.traffic, rows, 0, h.time.now);
    h.time.now += 50;
    FrameHandler(*h.p);
    const auto sent = h.link->Take();
    ASSERT_FALSE(sent.empty());
    EXPECT_NE(sent.back().find(R"("n":2,"a":[]})"), std::string::npos);
}

TEST(TelemetrySession, MissingBlocksDisableOnlyTheirUsers) {
    Harness h;
    h.p->blocks = Blocks{};
    const char* inputs[] = {
        R"({"t":"rs","id":5,"ts":1,"x":1,"z":2})",
        R"({"t":"vs","a":[[1,2,3,4,5,6,7,8,9]]})",
        R"({"t":"verkeer","delen":1})",
        R"({"t":"clock_reply","c":1,"s":2})",
        R"({"t":"chat","tekst":"x"})",
        R"({"t":"welkom","id":1})",
        R"({"t":"wie"})",
        R"({"players":[{"id":1}]})",
    };
    for (const char* d : inputs) {
        EXPECT_FALSE(ControlDispatch(*h.p, d));
        h.In(d);
    }
    FrameHandler(*h.p);  // still sends: state without a state block
    const auto types = h.link->TakeTypes();
    EXPECT_EQ(Count(types, "state"), 1);
    SendHello(*h.p);
    EXPECT_EQ(h.link->Take().back().find("\"vk\":1"), std::string::npos);
}

TEST(TelemetrySession, OversizedDatagramIsCutAndHarmless) {
    Harness h;
    std::string huge = R"({"t":"chat","naam":"a","tekst":")" + std::string(20000, 'x');
    h.link->Queue(huge);
    h.link->Queue(std::string(9000, '\0'));
    h.link->Queue(R"({"t":"welkom","id":2})");
    FrameHandler(*h.p);
    const auto chat = h.NewChat();
    ASSERT_EQ(chat.size(), 1u);
    EXPECT_EQ(std::string(chat[0].text), std::string(255, 'x'));
    EXPECT_EQ(h.ConnectionState(), kConnectionWelcomed);
}

TEST(TelemetrySession, PumpReadsAtMostSixtyFourDatagramsPerFrame) {
    Harness h;
    for (int i = 0; i < 70; ++i) h.link->Queue(R"({"t":"rs","id":5,"ts":1,"x":1,"z":2})");
    FrameHandler(*h.p);
    EXPECT_EQ(LoadField(h.remote->ring_count), 64u);
    EXPECT_EQ(h.link->inbound.size(), 6u);
}

// ---- Game side -----------------------------------------------------------------------------------

struct FakeGame {
    static scs::Result Register(const char* name, uint32_t index, scs::ValueType type, uint32_t flags,
                                scs::ChannelCallback callback, void* context) {
        if (std::string(name).rfind("trailer.0.", 0) == 0) return scs::kNotFound;  // an older game build
        EXPECT_EQ(index, scs::kIndexNone);
        EXPECT_EQ(flags, scs::kChannelFlagNone);
        channels->push_back({name, type, callback, context});
        return scs::kOk;
    }
    struct Channel {
        std::string name;
        scs::ValueType type;
        scs::ChannelCallback callback;
        void* context;
    };
    static inline std::vector<Channel>* channels = nullptr;
    static void Set(const std::vector<Channel>& list, const char* name, const scs::Value* v) {
        for (const Channel& c : list) {
            if (c.name == name) c.callback(name, scs::kIndexNone, v, c.context);
        }
    }
};

TEST(TelemetryGame, ChannelsWithOldTrailerNamesAndUnavailableValues) {
    Harness h;
    std::vector<FakeGame::Channel> list;
    FakeGame::channels = &list;
    scs::InitParams params{};
    params.register_for_channel = &FakeGame::Register;
    RegisterChannels(*h.p, params);
    ASSERT_EQ(list.size(), 22u);
    EXPECT_EQ(list[0].name, "truck.world.placement");
    EXPECT_EQ(list[1].name, "trailer.connected");
    EXPECT_EQ(list[2].name, "trailer.world.placement");

    scs::Value on{};
    on.type = scs::kTypeBool;
    on.value_bool = 1;
    FakeGame::Set(list, "trailer.connected", &on);
    scs::Value trailer{};
    trailer.type = scs::kTypeDPlacement;
    trailer.value_dplacement.position = {1000.5, 40.0, -1990.25};
    FakeGame::Set(list, "trailer.world.placement", &trailer);
    scs::Value level{};
    level.type = scs::kTypeU32;
    level.value_u32 = 2;
    FakeGame::Set(list, "truck.light.aux.roof", &level);
    FakeGame::Set(list, "truck.light.beam.low", &on);
    FakeGame::Set(list, "game.time", &level);
    EXPECT_TRUE(h.p->values.trailer_attached);
    EXPECT_EQ(h.p->values.lights.aux_roof, 2u);
    // Not available now: bools keep their value, the u32 levels and the game time read 0.
    FakeGame::Set(list, "truck.light.beam.low", nullptr);
    FakeGame::Set(list, "game.time", nullptr);
    EXPECT_TRUE(h.p->values.lights.low_beam);
    EXPECT_EQ(h.p->values.game_time, 0u);
    FrameHandler(*h.p);
    const auto sent = h.link->Take();
    ASSERT_GE(sent.size(), 2u);
    EXPECT_NE(sent[1].find(R"("l":514,)"), std::string::npos) << sent[1];
    EXPECT_NE(sent[1].find(R"("tc":1,"tr":[)"), std::string::npos) << sent[1];
    FakeGame::channels = nullptr;
}

scs::NamedValue Attr(const char* name, scs::ValueType type) {
    scs::NamedValue v{};
    v.name = name;
    v.index = scs::kIndexNone;
    v.value.type = type;
    return v;
}

TEST(TelemetryGame, JobConfigurationAndEndedJobs) {
    Harness h;
    std::vector<scs::NamedValue> job;
    job.push_back(Attr("cargo", scs::kTypeString));
    job.back().value.value_string = "Bier \"koud\"";
    job.push_back(Attr("source.city", scs::kTypeString));
    job.back().value.value_string = "Utrecht";
    job.push_back(Attr("destination.city", scs::kTypeString));
    job.back().value.value_string = "Gent";
    job.push_back(Attr("income", scs::kTypeU64));
    job.back().value.value_u64 = 4200;
    job.push_back(Attr("planned_distance.km", scs::kTypeU64));  // wrong type: ignored
    job.back().value.value_u64 = 99;
    job.push_back(scs::NamedValue{});
    OnConfiguration(*h.p, scs::NamedEventInfo{"job", job.data()});
    EXPECT_TRUE(h.p->job.active);
    EXPECT_EQ(h.p->job.cargo, "Bier koud");
    EXPECT_EQ(h.p->job.planned_km, 0u);

    std::vector<scs::NamedValue> cancelled{Attr("cancel.penalty", scs::kTypeS64), scs::NamedValue{}};
    cancelled[0].value.value_s64 = 750;
    OnGameplay(*h.p, scs::NamedEventInfo{"job.cancelled", cancelled.data()});
    const auto sent = h.link->Take();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(
        sent[0],
        R"({"t":"vracht","name":"Jan","soort":"geannuleerd","lading":"Bier koud","van":"Utrecht","naar":"Gent","opbrengst":-750,"km":0,"schade":0.000,"x":1000.5,"z":-2000.2})");
    OnGameplay(*h.p, scs::NamedEventInfo{"job.other", cancelled.data()});
    EXPECT_TRUE(h.link->Take().empty());
}

// ---- Life cycle ----------------------------------------------------------------------------------

TEST(TelemetryLifeCycle, KeepAliveThreadStopsPromptlyWhileRunning) {
    Harness h;
    // A stop that let the thread sleep out its period would take a minute; one that wakes it takes
    // a moment. The bound between the two holds on any machine.
    h.p->keepalive_sleep_ms = 60'000;
    StartKeepAlive(*h.p);
    for (int i = 0; i < 200; ++i) FrameHandler(*h.p);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the thread is in its sleep by now
    const auto start = std::chrono::steady_clock::now();
    StopKeepAlive(*h.p);
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_LT(waited, std::chrono::seconds(20))
        << std::chrono::duration_cast<std::chrono::milliseconds>(waited).count() << " ms";
    EXPECT_FALSE(h.p->keepalive.joinable());
    StopKeepAlive(*h.p);  // twice is harmless
}

// The game's thread, the keep-alive thread and the core's queue writer at once: every queued
// chat line goes out at most once, and the shared fields stay consistent (run under TSan).
TEST(TelemetryThreads, FrameAndKeepAliveShareTheLinkTheQueuesAndTheServerBlock) {
    Harness h;
    h.In(R"({"t":"welkom","id":1})");
    for (int i = 0; i < 3000; ++i) {
        const int kind = i % 4;
        h.link->Queue(kind == 0
                          ? std::string(R"({"t":"chat","nr":)") + std::to_string(i) + R"(,"naam":"a","tekst":"b"})"
                      : kind == 1 ? std::string(R"({"t":"rs","id":5,"ts":1,"x":1,"z":2})")
                      : kind == 2 ? std::string(R"({"t":"wereld","tijd":)") + std::to_string(i) + "}"
                                  : std::string(R"({"t":"regels","max":)") + std::to_string(30 + i % 200) + "}");
    }
    std::atomic<bool> done{false};
    std::thread keepalive([&] {
        while (!done.load()) KeepAliveStep(*h.p);
    });
    std::thread core([&] {
        for (int i = 0; i < 400; ++i) {
            QueueChatLine(*h.server, "regel " + std::to_string(i));
            if (i % 8 == 7) std::this_thread::yield();
        }
    });
    for (int f = 0; f < 3000; ++f) {
        h.time.now += (f % 100 == 99) ? 2000 : 16;  // now and then a stall lets the keep-alive pump
        FrameHandler(*h.p);
    }
    core.join();
    done = true;
    keepalive.join();
    SendChatQueue(*h.p);
    std::set<std::string> lines;
    for (const std::string& s : h.link->Take()) {
        if (s.rfind(R"({"t":"chat")", 0) == 0) {
            EXPECT_TRUE(lines.insert(s).second) << "sent twice: " << s;
        }
    }
    EXPECT_FALSE(lines.empty());
    EXPECT_LE(lines.size(), 400u);
    EXPECT_EQ(h.ConnectionState(), kConnectionWelcomed);
}

TEST(TelemetryLifeCycle, ScanDlcFindsDlcArchivesInTheGameRoot) {
    const auto root = std::filesystem::temp_directory_path() / ("vorlan_dlc_" + std::to_string(platform::ProcessId()));
    std::filesystem::remove_all(root);
    const auto plugins = root / "bin" / "win_x64" / "plugins";
    std::filesystem::create_directories(plugins);
    for (const char* f : {"DLC_East.SCS", "dlc_north.scs", "dlc_.scs", "base.scs", "dlc_x,y.scs", "dlc_kaart.zip"}) {
        std::ofstream(root / f) << "x";
    }
    std::string list = ScanDlc(plugins);
    std::vector<std::string> names;
    for (size_t a = 0; a <= list.size();) {
        const size_t b = std::min(list.find(',', a), list.size());
        names.push_back(list.substr(a, b - a));
        a = b + 1;
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"East", "north", "xy"}));
    EXPECT_EQ(ScanDlc(root / "missing" / "bin" / "win_x64" / "plugins"), "");
    std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace vorlan::telemetry
