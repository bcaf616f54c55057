#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>
#endif

#include "foundation/log.h"
#include "launcher/game.h"
#include "platform/platform.h"
#include "tests/support/temp_documents.h"

namespace vorlan::launcher {
namespace {

using test::ReadFile;
using test::WriteFile;

TEST(QuoteArgument, ComesBackUnchangedFromTheSplitter) {
    struct Case {
        std::wstring argument, quoted;
    };
    const Case cases[] = {
        {L"C:\\Games\\ETS2\\eurotrucks2.exe", L"\"C:\\Games\\ETS2\\eurotrucks2.exe\""},
        {L"C:\\Mijn spellen\\home", L"\"C:\\Mijn spellen\\home\""},
        {L"", L"\"\""},
        // A backslash before the closing quote would otherwise escape it and swallow what follows.
        {L"C:\\home\\", L"\"C:\\home\\\\\""},
        {L"C:\\\\srv\\\\", L"\"C:\\\\srv\\\\\\\\\""},
        {L"a\"b", L"\"a\\\"b\""},
        {L"a\\\"b", L"\"a\\\\\\\"b\""},
        {L"\" -nointro \"", L"\"\\\" -nointro \\\"\""},
        {L"\\\\server\\share", L"\"\\\\server\\share\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(platform::Utf8FromWide(c.argument));
        EXPECT_EQ(QuoteArgument(c.argument), c.quoted);
#ifdef _WIN32
        const std::wstring line = L"game.exe " + c.quoted + L" -pure";
        int count = 0;
        LPWSTR* argv = CommandLineToArgvW(line.c_str(), &count);
        ASSERT_NE(argv, nullptr);
        ASSERT_EQ(count, 3);
        EXPECT_EQ(std::wstring(argv[1]), c.argument);
        EXPECT_EQ(std::wstring(argv[2]), L"-pure");
        LocalFree(argv);
#endif
    }
}

TEST(GameCommandLine, HomeOnlyWhenGiven) {
    const std::filesystem::path game = std::wstring(L"C:\\Steam\\eurotrucks2.exe");
    EXPECT_EQ(GameCommandLine(game, {}), L"\"C:\\Steam\\eurotrucks2.exe\" -pure -nointro");
    EXPECT_EQ(GameCommandLine(game, std::wstring(L"C:\\Vorlan homes\\Server 1\\")),
              L"\"C:\\Steam\\eurotrucks2.exe\" -pure -nointro -homedir \"C:\\Vorlan homes\\Server 1\\\\\"");
}

class GameFolders : public ::testing::Test {
protected:
    void SetUp() override { OpenLog(L"launcher"); }
    std::filesystem::path Launcher() const { return docs_.Root() / "Vorlan pakket"; }
    std::filesystem::path Game() const { return docs_.Root() / "ETS2" / "bin" / "win_x64" / "eurotrucks2.exe"; }
    std::filesystem::path Plugin() const { return Game().parent_path() / "plugins" / "vorlan_telemetry.dll"; }
    std::string LogText() const { return ReadFile(LogFilePath()); }
    test::TempDocuments docs_;
};

TEST_F(GameFolders, InstallTelemetryPluginCopiesOverAnOldOne) {
    WriteFile(Launcher() / "vorlan_telemetry.dll", "nieuw");
    ASSERT_TRUE(InstallTelemetryPlugin(Game(), Launcher()));  // creates the plugins folder
    EXPECT_EQ(ReadFile(Plugin()), "nieuw");
    WriteFile(Plugin(), "oud en langer");
    ASSERT_TRUE(InstallTelemetryPlugin(Game(), Launcher()));
    EXPECT_EQ(ReadFile(Plugin()), "nieuw");
    EXPECT_NE(LogText().find("Telemetry-plugin geïnstalleerd: " + platform::PathUtf8(Plugin())), std::string::npos);
}

TEST_F(GameFolders, InstallTelemetryPluginWithoutOurPluginFails) {
    EXPECT_FALSE(InstallTelemetryPlugin(Game(), Launcher()));
    EXPECT_NE(LogText().find("Kon telemetry-plugin niet kopiëren naar " + platform::PathUtf8(Plugin())),
              std::string::npos);
    // An old plug-in in the game does not make a broken package look installed.
    WriteFile(Plugin(), "oud");
    EXPECT_FALSE(InstallTelemetryPlugin(Game(), Launcher()));
    EXPECT_EQ(ReadFile(Plugin()), "oud");
}

#ifdef _WIN32
// A game in another session holds the plug-in open without sharing writes.
TEST_F(GameFolders, InstallTelemetryPluginHeldByAnotherGame) {
    struct Case {
        std::string ours, theirs, log;
    };
    const Case cases[] = {
        {"zelfde", "zelfde", "Plugin is in gebruik door een andere ETS2, maar is al deze versie - doorgaan"},
        {"nieuw", "oud",
         "Plugin is in gebruik door een andere ETS2 en is een oudere versie; start met de oude tot "
         "die game dicht is"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ours);
        WriteFile(Launcher() / "vorlan_telemetry.dll", c.ours);
        WriteFile(Plugin(), c.theirs);
        HANDLE held = CreateFileW(Plugin().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(held, INVALID_HANDLE_VALUE);
        EXPECT_TRUE(InstallTelemetryPlugin(Game(), Launcher()));
        CloseHandle(held);
        EXPECT_EQ(ReadFile(Plugin()), c.theirs);
        EXPECT_NE(LogText().find(c.log), std::string::npos);
    }
}
#endif

// A system that records what StartGame asks of it.
struct FakeSystem {
    bool running = false;
    std::optional<std::filesystem::path> steam;
    bool create_ok = true;
    unsigned long create_error = 5;
    bool inject_ok = true;

    std::vector<std::pair<std::wstring, std::wstring>> environment;
    std::filesystem::path application, folder, injected;
    std::wstring command_line;
    int created = 0, resumed = 0, terminated = 0, closed = 0;

    GameSystem Make() {
        GameSystem s;
        s.steam_path_value = [this] {
            return steam ? std::optional<std::wstring>(steam->wstring()) : std::optional<std::wstring>();
        };
        s.processes = [this] {
            return running ? std::vector<ProcessEntry>{{L"eurotrucks2.exe", 7u}} : std::vector<ProcessEntry>{};
        };
        s.own_session = [] { return 7u; };
        s.set_environment = [this](const std::wstring& n, const std::wstring& v) {
            environment.emplace_back(n, v);
            return true;
        };
        s.create_suspended = [this](const std::filesystem::path& app, const std::wstring& line,
                                    const std::filesystem::path& dir, GameProcess& out, unsigned long& error) {
            application = app;
            command_line = line;
            folder = dir;
            if (!create_ok) {
                error = create_error;
                return false;
            }
            ++created;
            out.pid = 4242;
            return true;
        };
        s.inject = [this](const GameProcess& g, const std::filesystem::path& core) {
            EXPECT_EQ(g.pid, 4242u);
            injected = core;
            return inject_ok;
        };
        s.resume = [this](const GameProcess&) { ++resumed; };
        s.terminate = [this](const GameProcess&) { ++terminated; };
        s.close = [this](GameProcess&) { ++closed; };
        return s;
    }
};

class StartGameTest : public GameFolders {
protected:
    void SetUp() override {
        GameFolders::SetUp();
        WriteFile(Launcher() / "vorlan_core.dll", "core");
        WriteFile(Launcher() / "vorlan_telemetry.dll", "plugin");
        WriteFile(Game(), "MZ");
    }
    std::wstring Start(const std::optional<std::filesystem::path>& game, const std::filesystem::path& home = {}) {
        return StartGame(game, home, fake_system_.Make(), Launcher());
    }
    FakeSystem fake_system_;
};

TEST_F(StartGameTest, StartsSuspendedInjectsAndResumes) {
    const std::filesystem::path home = docs_.Root() / "Eigen home met spaties";
    EXPECT_EQ(Start(Game(), home), L"");
    EXPECT_EQ(fake_system_.application, Game());
    EXPECT_EQ(fake_system_.folder, Game().parent_path());
    EXPECT_EQ(fake_system_.command_line,
              QuoteArgument(Game().wstring()) + L" -pure -nointro -homedir " + QuoteArgument(home.wstring()));
    EXPECT_EQ(fake_system_.injected, Launcher() / "vorlan_core.dll");
    EXPECT_EQ(fake_system_.resumed, 1);
    EXPECT_EQ(fake_system_.terminated, 0);
    EXPECT_EQ(fake_system_.closed, 1);
    const std::vector<std::pair<std::wstring, std::wstring>> env{{L"SteamAppId", L"227300"},
                                                                 {L"SteamGameId", L"227300"}};
    EXPECT_EQ(fake_system_.environment, env);
    EXPECT_EQ(ReadFile(Plugin()), "plugin");
    const std::string log = LogText();
    EXPECT_NE(log.find("Game: " + platform::PathUtf8(Game())), std::string::npos);
    EXPECT_NE(log.find("DLL:  " + platform::PathUtf8(Launcher() / "vorlan_core.dll")), std::string::npos);
    EXPECT_NE(log.find("Eigen home: " + platform::PathUtf8(home)), std::string::npos);
    EXPECT_NE(log.find("ETS2 gestart (pid 4242), injecteren..."), std::string::npos);
    EXPECT_NE(log.find("Injectie gelukt, game hervat"), std::string::npos);
}

TEST_F(StartGameTest, FindsTheGameThroughSteamWithoutAPath) {
    fake_system_.steam = docs_.Root() / "ETS2" / "Steam";  // the game is not in a library of it
    EXPECT_EQ(Start(std::nullopt), L"Euro Truck Simulator 2 niet gevonden. Is de game via Steam geïnstalleerd?");
    const std::filesystem::path library_game =
        *fake_system_.steam / "steamapps" / "common" / "Euro Truck Simulator 2" / "bin" / "win_x64" / "eurotrucks2.exe";
    WriteFile(library_game, "MZ");
    EXPECT_EQ(Start(std::nullopt), L"");
    EXPECT_EQ(fake_system_.application, library_game);
    EXPECT_EQ(fake_system_.command_line, QuoteArgument(library_game.wstring()) + L" -pure -nointro");
}

TEST_F(StartGameTest, Failures) {
    fake_system_.running = true;
    EXPECT_EQ(Start(Game()), L"ETS2 draait al. Sluit de game eerst af en probeer het opnieuw.");
    fake_system_.running = false;

    // A given path that does not exist is not replaced by the one Steam knows.
    fake_system_.steam = docs_.Root() / "ETS2";
    EXPECT_EQ(Start(docs_.Root() / "nergens.exe"),
              L"Euro Truck Simulator 2 niet gevonden. Is de game via Steam geïnstalleerd?");
    EXPECT_NE(LogText().find("eurotrucks2.exe niet gevonden"), std::string::npos);

    std::filesystem::remove(Launcher() / "vorlan_core.dll");
    EXPECT_EQ(Start(Game()), L"vorlan_core.dll ontbreekt. Pak het hele Vorlan-pakket opnieuw uit.");
    EXPECT_NE(LogText().find("vorlan_core.dll niet gevonden naast de launcher"), std::string::npos);
    WriteFile(Launcher() / "vorlan_core.dll", "core");

    std::filesystem::remove(Launcher() / "vorlan_telemetry.dll");
    EXPECT_EQ(Start(Game()), L"Kon de Vorlan-plugin niet in de ETS2-map zetten. Start de launcher als administrator.");
    WriteFile(Launcher() / "vorlan_telemetry.dll", "plugin");
    EXPECT_EQ(fake_system_.created, 0);

    fake_system_.create_ok = false;
    EXPECT_EQ(Start(Game()), L"Kon ETS2 niet starten (fout 5).");
    EXPECT_NE(LogText().find("CreateProcess mislukt: 5"), std::string::npos);
    fake_system_.create_ok = true;

    // The game is never left suspended.
    fake_system_.inject_ok = false;
    EXPECT_EQ(Start(Game()), L"Vorlan kon niet in de game geladen worden. Mogelijk blokkeert je virusscanner het.");
    EXPECT_EQ(fake_system_.terminated, 1);
    EXPECT_EQ(fake_system_.resumed, 0);
    EXPECT_EQ(fake_system_.closed, 1);
}

}  // namespace
}  // namespace vorlan::launcher
