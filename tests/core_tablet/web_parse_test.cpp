// The readers of "/tablet.txt", "/kaart.txt" and "/botsvrij.txt": the formats as the server writes
// them, the short and optional fields, and hostile texts that must give an empty or partial result.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/tablet/web_data.h"

namespace vorlan {
namespace {

// A "P" line with fields 1..n-1 filled in as the server writes them (n fields in all).
std::string PlayerLine(size_t fields) {
    static const char* kFields[] = {"P",         "42",    "Anna",  "1",    "-1234.5",   "678.25",    "0.25",
                                    "22.5",      "1",     "hout",  "Hout", "bouw",      "Bouwmarkt", "ams",
                                    "Amsterdam", "haven", "Haven", "rot",  "Rotterdam", "12500",     "80",
                                    "1",         "35",    "1",     "KLM",  "ff8800"};
    std::string line;
    for (size_t i = 0; i < fields; ++i) {
        if (i) line += '\t';
        line += kFields[i];
    }
    return line;
}

TEST(WebStandText, ReadsEveryKindOfLine) {
    const std::string text = "O\t3\nN\tVorlan NL\n" + PlayerLine(26) +
                             "\nL\t1700000000123\tBram\tafgeleverd\tStaal\tBerlijn\tParijs\t-2500\t1050\t0.125\n";
    const WebStand s = ParseWebStand(text);
    EXPECT_TRUE(s.valid);
    EXPECT_EQ(s.online, 3);
    EXPECT_EQ(s.server_name, "Vorlan NL");
    ASSERT_EQ(s.players.size(), 1u);
    const WebPlayer& p = s.players[0];
    EXPECT_EQ(p.id, 42u);
    EXPECT_EQ(p.name, "Anna");
    EXPECT_TRUE(p.in_world);
    EXPECT_DOUBLE_EQ(p.x, -1234.5);
    EXPECT_DOUBLE_EQ(p.z, 678.25);
    EXPECT_FLOAT_EQ(p.heading, 0.25f);
    EXPECT_FLOAT_EQ(p.speed, 22.5f);
    EXPECT_TRUE(p.has_job);
    EXPECT_EQ(p.cargo_id, "hout");
    EXPECT_EQ(p.cargo, "Hout");
    EXPECT_EQ(p.source_company_id, "bouw");
    EXPECT_EQ(p.source_company, "Bouwmarkt");
    EXPECT_EQ(p.source_city_id, "ams");
    EXPECT_EQ(p.source_city, "Amsterdam");
    EXPECT_EQ(p.destination_company_id, "haven");
    EXPECT_EQ(p.destination_company, "Haven");
    EXPECT_EQ(p.destination_city_id, "rot");
    EXPECT_EQ(p.destination_city, "Rotterdam");
    EXPECT_EQ(p.income, 12500);
    EXPECT_EQ(p.planned_km, 80);
    EXPECT_TRUE(p.loaded);
    EXPECT_EQ(p.ping, 35);
    EXPECT_TRUE(p.flag);
    EXPECT_EQ(p.tag, "KLM");
    EXPECT_EQ(p.tag_colour, "ff8800");
    ASSERT_EQ(s.deliveries.size(), 1u);
    const WebDelivery& d = s.deliveries[0];
    EXPECT_EQ(d.time, 1700000000123);
    EXPECT_EQ(d.who, "Bram");
    EXPECT_EQ(d.kind, "afgeleverd");
    EXPECT_EQ(d.cargo, "Staal");
    EXPECT_EQ(d.from, "Berlijn");
    EXPECT_EQ(d.to, "Parijs");
    EXPECT_EQ(d.revenue, -2500);
    EXPECT_EQ(d.km, 1050);
    EXPECT_FLOAT_EQ(d.damage, 0.125f);
}

// The optional tail of a "P" line: how many fields decide ping, flag and tag.
TEST(WebStandText, PlayerLineLengths) {
    struct Case {
        size_t fields;
        bool read;
        int32_t ping;
        bool flag;
        const char* tag;
    };
    const Case cases[] = {
        {21, false, -1, false, ""},  // one field short: ignored
        {22, true, -1, false, ""},   // no ping, no flag, no tag
        {23, true, 35, false, ""},   {24, true, 35, true, ""},
        {25, true, 35, true, ""},  // a tag needs its colour field too
        {26, true, 35, true, "KLM"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fields);
        const WebStand s = ParseWebStand(PlayerLine(c.fields) + "\n");
        ASSERT_EQ(s.players.size(), c.read ? 1u : 0u);
        if (!c.read) continue;
        EXPECT_EQ(s.players[0].ping, c.ping);
        EXPECT_EQ(s.players[0].flag, c.flag);
        EXPECT_EQ(s.players[0].tag, c.tag);
    }
}

TEST(WebStandText, OptionalFieldsWhenPresentButEmptyOrOdd) {
    std::string line = PlayerLine(22) + "\t\t2\t\t";  // empty ping, flag "2", empty tag and colour
    const WebStand s = ParseWebStand(line);
    ASSERT_EQ(s.players.size(), 1u);
    EXPECT_EQ(s.players[0].ping, -1);
    EXPECT_FALSE(s.players[0].flag);  // only exactly "1" sets it
    EXPECT_EQ(s.players[0].tag, "");
}

// Numbers as the C library reads them; anything that does not fit becomes 0.
TEST(WebStandText, Numbers) {
    struct Case {
        const char* online;
        int32_t expected;
    };
    const Case cases[] = {
        {"17", 17},        {" 17", 17},        {"+17", 17},
        {"17abc", 17},     {"-3", -3},         {"abc", 0},
        {"", 0},           {"+-3", 0},         {"2147483647", 2147483647},
        {"2147483648", 0}, {"-2147483649", 0}, {"99999999999999999999999", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.online);
        EXPECT_EQ(ParseWebStand(std::string("O\t") + c.online).online, c.expected);
    }

    // Decimals: '.' only, no infinities or NaN, nothing beyond a float for float fields.
    std::string p = PlayerLine(22);
    auto with = [&](size_t index, const std::string& value) {
        std::string fields[26];
        size_t n = 0, start = 0;
        while (true) {
            size_t end = p.find('\t', start);
            fields[n++] = p.substr(start, end == std::string::npos ? std::string::npos : end - start);
            if (end == std::string::npos) break;
            start = end + 1;
        }
        fields[index] = value;
        std::string out;
        for (size_t i = 0; i < n; ++i) out += (i ? "\t" : "") + fields[i];
        const WebStand s = ParseWebStand(out);
        EXPECT_EQ(s.players.size(), 1u);
        return s.players.empty() ? WebPlayer{} : s.players[0];
    };
    EXPECT_DOUBLE_EQ(with(4, "1e300").x, 1e300);
    EXPECT_DOUBLE_EQ(with(4, "1e999").x, 0);
    EXPECT_DOUBLE_EQ(with(4, "inf").x, 0);
    EXPECT_DOUBLE_EQ(with(4, "nan").x, 0);
    EXPECT_DOUBLE_EQ(with(4, "12,5").x, 12);
    // A decimal read as the C library reads it: leading white space and one sign.
    EXPECT_DOUBLE_EQ(with(4, " -1234.5").x, -1234.5);
    EXPECT_DOUBLE_EQ(with(4, "+1234.5").x, 1234.5);
    EXPECT_DOUBLE_EQ(with(5, "  +0.75").z, 0.75);
    EXPECT_DOUBLE_EQ(with(4, "+-1234.5").x, 0);
    EXPECT_FLOAT_EQ(with(6, "1e300").heading, 0);  // a double, but no float
    EXPECT_FLOAT_EQ(with(7, "-1e39").speed, 0);
    EXPECT_EQ(with(1, "4294967295").id, 4294967295u);
    EXPECT_EQ(with(1, "4294967296").id, 0u);
    EXPECT_EQ(with(1, "-1").id, 0u);
    EXPECT_EQ(with(19, "-9223372036854775808").income, INT64_MIN);
    EXPECT_EQ(with(19, "9223372036854775808").income, 0);
}

// A status of a million minimal lines: the lists stop at their caps, whatever the text's size.
TEST(WebStandText, HostileLengthsStopAtTheCaps) {
    std::string text;
    const std::string player = PlayerLine(22) + "\n";
    const std::string delivery = "L\t1\tBram\tgeleverd\tStaal\tA\tB\t100\t0\t1\n";
    for (int i = 0; i < 20000; ++i) text += player + delivery;
    const WebStand s = ParseWebStand(text);
    EXPECT_EQ(s.players.size(), kMaxWebPlayers);
    EXPECT_EQ(s.deliveries.size(), kMaxWebDeliveries);
}

TEST(WebStandText, IgnoresShortAndUnknownLines) {
    const std::string text =
        "O\nN\nL\t1\t2\t3\t4\t5\t6\t7\t8\nX\t1\t2\n\n\t\t\nO\t5\nNaam\tx\nOO\t9\n"
        "L\t1\tBram\tgeannuleerd\tStaal\tA\tB\t-100\t0\t1\n";
    const WebStand s = ParseWebStand(text);
    EXPECT_EQ(s.online, 5);
    EXPECT_EQ(s.server_name, "");
    EXPECT_TRUE(s.players.empty());
    ASSERT_EQ(s.deliveries.size(), 1u);
    EXPECT_EQ(s.deliveries[0].kind, "geannuleerd");
    EXPECT_EQ(s.deliveries[0].revenue, -100);
}

TEST(WebStandText, HostileTexts) {
    // Empty, truncated in the middle of a line, without a final LF, only separators.
    EXPECT_TRUE(ParseWebStand("").valid);
    EXPECT_TRUE(ParseWebStand("").players.empty());
    EXPECT_EQ(ParseWebStand("O\t7").online, 7);
    const std::string whole = PlayerLine(26);
    for (size_t cut = 0; cut < whole.size(); ++cut) {
        const WebStand s = ParseWebStand(whole.substr(0, cut));
        EXPECT_LE(s.players.size(), 1u);
    }
    EXPECT_TRUE(ParseWebStand(std::string(100000, '\t')).players.empty());
    EXPECT_TRUE(ParseWebStand(std::string(100000, '\n')).players.empty());

    // Overlong names and bytes that are not UTF-8 are kept as received (drawing copes with them).
    std::string name(200000, 'x');
    name += "\xff\xfe\xc3";
    std::string line = PlayerLine(22);
    line.replace(line.find("Anna"), 4, name);
    const WebStand s = ParseWebStand(line + std::string("\0\n", 2) + "N\t\x80\x80");
    ASSERT_EQ(s.players.size(), 1u);
    EXPECT_EQ(s.players[0].name, name);
    EXPECT_EQ(s.server_name, "\x80\x80");

    // Embedded NUL bytes do not end a field early.
    const std::string with_nul("O\t1\0002\nN\ta\0b", 11);
    const WebStand n = ParseWebStand(with_nul);
    EXPECT_EQ(n.online, 1);
    EXPECT_EQ(n.server_name, std::string("a\0b", 3));
}

TEST(WebKaartText, ReadsCitiesCellsAndCellSize) {
    const WebKaart k = ParseWebKaart(
        "V 500\nS\tams\tAmsterdam\t-34000.5\t-9800\t\nS\tkort\tKort\t1\n12 -7\n-3\t4\n 5 6\n7\nx 1 2\n0 0 junk\n");
    EXPECT_EQ(k.cell_size, 500);
    ASSERT_EQ(k.cities.size(), 1u);  // "S" needs five fields
    EXPECT_EQ(k.cities[0].id, "ams");
    EXPECT_EQ(k.cities[0].name, "Amsterdam");
    EXPECT_DOUBLE_EQ(k.cities[0].x, -34000.5);
    EXPECT_DOUBLE_EQ(k.cities[0].z, -9800);
    const std::vector<std::pair<int32_t, int32_t>> cells = {{12, -7}, {-3, 4}, {0, 0}};
    EXPECT_EQ(k.cells, cells);
}

TEST(WebKaartText, CellSizeRule) {
    struct Case {
        const char* line;
        int32_t expected;
    };
    const Case cases[] = {
        {"V 100", 100},
        {"V 0", 250},
        {"V -5", 250},
        {"V", 250},
        {"V ", 250},
        {"Vx300", 300},
        {"V 99999999999", 250},
        {"V abc", 250},
        {"V 2147483647", 2147483647},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(ParseWebKaart(c.line).cell_size, c.expected);
    }
    EXPECT_EQ(ParseWebKaart("").cell_size, 250);
}

TEST(WebKaartText, HostileTexts) {
    // Cells that do not fit, half cells, separators only, a huge line.
    const WebKaart k = ParseWebKaart("99999999999 1\n1 99999999999\n-\n1\n5 \n-2147483648 2147483647\n" +
                                     std::string(100000, '7') + "\nS\t\t\t\t\n");
    const std::vector<std::pair<int32_t, int32_t>> cells = {{INT32_MIN, INT32_MAX}};
    EXPECT_EQ(k.cells, cells);
    ASSERT_EQ(k.cities.size(), 1u);
    EXPECT_EQ(k.cities[0].id, "");
    EXPECT_DOUBLE_EQ(k.cities[0].x, 0);
}

TEST(WebZonesText, Lines) {
    struct Case {
        const char* text;
        size_t count;
    };
    const Case cases[] = {
        {"100 200 50", 1},
        {"100 200 50\n", 1},
        {"  -1.5\t2.5   3e2 trailing", 1},
        {"100 200 0", 0},  // radius must be greater than 0
        {"100 200 -5", 0},
        {"# 100 200 50", 0},  // a comment even with numbers after it
        {"#", 0},
        {"", 0},
        {"\n\n", 0},
        {"100 200", 0},
        {"100", 0},
        {"a 200 50", 0},
        {"100 200 1e39", 0},  // beyond a float
        {"100 200 inf", 0},
        {"nan 200 5", 0},
        {"100 200 nan", 0},
        {"1,5 2 3", 0},  // reads 1, then no number at ",5"
        {"1 -2 3", 1},
        {"1-2 3", 1},  // as "%f %f %f" reads it: 1, then -2, then 3
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ParseWebZones(c.text).size(), c.count);
    }
    const std::vector<WebZone> z = ParseWebZones("# botsvrije zones\n-34000.5 -9800 150\n\n1 2 0\n3 4 5.5");
    ASSERT_EQ(z.size(), 2u);
    EXPECT_FLOAT_EQ(z[0].x, -34000.5f);
    EXPECT_FLOAT_EQ(z[0].z, -9800.0f);
    EXPECT_FLOAT_EQ(z[0].radius, 150.0f);
    EXPECT_FLOAT_EQ(z[1].radius, 5.5f);
}

TEST(WebZonesText, HostileTexts) {
    EXPECT_TRUE(ParseWebZones(std::string(100000, ' ')).empty());
    EXPECT_TRUE(ParseWebZones(std::string(100000, '9')).empty());  // one number that does not fit a float
    EXPECT_TRUE(ParseWebZones(std::string("1 2\0 3", 6)).empty());
    EXPECT_TRUE(ParseWebZones("\xff\xfe 1 2 3").empty());
    const std::string digits(400, '1');
    EXPECT_TRUE(ParseWebZones("0." + digits + " 1 1").size() == 1);
}

}  // namespace
}  // namespace vorlan
