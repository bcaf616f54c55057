// What a broken installation hands the launcher: a vorlan.ini that is not text or far too big, and
// Steam registry values that lead nowhere. Each must end in an offered server list or the "not
// found" message, and never in a game being started.
#include <gtest/gtest.h>

#include "foundation/log.h"
#include "launcher/game.h"
#include "launcher/servers.h"
#include "platform/platform.h"
#include "tests/support/temp_documents.h"

namespace vorlan::launcher {
namespace {

using test::WriteFile;

class BrokenFiles : public ::testing::Test {
protected:
    void SetUp() override { OpenLog(L"launcher"); }
    std::filesystem::path Package() const { return docs_.Root() / "pakket"; }
    test::TempDocuments docs_;
};

TEST_F(BrokenFiles, VorlanIniThatIsNoUsableText) {
    struct Case {
        const char* what;
        std::string bytes;
        std::wstring first_address;  // of the first entry offered
    };
    std::string huge = "[Vorlan]\nserver=groot:1\n";
    while (huge.size() < (4u << 20))
        huge += "; " + std::string(200, 'z') + "\nkey" + std::to_string(huge.size()) + "=v\n";
    huge += "server2=achteraan:2\n";
    const Case cases[] = {
        {"Latin-1 label", "[Vorlan]\nserver=a:1\nserver_naam=Caf\xe9 \xc0 la carte\n", L"a:1"},
        {"UTF-16 with its byte order mark", std::string("\xff\xfe[\0V\0o\0r\0l\0a\0n\0]\0\n\0", 20),
         L"127.0.0.1:27500"},
        {"random binary",
         std::string("\x7f"
                     "ELF\x02\x01\x01\0\0\0\0\xff\xff\x0d\x0a[Vorlan\x0d",
                     22),
         L"127.0.0.1:27500"},
        {"overlong UTF-8 and lone surrogates", "[Vorlan]\nserver=s:1\nserver_naam=\xc0\xaf\xed\xa0\x80\n", L"s:1"},
        {"a 4 MB file", huge, L"groot:1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(Package() / "vorlan.ini", c.bytes);
        const std::vector<ServerEntry> list = LoadServerList(Package() / "vorlan.ini");
        ASSERT_FALSE(list.empty());
        EXPECT_EQ(list[0].adres, c.first_address);
        for (const ServerEntry& e : list) {
            EXPECT_FALSE(e.naam.empty());
            EXPECT_LE(e.naam.size(), kIniValueChars);
        }
    }
    // The big file is read to its end.
    WriteFile(Package() / "vorlan.ini", huge);
    const std::vector<ServerEntry> list = LoadServerList(Package() / "vorlan.ini");
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[1].adres, L"achteraan:2");
}

TEST_F(BrokenFiles, VorlanIniThatIsAFolder) {
    std::filesystem::create_directories(Package() / "vorlan.ini");
    const std::vector<ServerEntry> list = LoadServerList(Package() / "vorlan.ini");
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].adres, kDefaultServerAddress);
}

// A system whose registry holds `steam` and that records any attempt to start a game.
struct NowhereSystem {
    std::optional<std::wstring> steam;
    int starts = 0;
    GameSystem Make() {
        GameSystem s;
        s.steam_path_value = [this] { return steam; };
        s.processes = [] { return std::vector<ProcessEntry>{}; };
        s.own_session = [] { return 1u; };
        s.set_environment = [](const std::wstring&, const std::wstring&) { return true; };
        s.create_suspended = [this](const std::filesystem::path&, const std::wstring&, const std::filesystem::path&,
                                    GameProcess&, unsigned long&) {
            ++starts;
            return false;
        };
        s.inject = [](const GameProcess&, const std::filesystem::path&) { return false; };
        s.resume = [](const GameProcess&) {};
        s.terminate = [](const GameProcess&) {};
        s.close = [](GameProcess&) {};
        return s;
    }
};

std::wstring Wide(const std::filesystem::path& p) { return platform::WideFromUtf8(platform::PathUtf8(p)); }

TEST_F(BrokenFiles, SteamValuesThatLeadNowhere) {
    const auto steam_file = docs_.Root() / "steam.exe";
    WriteFile(steam_file, "MZ");
    const auto junk_vdf = docs_.Root() / "JunkSteam";
    // A zero byte, a stray byte, control characters and an unterminated quote run of 1 MiB.
    constexpr char kJunkHead[] = "\0\xff\"path\"\t\"\x01\x02\"\n\"path\" \"";
    WriteFile(junk_vdf / "steamapps" / "libraryfolders.vdf",
              std::string(kJunkHead, sizeof kJunkHead - 1) + std::string(1 << 20, '"') + "\n");
    const auto vdf_folder = docs_.Root() / "FolderSteam";
    std::filesystem::create_directories(vdf_folder / "steamapps" / "libraryfolders.vdf");
    const auto climbing = docs_.Root() / "ClimbSteam";
    WriteFile(climbing / "steamapps" / "libraryfolders.vdf",
              "\"path\" \"" + platform::PathUtf8(docs_.Root()) + "/x/../..\"\n\"path\" \"relative\\\\lib\"\n");
    struct Case {
        const char* what;
        std::optional<std::wstring> value;
    };
    const Case cases[] = {
        {"no value", std::nullopt},
        {"empty value", L""},
        {"a folder that does not exist", Wide(docs_.Root() / "Geen Steam")},
        {"a file instead of a folder", Wide(steam_file)},
        {"control characters", std::wstring(L"C:\\Ste\x01\x1b[2Jam")},
        {"a zero inside", std::wstring(L"C:\\Steam\0D:\\Other", 18)},
        {"as long as the registry buffer", std::wstring(kSteamPathBytes / 2 - 1, L'S')},
        {"libraryfolders.vdf of junk", Wide(junk_vdf)},
        {"libraryfolders.vdf that is a folder", Wide(vdf_folder)},
        {"libraries that climb out or are relative", Wide(climbing)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        NowhereSystem system{c.value};
        const GameSystem s = system.Make();
        EXPECT_EQ(FindGame(s), std::nullopt);
        EXPECT_EQ(StartGame(std::nullopt, {}, s, Package()),
                  L"Euro Truck Simulator 2 niet gevonden. Is de game via Steam geïnstalleerd?");
        EXPECT_EQ(system.starts, 0);
    }
}

}  // namespace
}  // namespace vorlan::launcher
