// The game's key bindings in controls.sii: the expression forms the game writes (alternatives,
// press wrappers, modifier terms, the "?0" suffix), keys outside the name table, and the files of
// every profile folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "foundation/controls.h"
#include "tests/support/temp_documents.h"

namespace vorlan {
namespace {

TEST(GameControls, BindingExpressions) {
    const std::string text =
        "SiiNunit\n{\ninput_config : .config {\n"
        " config_lines[0]: \"mix navmap `keyboard.m?0 | joy.b5 | keyboard.f11`\"\n"
        " config_lines[1]: \"mix pause `short_press(keyboard.pause?0) | long_press(keyboard.p)`\"\n"
        " config_lines[2]: \"mix menu `keyboard.esc&!keyboard.lshift | keyboard.up?0 | keyboard.numenter?1`\"\n"
        " config_lines[3]: \"mix navmapzoom `keyboard.n?0`\"\n"
        " config_lines[4]: \"mix quit `keyboard.m?0 & keyboard.lctrl`\"\n"
        "}\n}\n";
    EXPECT_EQ(BoundKeyCodes(text, "navmap"), (std::vector<int>{0x32, 0x57}));
    EXPECT_EQ(BoundKeyCodes(text, "pause"), (std::vector<int>{0xC5, 0x19}));
    EXPECT_EQ(BoundKeyCodes(text, "menu"), (std::vector<int>{0x01}));  // up: no name; "?1" is no key
    EXPECT_EQ(BoundKeyCodes(text, "quit"), (std::vector<int>{0x32}));
    EXPECT_TRUE(BoundKeyCodes(text, "light").empty());
    EXPECT_TRUE(BoundKeyCodes("mix navmap keyboard.m", "navmap").empty());  // no back-quotes
}

TEST(GameControls, NameTable) {
    const std::pair<const char*, int> rows[] = {
        {"esc", 0x01},      {"pause", 0xC5}, {"enter", 0x1C}, {"home", 0xC7}, {"pgup", 0xC9},
        {"del", 0xD3},      {"f11", 0x57},   {"f12", 0x58},   {"key0", 0x0B}, {"numenter", 0x9C},
        {"numslash", 0xB5}, {"m", 0x32},     {"lshift", 0},   {"up", 0},      {"", 0}};
    for (auto [name, code] : rows) EXPECT_EQ(GameKeyCode(name), code) << name;
}

TEST(GameControls, EveryProfileFolder) {
    test::TempDocuments docs;
    const auto home = docs.Root() / "home";
    std::filesystem::create_directories(home / "profiles" / "4A616E");
    std::filesystem::create_directories(home / "steam_profiles" / "4B6C6173");
    std::filesystem::create_directories(home / "profiles" / "leeg");
    test::WriteFile(home / "profiles" / "4A616E" / "controls.sii", "mix navmap `keyboard.m?0`\n");
    test::WriteFile(home / "steam_profiles" / "4B6C6173" / "controls.sii", "mix navmap `keyboard.k | keyboard.m`\n");
    EXPECT_EQ(BoundKeyCodesInProfiles(home, "navmap"), (std::vector<int>{0x32, 0x25}));
    EXPECT_TRUE(BoundKeyCodesInProfiles(docs.Root() / "none", "navmap").empty());
}

}  // namespace
}  // namespace vorlan
