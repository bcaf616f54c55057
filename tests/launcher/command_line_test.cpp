#include <gtest/gtest.h>

#include "launcher/command_line.h"
#include "launcher/entry.h"

namespace vorlan::launcher {
namespace {

struct CommandLineCase {
    const char* what;
    std::vector<std::wstring> arguments;  // without the program
    LaunchMode mode;
    std::optional<std::wstring> game;
    std::vector<std::wstring> proef;
    std::wstring update;
};

TEST(LaunchOptions, Table) {
    const CommandLineCase cases[] = {
        {"nothing", {}, LaunchMode::Window, {}, {}, L""},
        {"unknown words", {L"--foo", L"bar"}, LaunchMode::Window, {}, {}, L""},
        {"options are case-sensitive", {L"--START", L"--Game", L"x"}, LaunchMode::Window, {}, {}, L""},
        {"mods test with four",
         {L"--mods-proef", L"http://h", L"m", L"o", L"w1"},
         LaunchMode::ModsProef,
         {},
         {L"http://h", L"m", L"o", L"w1"},
         L""},
        {"mods test with workshop folders",
         {L"--mods-proef", L"u", L"m", L"o", L"w1", L"w2"},
         LaunchMode::ModsProef,
         {},
         {L"u", L"m", L"o", L"w1", L"w2"},
         L""},
        {"mods test with three is no test run", {L"--mods-proef", L"u", L"m", L"o"}, LaunchMode::Window, {}, {}, L""},
        {"mods test too short, options still scanned",
         {L"--mods-proef", L"--start", L"--game", L"g.exe"},
         LaunchMode::Start,
         L"g.exe",
         {},
         L""},
        {"mods test only as first argument",
         {L"--start", L"--mods-proef", L"u", L"m", L"o", L"w"},
         LaunchMode::Start,
         {},
         {},
         L""},
        {"home test", {L"--home-proef", L"u", L"out"}, LaunchMode::HomeProef, {}, {L"u", L"out"}, L""},
        {"home test with one", {L"--home-proef", L"u"}, LaunchMode::Window, {}, {}, L""},
        {"start", {L"--start"}, LaunchMode::Start, {}, {}, L""},
        {"game and start",
         {L"--game", L"C:\\g\\eurotrucks2.exe", L"--start"},
         LaunchMode::Start,
         L"C:\\g\\eurotrucks2.exe",
         {},
         L""},
        {"last game wins", {L"--game", L"a", L"--game", L"b"}, LaunchMode::Window, L"b", {}, L""},
        {"game as last argument is ignored", {L"--game", L"a", L"--game"}, LaunchMode::Window, L"a", {}, L""},
        {"game takes the next word", {L"--game", L"--start"}, LaunchMode::Window, L"--start", {}, L""},
        {"apply update",
         {L"--apply-update", L"C:\\v\\vorlan_launcher.exe"},
         LaunchMode::ApplyUpdate,
         {},
         {},
         L"C:\\v\\vorlan_launcher.exe"},
        {"apply update acts where it stands",
         {L"--apply-update", L"p", L"--start", L"--game", L"g"},
         LaunchMode::ApplyUpdate,
         {},
         {},
         L"p"},
        {"apply update after start still wins",
         {L"--start", L"--apply-update", L"p"},
         LaunchMode::ApplyUpdate,
         {},
         {},
         L"p"},
        {"apply update without path is ignored", {L"--start", L"--apply-update"}, LaunchMode::Start, {}, {}, L""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::wstring> arguments{L"vorlan_launcher.exe"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const LaunchOptions o = ParseLaunchOptions(arguments);
        EXPECT_EQ(o.mode, c.mode);
        EXPECT_EQ(o.game, c.game);
        EXPECT_EQ(o.proef_arguments, c.proef);
        EXPECT_EQ(o.update_path, c.update);
    }
}

TEST(LaunchOptions, EmptyArgumentListOpensTheWindow) { EXPECT_EQ(ParseLaunchOptions({}).mode, LaunchMode::Window); }

// The unattended start: the exit code follows StartGame, and only a failure is shown.
TEST(RunWithoutWindow, Modes) {
    std::wstring shown;
    std::optional<std::filesystem::path> asked_game;
    std::wstring start_result;
    UnattendedHooks hooks;
    hooks.start_game = [&](const std::optional<std::filesystem::path>& game, const std::filesystem::path& home) {
        asked_game = game;
        EXPECT_TRUE(home.empty());
        return start_result;
    };
    hooks.show_error = [&](const std::wstring& text) { shown = text; };

    LaunchOptions window;
    EXPECT_FALSE(RunWithoutWindow(window, hooks).has_value());

    LaunchOptions start;
    start.mode = LaunchMode::Start;
    start.game = L"eurotrucks2.exe";
    EXPECT_EQ(RunWithoutWindow(start, hooks), 0);
    EXPECT_EQ(asked_game, std::filesystem::path("eurotrucks2.exe"));
    EXPECT_TRUE(shown.empty());

    start_result = L"Euro Truck Simulator 2 niet gevonden.";
    EXPECT_EQ(RunWithoutWindow(start, hooks), 1);
    EXPECT_EQ(shown, start_result);

    LaunchOptions update;
    update.mode = LaunchMode::ApplyUpdate;
    update.update_path = L"x";
    EXPECT_EQ(RunWithoutWindow(update, hooks), 1);  // nothing was applied
}

}  // namespace
}  // namespace vorlan::launcher
