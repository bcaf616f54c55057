// The client's datagram readers: what they accept and reject, including the documented corners.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include "protocol/reader.h"

namespace vorlan {
namespace {

using namespace std::string_literals;

TEST(Reader, TypePrefix) {
    struct Case {
        std::string datagram;
        ServerMessage type;
    };
    const Case cases[] = {
        {R"({"t":"chat","tekst":"hoi"})", ServerMessage::Chat},
        {R"({ "t":"chat","tekst":"hoi"})", ServerMessage::Unknown},  // space after the brace
        {R"({"t": "chat"})", ServerMessage::Unknown},
        {R"({"t":"chatter"})", ServerMessage::Unknown},
        {R"({"t":"rs","id":1})", ServerMessage::Rs},
        {R"({"t":"vs","a":[]})", ServerMessage::Vs},
        {R"({"t":"verkeer"})", ServerMessage::Verkeer},
        {R"({"t":"clock_reply","c":1,"s":2})", ServerMessage::ClockReply},
        {R"({"t":"clock"})", ServerMessage::Unknown},
        {R"({"t":"wereld"})", ServerMessage::Wereld},
        {R"({"t":"regels"})", ServerMessage::Regels},
        {R"({"t":"beheerder"})", ServerMessage::Beheerder},
        {R"({"t":"wie"})", ServerMessage::Wie},
        {R"({"t":"welkom"})", ServerMessage::Welkom},
        {R"({"t":"weiger"})", ServerMessage::Weiger},
        {R"({"t":"kick"})", ServerMessage::Kick},
        {R"({"t":"lijst","players":[]})", ServerMessage::PlayersList},
        {R"({"players":[]})", ServerMessage::PlayersList},
        {R"({"t":"chat","players":[]})", ServerMessage::Chat},  // type wins
        {R"({"t":"pong"})", ServerMessage::Unknown},
        {"{\"t\":\"chat\"\0", ServerMessage::Chat},
        {"\0{\"t\":\"chat\"}"s, ServerMessage::Unknown},  // the text ends at the zero byte
        {"", ServerMessage::Unknown},
    };
    for (const Case& c : cases) EXPECT_EQ(ClassifyDatagram(c.datagram), c.type) << c.datagram;
    EXPECT_FALSE(IsType(R"({"t":"abcdefghijklmnopqrstuvwxy"})", "abcdefghijklmnopqrstuvwxy"));
    EXPECT_TRUE(IsType(R"({"t":"abcdefghijklmnopqrstuvwx"})", "abcdefghijklmnopqrstuvwx"));
    EXPECT_TRUE(IsControlMessage(ServerMessage::Kick));
    EXPECT_FALSE(IsControlMessage(ServerMessage::Rs));
}

TEST(Reader, ScanNumber) {
    struct Case {
        const char* datagram;
        const char* key;
        std::optional<double> value;
    };
    const Case cases[] = {
        {R"({"x":1.5})", "x", 1.5},
        {R"({"x" : : 1.5})", "x", 1.5},
        {R"({"x":-2e3})", "x", -2000},
        {R"({"x":+7})", "x", 7},
        {R"({"x":true})", "x", std::nullopt},
        {R"({"x":"3"})", "x", std::nullopt},
        {R"({"xx":3})", "x", std::nullopt},
        {R"({"y":3})", "x", std::nullopt},
        {R"({"x":.25})", "x", 0.25},
        {R"({"x":12abc})", "x", 12},
        {R"({"x":--1})", "x", std::nullopt},
        {R"({"a":"say \"x\" 5","x":9})", "x", 9},   // an escaped quote is no key quote
        {R"({"a":"x","x":9})", "x", std::nullopt},  // the string value "x" is found first
        {R"({"o":{"x":4},"x":9})", "x", 4},         // so is a nested member
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ScanNumber(c.datagram, c.key), c.value) << c.datagram;
    }
}

// Numbers beyond a double's range read as strtod reads them: too large gives infinity, too small
// gives zero, both with their sign. Which of the two is decided by the whole number, not by the sign
// of its exponent. Every range check of the messages then rejects the infinity.
TEST(Reader, NumberOutOfRange) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        std::string datagram;
        double value;
    };
    const Case cases[] = {
        {R"({"x":1e400})", inf},
        {R"({"x":-1e400})", -inf},
        {R"({"x":1e-400})", 0.0},
        {R"({"x":-1e-400})", -0.0},
        {R"({"x":1e308})", 1e308},
        {R"({"x":4.9e-324})", std::numeric_limits<double>::denorm_min()},
        {"{\"x\":1" + std::string(400, '0') + "e-10}", inf},  // long mantissa, negative exponent
        {"{\"x\":0." + std::string(400, '0') + "1}", 0.0},    // long fraction, no exponent
    };
    for (const Case& c : cases) {
        const auto v = ScanNumber(c.datagram, "x");
        ASSERT_TRUE(v) << c.datagram;
        EXPECT_EQ(*v, c.value) << c.datagram;
        EXPECT_EQ(std::signbit(*v), std::signbit(c.value)) << c.datagram;
    }
    EXPECT_EQ(ParseRegels(R"({"t":"regels","max":1e400,"verkeer":1e400})").speed_limit, 0);
    EXPECT_EQ(ParseRegels(R"({"t":"regels","verkeer":1e400})").density_code, 0);
    EXPECT_EQ(ParseWereld(R"({"t":"wereld","tijd":1e400,"snelheid":1e400})").time, -1);
    EXPECT_EQ(ParseWereld(R"({"t":"wereld","tijd":1e-400})").time, 0);
    RemoteSample s;
    ASSERT_TRUE(ParseRs(R"({"t":"rs","id":7,"ts":1e400,"x":1,"z":2,"st":-1e400})", s));
    EXPECT_EQ(s.ts, 0u);  // a time stamp beyond 64 bits is no time stamp
    EXPECT_TRUE(std::isnan(s.steering));
}

// The received text ends at its first zero byte: nothing after it is read, by any reader.
TEST(Reader, TextEndsAtZeroByte) {
    struct Case {
        std::string datagram;
        ServerMessage type;
    };
    const Case types[] = {
        {"{\"t\":\"chat\"\0,\"nr\":5}"s, ServerMessage::Chat},
        {"{\"t\":\"ch\0at\"}"s, ServerMessage::Unknown},
        {"{\"t\":\"lijst\"}\0\"players\":[]"s, ServerMessage::Unknown},
        {"{\"t\":\"lijst\",\"players\"\0:[]"s, ServerMessage::PlayersList},
    };
    for (const Case& c : types) EXPECT_EQ(ClassifyDatagram(c.datagram), c.type) << c.datagram;

    EXPECT_EQ(ScanNumber("{\"x\":12\0"
                         "34}"s,
                         "x"),
              12);
    EXPECT_EQ(ScanString("{\"s\":\"ab\0cd\"}"s, "s"), "ab");
    EXPECT_EQ(ParseChat("{\"t\":\"chat\",\"tekst\":\"hoi\"}\0\"nr\":5"s).number, 0u);
    EXPECT_EQ(ParseChat("{\"t\":\"chat\",\"tekst\":\"ho\0i\"}"s).text, "ho");

    RemoteSample s;
    EXPECT_FALSE(ParseRs("{\"t\":\"rs\",\"id\":1,\"ts\":2,\"x\":3\0,\"z\":4}"s, s));
    ASSERT_TRUE(ParseRs("{\"t\":\"rs\",\"id\":1,\"ts\":2,\"x\":3,\"z\":4,\"name\":\"Pi\0et\"}"s, s));
    EXPECT_STREQ(s.name, "");  // no closing quote before the end
    ASSERT_TRUE(ParseRs("{\"t\":\"rs\",\"id\":1,\"ts\":2,\"x\":3,\"z\":4,\"q\":[1,0\0,0,0]}"s, s));
    EXPECT_EQ(s.q[0], 1.0f);  // two numbers before the end: the default orientation

    auto vs = std::make_unique<VsMessage>();
    ParseVs("{\"t\":\"vs\",\"a\":[[1,2,3,4,5,1,0,0,0,1]\0,[1,2,3,4,5,1,0,0,0,1]]}"s, *vs);
    EXPECT_EQ(vs->count, 1u);
    auto list = std::make_unique<PlayersList>();
    ParsePlayersList("{\"players\":[{\"id\":1}\0,{\"id\":2}]}"s, *list);
    EXPECT_EQ(list->count, 1u);
    EXPECT_EQ(ParseWelkom("{\"t\":\"welkom\"}\0\"spelers\":3"s).players, -1);
    EXPECT_FALSE(ParseWeiger("{\"t\":\"weiger\",\"code\":\"gek\0ickt\"}"s).kicked_code);
}

// Strings longer than the readers' stack buffer decode the same way.
TEST(Reader, LongStringsWithEscapes) {
    std::string raw, decoded;
    for (int i = 0; i < 300; ++i) {
        raw += "ab\\\"";  // ab\"
        decoded += "ab\"";
    }
    raw += "\\u00e9\\\"";
    decoded += "\xc3\xa9\"";
    EXPECT_EQ(ScanString("{\"s\":\"" + raw + "\"}", "s"), decoded);
    EXPECT_EQ(ScanString("{\"s\":\"" + raw, "s"), decoded);  // open ended
    EXPECT_EQ(ParseChat("{\"t\":\"chat\",\"tekst\":\"" + raw + "\"}").text, decoded);
}

TEST(Reader, ScanStringEscapes) {
    struct Case {
        std::string datagram;
        std::optional<std::string> value;
    };
    const Case cases[] = {
        {R"({"s":"plain"})", "plain"},
        {R"({"s" : "spaced"})", "spaced"},
        {R"({"s":5})", std::nullopt},
        {R"({"q":"x"})", std::nullopt},
        {R"({"s":"a\nb\tc\rd"})", "a b cd"},
        {R"({"s":"q\"q\\q\/q\bq"})", "q\"q\\q/qbq"},
        {R"({"s":"\u00e9\u20AC"})", "\xc3\xa9\xe2\x82\xac"},
        {R"({"s":"\ud83d\ude00!"})", "\xf0\x9f\x98\x80!"},  // surrogate pair
        {R"({"s":"\ud83dx"})", "\xed\xa0\xbdx"},            // unpaired high surrogate
        {R"({"s":"\ude00x"})", "\xed\xb8\x80x"},            // unpaired low surrogate
        {R"({"s":"\ud83d\u0041"})",
         "\xed\xa0\xbd"
         "A"},                                  // high then a plain escape
        {R"({"s":"a\u0001b\u001fc"})", "abc"},  // control code points dropped
        {R"({"s":"ab\u12G4cd"})", "ab"},        // bad digit ends the string
        {R"({"s":"ab\u12)", "ab"},              // escape cut by the end
        {R"({"s":"ab\ud83d\u12G4"})", "ab\xed\xa0\xbd"},
        {"{\"s\":\"ab\\", "ab"},  // trailing backslash
        {R"({"s":"open ended)", "open ended"},
        {R"({"s":""})", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(ScanString(c.datagram, "s"), c.value) << c.datagram;
    // The same values behind plain bytes, so that each escape (and each end) falls at another
    // place of a 16-byte step of the decoder.
    for (const Case& c : cases) {
        if (!c.value) continue;
        const size_t body = c.datagram.find('"', c.datagram.find(':')) + 1;
        for (size_t plain : {1u, 15u, 16u, 17u, 31u, 40u}) {
            std::string datagram = c.datagram;
            datagram.insert(body, std::string(plain, 'x'));
            EXPECT_EQ(ScanString(datagram, "s"), std::string(plain, 'x') + *c.value) << datagram;
        }
    }
}

TEST(Reader, NameReaders) {
    const std::string n32(32, 'N');
    std::string cyrillic16;  // 32 bytes of two-byte characters
    for (int i = 0; i < 16; ++i) cyrillic16 += "\xd0\x96";
    struct Case {
        std::string datagram;
        std::string name;
    };
    const Case rs_cases[] = {
        {R"({"t":"rs","name":"Piet"})", "Piet"},
        {R"({"t":"rs","name" : "Piet"})", "Piet"},
        {R"({"t":"rs","name":"P\u0041"})", "P\\u0041"},  // not unescaped
        {R"({"t":"rs","name":"a\"b"})", "a\\"},          // ends at the next quote
        {R"({"t":"rs","name":"open)", ""},
        {R"({"t":"rs","name":7})", ""},
        {R"({"t":"rs"})", ""},
        {"{\"t\":\"rs\",\"name\":\"" + n32 + "\"}", std::string(31, 'N')},
        {"{\"t\":\"rs\",\"name\":\"" + cyrillic16 + "\"}", cyrillic16.substr(0, 30)},  // whole characters
    };
    for (const Case& c : rs_cases) EXPECT_EQ(ReadRsName(c.datagram), c.name) << c.datagram;
    EXPECT_EQ(ReadListName(R"({"id":1,"name":"Kees"})"), "Kees");
    EXPECT_EQ(ReadListName(R"({"id":1,"name" :"Kees"})"), "");  // exact bytes only
    EXPECT_EQ(ReadListName(R"({"id":1,"name":"Kees)"), "");
    EXPECT_EQ(ReadListName("{\"id\":1,\"name\":\"" + n32 + "\"}"), std::string(31, 'N'));
    EXPECT_EQ(ReadListName("{\"id\":1,\"name\":\"" + cyrillic16 + "\"}"), cyrillic16.substr(0, 31));
}

TEST(Reader, NumberArrays) {
    double v[8];
    EXPECT_EQ(ReadNumberArray(R"({"q":[1,2 , 3 4]})", "q", v, 4), 4u);
    EXPECT_EQ(v[3], 4);
    EXPECT_EQ(ReadNumberArray(R"({"q" :[1,2,3,4]})", "q", v, 4), 0u);  // exact opening bytes
    EXPECT_EQ(ReadNumberArray(R"({"q":[1,x,3,4]})", "q", v, 4), 1u);
    EXPECT_EQ(ReadNumberArray(R"({"q":[]})", "q", v, 4), 0u);
    EXPECT_EQ(ReadNumberArray(R"({"tr":[1,2,3,4,5,6,7,8]})", "tr", v, 7), 7u);
}

TEST(Reader, Truncation) {
    EXPECT_EQ(TruncateU32(3.9), 3u);
    EXPECT_EQ(TruncateI32(-3.9), -3);
    EXPECT_EQ(TruncateU32(4294967296.0 + 5), 5u);
    EXPECT_EQ(TruncateU32(NAN), 0u);
    EXPECT_EQ(TruncateU32(1e300), 0u);
    EXPECT_EQ(TruncateU64(1700000000123.0), 1700000000123ull);
    EXPECT_EQ(TruncateU64(INFINITY), 0u);
}

TEST(Reader, RelayedState) {
    RemoteSample s;
    ASSERT_TRUE(ParseRs(R"({"t":"rs","id":7,"ts":1700000000123,"x":1.5,"y":2.5,"z":-3.5,"v":12.25,"l":523,"th":3,)"
                        R"("u":4,"rpm":1450,"gas":0.5,"st":-1.5,"n":99,"tc":1,"tu":2,)"
                        R"("tr":[0.1, 0.2 ,-9.5,1,0,0,0],"q":[0.5,0.5,0.5,0.5],"name":"Piet"})",
                        s));
    EXPECT_EQ(s.sequence, 0u);
    EXPECT_EQ(s.id, 7);
    EXPECT_EQ(s.ts, 1700000000123ull);
    EXPECT_EQ(s.x, 1.5);
    EXPECT_EQ(s.y, 2.5);
    EXPECT_EQ(s.z, -3.5);
    EXPECT_EQ(s.speed, 12.25f);
    EXPECT_EQ(s.lights, 523);
    EXPECT_EQ(s.horn, 3);
    EXPECT_EQ(s.truck_version, 4);
    EXPECT_EQ(s.trailer_version, 2);
    EXPECT_EQ(s.rpm, 1450.0f);
    EXPECT_EQ(s.gas, 0.5f);
    EXPECT_EQ(s.steering, -1.0f);
    EXPECT_EQ(s.n, 99);
    EXPECT_EQ(s.trailer, 1);
    EXPECT_EQ(s.trailer_pose[2], -9.5f);
    EXPECT_EQ(s.q[0], 0.5f);
    EXPECT_STREQ(s.name, "Piet");

    // Defaults and the trailer rule.
    ASSERT_TRUE(ParseRs(R"({"t":"rs","id":7,"ts":1,"x":1,"z":2,"tc":1,"tr":[1,2,3,4,5,6]})", s));
    EXPECT_EQ(s.trailer, 0);  // six numbers: trailer cleared
    EXPECT_EQ(s.y, 0.0);
    EXPECT_EQ(s.q[0], 1.0f);
    EXPECT_EQ(s.q[1], 0.0f);
    EXPECT_TRUE(std::isnan(s.steering));
    ASSERT_TRUE(ParseRs(R"({"t":"rs","id":7,"ts":1,"x":1,"z":2,"st":inf,"tc":0.5,)"
                        R"("tr":[1,2,3,4,5,6,7]})",
                        s));
    EXPECT_TRUE(std::isnan(s.steering));
    EXPECT_EQ(s.trailer, 1);  // tc counts when non-zero
    ASSERT_TRUE(ParseRs(R"({"t":"rs","id":7,"ts":1,"x":1,"z":2,"tr":[1,2,3,4,5,6,7]})", s));
    EXPECT_EQ(s.trailer, 0);

    // Each required member missing or not a number.
    for (const char* d :
         {R"({"t":"rs","ts":1,"x":1,"z":2})", R"({"t":"rs","id":7,"x":1,"z":2})", R"({"t":"rs","id":7,"ts":1,"z":2})",
          R"({"t":"rs","id":7,"ts":1,"x":1})", R"({"t":"rs","id":"7","ts":1,"x":1,"z":2})"}) {
        EXPECT_FALSE(ParseRs(d, s)) << d;
    }
    // A 32-byte name comes back as its first 31 bytes.
    const std::string name32 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345";
    ASSERT_TRUE(ParseRs(R"({"t":"rs","id":7,"ts":1,"x":1,"z":2,"name":")" + name32 + "\"}", s));
    EXPECT_EQ(std::string(s.name), name32.substr(0, 31));
}

TEST(Reader, TrafficBatch) {
    auto vs = std::make_unique<VsMessage>();
    ParseVs(R"({"t":"vs","ts":55,"a":[[1,2,3,4,5,1,0,0,0,9.5], [3,4,5,6,7,1,0,0,0],)"
            R"([5,6,7,8,9,1,0,0],[9 9 1 2 3 1 0 0 0 4]]})",
            *vs);
    EXPECT_EQ(vs->ts, 55u);
    ASSERT_EQ(vs->count, 3u);  // the 8-number row is skipped
    EXPECT_EQ(vs->rows[0].speed, 9.5f);
    EXPECT_EQ(vs->rows[1].vehicle_id, 3u);
    EXPECT_EQ(vs->rows[1].speed, 0.0f);  // nine numbers: speed 0
    EXPECT_EQ(vs->rows[2].vehicle_id, 9u);
    EXPECT_EQ(vs->rows[2].speed, 4.0f);

    ParseVs(R"({"t":"vs","a":[[1,2,3,4,5,1,0,0,0,1],x[2,2,3,4,5,1,0,0,0,1]]})", *vs);
    EXPECT_EQ(vs->ts, 0u);
    EXPECT_EQ(vs->count, 1u);  // a stray letter stops the batch

    std::string many = R"({"t":"vs","ts":1,"a":[)";
    for (int i = 0; i < 230; ++i) {
        if (i) many += ',';
        many += "[1,2,3,4,5,1,0,0,0,1]";
    }
    ParseVs(many + "]}", *vs);
    EXPECT_EQ(vs->count, 200u);

    ParseVs(R"({"t":"vs","ts":1,"a":[[1,2,3,4,5,1,0,0,0,1],[1,2,3,4,5,1,0,0,0)", *vs);
    EXPECT_EQ(vs->count, 1u);  // a row cut off by the end of the datagram is not used
}

TEST(Reader, ControlMessages) {
    EXPECT_TRUE(ParseVerkeer(R"({"t":"verkeer","delen":1,"baas":1})").leader);
    EXPECT_FALSE(ParseVerkeer(R"({"t":"verkeer","delen":0,"baas":1})").leader);
    EXPECT_FALSE(ParseVerkeer(R"({"t":"verkeer"})").shared);

    EXPECT_FALSE(ParseClockReply(R"({"t":"clock_reply","c":5})"));
    auto c = ParseClockReply(R"({"t":"clock_reply","c":5,"s":1700000000000})");
    ASSERT_TRUE(c);
    EXPECT_EQ(c->server_ms, 1700000000000.0);

    ChatMessage chat = ParseChat(R"({"t":"chat","nr":12,"id":4,"soort":"mededeling","naam":"Ad\u00e9","tekst":"hoi"})");
    EXPECT_EQ(chat.number, 12u);
    EXPECT_EQ(chat.sender_id, 4);
    EXPECT_EQ(chat.kind, kChatAnnouncement);
    EXPECT_EQ(chat.name, "Ad\xc3\xa9");
    EXPECT_EQ(chat.text, "hoi");
    EXPECT_EQ(ParseChat(R"({"t":"chat","soort":"systeem"})").kind, kChatSystem);
    EXPECT_EQ(ParseChat(R"({"t":"chat","soort":"iets"})").kind, kChatOrdinary);
    EXPECT_EQ(ParseChat(R"({"t":"chat","tekst":"x"})").number, 0u);
    // A quoted "nr" before the real member is what the reader finds; servers put "nr" first.
    EXPECT_EQ(ParseChat(R"({"t":"chat","naam":"x","tekst":"nr","nr":12})").number, 0u);
    EXPECT_EQ(ParseChat(R"({"t":"chat","extra":{"nr":3},"nr":12})").number, 3u);
    EXPECT_EQ(ParseChat(R"({"t":"chat","nr":12,"id":4,"naam":"x","tekst":"nr"})").number, 12u);
}

TEST(Reader, WorldAndRules) {
    struct W {
        const char* datagram;
        double time, scale;
        int32_t weather;
    };
    const W worlds[] = {
        {R"({"t":"wereld","tijd":600,"snelheid":3,"weer":1})", 600, 3, 1},
        {R"({"t":"wereld","tijd":-3,"snelheid":1001,"weer":0.5})", -1, 0, -1},
        {R"({"t":"wereld","tijd":9999999.5,"snelheid":1000,"weer":0})", 9999999.5, 1000, 0},
        {R"({"t":"wereld","tijd":10000000,"snelheid":-1,"weer":2})", -1, 0, -1},
        {R"({"t":"wereld"})", -1, 0, -1},
    };
    for (const W& w : worlds) {
        const WereldMessage m = ParseWereld(w.datagram);
        EXPECT_EQ(m.time, w.time) << w.datagram;
        EXPECT_EQ(m.scale, w.scale) << w.datagram;
        EXPECT_EQ(m.weather, w.weather) << w.datagram;
    }
    struct R {
        const char* datagram;
        int32_t limit;
        bool pause, console;
        int32_t code;
    };
    const R rules[] = {
        {R"({"t":"regels","max":45.5})", 0, false, false, 0},
        {R"({"t":"regels","max":45})", 45, false, false, 0},
        {R"({"t":"regels","max":301})", 0, false, false, 0},
        {R"({"t":"regels","max":30,"pauze":1,"console":1,"verkeer":0})", 30, true, true, 1},
        {R"({"t":"regels","max":300,"pauze":2,"console":0.5,"verkeer":10})", 300, false, false, 101},
        {R"({"t":"regels","max":29,"verkeer":2.54})", 0, false, false, 26},
        {R"({"t":"regels","verkeer":10.1})", 0, false, false, 0},
        {R"({"t":"regels","verkeer":-0.1})", 0, false, false, 0},
    };
    for (const R& r : rules) {
        const RegelsMessage m = ParseRegels(r.datagram);
        EXPECT_EQ(m.speed_limit, r.limit) << r.datagram;
        EXPECT_EQ(m.pause_blocked, r.pause) << r.datagram;
        EXPECT_EQ(m.console_blocked, r.console) << r.datagram;
        EXPECT_EQ(m.density_code, r.code) << r.datagram;
    }
    EXPECT_TRUE(ParseBeheerder(R"({"t":"beheerder","aan":1})"));
    EXPECT_FALSE(ParseBeheerder(R"({"t":"beheerder","aan":true})"));
    EXPECT_FALSE(ParseBeheerder("{\"t\":\"beheerder\"}\0\"aan\":1"s));  // past the text's end
}

TEST(Reader, SessionMessages) {
    const std::string long_name(70, 's');
    const WelkomMessage w = ParseWelkom(R"({"t":"welkom","id":12,"admin":1,"spelers":3,"max":64,"server":")" +
                                        long_name + R"(","tekst":"Welkom \"jij\""})");
    EXPECT_EQ(w.id, 12);
    EXPECT_TRUE(w.admin);
    EXPECT_EQ(w.server, std::string(63, 's'));
    EXPECT_EQ(w.text, "Welkom \"jij\"");
    EXPECT_EQ(w.players, 3);
    EXPECT_EQ(w.max_players, 64);
    const WelkomMessage bare = ParseWelkom(R"({"t":"welkom"})");
    EXPECT_EQ(bare.id, 0);
    EXPECT_EQ(bare.players, -1);
    EXPECT_EQ(bare.max_players, -1);
    // A welcome text cut at 255 bytes keeps whole characters.
    const WelkomMessage cut = ParseWelkom(R"({"t":"welkom","tekst":")" + std::string(254, 'a') + "\\u00e9\"}");
    EXPECT_EQ(cut.text, std::string(254, 'a'));

    const WeigerMessage k = ParseWeiger(R"({"t":"weiger","reden":"vol","code":"gekickt"})");
    EXPECT_EQ(k.reason, "vol");
    EXPECT_TRUE(k.kicked_code);
    EXPECT_FALSE(ParseWeiger(R"({"t":"weiger","reden":"vol","code": "gekickt"})").kicked_code);
    EXPECT_EQ(ParseKick(R"({"t":"kick","reden":"te snel"})"), "te snel");
}

TEST(Reader, PlayersList) {
    auto list = std::make_unique<PlayersList>();
    ParsePlayersList(R"({"t":"spelers","you":7,"online":2,"players":[{"id":7,"x":1.5,"y":2,"z":3,"h":0.25,)"
                     R"("v":4,"paused":true,"name":"Jan"},{"id":9,"x":-1,"paused":false,"name":"Piet"}]})",
                     *list);
    EXPECT_EQ(list->you, 7);
    EXPECT_EQ(list->online, 2);
    ASSERT_EQ(list->count, 2u);
    EXPECT_EQ(list->entries[0].id, 7);
    EXPECT_EQ(list->entries[0].x, 1.5);
    EXPECT_EQ(list->entries[0].heading, 0.25f);
    EXPECT_EQ(list->entries[0].paused, 1);
    EXPECT_STREQ(list->entries[0].name, "Jan");
    EXPECT_EQ(list->entries[1].paused, 0);
    EXPECT_EQ(list->entries[1].x, -1.0);
    EXPECT_STREQ(list->entries[1].name, "Piet");

    // "you" after the first '[' is not read; 70 objects fill 64 entries.
    std::string many = R"({"players":[)";
    for (int i = 0; i < 70; ++i) {
        if (i) many += ',';
        many += "{\"id\":";
        many += std::to_string(i + 1);
        many += ",\"name\":\"p\"}";
    }
    ParsePlayersList(many + R"(],"you":3})", *list);
    EXPECT_FALSE(list->you);
    EXPECT_EQ(list->count, 64u);
    EXPECT_EQ(list->entries[63].id, 64);

    ParsePlayersList(R"({"players":[{"id":1,"name":"a}b"},{"id":2}]})", *list);
    ASSERT_EQ(list->count, 2u);
    EXPECT_STREQ(list->entries[0].name, "");  // '}' inside a string ends the object early
    ParsePlayersList(R"({"players":[{"id":1,"name":"x")", *list);
    EXPECT_EQ(list->count, 0u);
}

TEST(Reader, LauncherTest) {
    EXPECT_TRUE(IsPong(R"({"t":"pong"})"));
    EXPECT_TRUE(IsPong(R"({"a":1,"t":"pong"})"));
    EXPECT_FALSE(IsPong(R"({"t": "pong"})"));
    EXPECT_TRUE(IsTestWelkom(R"({"x":0,"t":"welkom"})"));
    EXPECT_TRUE(IsTestWeiger(R"({"t":"weiger"})"));
    EXPECT_EQ(ReadExactInt(R"({"spelers":12,"max":40})", "\"spelers\":"), 12);
    EXPECT_EQ(ReadExactInt(R"({"spelers": 12})", "\"spelers\":"), 12);
    EXPECT_EQ(ReadExactInt(R"({"spelers" :12})", "\"spelers\":"), -1);
    EXPECT_EQ(ReadExactInt(R"({"max":"x"})", "\"max\":"), -1);
    EXPECT_EQ(ReadExactInt(R"({"t":"x"})", "\"max\":"), -1);
}

}  // namespace
}  // namespace vorlan
