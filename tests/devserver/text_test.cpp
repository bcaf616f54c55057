// What the dev server lets through from player-supplied text: only well-formed UTF-8, no control
// bytes, names without the characters that would break the players list, cuts at character
// boundaries; and names counted in characters, not bytes, when they are checked.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/devserver/json_text.h"
#include "tools/devserver/server.h"

namespace vorlan::devserver {
namespace {

TEST(Text, OnlyWellFormedUtf8IsKept) {
    struct Case {
        const char* what;
        std::string in, out;
    } cases[] = {
        {"ascii", "abc", "abc"},
        {"two bytes", "caf\xC3\xA9", "caf\xC3\xA9"},
        {"three bytes", "\xE2\x82\xAC 5", "\xE2\x82\xAC 5"},
        {"four bytes", "\xF0\x9F\x9A\x9A!", "\xF0\x9F\x9A\x9A!"},
        {"highest code point", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
        {"overlong slash", "a\xC0\xAF!", "a!"},
        {"overlong three bytes", "a\xE0\x80\xAF!", "a!"},
        {"overlong four bytes", "a\xF0\x80\x80\xAF!", "a!"},
        {"surrogate", "a\xED\xA0\x80!", "a!"},
        {"above U+10FFFF", "a\xF4\x90\x80\x80!", "a!"},
        {"lead byte F5", "a\xF5\x80\x80\x80!", "a!"},
        {"stray continuation", "\x80x\xBF", "x"},
        {"cut at the end", "a\xE2\x82", "a"},
        {"broken in the middle", "\xE2\x28\xA1", "("},
        {"lead byte before a lead byte", "\xC3\xC3\xA9", "\xC3\xA9"},
    };
    for (const Case& c : cases) EXPECT_EQ(ValidUtf8(c.in), c.out) << c.what;
}

TEST(Text, CleaningNamesTextsAndFields) {
    // Names: control bytes, quotes, backslashes and braces dropped, then trimmed.
    EXPECT_EQ(CleanName("  \"Jan\" {x}\t\\ "), "Jan x");
    EXPECT_EQ(CleanName(" \t "), "");
    // At most 32 bytes, never cutting a character in two.
    EXPECT_EQ(CleanName(std::string(31, 'a') + "\xC3\xA9"), std::string(31, 'a'));
    EXPECT_EQ(CleanName(std::string(30, 'a') + "\xC3\xA9"), std::string(30, 'a') + "\xC3\xA9");
    // Free text and web fields: control bytes become spaces, so no field or line break survives.
    EXPECT_EQ(CleanText("x\x01y\x7Fz", 255), "x y z");
    EXPECT_EQ(CleanField("a\tb\nc\rd", 48), "a b c d");
    EXPECT_EQ(CleanText("\xC3\xA9\xC3\xA9\xC3\xA9", 5), "\xC3\xA9\xC3\xA9");
    EXPECT_EQ(CleanText("ok\xC0\xAF", 255), "ok");
}

// The generic-name rule wants two characters at least: a name of one character written in two or
// four bytes is still one character.
TEST(Text, NamesAreCountedInCharacters) {
    struct Case {
        const char* what;
        std::string name;
        bool admitted;
    } cases[] = {
        {"one two-byte character", "\xC3\xA9", false},
        {"one four-byte character", "\xF0\x9F\x9A\x9A", false},
        {"two two-byte characters", "\xC3\xA9\xC3\xA9", true},
        {"generic name with spaces", "Spe ler", false},
    };
    uint8_t host = 1;
    for (const Case& c : cases) {
        Server server(ServerConfig{}, nullptr, [] { return int64_t{0}; });
        const Peer from = Peer::V4(10, 0, 0, host++, 40000);
        server.HandleDatagram(from,
                              "{\"t\":\"hello\",\"pv\":1,\"cv\":121,\"name\":\"" + c.name +
                                  "\",\"sleutel\":\"0123456789abcdef0123456789abcdef\"}",
                              1000);
        EXPECT_EQ(server.PlayerIdAt(from) != 0, c.admitted) << c.what;
        bool refused_for_name = false;
        for (const Outgoing& o : server.TakeOutgoing())
            refused_for_name = refused_for_name || o.bytes.find("\"code\":\"naam\"") != std::string::npos;
        EXPECT_EQ(refused_for_name, !c.admitted) << c.what;
    }
}

}  // namespace
}  // namespace vorlan::devserver
