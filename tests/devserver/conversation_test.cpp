// Conversations with the dev server's logic, written with the clients' own message formatters and
// read back with the clients' own readers, so that every answer is checked the way a player's
// plug-in or launcher would see it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "protocol/messages.h"
#include "protocol/reader.h"
#include "tools/devserver/server.h"

namespace vorlan::devserver {
namespace {

constexpr const char* kAdminKey = "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa";

std::string Key(int i) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%032x", i + 1);
    return buf;
}

class Conversation : public ::testing::Test {
protected:
    struct Client {
        Peer addr;
        std::string name, key;
        uint32_t id = 0;
    };

    void SetUp() override { Make(ServerConfig{}); }

    void Make(ServerConfig cfg) {
        cfg.admins.push_back(kAdminKey);
        server_ = std::make_unique<Server>(
            cfg, [this](const std::string& l) { log_.push_back(l); }, [] { return int64_t{1700000000000}; });
    }

    Client NewClient(const std::string& name, int n, std::string key = {}) {
        Client c;
        c.addr = Peer::V4(10, 0, static_cast<uint8_t>(n / 250), static_cast<uint8_t>(1 + n % 250),
                          static_cast<uint16_t>(40000 + n));
        c.name = name;
        c.key = key.empty() ? Key(n) : key;
        return c;
    }

    void Send(const Client& c, std::string_view bytes) { server_->HandleDatagram(c.addr, bytes, now_); }

    void Hello(Client& c, bool traffic = false, std::string_view mods = "") {
        char buf[kHelloBufferSize];
        HelloMessage m;
        m.dlc = "";
        m.mods = "";
        m.name = c.name;
        m.sleutel = c.key;
        m.mods = mods;
        m.traffic = traffic;
        size_t n = FormatHello(m, buf);
        Send(c, std::string_view(buf, n));
        for (const std::string& d : Inbox(c))
            if (ClassifyDatagram(d) == ServerMessage::Welkom) c.id = static_cast<uint32_t>(ParseWelkom(d).id);
    }

    // Datagrams that went to `c` since the last call, in order; the rest stay queued.
    std::vector<std::string> Inbox(const Client& c) {
        for (Outgoing& o : server_->TakeOutgoing()) pending_.push_back(std::move(o));
        std::vector<std::string> mine;
        std::vector<Outgoing> rest;
        for (Outgoing& o : pending_) {
            if (o.to == c.addr)
                mine.push_back(std::move(o.bytes));
            else
                rest.push_back(std::move(o));
        }
        pending_.swap(rest);
        return mine;
    }
    std::vector<std::string> Of(const Client& c, ServerMessage type) {
        std::vector<std::string> out;
        for (std::string& d : Inbox(c))
            if (ClassifyDatagram(d) == type) out.push_back(std::move(d));
        return out;
    }
    void Drain() {
        server_->TakeOutgoing();
        pending_.clear();
    }

    void State(const Client& c, double x, double z, uint32_t n = 1, bool trailer = false) {
        char buf[kStateBufferSize];
        StateMessage m;
        m.name = c.name;
        m.x = x;
        m.y = 10;
        m.z = z;
        m.heading = 0.25;
        m.speed = 12.5;
        m.lights = 0x23;
        m.horn = 1;
        m.rpm = 1200;
        m.gas = 0.5;
        m.steering = -0.25;
        m.ts = now_ - 5;
        m.n = n;
        if (trailer) {
            m.trailer_attached = true;
            m.trailer_x = x;
            m.trailer_y = 10;
            m.trailer_z = z - 8;
            m.trailer_heading = 0.25;
        }
        Send(c, std::string_view(buf, FormatState(m, buf)));
    }
    void Chat(const Client& c, std::string_view text) {
        char buf[kChatBufferSize];
        Send(c, std::string_view(buf, FormatChat(text, buf)));
    }
    void Admin(const Client& c, std::string_view action, uint32_t id, uint32_t minutes, std::string_view text) {
        char buf[kBeheerBufferSize];
        Send(c, std::string_view(buf, FormatBeheer(action, id, minutes, text, buf)));
    }

    // The system lines `c` got since the last call.
    std::vector<std::string> Lines(const Client& c) {
        std::vector<std::string> out;
        for (const std::string& d : Of(c, ServerMessage::Chat)) out.push_back(ParseChat(d).text);
        return out;
    }
    // `c`'s social text, cut into lines of fields.
    std::vector<std::vector<std::string>> Sociaal(const Client& c) {
        std::vector<std::vector<std::string>> out;
        std::string text = server_->SociaalText(c.key);
        size_t start = 0;
        while (start < text.size()) {
            size_t end = text.find('\n', start);
            if (end == std::string::npos) end = text.size();
            std::vector<std::string> fields;
            std::string line = text.substr(start, end - start);
            for (size_t f = 0;;) {
                size_t t = line.find('\t', f);
                fields.push_back(line.substr(f, t == std::string::npos ? std::string::npos : t - f));
                if (t == std::string::npos) break;
                f = t + 1;
            }
            out.push_back(fields);
            start = end + 1;
        }
        return out;
    }
    static std::vector<std::vector<std::string>> Kind(const std::vector<std::vector<std::string>>& lines, char k) {
        std::vector<std::vector<std::string>> out;
        for (const auto& l : lines)
            if (l[0].size() == 1 && l[0][0] == k) out.push_back(l);
        return out;
    }

    std::unique_ptr<Server> server_;
    std::vector<std::string> log_;
    std::vector<Outgoing> pending_;
    uint64_t now_ = 1000000;
};

TEST_F(Conversation, WelcomeCarriesIdNameCountsAndTheWorld) {
    Client a = NewClient("Anna", 0);
    Hello(a);
    // Hello consumed the inbox; ask again to see the whole welcome sequence.
    Client b = NewClient("Bert", 1);
    char buf[kHelloBufferSize];
    HelloMessage m;
    m.dlc = "";
    m.mods = "";
    m.name = b.name;
    m.sleutel = b.key;
    Send(b, std::string_view(buf, FormatHello(m, buf)));
    std::vector<std::string> in = Inbox(b);
    ASSERT_GE(in.size(), 5u);
    ASSERT_EQ(ClassifyDatagram(in[0]), ServerMessage::Welkom);
    WelkomMessage w = ParseWelkom(in[0]);
    EXPECT_EQ(w.id, 2);
    EXPECT_EQ(w.server, "Vorlan dev server");
    EXPECT_FALSE(w.text.empty());
    EXPECT_FALSE(w.admin);
    EXPECT_EQ(w.players, 2);
    EXPECT_EQ(w.max_players, 64);
    bool wereld = false, regels = false, verkeer = false, list = false;
    for (const std::string& d : in) {
        switch (ClassifyDatagram(d)) {
            case ServerMessage::Wereld:
                wereld = true;
                EXPECT_EQ(ParseWereld(d).weather, -1);
                break;
            case ServerMessage::Regels:
                regels = true;
                EXPECT_EQ(ParseRegels(d).density, -1);
                break;
            case ServerMessage::Verkeer:
                verkeer = true;
                break;
            case ServerMessage::PlayersList: {
                PlayersList pl;
                ParsePlayersList(d, pl);
                list = true;
                EXPECT_EQ(pl.you.value_or(0), 2);
                EXPECT_EQ(pl.online.value_or(0), 2);
                EXPECT_EQ(pl.count, 2u);
                break;
            }
            default:
                break;
        }
    }
    EXPECT_TRUE(wereld && regels && verkeer && list);
    // The earlier player hears about the new one as a system line.
    auto lines = Of(a, ServerMessage::Chat);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(ParseChat(lines.back()).kind, kChatSystem);
}

TEST_F(Conversation, PingAndTestHelloAnswerWithoutAdmitting) {
    Client c = NewClient("Carla", 3);
    Send(c, kPingMessage);
    auto in = Inbox(c);
    ASSERT_EQ(in.size(), 1u);
    EXPECT_TRUE(IsPong(in[0]));

    char buf[kHelloBufferSize];
    TestHelloMessage t{c.name, c.key, ""};
    Send(c, std::string_view(buf, FormatTestHello(t, buf)));
    in = Inbox(c);
    ASSERT_EQ(in.size(), 1u);
    EXPECT_TRUE(IsTestWelkom(in[0]));
    EXPECT_EQ(ReadExactInt(in[0], "\"spelers\":"), 0);
    EXPECT_EQ(ReadExactInt(in[0], "\"max\":"), 64);
    EXPECT_EQ(server_->PlayerCount(), 0u);

    // A refused test hello: same refusal as the real one, still nobody admitted.
    Client g = NewClient("Trucker", 4);
    TestHelloMessage tg{g.name, g.key, ""};
    Send(g, std::string_view(buf, FormatTestHello(tg, buf)));
    in = Inbox(g);
    ASSERT_EQ(in.size(), 1u);
    EXPECT_TRUE(IsTestWeiger(in[0]));
    EXPECT_EQ(ScanString(in[0], "code").value_or(""), "naam");
    EXPECT_EQ(server_->PlayerCount(), 0u);
}

TEST_F(Conversation, RefusalsCarryTheirCodes) {
    ServerConfig cfg;
    cfg.max_players = 2;
    cfg.mods_hash = std::string(64, 'a');
    Make(cfg);
    const std::string mods(64, 'a');
    Client a = NewClient("Anna", 0), b = NewClient("Bert", 1);
    Hello(a, false, mods);
    Hello(b, false, mods);
    ASSERT_NE(a.id, 0u);
    ASSERT_NE(b.id, 0u);

    struct Case {
        const char* what;
        std::string name;
        int pv, cv;
        std::string mods;
        const char* code;
    } cases[] = {
        {"generic name", "Speler", 1, 121, mods, "naam"},
        {"single letter", "x", 1, 121, mods, "naam"},
        {"name taken by another key", "anna", 1, 121, mods, "naam"},
        {"old client", "Dirk", 1, 120, mods, "versie"},
        {"other protocol", "Dirk", 2, 121, mods, "versie"},
        {"wrong mods", "Dirk", 1, 121, std::string(64, 'b'), "mods"},
        {"no mods", "Dirk", 1, 121, "", "mods"},
        {"full", "Dirk", 1, 121, mods, "vol"},
    };
    int n = 10;
    for (const Case& k : cases) {
        Client c = NewClient(k.name, n++);
        std::string hello = "{\"t\":\"hello\",\"pv\":" + std::to_string(k.pv) + ",\"cv\":" + std::to_string(k.cv) +
                            ",\"name\":\"" + k.name + "\",\"sleutel\":\"" + c.key + "\",\"dlc\":\"\",\"mods\":\"" +
                            k.mods + "\"}";
        Send(c, hello);
        auto in = Inbox(c);
        ASSERT_EQ(in.size(), 1u) << k.what;
        ASSERT_EQ(ClassifyDatagram(in[0]), ServerMessage::Weiger) << k.what;
        WeigerMessage w = ParseWeiger(in[0]);
        EXPECT_FALSE(w.reason.empty()) << k.what;
        EXPECT_FALSE(w.kicked_code) << k.what;
        EXPECT_EQ(ScanString(in[0], "code").value_or(""), k.code) << k.what;
        EXPECT_EQ(w.players, 2) << k.what;
        EXPECT_EQ(w.max_players, 2) << k.what;
    }
    EXPECT_EQ(server_->PlayerCount(), 2u);
    // The same player again (new port after a game restart) keeps the id and is not "full".
    Client a2 = NewClient("Anna", 99, a.key);
    Hello(a2, false, mods);
    EXPECT_EQ(a2.id, a.id);
    EXPECT_EQ(server_->PlayerCount(), 2u);
}

TEST_F(Conversation, UnknownAddressesAreAskedWhoTheyAre) {
    Client c = NewClient("Carla", 3);
    char buf[kAliveBufferSize];
    for (std::string_view msg : {std::string_view("{\"t\":\"alive\",\"name\":\"Carla\"}")}) Send(c, msg);
    State(c, 1, 2);
    auto in = Inbox(c);
    ASSERT_FALSE(in.empty());
    for (const std::string& d : in) EXPECT_EQ(ClassifyDatagram(d), ServerMessage::Wie);
    Hello(c);
    EXPECT_NE(c.id, 0u);
    Send(c, std::string_view(buf, FormatAlive(c.name, buf)));
    EXPECT_TRUE(Of(c, ServerMessage::Wie).empty());
}

TEST_F(Conversation, StateIsRelayedToTheOthersOnly) {
    Client a = NewClient("Anna", 0), b = NewClient("Bert", 1), c = NewClient("Carla", 2);
    Hello(a);
    Hello(b);
    Hello(c);
    Drain();
    State(a, 1234.5, -987.25, 7, true);
    EXPECT_TRUE(Of(a, ServerMessage::Rs).empty());
    for (Client* other : {&b, &c}) {
        auto rs = Of(*other, ServerMessage::Rs);
        ASSERT_EQ(rs.size(), 1u);
        RemoteSample s{};
        ASSERT_TRUE(ParseRs(rs[0], s));
        EXPECT_EQ(s.id, static_cast<int32_t>(a.id));
        EXPECT_EQ(s.ts, now_ - 5);  // the sender's own server time, in sync
        EXPECT_DOUBLE_EQ(s.x, 1234.5);
        EXPECT_DOUBLE_EQ(s.y, 10);
        EXPECT_DOUBLE_EQ(s.z, -987.25);
        EXPECT_FLOAT_EQ(s.speed, 12.5f);
        EXPECT_EQ(s.lights, 0x23);
        EXPECT_EQ(s.horn, 1);
        EXPECT_EQ(s.n, 7);
        EXPECT_FLOAT_EQ(s.steering, -0.25f);
        EXPECT_EQ(s.trailer, 1);
        // 8 m behind the truck, whatever the axes: the relative pose keeps the distance.
        EXPECT_NEAR(std::hypot(s.trailer_pose[0], s.trailer_pose[1], s.trailer_pose[2]), 8, 1e-3);
        EXPECT_STREQ(s.name, "Anna");
    }
}

TEST_F(Conversation, OutOfSyncTimestampsAreReplacedByTheServerClock) {
    Client a = NewClient("Anna", 0), b = NewClient("Bert", 1);
    Hello(a);
    Hello(b);
    Drain();
    Send(a, "{\"t\":\"state\",\"name\":\"Anna\",\"x\":1,\"y\":2,\"z\":3,\"ts\":5}");
    auto rs = Of(b, ServerMessage::Rs);
    ASSERT_EQ(rs.size(), 1u);
    RemoteSample s{};
    ASSERT_TRUE(ParseRs(rs[0], s));
    EXPECT_EQ(s.ts, now_);
}

TEST_F(Conversation, FakeFollowerReplaysTheOwnRoadForTheAskerOnly) {
    Client a = NewClient("Anna", 0), b = NewClient("Bert", 1);
    Hello(a);
    Hello(b);
    Drain();
    char buf[kStateBufferSize];
    StateMessage m;
    m.name = a.name;
    m.x = 77;
    m.z = 88;
    m.ts = now_;
    m.nep = true;
    Send(a, std::string_view(buf, FormatState(m, buf)));
    EXPECT_TRUE(Of(a, ServerMessage::Rs).empty()) << "not before its delay";
    server_->Tick(now_ + 3000);
    auto rs = Of(a, ServerMessage::Rs);
    ASSERT_EQ(rs.size(), 1u);
    RemoteSample s{};
    ASSERT_TRUE(ParseRs(rs[0], s));
    EXPECT_NE(s.id, static_cast<int32_t>(a.id));
    EXPECT_DOUBLE_EQ(s.x, 77);
    EXPECT_EQ(s.ts, now_ + 3000);
    EXPECT_STREQ(s.name, "Anna (nep)");
    // Bert sees Anna herself once, and no fake.
    auto rb = Of(b, ServerMessage::Rs);
    ASSERT_EQ(rb.size(), 1u);
    ASSERT_TRUE(ParseRs(rb[0], s));
    EXPECT_EQ(s.id, static_cast<int32_t>(a.id));
}

// Hostile names and texts: whatever a player sends, the readers of the others get the right
// numbers and the text back, and the players list stays one object per player.
TEST_F(Conversation, HostileNamesAndTextsCannotFoolTheReaders) {
    Client a = NewClient("Anna", 0), b = NewClient("Bert", 1);
    Hello(b);
    // A hand-made hello (a real client sanitises its name) with every trick at once.
    Send(a, "{\"t\":\"hello\",\"pv\":1,\"cv\":121,\"name\":\"M\\\"x\\\":9,\\\"id\\\":5}{\\\"id\\\\\",\"sleutel\":\"" +
                a.key + "\",\"dlc\":\"\",\"mods\":\"\"}");
    for (const std::string& d : Inbox(a))
        if (ClassifyDatagram(d) == ServerMessage::Welkom) a.id = static_cast<uint32_t>(ParseWelkom(d).id);
    ASSERT_NE(a.id, 0u);
    Drain();
    State(a, 50, 60);
    auto rs = Of(b, ServerMessage::Rs);
    ASSERT_EQ(rs.size(), 1u);
    RemoteSample s{};
    ASSERT_TRUE(ParseRs(rs[0], s));
    EXPECT_EQ(s.id, static_cast<int32_t>(a.id));
    EXPECT_DOUBLE_EQ(s.x, 50);
    EXPECT_EQ(std::string(s.name).find('"'), std::string::npos);

    const std::string texts[] = {
        "\"nr\":999 \"id\":5 en {\"id\":7}",  "back\\slash\\\" en \"quote",           "eindigt op backslash\\",
        "{\"t\":\"kick\",\"reden\":\"nep\"}", "unicode \xc3\xa9\xe2\x82\xac \\u0041",
    };
    uint32_t expected_nr = 0;
    for (const std::string& text : texts) {
        Chat(a, text);
        ++expected_nr;
        auto lines = Of(b, ServerMessage::Chat);
        ASSERT_EQ(lines.size(), 1u) << text;
        ChatMessage m = ParseChat(lines[0]);
        EXPECT_EQ(m.text, text);
        EXPECT_EQ(m.number, expected_nr) << lines[0];
        EXPECT_EQ(m.sender_id, static_cast<int32_t>(a.id)) << lines[0];
        EXPECT_EQ(m.kind, kChatOrdinary);
    }
    server_->Tick(now_ + 1000);
    auto lists = Of(b, ServerMessage::PlayersList);
    ASSERT_EQ(lists.size(), 1u);
    PlayersList pl;
    ParsePlayersList(lists[0], pl);
    ASSERT_EQ(pl.count, 2u);
    EXPECT_EQ(pl.entries[0].id, static_cast<int32_t>(b.id));
    EXPECT_EQ(pl.entries[1].id, static_cast<int32_t>(a.id));
    EXPECT_DOUBLE_EQ(pl.entries[1].x, 50);
}

TEST_F(Conversation, ChatIsNumberedAndGoesToEverybody) {
    Client a = NewClient("Anna", 0), b = NewClient("Bert", 1);
    Hello(a);
    Hello(b);
    Drain();
    Chat(a, "eerste");
    Chat(b, "tweede");
    auto la = Of(a, ServerMessage::Chat);
    auto lb = Of(b, ServerMessage::Chat);
    ASSERT_EQ(la.size(), 2u);
    ASSERT_EQ(lb.size(), 2u);
    EXPECT_EQ(ParseChat(la[0]).number, 1u);
    EXPECT_EQ(ParseChat(la[1]).number, 2u);
    EXPECT_EQ(ParseChat(lb[1]).name, "Bert");
    // A newcomer gets the recent lines with their numbers (the client drops repeats).
    Client c = NewClient("Carla", 2);
    char buf[kHelloBufferSize];
    HelloMessage m;
    m.dlc = "";
    m.mods = "";
    m.name = c.name;
    m.sleutel = c.key;
    Send(c, std::string_view(buf, FormatHello(m, buf)));
    auto lc = Of(c, ServerMessage::Chat);
    ASSERT_EQ(lc.size(), 2u);
    EXPECT_EQ(ParseChat(lc[1]).text, "tweede");
}

TEST_F(Conversation, ClockReplyEchoesTheClientClock) {
    Client a = NewClient("Anna", 0);
    Hello(a);
    Drain();
    char buf[kClockBufferSize];
    Send(a, std::string_view(buf, FormatClock(a.name, 123456789012ull, 42, buf)));
    auto r = Of(a, ServerMessage::ClockReply);
    ASSERT_EQ(r.size(), 1u);
    auto c = ParseClockReply(r[0]);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->client_ms, 123456789012.0);
    EXPECT_EQ(c->server_ms, static_cast<double>(now_));
}

TEST_F(Conversation, AdminsAreKnownByKeyNotByClaim) {
    Client boss = NewClient("Baas", 0, kAdminKey), a = NewClient("Anna", 1), b = NewClient("Bert", 2);
    char buf[kHelloBufferSize];
    HelloMessage m;
    m.dlc = "";
    m.mods = "";
    m.name = boss.name;
    m.sleutel = boss.key;
    Send(boss, std::string_view(buf, FormatHello(m, buf)));
    auto in = Inbox(boss);
    ASSERT_FALSE(in.empty());
    EXPECT_TRUE(ParseWelkom(in[0]).admin);
    bool told = false;
    for (const std::string& d : in)
        if (ClassifyDatagram(d) == ServerMessage::Beheerder) told = ParseBeheerder(d);
    EXPECT_TRUE(told);
    boss.id = static_cast<uint32_t>(ParseWelkom(in[0]).id);
    Hello(a);
    Hello(b);
    Drain();

    // A non-admin's kick is refused with a system line; nobody leaves.
    Admin(a, "kick", b.id, 0, "weg");
    auto lines = Of(a, ServerMessage::Chat);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(ParseChat(lines[0]).kind, kChatSystem);
    EXPECT_TRUE(Of(b, ServerMessage::Kick).empty());
    EXPECT_EQ(server_->PlayerCount(), 3u);

    // The admin's kick: the player is told why, leaves, and stays out for the kick time.
    Admin(boss, "kick", b.id, 0, "te hard");
    auto kicks = Of(b, ServerMessage::Kick);
    ASSERT_EQ(kicks.size(), 1u);
    EXPECT_NE(ParseKick(kicks[0]).find("te hard"), std::string::npos);
    EXPECT_EQ(server_->PlayerCount(), 2u);
    Send(b, "{\"t\":\"hello\",\"pv\":1,\"cv\":121,\"name\":\"Bert\",\"sleutel\":\"" + b.key +
                "\",\"dlc\":\"\",\"mods\":\"\"}");
    auto w = Of(b, ServerMessage::Weiger);
    ASSERT_EQ(w.size(), 1u);
    EXPECT_TRUE(ParseWeiger(w[0]).kicked_code);
    EXPECT_EQ(server_->PlayerCount(), 2u);
    now_ += 61000;
    Send(b, "{\"t\":\"hello\",\"pv\":1,\"cv\":121,\"name\":\"Bert\",\"sleutel\":\"" + b.key +
                "\",\"dlc\":\"\",\"mods\":\"\"}");
    EXPECT_EQ(Of(b, ServerMessage::Welkom).size(), 1u);

    // A ban keeps the player out like a kick, for its own time: the client stays kicked.
    Drain();
    b.id = server_->PlayerIdAt(b.addr);
    Admin(boss, "ban", b.id, 60, "vals spel");
    EXPECT_EQ(Of(b, ServerMessage::Kick).size(), 1u);
    Send(b, "{\"t\":\"hello\",\"pv\":1,\"cv\":121,\"name\":\"Bert\",\"sleutel\":\"" + b.key +
                "\",\"dlc\":\"\",\"mods\":\"\"}");
    w = Of(b, ServerMessage::Weiger);
    ASSERT_EQ(w.size(), 1u);
    EXPECT_EQ(ScanString(w[0], "code").value_or(""), "gekickt");
    EXPECT_TRUE(ParseWeiger(w[0]).kicked_code);
    EXPECT_NE(ScanString(w[0], "reden").value_or("").find("vals spel"), std::string::npos);
}

TEST_F(Conversation, AdminActionsChangeRulesWorldAndRights) {
    Client boss = NewClient("Baas", 0, kAdminKey), a = NewClient("Anna", 1);
    Hello(boss);
    Hello(a);
    Drain();
    Admin(boss, "begrenzer", 0, 0, "90");
    Admin(boss, "pauze", 0, 0, "blok");
    Admin(boss, "verkeer", 0, 0, "0.5");
    auto r = Of(a, ServerMessage::Regels);
    ASSERT_EQ(r.size(), 3u);
    RegelsMessage rules = ParseRegels(r.back());
    EXPECT_EQ(rules.speed_limit, 90);
    EXPECT_TRUE(rules.pause_blocked);
    EXPECT_FALSE(rules.console_blocked);
    EXPECT_EQ(rules.density_code, 6);

    Admin(boss, "tijd", 0, 0, "14:30");
    Admin(boss, "weer", 0, 0, "regen");
    auto wr = Of(a, ServerMessage::Wereld);
    ASSERT_EQ(wr.size(), 2u);
    WereldMessage world = ParseWereld(wr.back());
    EXPECT_EQ(world.time, 870);
    EXPECT_EQ(world.scale, 0);
    EXPECT_EQ(world.weather, 1);
    Admin(boss, "tijd", 0, 0, "loopt 06:00 60");
    now_ += 10000;  // ten real seconds at 60x = ten game minutes
    server_->Tick(now_);
    wr = Of(a, ServerMessage::Wereld);
    ASSERT_FALSE(wr.empty());
    EXPECT_NEAR(ParseWereld(wr.back()).time, 6 * 60 + 10, 0.1);
    EXPECT_EQ(ParseWereld(wr.back()).scale, 60);

    Admin(boss, "mute", a.id, 5, "");
    Drain();
    Chat(a, "hallo");
    auto la = Of(a, ServerMessage::Chat);
    ASSERT_EQ(la.size(), 1u);
    EXPECT_EQ(ParseChat(la[0]).kind, kChatSystem);
    EXPECT_TRUE(Of(boss, ServerMessage::Chat).empty());
    Admin(boss, "unmute", a.id, 0, "");
    Drain();
    Chat(a, "hallo");
    EXPECT_EQ(Of(boss, ServerMessage::Chat).size(), 1u);

    // The last admin cannot lose the rights; a second admin can.
    Admin(boss, "geenadmin", boss.id, 0, "");
    EXPECT_TRUE(Of(boss, ServerMessage::Beheerder).empty());
    Admin(boss, "admin", a.id, 0, "");
    auto ba = Of(a, ServerMessage::Beheerder);
    ASSERT_EQ(ba.size(), 1u);
    EXPECT_TRUE(ParseBeheerder(ba[0]));
    Admin(a, "geenadmin", boss.id, 0, "");
    auto bb = Of(boss, ServerMessage::Beheerder);
    ASSERT_EQ(bb.size(), 1u);
    EXPECT_FALSE(ParseBeheerder(bb[0]));

    // An announcement reaches everybody as one.
    Drain();
    Admin(a, "zeg", 0, 0, "Om 20:00 konvooi");
    auto ann = Of(boss, ServerMessage::Chat);
    ASSERT_EQ(ann.size(), 1u);
    EXPECT_EQ(ParseChat(ann[0]).kind, kChatAnnouncement);
    EXPECT_EQ(ParseChat(ann[0]).text, "Om 20:00 konvooi");
}

TEST_F(Conversation, PlayersListStaysWithinTheClientsLimits) {
    ServerConfig cfg;
    cfg.max_players = 100;
    Make(cfg);
    std::vector<Client> clients;
    for (int i = 0; i < 70; ++i) {
        clients.push_back(NewClient("Speler met een lange naam " + std::to_string(i), i));
        Hello(clients.back());
        State(clients.back(), -123456.789 - i, 98765.4321);
    }
    Drain();
    server_->Tick(now_ + 1000);
    auto lists = Of(clients[5], ServerMessage::PlayersList);
    ASSERT_EQ(lists.size(), 1u);
    EXPECT_LT(lists[0].size(), 8192u);
    PlayersList pl;
    ParsePlayersList(lists[0], pl);
    EXPECT_EQ(pl.online.value_or(0), 70);
    EXPECT_GE(pl.count, 50u);
    EXPECT_LE(pl.count, 64u);
    EXPECT_EQ(pl.entries[0].id, static_cast<int32_t>(clients[5].id)) << "own entry first";
}

TEST_F(Conversation, SilentPlayersAreDroppedAndMustSayHelloAgain) {
    Client a = NewClient("Anna", 0), b = NewClient("Bert", 1);
    Hello(a);
    Hello(b);
    server_->Tick(now_ + 10000);
    now_ += 10000;
    State(b, 1, 1);
    server_->Tick(now_ + 6000);
    EXPECT_EQ(server_->PlayerCount(), 1u);
    EXPECT_EQ(server_->PlayerIdAt(a.addr), 0u);
    EXPECT_NE(server_->PlayerIdAt(b.addr), 0u);
    Drain();
    State(a, 1, 1);
    EXPECT_EQ(Of(a, ServerMessage::Wie).size(), 1u);
    // "bye" leaves at once.
    Send(b, kByeMessage);
    EXPECT_EQ(server_->PlayerCount(), 0u);
}

TEST_F(Conversation, SharedTrafficHasOneLeaderAndIsRelayed) {
    Client a = NewClient("Anna", 0), b = NewClient("Bert", 1), c = NewClient("Carla", 2);
    Hello(a, false);
    Hello(b, true);
    Hello(c, true);
    EXPECT_EQ(server_->TrafficLeader(), b.id);
    Drain();
    TrafficRow rows[30]{};
    for (int i = 0; i < 30; ++i) {
        rows[i].vehicle_id = 100 + i;
        rows[i].kind = 2;
        rows[i].x = i * 10.5;
        rows[i].z = -i;
        rows[i].q[0] = 1;
        rows[i].speed = 13.25f;
    }
    auto batch = BuildTrafficBatch(now_, 1, std::span<const TrafficRow>(rows, 30));
    ASSERT_EQ(batch.size(), 2u);
    for (const std::string& d : batch) Send(b, d);
    auto vs = Of(a, ServerMessage::Vs);
    ASSERT_EQ(vs.size(), 2u);
    auto parsed = std::make_unique<VsMessage>();
    ParseVs(vs[0], *parsed);
    EXPECT_EQ(parsed->ts, now_);
    ASSERT_EQ(parsed->count, 25u);
    EXPECT_EQ(parsed->rows[3].vehicle_id, 103u);
    EXPECT_DOUBLE_EQ(parsed->rows[3].x, 31.5);
    EXPECT_FLOAT_EQ(parsed->rows[3].speed, 13.25f);
    EXPECT_TRUE(Of(b, ServerMessage::Vs).empty());
    // Only the leader's traffic counts.
    for (const std::string& d : batch) Send(c, d);
    EXPECT_TRUE(Of(a, ServerMessage::Vs).empty());

    // The leader leaves: the other capable player takes over and everybody is told.
    Send(b, kByeMessage);
    EXPECT_EQ(server_->TrafficLeader(), c.id);
    auto vc = Of(c, ServerMessage::Verkeer);
    ASSERT_FALSE(vc.empty());
    EXPECT_TRUE(ParseVerkeer(vc.back()).leader);
    auto va = Of(a, ServerMessage::Verkeer);
    ASSERT_FALSE(va.empty());
    EXPECT_TRUE(ParseVerkeer(va.back()).shared);
    EXPECT_FALSE(ParseVerkeer(va.back()).leader);
}

TEST_F(Conversation, CbRadioRelaysOnTheChannelFromAdmittedHostsOnly) {
    Client a = NewClient("Anna", 0), b = NewClient("Bert", 1), c = NewClient("Carla", 2);
    Hello(a);
    Hello(b);
    Hello(c);
    Drain();
    // Each radio uses its own socket: same host, another port.
    auto radio = [](const Client& cl) {
        Peer p = cl.addr;
        p.port = static_cast<uint16_t>(p.port + 1000);
        return p;
    };
    auto in = [&](const Peer& p) {
        std::vector<std::string> out;
        for (Outgoing& o : server_->TakeOutgoing())
            if (o.to == p) out.push_back(o.bytes);
        return out;
    };
    server_->HandleDatagram(radio(a), BuildCb(1, 19, 0, 0, a.id, {}, {}), now_);
    auto r = in(radio(a));
    ASSERT_EQ(r.size(), 1u);
    auto h = ParseCb(r[0]);
    ASSERT_TRUE(h);
    EXPECT_EQ(h->type, 4);
    EXPECT_TRUE(h->payload.empty());
    server_->HandleDatagram(radio(b), BuildCb(1, 19, 0, 0, b.id, {}, {}), now_);
    r = in(radio(b));
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(ParseCb(r[0])->payload, "Anna");
    server_->HandleDatagram(radio(c), BuildCb(1, 7, 0, 0, c.id, {}, {}), now_);
    in(radio(c));

    // A register naming somebody else's id from another host is ignored.
    Peer stranger = Peer::V4(10, 9, 8, 7, 5555);
    server_->HandleDatagram(stranger, BuildCb(1, 19, 0, 0, a.id, {}, {}), now_);
    EXPECT_TRUE(in(stranger).empty());

    server_->HandleDatagram(radio(a), BuildCb(2, 19, 1, 42, a.id, {}, "opus-frame"), now_);
    auto out = server_->TakeOutgoing();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_TRUE(out[0].to == radio(b));
    auto v = ParseCb(out[0].bytes);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->type, 2);
    EXPECT_EQ(v->player, a.id);
    EXPECT_EQ(v->name, "Anna");
    EXPECT_EQ(v->sequence, 42);
    EXPECT_EQ(v->payload, "opus-frame");

    // Voice claiming another id, from the stranger, or too large: dropped.
    server_->HandleDatagram(radio(a), BuildCb(2, 19, 1, 43, b.id, {}, "x"), now_);
    server_->HandleDatagram(stranger, BuildCb(2, 19, 1, 1, a.id, {}, "x"), now_);
    server_->HandleDatagram(radio(a), BuildCb(2, 19, 1, 44, a.id, {}, std::string(1001, 'x')), now_);
    EXPECT_TRUE(server_->TakeOutgoing().empty());
    EXPECT_GE(server_->Stats().cb_rejected, 4u);
}

TEST_F(Conversation, AppearanceUploadsAreOwnedAndAnnounced) {
    Client a = NewClient("Anna", 0), b = NewClient("Bert", 1);
    Hello(a);
    Hello(b);
    const std::string sii = "\xEF\xBB\xBF\r\nSiiNunit\n{\nvehicle : .v {\n}\n}\n";
    uint32_t version = 0;
    Peer web = a.addr;
    web.port = 55000;  // another connection from the same host
    EXPECT_EQ(server_->UploadAppearance(b.addr, a.id, false, sii, version), UploadResult::NotYours);
    EXPECT_EQ(server_->UploadAppearance(web, a.id, false, "siinunit {}", version), UploadResult::NotSii);
    EXPECT_EQ(server_->UploadAppearance(web, a.id, false, std::string("SiiNunit\0x", 10), version),
              UploadResult::NotSii);
    EXPECT_EQ(server_->UploadAppearance(web, a.id, false, "SiiNunit" + std::string(600000, ' '), version),
              UploadResult::TooLarge);
    EXPECT_EQ(server_->UploadAppearance(web, 999, false, sii, version), UploadResult::UnknownPlayer);
    ASSERT_EQ(server_->UploadAppearance(web, a.id, false, sii, version), UploadResult::Ok);
    EXPECT_EQ(version, 1u);
    // The same file again keeps its version; a new one counts up.
    ASSERT_EQ(server_->UploadAppearance(web, a.id, false, sii, version), UploadResult::Ok);
    EXPECT_EQ(version, 1u);
    ASSERT_EQ(server_->UploadAppearance(web, a.id, true, "SiiNunit{trailer : .t {}}", version), UploadResult::Ok);
    EXPECT_EQ(server_->Appearance(a.id, false).value_or(""), sii);
    EXPECT_FALSE(server_->Appearance(b.id, false));
    Drain();
    State(a, 1, 2);
    auto rs = Of(b, ServerMessage::Rs);
    ASSERT_EQ(rs.size(), 1u);
    RemoteSample s{};
    ASSERT_TRUE(ParseRs(rs[0], s));
    EXPECT_EQ(s.truck_version, 1);
    EXPECT_EQ(s.trailer_version, 1);
}

TEST_F(Conversation, BrokenDatagramsAreCountedNeverFatal) {
    Client a = NewClient("Anna", 0);
    Hello(a);
    Drain();
    // Eleven are malformed; the bad key is a refusal and the last one is oversized.
    const std::string junk[] = {
        "",
        "{",
        "not json",
        "{\"t\":1}",
        "{\"t\":\"state\",\"x\":[[[[[[1]]]]]]}",
        "{\"t\":\"state\",\"x\":1}",  // no z
        "{\"t\":\"state\",\"x\":nan,\"z\":1}",
        "{\"t\":\"clock\",\"c\":-5}",
        "{\"t\":\"chat\",\"tekst\":\"\\uZZZZ\"}",
        "{\"t\":\"hello\",\"pv\":1,\"cv\":121,\"name\":\"Ok Naam\",\"sleutel\":\"../../etc\"}",
        "CB",
        std::string("CB\x01\x02\x13\x01\x00\x00\x01\x00\x00\x00\xFF", 13),
        std::string(9000, '{'),
    };
    for (const std::string& j : junk) Send(a, j);
    ServerStats st = server_->Stats();
    EXPECT_EQ(st.malformed, 11u);
    EXPECT_EQ(st.refused, 1u);
    EXPECT_EQ(st.rate_limited, 0u);
    EXPECT_EQ(st.oversized, 1u);
    EXPECT_EQ(server_->PlayerCount(), 1u);
}

TEST_F(Conversation, FloodsAreRateLimitedPerAddress) {
    Client a = NewClient("Anna", 0), b = NewClient("Bert", 1);
    Hello(a);
    Hello(b);
    for (int i = 0; i < 1000; ++i) Send(a, kPingMessage);
    EXPECT_GE(server_->Stats().rate_limited, 500u);
    Drain();
    // The other address is unaffected, and the flooder recovers after a second.
    Send(b, kPingMessage);
    EXPECT_EQ(Inbox(b).size(), 1u);
    now_ += 1000;
    Send(a, kPingMessage);
    EXPECT_EQ(Inbox(a).size(), 1u);
}

TEST_F(Conversation, WebTextsFollowTheLiveState) {
    ServerConfig cfg;
    cfg.cities.push_back({"ams", "Amsterdam", -100.5, 200.25});
    cfg.zones.push_back({10, 20, 30});
    cfg.zones.push_back({1, 2, 0});  // no radius: left out
    Make(cfg);
    Client a = NewClient("Anna", 0), b = NewClient("Bert", 1);
    Hello(a);
    Hello(b);
    State(a, 260, -10);
    char buf[kJobBufferSize];
    JobMessage job;
    job.cargo_id = "";
    job.cargo = "";
    job.source_company_id = "";
    job.source_company = "";
    job.source_city_id = "";
    job.source_city = "";
    job.destination_company_id = "";
    job.destination_company = "";
    job.destination_city_id = "";
    job.destination_city = "";
    job.active = true;
    job.cargo = "Hout";
    job.source_city = "Berlijn";
    job.destination_city = "Praag";
    job.income = 4500;
    job.planned_km = 350;
    job.loaded = true;
    Send(a, std::string_view(buf, FormatJob(a.name, job, buf)));
    char cbuf[kClockBufferSize];
    Send(a, std::string_view(cbuf, FormatClock(a.name, 5, 37, cbuf)));
    char vbuf[kVrachtBufferSize];
    VrachtMessage v;
    v.cargo = "";
    v.source_city = "";
    v.destination_city = "";
    v.cargo = "Hout";
    v.source_city = "Berlijn";
    v.destination_city = "Praag";
    v.revenue = 4200;
    v.km = 351;
    v.damage = 0.02;
    Send(a, std::string_view(vbuf, FormatVracht(a.name, v, vbuf)));

    std::string tablet = server_->TabletText(now_);
    std::vector<std::vector<std::string>> lines;
    size_t start = 0;
    while (start < tablet.size()) {
        size_t end = tablet.find('\n', start);
        std::string line = tablet.substr(start, end - start);
        std::vector<std::string> fields;
        size_t f = 0;
        for (;;) {
            size_t t = line.find('\t', f);
            fields.push_back(line.substr(f, t == std::string::npos ? std::string::npos : t - f));
            if (t == std::string::npos) break;
            f = t + 1;
        }
        lines.push_back(fields);
        start = end + 1;
    }
    ASSERT_EQ(lines.size(), 5u);  // O, N, two P, one L
    EXPECT_EQ(lines[0][0], "O");
    EXPECT_EQ(lines[0][1], "2");
    EXPECT_EQ(lines[1][1], "Vorlan dev server");
    const auto& pa = lines[2];
    ASSERT_EQ(pa.size(), 26u);
    EXPECT_EQ(pa[1], std::to_string(a.id));
    EXPECT_EQ(pa[2], "Anna");
    EXPECT_EQ(pa[3], "1");
    EXPECT_EQ(std::stod(pa[4]), 260);
    EXPECT_EQ(pa[8], "1");
    EXPECT_EQ(pa[10], "Hout");
    EXPECT_EQ(pa[14], "Berlijn");
    EXPECT_EQ(pa[19], "4500");
    EXPECT_EQ(pa[20], "350");
    EXPECT_EQ(pa[21], "1");
    EXPECT_EQ(pa[22], "37");
    const auto& pb = lines[3];
    EXPECT_EQ(pb[3], "0") << "no state yet: in the menu";
    EXPECT_EQ(pb[22], "") << "no ping yet";
    const auto& l = lines[4];
    ASSERT_EQ(l.size(), 10u);
    EXPECT_EQ(l[1], "1700000000000");
    EXPECT_EQ(l[2], "Anna");
    EXPECT_EQ(l[3], "afgeleverd");
    EXPECT_EQ(l[7], "4200");
    EXPECT_EQ(l[8], "351");

    std::string kaart = server_->KaartText();
    EXPECT_NE(kaart.find("V 250\n"), std::string::npos);
    EXPECT_NE(kaart.find("S\tams\tAmsterdam\t-100.5\t200.2"), std::string::npos);
    EXPECT_NE(kaart.find("\n1 -1\n"), std::string::npos);  // 260 / 250 -> 1, -10 / 250 -> -1

    std::string zones = server_->BotsvrijText();
    EXPECT_NE(zones.find("10.0 20.0 30.0\n"), std::string::npos);
    EXPECT_EQ(zones.find("1.0 2.0 0.0"), std::string::npos);
}

// ---- Friends and companies ----------------------------------------------------------------------

TEST_F(Conversation, FriendsRequestsAndMessagesAreAnsweredAndServed) {
    Client a = NewClient("Anna", 1), b = NewClient("Bert", 2);
    Hello(a);
    Hello(b);
    Drain();
    EXPECT_TRUE(server_->SociaalText(Key(99)).empty()) << "nobody played with that key";
    EXPECT_TRUE(Sociaal(a).empty());

    Admin(a, "vriend", b.id, 0, "");
    EXPECT_EQ(Lines(a), std::vector<std::string>{"Vriendverzoek aan Bert verstuurd."});
    EXPECT_EQ(Lines(b), std::vector<std::string>{"Anna wil je vriend worden. Kijk bij Vrienden op de tablet."});
    Admin(a, "vriend", b.id, 0, "");
    EXPECT_EQ(Lines(a), std::vector<std::string>{"Je verzoek aan Bert wacht nog."});
    Admin(a, "vriend", a.id, 0, "");
    EXPECT_EQ(Lines(a), std::vector<std::string>{"Jezelf als vriend toevoegen kan niet."});
    auto requests = Kind(Sociaal(b), 'R');
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0][1], "Anna");

    Admin(b, "vja", 0, 0, "anna");  // names are matched without regard to case
    EXPECT_EQ(Lines(b), std::vector<std::string>{"Je bent nu vrienden met Anna."});
    EXPECT_EQ(Lines(a), std::vector<std::string>{"Bert en jij zijn nu vrienden."});
    auto fa = Kind(Sociaal(a), 'F');
    ASSERT_EQ(fa.size(), 1u);
    EXPECT_EQ(fa[0], (std::vector<std::string>{"F", "Bert", "Bert", "1", std::to_string(b.id)}));
    EXPECT_TRUE(Kind(Sociaal(b), 'R').empty());

    Admin(a, "dm", 0, 0, "Bert|Hoi Bert");
    EXPECT_EQ(Lines(a), std::vector<std::string>{"Bericht aan Bert verstuurd."});
    EXPECT_EQ(Lines(b), std::vector<std::string>{"Bericht van Anna: Hoi Bert"});
    Admin(b, "dm", 0, 0, "Anna|Hoi | Anna");
    Drain();
    auto ma = Kind(Sociaal(a), 'M');
    ASSERT_EQ(ma.size(), 2u);
    EXPECT_EQ(ma[0], (std::vector<std::string>{"M", "Bert", "1700000000000", "1", "Hoi Bert"}));
    EXPECT_EQ(ma[1], (std::vector<std::string>{"M", "Bert", "1700000000000", "0", "Hoi | Anna"}));

    // Only friends get messages; a friend removed is gone for both.
    Client c = NewClient("Carla", 3);
    Hello(c);
    Drain();
    Admin(c, "dm", 0, 0, "Anna|spam");
    EXPECT_EQ(Lines(c), std::vector<std::string>{"Anna is geen vriend van je."});
    EXPECT_TRUE(Lines(a).empty());
    Admin(c, "vja", 0, 0, "Anna");
    EXPECT_EQ(Lines(c), std::vector<std::string>{"Geen vriendverzoek van Anna."});
    Admin(b, "vweg", 0, 0, "Anna");
    EXPECT_EQ(Lines(b), std::vector<std::string>{"Anna is geen vriend meer."});
    EXPECT_TRUE(Kind(Sociaal(a), 'F').empty());

    // Offline friends stay, shown offline.
    Admin(a, "vriend", c.id, 0, "");
    Admin(c, "vriend", a.id, 0, "");  // both asked: friends at once
    Send(c, "{\"t\":\"bye\"}");
    fa = Kind(Sociaal(a), 'F');
    ASSERT_EQ(fa.size(), 1u);
    EXPECT_EQ(fa[0], (std::vector<std::string>{"F", "Carla", "Carla", "0", "0"}));
}

TEST_F(Conversation, CompaniesAreFoundedJoinedColouredLeftAndServed) {
    Client a = NewClient("Anna", 1), b = NewClient("Bert", 2), c = NewClient("Carla", 3);
    Hello(a);
    Hello(b);
    Hello(c);
    Drain();
    Admin(a, "bmaak", 0, 0, "ab|Kleine Letters|ff0000");
    EXPECT_EQ(Lines(a), std::vector<std::string>{"Afkorting: 2 tot 5 hoofdletters of cijfers."});
    Admin(a, "bmaak", 0, 0, "VLT|Vlot Transport|ff8800");
    EXPECT_EQ(Lines(a), std::vector<std::string>{"Bedrijf [VLT] Vlot Transport opgericht."});
    Admin(b, "bmaak", 0, 0, "VLT|Namaak|000000");
    EXPECT_EQ(Lines(b), std::vector<std::string>{"De afkorting VLT is al in gebruik."});
    Admin(b, "bnodig", c.id, 0, "Carla");
    EXPECT_EQ(Lines(b), std::vector<std::string>{"Je zit niet in een bedrijf."});

    Admin(a, "bnodig", b.id, 0, "Bert");
    EXPECT_EQ(Lines(a), std::vector<std::string>{"Bert uitgenodigd voor [VLT] Vlot Transport."});
    EXPECT_EQ(Lines(b),
              std::vector<std::string>{"Anna nodigt je uit voor [VLT] Vlot Transport. Kijk bij Bedrijf op de tablet."});
    auto inv = Kind(Sociaal(b), 'U');
    ASSERT_EQ(inv.size(), 1u);
    EXPECT_EQ(inv[0][2], "VLT");
    EXPECT_EQ(inv[0][3], "Vlot Transport");
    EXPECT_EQ(inv[0][4], "Anna");
    Admin(c, "bja", 0, 0, inv[0][1]);
    EXPECT_EQ(Lines(c), std::vector<std::string>{"Die uitnodiging is er niet (meer)."}) << "not invited";
    Admin(b, "bja", 0, 0, inv[0][1]);
    EXPECT_EQ(Lines(b), std::vector<std::string>{"Je bent nu lid van [VLT] Vlot Transport."});
    EXPECT_EQ(Lines(a), std::vector<std::string>{"Bert is lid geworden van [VLT]."});

    auto sa = Sociaal(a);
    auto company = Kind(sa, 'C');
    ASSERT_EQ(company.size(), 1u);
    EXPECT_EQ(company[0], (std::vector<std::string>{"C", inv[0][1], "VLT", "Vlot Transport", "ff8800", "1"}));
    auto members = Kind(sa, 'L');
    ASSERT_EQ(members.size(), 2u);
    EXPECT_EQ(members[0], (std::vector<std::string>{"L", "Anna", "1", "1"}));
    EXPECT_EQ(members[1], (std::vector<std::string>{"L", "Bert", "1", "0"}));
    EXPECT_EQ(Kind(Sociaal(b), 'C')[0][5], "0");
    EXPECT_NE(server_->TabletText(now_).find("\tVLT\tff8800\n"), std::string::npos);

    // Only the owner colours and expels.
    Admin(b, "bkleur", 0, 0, "00ff00");
    EXPECT_EQ(Lines(b), std::vector<std::string>{"Dat mag alleen de eigenaar van [VLT] Vlot Transport."});
    Admin(b, "bkick", 0, 0, "Anna");
    EXPECT_EQ(Lines(b), std::vector<std::string>{"Dat mag alleen de eigenaar van [VLT] Vlot Transport."});
    Admin(a, "bkleur", 0, 0, "00FF00");
    EXPECT_EQ(Lines(a), std::vector<std::string>{"Kleur van [VLT] opgeslagen."});
    Admin(a, "bkick", 0, 0, "Bert");
    EXPECT_EQ(Lines(a), std::vector<std::string>{"Bert uit het bedrijf gezet."});
    EXPECT_EQ(Lines(b), std::vector<std::string>{"Je bent uit [VLT] Vlot Transport gezet."});
    EXPECT_TRUE(Kind(Sociaal(b), 'C').empty());

    // The owner who leaves hands over; the last one closes the company and frees its tag.
    Admin(a, "bnodig", c.id, 0, "Carla");
    Admin(c, "bja", 0, 0, inv[0][1]);
    Drain();
    Admin(a, "bweg", 0, 0, "");
    EXPECT_EQ(Lines(a), std::vector<std::string>{"Je hebt [VLT] Vlot Transport verlaten."});
    EXPECT_EQ(Lines(c), (std::vector<std::string>{"Anna heeft [VLT] verlaten.",
                                                  "Jij bent nu de eigenaar van [VLT] Vlot Transport."}));
    EXPECT_EQ(Kind(Sociaal(c), 'C')[0][5], "1");
    Admin(c, "bweg", 0, 0, "");
    Drain();
    Admin(b, "bmaak", 0, 0, "VLT|Opvolger|123456");
    EXPECT_EQ(Lines(b), std::vector<std::string>{"Bedrijf [VLT] Opvolger opgericht."});
}

TEST_F(Conversation, HostileSocialTextsStayInsideTheirFields) {
    Client a = NewClient("Anna", 1), b = NewClient("Bert", 2);
    Hello(a);
    Hello(b);
    Admin(a, "vriend", b.id, 0, "");
    Admin(b, "vja", 0, 0, "Anna");
    Admin(a, "dm", 0, 0, "Bert|regel\n\tF\tNep\tNep\t1\t99\nM\x01");
    Admin(a, "bmaak", 0, 0, "EVIL|Naam\tmet\ntab|zzzzzz");
    Drain();
    auto sb = Sociaal(b);
    ASSERT_EQ(Kind(sb, 'F').size(), 1u) << server_->SociaalText(b.key);
    ASSERT_EQ(Kind(sb, 'M').size(), 1u);
    EXPECT_EQ(Kind(sb, 'M')[0].size(), 5u);
    auto ca = Kind(Sociaal(a), 'C');
    ASSERT_EQ(ca.size(), 1u);
    EXPECT_EQ(ca[0].size(), 6u);
    EXPECT_EQ(ca[0][4], "ffffff") << "a colour that is none becomes white";
}

// Every admin action, sent by a player without rights: refused with the same line, and nothing
// happens to anybody.
TEST_F(Conversation, EveryAdminActionWithoutRightsIsRefused) {
    Client boss = NewClient("Baas", 0, kAdminKey), a = NewClient("Anna", 1), b = NewClient("Bert", 2);
    Hello(boss);
    Hello(a);
    Hello(b);
    // Rights given and then taken in the game count as none.
    Admin(boss, "admin", a.id, 0, "");
    Admin(boss, "geenadmin", a.id, 0, "");
    Drain();
    struct Case {
        const char* action;
        bool names_player;
        uint32_t minutes;
        const char* text;
    };
    const Case cases[] = {
        {"zeg", false, 0, "nep-mededeling"},
        {"kick", true, 0, "weg"},
        {"ban", true, 10, "weg"},
        {"mute", true, 0, ""},
        {"unmute", true, 0, ""},
        {"admin", true, 0, ""},
        {"geenadmin", true, 0, ""},
        {"begrenzer", false, 0, "90"},
        {"pauze", false, 0, "blok"},
        {"console", false, 0, "dicht"},
        {"verkeer", false, 0, "5"},
        {"tijd", false, 0, "12:00"},
        {"weer", false, 0, "regen"},
        {"bestaatniet", false, 0, ""},
    };
    for (const Case& k : cases) {
        for (uint32_t target : {b.id, a.id, boss.id}) {
            Admin(a, k.action, k.names_player ? target : 0, k.minutes, k.text);
            EXPECT_EQ(Lines(a), std::vector<std::string>{"Dat mag alleen een beheerder."}) << k.action;
            EXPECT_TRUE(Inbox(b).empty()) << k.action;
            EXPECT_TRUE(Inbox(boss).empty()) << k.action;
            if (!k.names_player) break;
        }
    }
    EXPECT_EQ(server_->PlayerCount(), 3u);
    // Nobody was muted: Bert still reaches the others.
    Chat(b, "hallo");
    EXPECT_EQ(Of(boss, ServerMessage::Chat).size(), 1u);
    // The rules and the world are as configured, and Anna is still no admin.
    Drain();
    Send(a, "{\"t\":\"hello\",\"pv\":1,\"cv\":121,\"name\":\"Anna\",\"sleutel\":\"" + a.key +
                "\",\"dlc\":\"\",\"mods\":\"\"}");
    auto in = Inbox(a);
    bool rules_seen = false, world_seen = false, welcomed = false;
    for (const std::string& d : in) {
        if (ClassifyDatagram(d) == ServerMessage::Regels) {
            rules_seen = true;
            EXPECT_EQ(ParseRegels(d).speed_limit, 0);
            EXPECT_FALSE(ParseRegels(d).pause_blocked);
        } else if (ClassifyDatagram(d) == ServerMessage::Wereld) {
            world_seen = true;
            EXPECT_EQ(ParseWereld(d).weather, -1);
        } else if (ClassifyDatagram(d) == ServerMessage::Welkom) {
            welcomed = true;
            EXPECT_FALSE(ParseWelkom(d).admin);
        }
    }
    EXPECT_TRUE(rules_seen && world_seen && welcomed);
}

// The database outlives the server: a new server on the same file knows the friends, the
// company, the ban, the mute and the rights given in the game.
TEST_F(Conversation, ARestartFindsFriendsCompaniesBansMutesAndRights) {
    const std::filesystem::path db =
        std::filesystem::temp_directory_path() / ("vorlan_devserver_" + std::to_string(getpid()) + ".db");
    std::filesystem::remove(db);
    ServerConfig cfg;
    cfg.database = db.string();
    Make(cfg);
    ASSERT_TRUE(server_->StoreError().empty()) << server_->StoreError();
    Client boss = NewClient("Baas", 0, kAdminKey), a = NewClient("Anna", 1), b = NewClient("Bert", 2),
           c = NewClient("Carla", 3), d = NewClient("Dirk", 4);
    for (Client* x : {&boss, &a, &b, &c, &d}) Hello(*x);
    Admin(a, "vriend", c.id, 0, "");
    Admin(c, "vja", 0, 0, "Anna");
    Admin(a, "dm", 0, 0, "Carla|tot morgen");
    Admin(a, "bmaak", 0, 0, "VLT|Vlot|ff8800");
    Admin(boss, "ban", b.id, 60, "vals spel");
    Admin(boss, "mute", c.id, 0, "");
    Admin(boss, "admin", d.id, 0, "");

    server_.reset();
    pending_.clear();
    now_ = 5000;  // a new server clock
    Make(cfg);
    ASSERT_TRUE(server_->StoreError().empty()) << server_->StoreError();
    auto sa = Sociaal(a);
    ASSERT_EQ(Kind(sa, 'F').size(), 1u);
    EXPECT_EQ(Kind(sa, 'F')[0][1], "Carla");
    ASSERT_EQ(Kind(sa, 'M').size(), 1u);
    EXPECT_EQ(Kind(sa, 'M')[0][4], "tot morgen");
    EXPECT_EQ(Kind(sa, 'C')[0][2], "VLT");

    Send(b, "{\"t\":\"hello\",\"pv\":1,\"cv\":121,\"name\":\"Bert\",\"sleutel\":\"" + b.key +
                "\",\"dlc\":\"\",\"mods\":\"\"}");
    auto w = Of(b, ServerMessage::Weiger);
    ASSERT_EQ(w.size(), 1u);
    EXPECT_NE(ScanString(w[0], "reden").value_or("").find("vals spel"), std::string::npos);
    EXPECT_NE(ScanString(w[0], "reden").value_or("").find("(nog 1 uur)"), std::string::npos);

    Hello(c);
    Hello(d);
    Hello(boss);
    Drain();
    Chat(c, "mag ik weer?");
    EXPECT_EQ(Lines(c), std::vector<std::string>{"Je bent gedempt: je chatregels gaan niet naar de anderen."});
    EXPECT_TRUE(Of(boss, ServerMessage::Chat).empty());
    Admin(d, "unmute", c.id, 0, "");
    EXPECT_EQ(Lines(d), std::vector<std::string>{"Carla mag weer chatten."}) << "Dirk's rights survived";

    // The ban ends on the wall clock: an hour later (server clock) Bert is let in.
    now_ += 3600 * 1000 + 1;
    server_->Tick(now_);
    Drain();
    Send(b, "{\"t\":\"hello\",\"pv\":1,\"cv\":121,\"name\":\"Bert\",\"sleutel\":\"" + b.key +
                "\",\"dlc\":\"\",\"mods\":\"\"}");
    EXPECT_EQ(Of(b, ServerMessage::Welkom).size(), 1u);
    server_.reset();
    for (const char* tail : {"", "-wal", "-shm"}) std::filesystem::remove(db.string() + tail);
}

TEST_F(Conversation, ADatabaseThatCannotBeOpenedIsReported) {
    ServerConfig cfg;
    cfg.database = "/nonexistent-folder/x/vorlan.db";
    Make(cfg);
    EXPECT_FALSE(server_->StoreError().empty());
}

}  // namespace
}  // namespace vorlan::devserver
