// The friends, company and admin pages' rules: the server's social text (hostile ones included),
// the requests they queue, the admin test, the time field, the confirmation and the "Nu:" lines.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/tablet/social_logic.h"
#include "protocol/access.h"
#include "protocol/blocks.h"

namespace vorlan {
namespace {

const char* Same(const char* text) { return text; }

TEST(SocialText, EveryKindIsRead) {
    const SocialData d = ParseSocial(
        "R\tCarla\tCarla wil je vriend worden\n"
        "F\tBert\t[VLT] Bert\t1\t7\n"
        "F\tDirk\tDirk\t0\t0\n"
        "M\tBert\t1700000000000\t1\tHoi Bert\n"
        "M\tBert\t1700000060000\t0\tHoi | Anna\n"
        "C\t3\tVLT\tVlot Transport\tff8800\t1\n"
        "L\tAnna\t1\t1\n"
        "L\tBert\t0\t0\n"
        "U\t9\tABC\tAnder Bedrijf\tEva");  // the last line without its line end
    ASSERT_EQ(d.requests.size(), 1u);
    EXPECT_EQ(d.requests[0].name, "Carla");
    EXPECT_EQ(d.requests[0].text, "Carla wil je vriend worden");
    ASSERT_EQ(d.friends.size(), 2u);
    EXPECT_EQ(d.friends[0].display, "[VLT] Bert");
    EXPECT_TRUE(d.friends[0].online);
    EXPECT_EQ(d.friends[0].id, 7u);
    EXPECT_FALSE(d.friends[1].online);
    ASSERT_EQ(d.messages.size(), 2u);
    EXPECT_TRUE(d.messages[0].mine);
    EXPECT_EQ(d.messages[1].time, 1700000060000);
    EXPECT_EQ(d.messages[1].text, "Hoi | Anna");
    EXPECT_TRUE(d.has_company);
    EXPECT_EQ(d.company_id, "3");
    EXPECT_EQ(d.tag, "VLT");
    EXPECT_EQ(d.colour, "ff8800");
    EXPECT_TRUE(d.owner);
    ASSERT_EQ(d.members.size(), 2u);
    EXPECT_TRUE(d.members[0].owner);
    ASSERT_EQ(d.invitations.size(), 1u);
    EXPECT_EQ(d.invitations[0].inviter, "Eva");
    EXPECT_TRUE(ParseSocial("").friends.empty());
}

TEST(SocialText, HostileTextsAreBoundedAndClean) {
    // Short lines, unknown kinds, numbers that are none, control bytes and an endless name.
    std::string text = "F\tKort\n";
    text += "X\tonbekend\t1\t2\t3\n";
    text += "FF\tBert\tBert\t1\t7\n";
    text += "F\tNaam\x01\x1b[2J\tweergave\r\t1\t99999999999\n";
    text += "M\tBert\tgeen getal\t1\t" + std::string(2000, 'x') + "\n";
    text += "F\t" + std::string(62, 'a') + "\xE6\xBC\xA2\xE6\xBC\xA2\tx\t1\t1\n";  // a cut inside a character
    text += std::string("F\tnul") + '\0' + "byte\tx\t1\t1\n";
    text += "F\tkapot\xCD\tover\xC0\xAFlang\xED\xA0\x80\t1\t1\n";  // cut short, overlong, surrogate
    for (int i = 0; i < 5000; ++i) text += "R\tiemand\tverzoek\n";
    const SocialData d = ParseSocial(text);
    ASSERT_EQ(d.friends.size(), 4u);
    EXPECT_EQ(d.friends[0].name, "Naam[2J");
    EXPECT_EQ(d.friends[0].display, "weergave");
    EXPECT_EQ(d.friends[0].id, 0u) << "an id that does not fit is none";
    EXPECT_EQ(d.friends[1].name, std::string(62, 'a')) << "cut before the character that does not fit";
    EXPECT_EQ(d.friends[2].name, "nulbyte");
    EXPECT_EQ(d.friends[3].name, "kapot") << "no broken characters reach the pages or the requests";
    EXPECT_EQ(d.friends[3].display, "overlang");
    ASSERT_EQ(d.messages.size(), 1u);
    EXPECT_EQ(d.messages[0].time, 0);
    EXPECT_EQ(d.messages[0].text.size(), kSocialTextBytes);
    EXPECT_EQ(d.requests.size(), kMaxSocialRows);
}

TEST(SocialRequests, ADirectMessageIsAlwaysSentWhole) {
    auto block = std::make_unique<ServerBlock>();
    ResetBlock(*block, kServerBlockVersion);
    const struct {
        std::string friend_name;
        size_t capacity;
    } cases[] = {
        {"Bert", kDmInputBytes},                         // 189 bytes may be typed
        {"Negen9999", kDmInputBytes},                    // 9 + "|" + 189 = 199 still fits
        {"Tien999999", kDmInputBytes - 1},               // one byte less
        {std::string(64, 'n'), kRequestTextBytes - 64},  // the longest name the social text carries
    };
    for (const auto& c : cases) {
        const size_t capacity = DmInputCapacity(c.friend_name);
        EXPECT_EQ(capacity, c.capacity) << c.friend_name;
        const std::string message(capacity - 1, 'm');
        ASSERT_TRUE(WriteAdminRequest(block.get(), DirectMessage(c.friend_name, message)));
        std::vector<std::string> sent;
        DrainAdminQueue(*block, [&](const AdminRequest& r) {
            EXPECT_STREQ(r.action, "dm");
            sent.push_back(r.reason);
        });
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0], c.friend_name + "|" + message) << "cut by the queue";
    }
}

TEST(SocialRequests, NothingIsQueuedWithoutTheBlock) {
    AdminAction a;
    a.action = "kick";
    a.target_id = 3;
    EXPECT_FALSE(WriteAdminRequest(nullptr, a));
    auto block = std::make_unique<ServerBlock>();
    ResetBlock(*block, 0);  // the plug-in's block of another version
    EXPECT_FALSE(WriteAdminRequest(block.get(), a));
    EXPECT_EQ(LoadField(block->admin_queue_write), 0u);
}

TEST(SocialRequests, CompanyFormAndColour) {
    const float orange[3] = {1.0f, 0.5f, 0.0f};
    EXPECT_EQ(ColourHex(orange), "ff8000");
    const float odd[3] = {NAN, 2.0f, -1.0f};
    EXPECT_EQ(ColourHex(odd), "00ff00");
    EXPECT_EQ(FoundCompany("VLT", "Vlot Transport", orange).text, "VLT|Vlot Transport|ff8000");
    const struct {
        unsigned int typed, kept;
    } chars[] = {{'a', 'A'}, {'z', 'Z'}, {'Q', 'Q'}, {' ', 0}, {'1', 0}, {'|', 0}, {0xE9, 0}, {0x4E00, 0}};
    for (const auto& c : chars) EXPECT_EQ(TagCharacter(c.typed), c.kept) << c.typed;
    EXPECT_TRUE(IsSocialAction("bmaak"));
    EXPECT_TRUE(IsSocialAction("dm"));
    EXPECT_FALSE(IsSocialAction("kick"));
    EXPECT_FALSE(IsSocialAction("zeg"));
}

TEST(AdminTile, OnlyAWelcomedAdminSeesIt) {
    EXPECT_FALSE(AdminTileShown(nullptr));
    const struct {
        uint32_t version, state, admin;
        bool shown;
    } cases[] = {
        {kServerBlockVersion, kConnectionWelcomed, 1, true},      {kServerBlockVersion, kConnectionWelcomed, 0, false},
        {kServerBlockVersion, kConnectionNone, 1, false},         {kServerBlockVersion, kConnectionKicked, 1, false},
        {kServerBlockVersion + 1, kConnectionWelcomed, 1, false}, {kServerBlockVersion, kConnectionWelcomed, 2, false},
    };
    for (const auto& c : cases) {
        auto block = std::make_unique<ServerBlock>();
        ResetBlock(*block, c.version);
        StoreField(block->connection_state, c.state);
        StoreField(block->admin, c.admin);
        EXPECT_EQ(AdminTileShown(block.get()), c.shown) << c.version << " " << c.state << " " << c.admin;
    }
}

TEST(TimeField, ReadsHoursAndMinutesOnly) {
    const struct {
        const char* input;
        bool ok;
        const char* time;
    } cases[] = {
        {"14:30", true, "14:30"}, {"7:5", true, "07:05"}, {"0:00", true, "00:00"}, {"23:59", true, "23:59"},
        {"25:00", false, ""},     {"24:00", false, ""},   {"12:60", false, ""},    {"7:", false, ""},
        {":30", false, ""},       {"7", false, ""},       {"abc", false, ""},      {" 7:05", false, ""},
        {"7:05 ", false, ""},     {"+7:05", false, ""},   {"-1:00", false, ""},    {"123:00", false, ""},
        {"07:005", false, ""},    {"7:5x", false, ""},    {"7.05", false, ""},     {"07:05:00", false, ""},
    };
    for (const auto& c : cases) {
        TimeInput r = ReadTimeInput(c.input, 600.0);
        EXPECT_EQ(r.ok, c.ok) << c.input;
        if (c.ok)
            EXPECT_EQ(r.time, c.time) << c.input;
        else
            EXPECT_STREQ(r.error, "Tijd als HH:MM, bijvoorbeeld 14:30.") << c.input;
    }
    // Empty: the server's time now, or the request to type one.
    EXPECT_EQ(ReadTimeInput("", 615.7).time, "10:15");
    TimeInput none = ReadTimeInput("", std::nullopt);
    EXPECT_FALSE(none.ok);
    EXPECT_STREQ(none.error, "Vul een tijd in (HH:MM).");
}

TEST(TimeField, TheServerTimeRunsOnFromItsReceipt) {
    WorldRecord w;
    EXPECT_FALSE(ServerTimeNow(w, 1000).has_value()) << "no time set";
    w.time = 1430;
    w.scale = 60;
    w.receive_time = 100000;
    EXPECT_NEAR(*ServerTimeNow(w, 100000 + 10000), 0, 1e-9) << "midnight is 0, not 1440";
    EXPECT_NEAR(*ServerTimeNow(w, 100000 + 5000), 1435, 1e-9);
    EXPECT_NEAR(*ServerTimeNow(w, 100000 + 20000), 10, 1e-9) << "past midnight";
    w.scale = 0;
    EXPECT_NEAR(*ServerTimeNow(w, 999999999), 1430, 1e-9) << "fixed";
    EXPECT_EQ(WorldNow(w, 0, Same), "Nu: tijd vast op 23:50, weer eigen");
    w.scale = 20;
    w.weather = 1;
    EXPECT_EQ(WorldNow(w, 100000 + 30000, Same), "Nu: tijd loopt, 00:00 (20x), weer regen");
    w.time = -1;
    w.weather = 0;
    EXPECT_EQ(WorldNow(w, 0, Same), "Nu: tijd eigen, weer droog");
}

TEST(Confirmation, TheQuestionNamesTheTargetAndTheLength) {
    const struct {
        const char* action;
        uint32_t minutes;
        const char* reason;
        const char* question;
        const char* reason_line;
    } cases[] = {
        {"kick", 0, "te hard", "Bert uit de server zetten (1 minuut)?", "Reden: te hard"},
        {"kick", 30, "", "Bert uit de server zetten (1 minuut)?", ""},
        {"ban", 10, "vals", "Bert verbannen voor 10 minuten?", "Reden: vals"},
        {"ban", 10080, "", "Bert verbannen voor 1 week?", ""},
        {"ban", 0, "", "Bert verbannen voor altijd?", ""},
        {"admin", 0, "", "Bert beheerder maken (mag dan ook kicken, bannen en admins maken)?", ""},
        {"geenadmin", 0, "", "Bert geen beheerder meer?", ""},
    };
    for (const auto& c : cases) {
        AdminAction a;
        a.action = c.action;
        a.minutes = c.minutes;
        a.text = c.reason;
        a.target_name = "Bert";
        EXPECT_EQ(ConfirmQuestion(a, Same), c.question);
        EXPECT_EQ(ConfirmReason(a, Same), c.reason_line);
        EXPECT_TRUE(NeedsConfirmation(c.action));
    }
    EXPECT_FALSE(NeedsConfirmation("mute"));
    EXPECT_FALSE(NeedsConfirmation("unmute"));
}

TEST(RulesLines, WhatTheServerSetsNow) {
    RulesRecord r;
    EXPECT_EQ(SpeedLimitNow(r, Same), "Nu: uit");
    r.speed_limit = 90;
    EXPECT_EQ(SpeedLimitNow(r, Same), "Nu: 90 km/u");
    EXPECT_EQ(PauseNow(r, Same), "Nu: vrij");
    r.pause_blocked = 1;
    EXPECT_EQ(PauseNow(r, Same), "Nu: blok tijdens rijden");
    EXPECT_EQ(ConsoleNow(r, Same), "Nu: open");
    r.console_blocked = 1;
    EXPECT_EQ(ConsoleNow(r, Same), "Nu: dicht");
    const struct {
        int32_t code;
        const char* text;
    } densities[] = {{0, "Nu: eigen"}, {1, "Nu: uit"}, {6, "Nu: 0,5"}, {11, "Nu: 1"}, {16, "Nu: 1,5"}, {51, "Nu: 5"}};
    for (const auto& d : densities) {
        r.density_code = d.code;
        EXPECT_EQ(DensityNow(r, Same), d.text) << d.code;
    }
}

}  // namespace
}  // namespace vorlan
