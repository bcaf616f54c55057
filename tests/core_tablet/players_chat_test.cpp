// Players, chat and notices: reading the server block, the history limits, sending, the notices'
// timing and the players page's rows.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/tablet/players_chat_logic.h"
#include "core/tablet/web_data.h"
#include "protocol/access.h"

namespace vorlan {
namespace {

const char* Same(const char* text) { return text; }

// A server block as the plug-in leaves it, on the heap (25 KB).
class ServerBlockTest : public ::testing::Test {
protected:
    void SetUp() override {
        block_ = std::make_unique<ServerBlock>();
        ResetBlock(*block_, kServerBlockVersion);
    }
    void Chat(uint32_t kind, int32_t sender, const char* name, const char* text) {
        ChatEntry e{};
        e.kind = kind;
        e.sender_id = sender;
        std::strncpy(e.name, name, sizeof e.name - 1);
        std::strncpy(e.text, text, sizeof e.text - 1);
        PushChatEntry(*block_, e);
    }
    void Connection(uint32_t state, const char* server, const char* welcome, const char* reason) {
        StoreTextField(block_->server_name, server);
        StoreTextField(block_->welcome_text, welcome);
        StoreTextField(block_->reason, reason);
        ExchangeField(block_->connection_state, state);
        IncrementField(block_->event_counter);
    }
    void Read(uint64_t now) { ReadServerBlock(*block_, reader_, now, 14, 5); }

    std::unique_ptr<ServerBlock> block_;
    ChatReader reader_;
};

TEST_F(ServerBlockTest, ChatLinesAreStampedAndTheHistoryKeepsTheNewest100) {
    Chat(kChatOrdinary, 7, "Piet", "hallo");
    Read(1000);
    ASSERT_EQ(reader_.history.lines.size(), 1u);
    const ChatLine& line = reader_.history.lines.front();
    EXPECT_EQ(line.name, "Piet");
    EXPECT_EQ(line.text, "hallo");
    EXPECT_EQ(line.tick, 1000u);
    EXPECT_STREQ(line.time_of_day, "14:05");
    EXPECT_TRUE(reader_.history.new_lines);
    reader_.history.new_lines = false;
    Read(1100);
    EXPECT_FALSE(reader_.history.new_lines) << "no new line, no scroll";

    // 150 more lines over several frames (the ring holds 64): the history keeps the newest 100.
    for (int i = 0; i < 150; ++i) {
        Chat(kChatOrdinary, 7, "Piet", std::to_string(i).c_str());
        if (i % 50 == 49) Read(2000 + i);
    }
    EXPECT_EQ(reader_.history.lines.size(), 100u);
    EXPECT_EQ(reader_.history.lines.front().text, "50");
    EXPECT_EQ(reader_.history.lines.back().text, "149");
}

TEST_F(ServerBlockTest, APlugInRestartIsReadFromTheStart) {
    for (int i = 0; i < 5; ++i) Chat(kChatOrdinary, 1, "a", "oud");
    Read(100);
    ResetBlock(*block_, kServerBlockVersion);
    Chat(kChatSystem, 0, "", "nieuw");
    Read(200);
    ASSERT_EQ(reader_.history.lines.size(), 6u);
    EXPECT_EQ(reader_.history.lines.back().text, "nieuw");
}

TEST_F(ServerBlockTest, AnnouncementsBecomeTheLastAnnouncement) {
    Chat(kChatAnnouncement, 0, "", "Herstart om 20:00");
    Chat(kChatOrdinary, 3, "Jan", "ok");
    Read(5000);
    EXPECT_TRUE(reader_.history.has_announcement);
    EXPECT_EQ(reader_.history.announcement, "Herstart om 20:00");
    EXPECT_EQ(reader_.history.announcement_tick, 5000u);
    EXPECT_EQ(reader_.history.lines.size(), 2u) << "listed in the history too";
}

TEST_F(ServerBlockTest, ConnectionEventsAndThePlugInGoingAway) {
    Read(100);
    EXPECT_EQ(reader_.connection.state, kConnectionNone);
    Connection(kConnectionWelcomed, "Proefserver", "Rij voorzichtig", "");
    Read(200);
    EXPECT_EQ(reader_.connection.state, kConnectionWelcomed);
    EXPECT_EQ(reader_.connection.change_tick, 200u);
    EXPECT_EQ(reader_.connection.server_name, "Proefserver");
    EXPECT_EQ(reader_.connection.welcome_text, "Rij voorzichtig");

    // A second welcome without a state change does not count an event: nothing changes.
    Read(5000);
    EXPECT_EQ(reader_.connection.change_tick, 200u);

    Connection(kConnectionKicked, "Proefserver", "", "Te hard gereden");
    Read(6000);
    EXPECT_EQ(reader_.connection.state, kConnectionKicked);
    EXPECT_EQ(reader_.connection.reason, "Te hard gereden");
    EXPECT_EQ(reader_.connection.change_tick, 6000u);

    // Shutdown mark: state 0 without an event.
    ExchangeField(block_->connection_state, 0u);
    Read(7000);
    EXPECT_EQ(reader_.connection.state, kConnectionNone);
    EXPECT_EQ(reader_.connection.change_tick, 6000u);
}

TEST(ChatStatus, StatusLine) {
    struct Case {
        bool present;
        uint32_t block_state, remembered;
        ChatStatus status;
    } cases[] = {
        {false, kConnectionWelcomed, kConnectionWelcomed, ChatStatus::NoPlugin},
        {true, kConnectionRefused, kConnectionRefused, ChatStatus::Refused},
        {true, kConnectionNone, kConnectionKicked, ChatStatus::Refused},
        {true, kConnectionWelcomed, kConnectionWelcomed, ChatStatus::Welcomed},
        {true, kConnectionNone, kConnectionNone, ChatStatus::Waiting},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ChatStatusOf(c.present, c.block_state, c.remembered), c.status) << c.block_state << c.remembered;
}

TEST_F(ServerBlockTest, SendingGoesThroughTheQueueOnlyWhileWelcomed) {
    char input[201] = "  hallo allemaal";
    EXPECT_FALSE(SendChatInput(nullptr, input, sizeof input)) << "no server block";
    ExchangeField(block_->connection_state, static_cast<uint32_t>(kConnectionRefused));
    EXPECT_FALSE(SendChatInput(block_.get(), input, sizeof input));
    EXPECT_STREQ(input, "  hallo allemaal") << "kept when not sent";
    EXPECT_EQ(block_->chat_queue_write, 0u);

    ExchangeField(block_->connection_state, static_cast<uint32_t>(kConnectionWelcomed));
    EXPECT_TRUE(SendChatInput(block_.get(), input, sizeof input));
    EXPECT_STREQ(input, "") << "cleared once queued";
    char blank[201] = "    ";
    EXPECT_FALSE(SendChatInput(block_.get(), blank, sizeof blank));

    std::vector<std::string> sent;
    DrainChatQueue(*block_, [&](const ChatEntry& e) { sent.emplace_back(e.text); });
    EXPECT_EQ(sent, std::vector<std::string>{"hallo allemaal"});
}

// ---- Notices -------------------------------------------------------------------------------------

TEST(Notices, Fade) {
    struct Case {
        uint64_t elapsed, span;
        float opacity;
    } cases[] = {
        {0, 10000, 1},     {8499, 10000, 1},  {8500, 10000, 1}, {9250, 10000, 0.5f}, {9999, 10000, 1 / 1500.0f},
        {10000, 10000, 0}, {20000, 10000, 0},
    };
    for (const Case& c : cases) EXPECT_FLOAT_EQ(Fade(c.elapsed, c.span), c.opacity) << c.elapsed;
}

ChatReader Connected(uint32_t state, uint64_t change_tick) {
    ChatReader r;
    r.connection.state = state;
    r.connection.change_tick = change_tick;
    r.connection.server_name = "Proefserver";
    r.connection.welcome_text = "Rij voorzichtig";
    r.connection.reason = "Geen plaats";
    return r;
}

TEST(Notices, RefusedShowsTheFullTextFor20sThenASmallBannerAndAgainWithTheTablet) {
    ChatReader r = Connected(kConnectionRefused, 1000);
    struct Case {
        uint64_t now;
        bool tablet_open;
        bool full;
    } cases[] = {
        {1000, false, true}, {20999, false, true}, {21000, false, false}, {500000, false, false}, {500000, true, true}};
    for (const Case& c : cases) {
        NoticePlan plan = PlanNotices(r, c.now, c.tablet_open, Same);
        ASSERT_EQ(plan.notices.size(), 1u) << c.now;
        const Notice& n = plan.notices[0];
        EXPECT_STREQ(n.id, "##vorlan_toegang");
        EXPECT_EQ(n.colour, NoticeColour::Red);
        EXPECT_EQ(n.title, "Vorlan: de server laat je niet toe");
        EXPECT_EQ(n.y, 56);
        if (c.full) {
            EXPECT_EQ(n.body, "Geen plaats\nJe rijdt nu alleen; andere spelers zien je niet.") << c.now;
            EXPECT_EQ(n.opacity, 1) << c.now;
        } else {
            EXPECT_EQ(n.body, "") << c.now;
            EXPECT_FLOAT_EQ(n.opacity, 0.8f) << c.now;
        }
    }
    r.connection.state = kConnectionKicked;
    EXPECT_EQ(PlanNotices(r, 2000, false, Same).notices[0].title, "Vorlan: je bent uit de server gezet");
}

TEST(Notices, WelcomeFor10sWhileTheTabletIsClosed) {
    ChatReader r = Connected(kConnectionWelcomed, 1000);
    NoticePlan plan = PlanNotices(r, 2000, false, Same);
    ASSERT_EQ(plan.notices.size(), 1u);
    EXPECT_EQ(plan.notices[0].title, "Welkom op Proefserver");
    EXPECT_EQ(plan.notices[0].body, "Rij voorzichtig");
    EXPECT_EQ(plan.notices[0].colour, NoticeColour::Green);
    EXPECT_EQ(plan.notices[0].opacity, 1);
    EXPECT_FLOAT_EQ(PlanNotices(r, 10250, false, Same).notices[0].opacity, 0.5f);
    EXPECT_TRUE(PlanNotices(r, 11000, false, Same).notices.empty());
    EXPECT_TRUE(PlanNotices(r, 2000, true, Same).notices.empty()) << "not while the tablet is open";
    r.connection.server_name.clear();
    EXPECT_EQ(PlanNotices(r, 2000, false, Same).notices[0].title, "Welkom op Vorlan");
}

TEST(Notices, AnnouncementGoesBelowTheNoticeAboveItAndNeverIntoThePopUp) {
    struct Case {
        uint32_t state;
        float y;
    } cases[] = {{kConnectionNone, 56}, {kConnectionWelcomed, 136}, {kConnectionRefused, 126}};
    for (const Case& c : cases) {
        ChatReader r = Connected(c.state, 1000);
        ChatLine a;
        a.kind = kChatAnnouncement;
        a.text = "Herstart";
        a.tick = 3000;
        AddChatLine(r.history, a);
        NoticePlan plan = PlanNotices(r, 4000, false, Same);
        ASSERT_FALSE(plan.notices.empty());
        const Notice& n = plan.notices.back();
        EXPECT_STREQ(n.id, "##vorlan_mededeling");
        EXPECT_EQ(n.title, "Mededeling van de server");
        EXPECT_EQ(n.body, "Herstart");
        EXPECT_EQ(n.y, c.y) << c.state;
        EXPECT_TRUE(plan.popup.empty()) << "an announcement is never a pop-up";
        for (const Notice& later : PlanNotices(r, 15000, false, Same).notices)
            EXPECT_STRNE(later.id, "##vorlan_mededeling") << "gone after 12 s";
    }
}

TEST(Notices, PopUpShowsTheNewestSixFreshLinesOldestFirst) {
    ChatReader r;
    for (int i = 0; i < 7; ++i) {
        ChatLine line;
        line.text = std::to_string(i);
        line.tick = 10000 + i * 1000;
        AddChatLine(r.history, line);
    }
    NoticePlan plan = PlanNotices(r, 17000, false, Same);
    ASSERT_EQ(plan.popup.size(), 6u);
    EXPECT_EQ(plan.popup.front().line->text, "1");
    EXPECT_EQ(plan.popup.back().line->text, "6");
    EXPECT_TRUE(PlanNotices(r, 17000, true, Same).popup.empty()) << "no pop-ups while the tablet is open";
    // At 22.5 s line 0 is 12.5 s old and stops the search; line 1 (11.5 s) is fading out.
    plan = PlanNotices(r, 22500, false, Same);
    ASSERT_EQ(plan.popup.size(), 6u);
    EXPECT_EQ(plan.popup.front().line->text, "1");
    EXPECT_FLOAT_EQ(plan.popup.front().opacity, 500 / 1500.0f);
    EXPECT_FLOAT_EQ(plan.popup.back().opacity, 1.0f);
    // At 23 s line 1 is exactly 12 s old: gone.
    plan = PlanNotices(r, 23000, false, Same);
    ASSERT_EQ(plan.popup.size(), 5u);
    EXPECT_EQ(plan.popup.front().line->text, "2");
    EXPECT_FLOAT_EQ(plan.popup.front().opacity, 1000 / 1500.0f);
}

TEST(Notices, OwnLinesShowTheNameInOrange) {
    ChatLine mine;
    mine.sender_id = 42;
    EXPECT_EQ(SenderColour(mine, 42), NoticeColour::Orange);
    EXPECT_EQ(SenderColour(mine, 7), NoticeColour::LightBlue);
}

// ---- Players page --------------------------------------------------------------------------------

WebPlayer Player(const char* name, bool in_world, double x, double z) {
    WebPlayer p;
    p.name = name;
    p.in_world = in_world;
    p.x = x;
    p.z = z;
    return p;
}

TEST(PlayersPage, NearestFirstAndUnknownDistancesLast) {
    std::vector<WebPlayer> players = {Player("menu", false, 0, 0), Player("ver", true, 3000, 4000),
                                      Player("dichtbij", true, 103, 204), Player("midden", true, 1000, 0)};
    OwnPosition own{true, 100, 200};
    EXPECT_DOUBLE_EQ(PlayerDistance(players[2], own), 5);
    EXPECT_EQ(PlayerDistance(players[0], own), kUnknownDistance);
    std::vector<size_t> order = PlayersByDistance(players, own);
    EXPECT_EQ(order, (std::vector<size_t>{2, 3, 1, 0}));
    // Without the own state every distance is unknown.
    EXPECT_EQ(PlayerDistance(players[2], OwnPosition{}), kUnknownDistance);
}

TEST(PlayersPage, PingColoursAndTexts) {
    struct Case {
        int ping;
        PingColour colour;
        const char* text;
    } cases[] = {{-1, PingColour::None, "-"},         {0, PingColour::Green, "0 ms"},
                 {149, PingColour::Green, "149 ms"},  {150, PingColour::Orange, "150 ms"},
                 {299, PingColour::Orange, "299 ms"}, {300, PingColour::Red, "300 ms"}};
    for (const Case& c : cases) {
        EXPECT_EQ(PingColourOf(c.ping), c.colour) << c.ping;
        EXPECT_EQ(PingText(c.ping), c.text);
    }
    EXPECT_EQ(SpeedText(-25.0f, Same), "90 km/u") << "reversing counts as speed";
    EXPECT_EQ(SpeedText(0, Same), "0 km/u");
}

TEST(PlayersPage, TagColours) {
    uint8_t rgb[3];
    ASSERT_TRUE(ParseTagColour("FF8000", rgb));
    EXPECT_EQ(rgb[0], 255);
    EXPECT_EQ(rgb[1], 128);
    EXPECT_EQ(rgb[2], 0);
    EXPECT_TRUE(ParseTagColour("0a0b0c", rgb));
    EXPECT_EQ(rgb[2], 12);
    EXPECT_FALSE(ParseTagColour("", rgb));
    EXPECT_FALSE(ParseTagColour("#FF8000", rgb));
    EXPECT_FALSE(ParseTagColour("GG0000", rgb));
}

TEST(PlayersPage, RideAlongNeedsAnotherPlayersJobWithKnownCompanies) {
    WebPlayer p = Player("Kees", true, 0, 0);
    p.has_job = true;
    p.cargo_id = "kaas";
    p.cargo = "Kaas";
    p.source_company_id = "fcp";
    p.source_city_id = "amsterdam";
    p.source_city = "Amsterdam";
    p.destination_company_id = "tree_et";
    p.destination_city_id = "berlin";
    p.destination_city = "Berlijn";
    struct Case {
        const char* what;
        void (*change)(WebPlayer&);
        bool is_me;
        bool offered;
    } cases[] = {
        {"another player's job", [](WebPlayer&) {}, false, true},
        {"my own job", [](WebPlayer&) {}, true, false},
        {"no job", [](WebPlayer& q) { q.has_job = false; }, false, false},
        {"source company unknown", [](WebPlayer& q) { q.source_company_id.clear(); }, false, false},
        {"destination company unknown", [](WebPlayer& q) { q.destination_company_id.clear(); }, false, false},
    };
    for (const Case& c : cases) {
        WebPlayer q = p;
        c.change(q);
        EXPECT_EQ(OffersRideAlong(q, c.is_me), c.offered) << c.what;
    }
    RideAlongJob job = RideAlongJobOf(p, Same);
    EXPECT_EQ(job.cargo_id, "kaas");
    EXPECT_EQ(job.source, "fcp.amsterdam");
    EXPECT_EQ(job.destination, "tree_et.berlin");
    EXPECT_EQ(job.label, "Kaas van Amsterdam naar Berlijn, net als Kees");
}

}  // namespace
}  // namespace vorlan
