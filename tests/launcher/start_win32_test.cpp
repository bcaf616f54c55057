// The real Windows side of the start: a suspended process, the remote LoadLibraryW, the resume,
// the process list and the plug-in copy, with a stand-in game and a probe library for the core.
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <thread>

#include "foundation/log.h"
#include "launcher/game.h"
#include "launcher/inject.h"
#include "platform/platform.h"
#include "tests/support/temp_documents.h"

namespace vorlan::launcher {
namespace {

using test::ReadFile;
using test::WriteFile;

std::filesystem::path Built(const wchar_t* name) { return platform::ExecutableFolder() / name; }

class RealStart : public ::testing::Test {
protected:
    void SetUp() override {
        OpenLog(L"launcher");
        std::filesystem::create_directories(Launcher());
        std::filesystem::create_directories(Game().parent_path());
        std::filesystem::copy_file(Built(L"inject_probe.dll"), Launcher() / "vorlan_core.dll");
        WriteFile(Launcher() / "vorlan_telemetry.dll", "plugin");
        std::filesystem::copy_file(Built(L"launcher_inject_target.exe"), Game());
    }
    std::filesystem::path Launcher() const { return docs_.Root() / "Vorlan pakket"; }
    std::filesystem::path Game() const { return docs_.Root() / "Steam lib" / "bin" / "win_x64" / "eurotrucks2.exe"; }
    // The stand-in's report with its line ends made single line feeds; it writes it in one go.
    std::string WaitForResult() const {
        const auto file = Game().parent_path() / "result.txt";
        std::string text;
        for (int i = 0; i < 200; ++i) {
            text = ReadFile(file);
            if (text.find("gameid=") != std::string::npos && text.back() == '\n') break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        std::erase(text, '\r');
        return text;
    }
    test::TempDocuments docs_;
};

TEST_F(RealStart, StartGameLoadsTheCoreBeforeTheGameRuns) {
    const std::filesystem::path home = docs_.Root() / "Eigen home" / "";  // a trailing backslash
    ASSERT_EQ(StartGame(Game(), home, RealGameSystem(), Launcher()), L"");
    const std::string result = WaitForResult();
    EXPECT_NE(result.find("core=1\n"), std::string::npos) << result;
    EXPECT_NE(result.find("appid=227300\ngameid=227300\n"), std::string::npos) << result;
    EXPECT_NE(result.find("arg=-pure\narg=-nointro\narg=-homedir\narg=" + platform::PathUtf8(home) + "\n"),
              std::string::npos)
        << result;
    EXPECT_EQ(ReadFile(Game().parent_path() / "plugins" / "vorlan_telemetry.dll"), "plugin");
    EXPECT_NE(ReadFile(LogFilePath()).find("Injectie gelukt, game hervat"), std::string::npos);
}

// The second opinion behind a remote LoadLibraryW whose 32-bit exit code reads 0.
TEST(ModuleList, FindsLoadedModulesByPathWithoutRegardToCase) {
    wchar_t kernel[MAX_PATH];
    ASSERT_NE(GetModuleFileNameW(GetModuleHandleW(L"kernel32.dll"), kernel, MAX_PATH), 0u);
    std::wstring upper = kernel;
    for (wchar_t& c : upper) c = static_cast<wchar_t>(towupper(c));
    EXPECT_TRUE(ModuleLoadedIn(GetCurrentProcess(), kernel));
    EXPECT_TRUE(ModuleLoadedIn(GetCurrentProcess(), upper));
    EXPECT_FALSE(ModuleLoadedIn(GetCurrentProcess(), Built(L"inject_probe.dll")));  // built, never loaded here
    EXPECT_FALSE(ModuleLoadedIn(GetCurrentProcess(), std::wstring(kernel) + L".bak"));
}

TEST_F(RealStart, AFailedLoadLeavesNoSuspendedGame) {
    GameProcess game;
    unsigned long error = 0;
    const GameSystem& system = RealGameSystem();
    ASSERT_TRUE(system.create_suspended(Game(), QuoteArgument(Game().wstring()), Game().parent_path(), game, error))
        << error;
    // While it is suspended it already counts as a running game of this session.
    EXPECT_TRUE(IsGameRunning(system));
    EXPECT_FALSE(system.inject(game, Launcher() / "bestaat_niet.dll"));
    EXPECT_NE(ReadFile(LogFilePath()).find("LoadLibraryW in de game gaf NULL terug"), std::string::npos);
    system.terminate(game);
    EXPECT_EQ(WaitForSingleObject(static_cast<HANDLE>(game.process), 10000), WAIT_OBJECT_0);
    DWORD code = 0;
    GetExitCodeProcess(static_cast<HANDLE>(game.process), &code);
    EXPECT_EQ(code, 1u);
    system.close(game);
    EXPECT_FALSE(std::filesystem::exists(Game().parent_path() / "result.txt"));  // it never ran
}

TEST_F(RealStart, CreateFailureReportsTheSystemError) {
    std::filesystem::remove(Game());
    GameProcess game;
    unsigned long error = 0;
    EXPECT_FALSE(RealGameSystem().create_suspended(Game(), L"x", Game().parent_path(), game, error));
    EXPECT_EQ(error, static_cast<unsigned long>(ERROR_FILE_NOT_FOUND));
}

}  // namespace
}  // namespace vorlan::launcher
