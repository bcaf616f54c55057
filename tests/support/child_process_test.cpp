// The child-process helper, with this very program as the child: arguments (blanks, quotes,
// backslashes, UTF-8) arrive unchanged, environment additions and the working folder apply, the
// exit code comes back, output is captured whole however much there is, and a child that
// overstays is killed. Natively and under wine.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#include <shellapi.h>
#endif

#include "tests/support/child_process.h"

namespace vorlan::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

fs::path self;

#if defined(_WIN32)
std::string Utf8(const std::wstring& w) {
    if (w.empty()) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), out.data(), n, nullptr, nullptr);
    return out;
}
#endif

fs::path Path(const std::string& utf8) {
    return fs::path(std::u8string(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

// The child's side. The arguments are taken from the wide command line on Windows, so that UTF-8
// survives whatever the narrow code page is.
int RunChild(int argc, char** argv) {
    std::vector<std::string> args;
#if defined(_WIN32)
    int n = 0;
    wchar_t** wargv = CommandLineToArgvW(GetCommandLineW(), &n);
    for (int i = 0; i < n; ++i) args.push_back(Utf8(wargv[i]));
    LocalFree(wargv);
#else
    args.assign(argv, argv + argc);
#endif
    const std::string mode = args.size() > 2 ? args[2] : "";
    if (mode == "echo") {
        for (size_t i = 3; i < args.size(); ++i) std::printf("arg=[%s]\n", args[i].c_str());
        const char* probe = std::getenv("VORLAN_CHILD_PROBE");
        std::printf("env=[%s]\n", probe ? probe : "(none)");
#if defined(_WIN32)
        std::printf("folder=[%s]\n", Utf8(fs::current_path().wstring()).c_str());
#else
        std::printf("folder=[%s]\n", fs::current_path().c_str());
#endif
        std::fprintf(stderr, "to stderr\n");
        return 7;
    }
    if (mode == "flood") {
        const std::string block(1 << 16, 'x');
        for (int i = 0; i < 16; ++i) std::fwrite(block.data(), 1, block.size(), stdout);
        return 0;
    }
    if (mode == "linger") {
        std::printf("eerste\nklaar poort=5\n");
        std::fflush(stdout);
        std::this_thread::sleep_for(60s);
        return 0;
    }
    return 1;
}

TEST(ChildProcess, ArgumentsEnvironmentFolderAndExitCodeArrive) {
    const fs::path folder =
        fs::temp_directory_path() /
        ("vorlan_child_" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    fs::create_directories(folder);
    const std::vector<std::string> args = {"plain",       "with blank", "with \"quotes\"", "back\\slash", "trailing\\",
                                           "\\\"mixed\\", "",           "caf\xC3\xA9"};
    ChildSpec spec;
    spec.program = self;
    spec.args = {"--child", "echo"};
    spec.args.insert(spec.args.end(), args.begin(), args.end());
    spec.env = {{"VORLAN_CHILD_PROBE", "waarde met spatie"}};
    spec.folder = folder;
    ChildProcess child;
    ASSERT_TRUE(child.Start(spec)) << child.Error();
    EXPECT_NE(child.Id(), 0);
    EXPECT_EQ(child.WaitOrKill(30s), 7);
    EXPECT_EQ(child.Id(), 0);

    std::vector<std::string> expected;
    for (const std::string& a : args) expected.push_back("arg=[" + a + "]");
    expected.push_back("env=[waarde met spatie]");
    std::vector<std::string> lines = child.OutputLines();
    ASSERT_EQ(lines.size(), expected.size() + 2) << child.Output();
    // Standard error is captured too; its order against buffered standard output is the child's.
    auto err = std::find(lines.begin(), lines.end(), "to stderr");
    ASSERT_NE(err, lines.end()) << child.Output();
    lines.erase(err);
    const std::string folder_line = lines.back();
    lines.pop_back();
    EXPECT_EQ(lines, expected);
    ASSERT_EQ(folder_line.rfind("folder=[", 0), 0u) << folder_line;
    EXPECT_TRUE(fs::equivalent(Path(folder_line.substr(8, folder_line.size() - 9)), folder)) << folder_line;
    // Only the child saw the addition.
    EXPECT_EQ(std::getenv("VORLAN_CHILD_PROBE"), nullptr);
    std::error_code ec;
    fs::remove_all(folder, ec);
}

TEST(ChildProcess, MuchOutputIsCapturedWhole) {
    ChildProcess child;
    ASSERT_TRUE(child.Start({self, {"--child", "flood"}, {}, {}})) << child.Error();
    EXPECT_EQ(child.WaitOrKill(60s), 0);
    EXPECT_EQ(child.Output(), std::string(1 << 20, 'x'));
}

TEST(ChildProcess, LinesAreSeenWhileTheChildRunsAndAnOverstayerIsKilled) {
    ChildProcess child;
    ASSERT_TRUE(child.Start({self, {"--child", "linger"}, {}, {}})) << child.Error();
    EXPECT_EQ(child.WaitForLine("klaar", 30s).value_or("(none)"), "klaar poort=5");
    EXPECT_FALSE(child.WaitForLine("nooit", 100ms));
    EXPECT_TRUE(child.Running());
    EXPECT_FALSE(child.WaitOrKill(200ms));
    EXPECT_FALSE(child.Running());
    EXPECT_EQ(child.Id(), 0);
    EXPECT_EQ(child.OutputLines(), (std::vector<std::string>{"eerste", "klaar poort=5"}));
}

TEST(ChildProcess, AMissingProgramIsReported) {
    ChildProcess child;
    EXPECT_FALSE(child.Start({fs::temp_directory_path() / "vorlan_no_such_program.exe", {}, {}, {}}));
    EXPECT_FALSE(child.Error().empty());
    EXPECT_FALSE(child.Running());
    EXPECT_FALSE(child.Wait(10ms));
}

}  // namespace
}  // namespace vorlan::test

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--child") == 0) return vorlan::test::RunChild(argc, argv);
#if defined(_WIN32)
    wchar_t path[MAX_PATH * 4];
    vorlan::test::self = std::filesystem::path(std::wstring(path, GetModuleFileNameW(nullptr, path, MAX_PATH * 4)));
#else
    vorlan::test::self = std::filesystem::read_symlink("/proc/self/exe");
#endif
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
