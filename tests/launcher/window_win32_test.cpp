// The real launcher window under wine: it starts, tests the server of its vorlan.ini, refuses a
// generic name, saves the settings on Start and reports a game that cannot be found in a message
// box. The window is driven from outside with window messages, as a player's clicks would.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "foundation/settings.h"
#include "platform/platform.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_documents.h"

namespace vorlan {
namespace {

using test::ReadFile;
using test::WriteFile;

// Answers the connection test: a pong and a welkom.
class Answerer {
public:
    Answerer() {
        platform::SocketAddress local;
        EXPECT_TRUE(platform::ResolveAddress("127.0.0.1", "0", local));
        EXPECT_TRUE(socket_.Bind(local));
        platform::SocketAddress bound;
        socket_.LocalAddress(bound);
        port_ = bound.Port();
        thread_ = std::thread([this] {
            char buffer[4096];
            while (!stop_) {
                if (!socket_.WaitReadable(20)) continue;
                platform::SocketAddress from;
                const int n = socket_.ReceiveFrom(buffer, sizeof buffer, from);
                if (n <= 0) continue;
                const std::string d(buffer, size_t(n));
                const std::string reply = d.find("\"ping\"") != std::string::npos
                                              ? R"({"t":"pong"})"
                                              : R"({"t":"welkom","id":0,"spelers":1,"max":4,"server":"Lusje"})";
                socket_.SendTo(reply.data(), reply.size(), from);
            }
        });
    }
    ~Answerer() {
        stop_ = true;
        thread_.join();
    }
    uint16_t Port() const { return port_; }

private:
    platform::UdpSocket socket_;
    uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

bool WaitFor(const std::function<bool()>& condition, int timeout_ms = 15000) {
    for (int waited = 0; waited < timeout_ms; waited += 50) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return condition();
}

// WM_GETTEXT: GetWindowTextW does not ask a control of another process for its text.
std::wstring Text(HWND hwnd) {
    wchar_t buffer[512] = {};
    SendMessageTimeoutW(hwnd, WM_GETTEXT, 512, reinterpret_cast<LPARAM>(buffer), SMTO_ABORTIFHUNG, 5000, nullptr);
    return buffer;
}

// Every child's text, for failure messages.
std::string Texts(HWND parent) {
    std::string all;
    EnumChildWindows(
        parent,
        [](HWND child, LPARAM p) -> BOOL {
            *reinterpret_cast<std::string*>(p) += "[" + platform::Utf8FromWide(Text(child)) + "] ";
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&all));
    return all;
}

// Whether any child window of `parent` shows exactly `text`.
bool ShowsText(HWND parent, const std::wstring& text) {
    struct Search {
        const std::wstring* text;
        bool found;
    } search{&text, false};
    EnumChildWindows(
        parent,
        [](HWND child, LPARAM p) -> BOOL {
            auto* s = reinterpret_cast<Search*>(p);
            if (Text(child) == *s->text) s->found = true;
            return !s->found;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

HWND FindMessageBox() {
    HWND box = nullptr;
    EnumWindows(
        [](HWND hwnd, LPARAM p) -> BOOL {
            wchar_t cls[32] = {};
            GetClassNameW(hwnd, cls, 32);
            if (std::wstring(cls) == L"#32770" && Text(hwnd) == L"Vorlan" && IsWindowVisible(hwnd)) {
                *reinterpret_cast<HWND*>(p) = hwnd;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&box));
    return box;
}

TEST(LauncherWindow, TestsRefusesSavesAndReportsTheMissingGame) {
    test::TempDocuments docs;
    Answerer server;
    const auto package = docs.Root() / "pakket";
    std::filesystem::create_directories(package);
    std::filesystem::copy_file(platform::ExecutableFolder() / "vorlan_launcher.exe", package / "vorlan_launcher.exe");
    WriteFile(package / "vorlan.ini", "[Vorlan]\r\nserver=127.0.0.1:" + std::to_string(server.Port()) +
                                          "\r\nserver_naam=Lus\r\nserver2_naam=Oud\r\n");
    WriteFile(docs.Data() / "config.ini", "[Vorlan]\r\nname=Henk\r\ntaal=nl\r\nlobby=weg\r\n");

    test::ChildProcess launcher;
    test::ChildSpec spec;
    spec.program = package / "vorlan_launcher.exe";
    spec.args = {"--game", platform::PathUtf8(docs.Root() / "nergens" / "eurotrucks2.exe")};
    spec.env = {{"VORLAN_DOCUMENTS", platform::PathUtf8(docs.Root())}};
    ASSERT_TRUE(launcher.Start(spec)) << launcher.Error();

    HWND window = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (window = FindWindowW(L"VorlanLauncher", nullptr)) != nullptr; }));
    EXPECT_EQ(Text(window), L"Vorlan Launcher  v1.2.1");
    // The first test runs by itself after the development-version line.
    EXPECT_TRUE(WaitFor([&] { return ShowsText(window, L"✔ Server online: Lusje (1/4 spelers)"); })) << Texts(window);
    EXPECT_TRUE(ShowsText(window, L"Ontwikkelversie 1.2.1 (geen updateserver ingesteld)"));
    HWND edit = GetDlgItem(window, 101);
    HWND start = GetDlgItem(window, 104);
    EXPECT_EQ(Text(edit), L"Henk");
    EXPECT_TRUE(IsWindowEnabled(start));

    SendMessageW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"gast"));
    PostMessageW(window, WM_COMMAND, IDOK, 0);  // Return in the name field
    EXPECT_TRUE(
        WaitFor([&] { return ShowsText(window, L"Kies een eigen naam; met \"gast\" ziet niemand wie je bent."); }));

    SendMessageW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"Henk de Vries"));
    PostMessageW(window, WM_COMMAND, 104, 0);
    HWND box = nullptr;
    // Nothing answers for the mod list here: the player is told that the game starts without mods.
    ASSERT_TRUE(WaitFor([&] { return (box = FindMessageBox()) != nullptr; }));
    EXPECT_TRUE(ShowsText(box, L"Kon de modlijst van de server niet ophalen; je start zonder mods.")) << Texts(box);
    PostMessageW(box, WM_COMMAND, IDOK, 0);
    ASSERT_TRUE(WaitFor([&] {
        box = FindMessageBox();
        return box != nullptr &&
               ShowsText(box, L"Euro Truck Simulator 2 niet gevonden. Is de game via Steam geïnstalleerd?");
    })) << (box ? Texts(box) : std::string());
    PostMessageW(box, WM_COMMAND, IDOK, 0);
    EXPECT_TRUE(WaitFor([&] { return FindMessageBox() == nullptr; }));
    EXPECT_TRUE(WaitFor([&] { return IsWindowEnabled(start) != FALSE; }));  // Start can be pressed again

    EXPECT_EQ(ConfigString(L"name"), L"Henk de Vries");
    EXPECT_EQ(ConfigString(L"server"), L"127.0.0.1:" + std::to_wstring(server.Port()));
    EXPECT_EQ(ConfigString(L"bundled"), L"127.0.0.1:" + std::to_wstring(server.Port()));
    EXPECT_EQ(ConfigString(L"lobby", L"<weg>"), L"<weg>");

    PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(launcher.WaitOrKill(std::chrono::seconds(15)), 0);
    const std::string log =
        ReadFile(docs.Data() / "logs" / std::filesystem::directory_iterator(docs.Data() / "logs")->path().filename());
    EXPECT_NE(log.find("eurotrucks2.exe niet gevonden"), std::string::npos) << log;
}

}  // namespace
}  // namespace vorlan
