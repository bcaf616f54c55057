// Client messages byte for byte, sanitising and the pose maths behind "state".
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "protocol/messages.h"

namespace vorlan {
namespace {

template <size_t N>
std::string Text(const char (&buf)[N], size_t len) {
    return std::string(buf, len);
}

StateMessage BaseState() {
    StateMessage m;
    m.name = "Jan";
    m.x = 1234.5678;
    m.y = 10;
    m.z = -20.25;
    m.heading = 0.25;
    m.speed = -3.456;
    m.lights = 0x20B;
    m.horn = 7;
    m.rpm = 1450.6;
    m.gas = 0.5;
    m.steering = -0.25;
    m.ts = 1700000000123ull;
    m.n = 1;
    return m;
}

constexpr std::string_view kStateHead =
    "{\"t\":\"state\",\"name\":\"Jan\",\"x\":1234.568,\"y\":10.000,\"z\":-20.250,\"h\":0.2500,"
    "\"p\":0.0000,\"r\":0.0000,\"v\":-3.46,\"paused\":false,"
    "\"q\":[0.70711,0.00000,0.70711,0.00000],\"l\":523,\"th\":3,\"rpm\":1451,\"gas\":0.50,"
    "\"st\":-0.250,\"ts\":1700000000123,\"n\":1";

TEST(StateMessage, PlainStateByteForByte) {
    char buf[kStateBufferSize];
    const size_t len = FormatState(BaseState(), buf);
    EXPECT_EQ(Text(buf, len), std::string(kStateHead) + "}");
}

TEST(StateMessage, TailsAndSixtyMetreRule) {
    struct Case {
        const char* what;
        bool nep;
        bool attached;
        double dx, dy, dz;
        std::string tail;
    };
    const std::string same_heading_tail = ",\"tc\":1,\"tr\":[10.000,0.000,-0.000,1.00000,0.00000,0.00000,0.00000]";
    const Case cases[] = {
        {"nep only", true, false, 0, 0, 0, ",\"nep\":1"},
        {"trailer 10 m behind", false, true, 0, 0, -10, same_heading_tail},
        {"nep then trailer", true, true, 0, 0, -10, ",\"nep\":1" + same_heading_tail},
        {"trailer exactly 60 m", false, true, 0, 0, -60,
         ",\"tc\":1,\"tr\":[60.000,0.000,-0.000,1.00000,0.00000,0.00000,0.00000]"},
        {"trailer 61 m behind", false, true, 0, 0, -61, ""},
        {"61 m on x only", false, true, 61, 0, 0, ""},
        {"61 m up", false, true, 0, -61, 0, ""},
        {"attached flag off", false, false, 0, 0, -10, ""},
    };
    for (const Case& c : cases) {
        StateMessage m = BaseState();
        m.nep = c.nep;
        m.trailer_attached = c.attached;
        m.trailer_x = m.x + c.dx;
        m.trailer_y = m.y + c.dy;
        m.trailer_z = m.z + c.dz;
        m.trailer_heading = m.heading;
        char buf[kStateBufferSize];
        const size_t len = FormatState(m, buf);
        EXPECT_EQ(Text(buf, len), std::string(kStateHead) + c.tail + "}") << c.what;
    }
}

TEST(StateMessage, PausedAndOnlyLowHornBits) {
    StateMessage m = BaseState();
    m.paused = true;
    m.horn = 0xFFFFFFFE;
    char buf[kStateBufferSize];
    const std::string s = Text(buf, FormatState(m, buf));
    EXPECT_NE(s.find("\"paused\":true,"), std::string::npos);
    EXPECT_NE(s.find(",\"th\":2,"), std::string::npos);
}

TEST(PoseMaths, QuaternionFormula) {
    // Identity, quarter turns about each axis, and a mixed pose checked against the composition
    // heading(y) * pitch(x) * roll(z).
    auto near = [](const Quat& a, const Quat& b) {
        return std::fabs(a.w - b.w) < 1e-12 && std::fabs(a.x - b.x) < 1e-12 && std::fabs(a.y - b.y) < 1e-12 &&
               std::fabs(a.z - b.z) < 1e-12;
    };
    const double s = std::sqrt(0.5);
    EXPECT_TRUE(near(QuatFromTurns(0, 0, 0), Quat{1, 0, 0, 0}));
    EXPECT_TRUE(near(QuatFromTurns(0.25, 0, 0), Quat{s, 0, s, 0}));
    EXPECT_TRUE(near(QuatFromTurns(0, 0.25, 0), Quat{s, s, 0, 0}));
    EXPECT_TRUE(near(QuatFromTurns(0, 0, 0.25), Quat{s, 0, 0, s}));
    const double h = 0.13, p = -0.04, r = 0.02;
    const Quat composed =
        QuatMultiply(QuatMultiply(QuatFromTurns(h, 0, 0), QuatFromTurns(0, p, 0)), QuatFromTurns(0, 0, r));
    EXPECT_TRUE(near(QuatFromTurns(h, p, r), composed));
}

TEST(PoseMaths, RelativeTrailerPoseRoundTrips) {
    // Rotating the relative pose back with the truck's rotation must give the world offset and
    // orientation again.
    const Quat truck = QuatFromTurns(0.37, 0.01, -0.02);
    const Quat trailer = QuatFromTurns(0.31, 0.0, 0.01);
    const Vec3 tp{100, 5, 200}, rp{93.5, 4.2, 211.25};
    const auto pose = RelativeTrailerPose(tp, truck, rp, trailer);
    ASSERT_TRUE(pose);
    const Vec3 back = RotateByInverse(QuatConjugate(truck), pose->position);
    EXPECT_NEAR(back.x, rp.x - tp.x, 1e-9);
    EXPECT_NEAR(back.y, rp.y - tp.y, 1e-9);
    EXPECT_NEAR(back.z, rp.z - tp.z, 1e-9);
    const Quat world = QuatMultiply(truck, pose->rotation);
    EXPECT_NEAR(world.w, trailer.w, 1e-12);
    EXPECT_NEAR(world.y, trailer.y, 1e-12);
    // A NaN position never produces a tail.
    EXPECT_FALSE(RelativeTrailerPose(tp, truck, Vec3{NAN, 0, 0}, trailer));
}

TEST(Lights, MaskBits) {
    LightInputs in;
    EXPECT_EQ(LightsMask(in), 0u);
    in.parking = in.brake = in.hazard = true;
    EXPECT_EQ(LightsMask(in), 0x001u | 0x008u | 0x080u);
    in = {};
    in.aux_roof = 2;
    EXPECT_EQ(LightsMask(in), 0x200u);
    in = {true, true, true, true, true, true, true, true, true, 1, 0};
    EXPECT_EQ(LightsMask(in), 0x3FFu);
}

// The server compares "cv" against its minimum; the text is what players see. Both come from one
// project version and must say the same thing.
TEST(Version, TextAndWireNumberAgree) {
    int major = 0, minor = 0, patch = 0;
    ASSERT_EQ(std::sscanf(kVersionText, "%d.%d.%d", &major, &minor, &patch), 3) << kVersionText;
    ASSERT_LT(minor, 10);
    ASSERT_LT(patch, 10);
    EXPECT_EQ(major * 100 + minor * 10 + patch, kVersionNumber);
    EXPECT_EQ(kClientVersion, kVersionNumber);
    char buf[kHelloBufferSize];
    const std::string hello = Text(buf, FormatHello(HelloMessage{"Jan", std::string(32, 'a'), "", "", false}, buf));
    EXPECT_NE(hello.find("\"cv\":" + std::to_string(kVersionNumber) + ","), std::string::npos) << hello;
}

TEST(Messages, HelloAndTestHello) {
    char buf[kHelloBufferSize];
    HelloMessage h{"Jan", "0123456789abcdef0123456789abcdef", "East,North", "ab12", true};
    EXPECT_EQ(Text(buf, FormatHello(h, buf)),
              "{\"t\":\"hello\",\"pv\":1,\"cv\":121,\"name\":\"Jan\",\"sleutel\":"
              "\"0123456789abcdef0123456789abcdef\",\"dlc\":\"East,North\",\"mods\":\"ab12\","
              "\"vk\":1}");
    h.traffic = false;
    h.dlc = "";
    h.mods = "";
    EXPECT_EQ(Text(buf, FormatHello(h, buf)),
              "{\"t\":\"hello\",\"pv\":1,\"cv\":121,\"name\":\"Jan\",\"sleutel\":"
              "\"0123456789abcdef0123456789abcdef\",\"dlc\":\"\",\"mods\":\"\"}");
    // 4095 bytes is the most that may go out.
    const size_t fixed = FormatHello(h, buf);
    std::string dlc(4095 - fixed, 'D');
    h.dlc = dlc;
    EXPECT_EQ(FormatHello(h, buf), 4095u);
    dlc.push_back('D');
    h.dlc = dlc;
    EXPECT_EQ(FormatHello(h, buf), 0u);

    TestHelloMessage t{"Jan", "0123456789abcdef0123456789abcdef", "ff00"};
    EXPECT_EQ(Text(buf, FormatTestHello(t, buf)),
              "{\"t\":\"hello\",\"pv\":1,\"cv\":121,\"name\":\"Jan\",\"sleutel\":"
              "\"0123456789abcdef0123456789abcdef\",\"dlc\":\"\",\"mods\":\"ff00\",\"proef\":1}");
}

TEST(Messages, ClockAliveByeAndPing) {
    char clock[kClockBufferSize];
    EXPECT_EQ(Text(clock, FormatClock("Jan", 123456789, -1, clock)),
              "{\"t\":\"clock\",\"name\":\"Jan\",\"c\":123456789,\"rtt\":0}");
    EXPECT_EQ(Text(clock, FormatClock("Jan", 5, 41.6, clock)), "{\"t\":\"clock\",\"name\":\"Jan\",\"c\":5,\"rtt\":42}");
    char alive[kAliveBufferSize];
    EXPECT_EQ(Text(alive, FormatAlive("Jan", alive)), "{\"t\":\"alive\",\"name\":\"Jan\"}");
    EXPECT_EQ(kByeMessage.size(), 11u);
    EXPECT_EQ(kPingMessage.size(), 12u);
}

TEST(Messages, JobBothForms) {
    char buf[kJobBufferSize];
    JobMessage none;
    EXPECT_EQ(Text(buf, FormatJob("Jan", none, buf)), "{\"t\":\"job\",\"name\":\"Jan\",\"actief\":false}");
    JobMessage j;
    j.active = true;
    j.cargo_id = "apples";
    j.cargo = "Appels";
    j.source_company_id = "tesco";
    j.source_company = "Tes\"co";  // cleaned on the way out
    j.source_city_id = "amsterdam";
    j.source_city = "Amsterdam";
    j.destination_company_id = "aldi";
    j.destination_company = "Aldi";
    j.destination_city_id = "berlin";
    j.destination_city = "Berlijn";
    j.income = 12345;
    j.planned_km = 678;
    j.loaded = true;
    EXPECT_EQ(Text(buf, FormatJob("Jan", j, buf)),
              "{\"t\":\"job\",\"name\":\"Jan\",\"actief\":true,\"lading_id\":\"apples\",\"lading\":"
              "\"Appels\",\"van_bedrijf_id\":\"tesco\",\"van_bedrijf\":\"Tesco\",\"van_stad_id\":"
              "\"amsterdam\",\"van_stad\":\"Amsterdam\",\"naar_bedrijf_id\":\"aldi\","
              "\"naar_bedrijf\":\"Aldi\",\"naar_stad_id\":\"berlin\",\"naar_stad\":\"Berlijn\","
              "\"inkomen\":12345,\"km\":678,\"geladen\":true}");
}

TEST(Messages, Vracht) {
    char buf[kVrachtBufferSize];
    VrachtMessage v{true, "Appels", "Amsterdam", "Berlijn", 4321, 655.4, 0.0125, 100.25, -7.75};
    EXPECT_EQ(Text(buf, FormatVracht("Jan", v, buf)),
              "{\"t\":\"vracht\",\"name\":\"Jan\",\"soort\":\"afgeleverd\",\"lading\":\"Appels\","
              "\"van\":\"Amsterdam\",\"naar\":\"Berlijn\",\"opbrengst\":4321,\"km\":655,"
              "\"schade\":0.013,\"x\":100.2,\"z\":-7.8}");
    v.delivered = false;
    v.revenue = -900;
    const std::string s = Text(buf, FormatVracht("Jan", v, buf));
    EXPECT_NE(s.find("\"soort\":\"geannuleerd\""), std::string::npos);
    EXPECT_NE(s.find("\"opbrengst\":-900,"), std::string::npos);
}

TEST(Messages, ChatAndBeheerEscaping) {
    char chat[kChatBufferSize];
    EXPECT_EQ(Text(chat, FormatChat("zeg \"hoi\"\\\n", chat)), "{\"t\":\"chat\",\"tekst\":\"zeg \\\"hoi\\\"\\\\ \"}");
    // 255 bytes before escaping, even when every byte needs a backslash.
    const std::string quotes(300, '"');
    const std::string full = Text(chat, FormatChat(quotes, chat));
    EXPECT_EQ(full.size(), 21 + 510 + 2u);

    char beheer[kBeheerBufferSize];
    EXPECT_EQ(Text(beheer, FormatBeheer("kick", 12, 30, "te \"hard\"", beheer)),
              "{\"t\":\"beheer\",\"doe\":\"kick\",\"id\":12,\"minuten\":30,\"tekst\":"
              "\"te \\\"hard\\\"\"}");
    const std::string long_action(40, 'a');
    const std::string s = Text(beheer, FormatBeheer(long_action, 4294967295u, 0, "", beheer));
    EXPECT_EQ(s,
              "{\"t\":\"beheer\",\"doe\":\"aaaaaaaaaaaaaaa\",\"id\":4294967295,\"minuten\":0,"
              "\"tekst\":\"\"}");
}

TEST(Messages, TrafficBatching) {
    auto row = [](uint32_t id) {
        TrafficRow r{};
        r.vehicle_id = id;
        r.kind = 3;
        r.x = 1;
        r.y = 2;
        r.z = -3.0005;
        r.q[0] = 1;
        r.speed = 12.5f;
        return r;
    };
    EXPECT_EQ(BuildTrafficBatch(5, 1, {}), std::vector<std::string>{"{\"t\":\"vk\",\"ts\":5,\"n\":1,\"a\":[]}"});

    std::vector<TrafficRow> rows;
    for (uint32_t i = 0; i < 2; ++i) rows.push_back(row(i + 7));
    EXPECT_EQ(BuildTrafficBatch(1700000000000ull, 9, rows),
              std::vector<std::string>{"{\"t\":\"vk\",\"ts\":1700000000000,\"n\":9,\"a\":["
                                       "[7,3,1.000,2.000,-3.001,1.00000,0.00000,0.00000,0.00000,12.50],"
                                       "[8,3,1.000,2.000,-3.001,1.00000,0.00000,0.00000,0.00000,12.50]]}"});

    struct Case {
        size_t rows;
        std::vector<size_t> per_datagram;
    };
    for (const Case& c : {Case{25, {25}}, Case{26, {25, 1}}, Case{64, {25, 25, 14}}, Case{70, {25, 25, 14}}}) {
        rows.clear();
        for (uint32_t i = 0; i < c.rows; ++i) rows.push_back(row(i));
        const auto d = BuildTrafficBatch(42, 3, rows);
        ASSERT_EQ(d.size(), c.per_datagram.size()) << c.rows;
        for (size_t k = 0; k < d.size(); ++k) {
            EXPECT_TRUE(d[k].starts_with("{\"t\":\"vk\",\"ts\":42,\"n\":3,\"a\":[["));
            EXPECT_TRUE(d[k].ends_with("]]}"));
            EXPECT_EQ(size_t(std::count(d[k].begin(), d[k].end(), '[')) - 1, c.per_datagram[k]);
            EXPECT_EQ(d[k].find(",,"), std::string::npos);
            EXPECT_EQ(d[k].find("[,"), std::string::npos);
        }
    }

    // Whatever the core wrote into a row, every row goes into the datagram.
    rows.assign({row(1), row(2)});
    rows[0].x = -1.7e308;
    rows[0].y = 1.7e308;
    rows[0].z = -1.7e308;
    for (float& q : rows[0].q) q = -3.4e38f;
    rows[0].speed = -3.4e38f;
    const auto wide = BuildTrafficBatch(1, 1, rows);
    ASSERT_EQ(wide.size(), 1u);
    EXPECT_TRUE(wide[0].starts_with("{\"t\":\"vk\",\"ts\":1,\"n\":1,\"a\":[[1,3,-1699"));
    EXPECT_NE(wide[0].find("],[2,3,1.000,"), std::string::npos);
    EXPECT_EQ(size_t(std::count(wide[0].begin(), wide[0].end(), '[')) - 1, 2u);
}

TEST(Sanitising, EscapeCleanDlcDigest) {
    EXPECT_EQ(EscapeText(std::string("a\"b\\c\x01\x1f\x7f\xc3\xa9", 10)), "a\\\"b\\\\c  \x7f\xc3\xa9");
    EXPECT_EQ(CleanValue("Ca\"rgo\\\n\tX"), "CargoX");
    EXPECT_EQ(CleanValue(std::string(60, 'x')).size(), 48u);
    // 47 ASCII bytes and a two-byte character: cut before the character, not inside it.
    EXPECT_EQ(CleanValue(std::string(47, 'x') + "\xc3\xa9zz"), std::string(47, 'x'));

    EXPECT_EQ(CleanDlcName("Ea st,\"N\\o!~"), "EastNo!~");
    EXPECT_EQ(DlcNameFromFile("DLC_East.SCS"), "East");
    EXPECT_EQ(DlcNameFromFile("dlc_.scs"), "");  // 8 characters: too short
    EXPECT_EQ(DlcNameFromFile("dlc_a.scs"), "a");
    EXPECT_EQ(DlcNameFromFile("dlc_a.zip"), "");
    EXPECT_EQ(DlcNameFromFile("base.scs"), "");

    std::string list;
    EXPECT_TRUE(AppendDlcName(list, "East"));
    EXPECT_TRUE(AppendDlcName(list, "North"));
    EXPECT_FALSE(AppendDlcName(list, ""));
    EXPECT_EQ(list, "East,North");
    list.assign(2990, 'x');
    EXPECT_TRUE(AppendDlcName(list, "123456789"));  // 2990 + 1 + 9 = 3000
    EXPECT_FALSE(AppendDlcName(list, "a"));

    EXPECT_EQ(CleanModsDigest("AB-cd 12zz"), "abcd12");
    EXPECT_EQ(CleanModsDigest(std::string(70, 'F')), std::string(64, 'f'));
}

}  // namespace
}  // namespace vorlan
