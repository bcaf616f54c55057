// The hand-over to the updater and the replacement of the launcher's program file, with the real
// file system and processes under wine. update_probe.exe (built beside this program) stands in for the new launcher: it
// runs the launcher's "--apply-update" entry, and started plainly it leaves a ".gestart" file.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "launcher/self_update.h"
#include "platform/platform.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_documents.h"

namespace vorlan::launcher {
namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

bool WaitForFile(const fs::path& file, std::chrono::seconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (fs::exists(file)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

// The old launcher while it runs: others may read its file but not replace it.
HANDLE HoldLikeARunningProgram(const fs::path& file) {
    return CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
}

// A message box of another process with the caption "Vorlan", and the texts of its children
// (WM_GETTEXT: GetWindowTextW does not ask another process's controls).
HWND FindMessageBox() {
    HWND box = nullptr;
    EnumWindows(
        [](HWND hwnd, LPARAM p) -> BOOL {
            wchar_t cls[32] = {}, title[32] = {};
            GetClassNameW(hwnd, cls, 32);
            GetWindowTextW(hwnd, title, 32);
            if (std::wstring(cls) == L"#32770" && std::wstring(title) == L"Vorlan" && IsWindowVisible(hwnd)) {
                *reinterpret_cast<HWND*>(p) = hwnd;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&box));
    return box;
}

std::wstring ChildTexts(HWND parent) {
    std::wstring texts;
    EnumChildWindows(
        parent,
        [](HWND child, LPARAM p) -> BOOL {
            wchar_t text[512] = {};
            SendMessageW(child, WM_GETTEXT, 512, reinterpret_cast<LPARAM>(text));
            *reinterpret_cast<std::wstring*>(p) += std::wstring(text) + L"\n";
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&texts));
    return texts;
}

class Replacement : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = docs_.Root() / "Vorlan launcher";
        temp_ = docs_.Root() / "temp";
        fs::create_directories(folder_);
        fs::create_directories(temp_);
        target_ = folder_ / "vorlan_launcher.exe";
        test::WriteFile(target_, old_);
        probe_ = ReadAll(platform::ExecutableFolder() / L"update_probe.exe");
        ASSERT_GE(probe_.size(), kUpdateMinLauncherBytes);
        system_ = RealUpdateSystem();
        system_.own_program = [this] { return target_; };
        system_.show_message = [this](const std::wstring& text) { shown_.push_back(text); };
    }
    fs::path Marker() const { return fs::path(target_.wstring() + L".gestart"); }
    fs::path Backup() const { return fs::path(target_.wstring() + L".bak"); }

    test::TempDocuments docs_;
    fs::path folder_, temp_, target_;
    const std::string old_ = std::string(4096, 'O');
    std::string probe_;
    std::vector<std::wstring> shown_;
    UpdateSystem system_;
};

TEST_F(Replacement, NewLauncherReplacesTheOldOneOnceItHasEnded) {
    test::WriteFile(fs::path(target_.wstring() + L".new"), probe_);
    HANDLE running = HoldLikeARunningProgram(target_);
    ASSERT_NE(running, INVALID_HANDLE_VALUE);
    std::thread ends([running] {
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        CloseHandle(running);
    });
    const bool handed_over = StartUpdater(system_);
    ends.join();
    ASSERT_TRUE(handed_over);
    EXPECT_FALSE(fs::exists(target_.wstring() + L".new"));
    EXPECT_EQ(ReadAll(folder_ / kUpdaterFile), probe_);
    ASSERT_TRUE(WaitForFile(Marker(), std::chrono::seconds(30))) << "the new launcher was not started";
    EXPECT_EQ(ReadAll(target_), probe_);
    EXPECT_FALSE(fs::exists(Backup()));
}

TEST_F(Replacement, ATooSmallNewFileGivesTheOldLauncherBack) {
    test::WriteFile(temp_ / "klein.exe", std::string(kUpdateMinLauncherBytes - 1, 'N'));
    system_.own_program = [this] { return temp_ / "klein.exe"; };
    EXPECT_FALSE(ApplyUpdate(target_, system_));
    EXPECT_EQ(ReadAll(target_), old_);
    EXPECT_FALSE(fs::exists(Marker()));
    EXPECT_EQ(shown_.size(), 1u);
}

TEST_F(Replacement, ALauncherThatStaysOpenKeepsItsFile) {
    test::WriteFile(docs_.Data() / "config.ini", "[Vorlan]\r\ntaal=nl\r\n");  // the message in Dutch
    test::WriteFile(temp_ / kUpdaterFile, probe_);
    HANDLE running = HoldLikeARunningProgram(target_);
    ASSERT_NE(running, INVALID_HANDLE_VALUE);
    test::ChildProcess updater;
    ASSERT_TRUE(updater.Start({temp_ / kUpdaterFile,
                               {"--apply-update", platform::PathUtf8(target_)},
                               {{"VORLAN_DOCUMENTS", platform::PathUtf8(docs_.Root())}},
                               {}}))
        << updater.Error();
    // After about 10 s the updater gives up and tells the player before the old launcher returns.
    HWND box = nullptr;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(40);
    while (!(box = FindMessageBox()) && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_NE(box, nullptr) << "the updater said nothing";
    EXPECT_NE(ChildTexts(box).find(L"Bijwerken mislukt, we gaan verder met de huidige versie."), std::wstring::npos)
        << platform::Utf8FromWide(ChildTexts(box));
    PostMessageW(box, WM_COMMAND, IDOK, 0);
    const std::optional<int> code = updater.WaitOrKill(std::chrono::seconds(20));
    CloseHandle(running);
    ASSERT_TRUE(code.has_value()) << "the updater did not give up";
    EXPECT_EQ(*code, 1);
    EXPECT_EQ(ReadAll(target_), old_);
    EXPECT_FALSE(fs::exists(Marker()));
}

}  // namespace
}  // namespace vorlan::launcher
