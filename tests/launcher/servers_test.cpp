#include <gtest/gtest.h>

#include "foundation/settings.h"
#include "launcher/servers.h"
#include "tests/support/temp_documents.h"

namespace vorlan::launcher {

void PrintTo(const ServerEntry& e, std::ostream* os) {
    *os << "{" << testing::PrintToString(e.naam) << ", " << testing::PrintToString(e.adres) << ", " << e.open << "}";
}

namespace {

using test::ReadFile;
using test::WriteFile;

class ServerFiles : public ::testing::Test {
protected:
    std::filesystem::path VorlanIni() const { return docs_.Root() / "pakket" / "vorlan.ini"; }
    std::filesystem::path ConfigIni() const { return docs_.Data() / "config.ini"; }
    void Files(const std::string& vorlan, const std::string& config) {
        std::filesystem::remove(VorlanIni());
        std::filesystem::remove(ConfigIni());
        if (!vorlan.empty()) WriteFile(VorlanIni(), vorlan);
        if (!config.empty()) WriteFile(ConfigIni(), config);
    }
    test::TempDocuments docs_;
};

struct ListCase {
    const char* what;
    std::string vorlan, config;
    std::vector<ServerEntry> expected;
};

TEST_F(ServerFiles, LoadServerList) {
    const std::string long_label(400, 'x');
    const ListCase cases[] = {
        {"no files at all", "", "", {{L"Vorlan Server 1", L"127.0.0.1:27500", true}}},
        {"empty files", "\n", "\n", {{L"Vorlan Server 1", L"127.0.0.1:27500", true}}},
        {"labels, a closed server and a server without label",
         "[Vorlan]\nserver=10.0.0.1:27500\nserver_naam=Thuis\nserver2_naam=Oud\nserver3=h3:1\n",
         "",
         {{L"Thuis", L"10.0.0.1:27500", true}, {L"Oud (gesloten)", L"", false}, {L"Server 3", L"h3:1", true}}},
        {"first server and labels from config.ini",
         "[Vorlan]\nserver4=h4:4\n",
         "[Vorlan]\nserver=eigen:27500\nserver_naam=Mijn server\nserver4_naam=Vier\n",
         {{L"Mijn server", L"eigen:27500", true}, {L"Vier", L"h4:4", true}}},
        {"vorlan.ini label wins over config.ini",
         "[Vorlan]\nserver=a:1\nserver_naam=Pakket\n",
         "[Vorlan]\nserver_naam=Eigen\n",
         {{L"Pakket", L"a:1", true}}},
        {"only config.ini's first server is read",
         "",
         "[Vorlan]\nserver2=b:2\nserver=a:1\n",
         {{L"Server 1", L"a:1", true}}},
        {"more than eight are not offered",
         "[Vorlan]\nserver8=h8:8\nserver9=h9:9\nserver10=h10:10\n",
         "",
         {{L"Server 8", L"h8:8", true}}},
        {"other sections are not read", "[Anders]\nserver=x:1\n", "", {{L"Vorlan Server 1", L"127.0.0.1:27500", true}}},
        {"truncated file", "[Vorlan]\nserver=trunc:1\nserver_na", "", {{L"Server 1", L"trunc:1", true}}},
        {"truncated section header", "[Vorl", "", {{L"Vorlan Server 1", L"127.0.0.1:27500", true}}},
        {"quoted values lose their quotes",
         "[Vorlan]\nserver=\"q:1\"\nserver_naam=\"Met spatie \"\n",
         "",
         {{L"Met spatie ", L"q:1", true}}},
        {"a quote inside a value stays",
         "[Vorlan]\nserver=a:1\nserver_naam=De \"echte\" server\n",
         "",
         {{L"De \"echte\" server", L"a:1", true}}},
        {"overlong label is cut to the buffer",
         "[Vorlan]\nserver=a:1\nserver_naam=" + long_label + "\n",
         "",
         {{std::wstring(255, L'x'), L"a:1", true}}},
        {"CRLF line ends", "[Vorlan]\r\nserver=crlf:1\r\nserver_naam=Windows\r\n", "", {{L"Windows", L"crlf:1", true}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Files(c.vorlan, c.config);
        EXPECT_EQ(LoadServerList(VorlanIni()), c.expected);
    }
}

TEST_F(ServerFiles, SelectServer) {
    const std::vector<ServerEntry> list{
        {L"Dicht", L"", false}, {L"A", L"a:1", true}, {L"B", L"b:1", true}, {L"A2", L"a:1", true}};
    EXPECT_EQ(SelectServer(list, L"b:1"), 2u);
    EXPECT_EQ(SelectServer(list, L"a:1"), 3u);  // the last equal entry
    EXPECT_EQ(SelectServer(list, L"A:1"), 1u);  // no exact match: the first entry, closed: the first open one
    EXPECT_EQ(SelectServer(list, L""), 1u);     // equals the closed entry's empty address
    EXPECT_EQ(SelectServer({{L"Dicht", L"", false}}, L"x"), 0u);
    EXPECT_EQ(SelectServer({}, L"x"), 0u);
}

struct SettingsCase {
    const char* what;
    std::string vorlan, config;
    std::wstring name, server;
};

TEST_F(ServerFiles, LoadLauncherSettings) {
    const SettingsCase cases[] = {
        {"saved name and server", "", "[Vorlan]\nname=Henk\nserver=s:1\n", L"Henk", L"s:1"},
        {"nothing saved: the default server", "", "[Vorlan]\nname=Henk\n", L"Henk", L"127.0.0.1:27500"},
        {"a newly shipped server replaces the choice", "[Vorlan]\nserver=nieuw:1\n",
         "[Vorlan]\nname=Henk\nserver=s:1\nbundled=oud:1\n", L"Henk", L"nieuw:1"},
        {"an already seen shipped server keeps the choice", "[Vorlan]\nserver=nieuw:1\n",
         "[Vorlan]\nname=Henk\nserver=s:1\nbundled=nieuw:1\n", L"Henk", L"s:1"},
        {"no choice: the shipped server", "[Vorlan]\nserver=nieuw:1\n", "[Vorlan]\nname=Henk\nbundled=nieuw:1\n",
         L"Henk", L"nieuw:1"},
        // Without a usable Steam name a saved generic name stays (Start refuses it later).
        {"a saved generic name stays", "", "[Vorlan]\nname=gast\n", L"gast", L"127.0.0.1:27500"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Files(c.vorlan, c.config);
        const LauncherSettings s = LoadLauncherSettings(VorlanIni());
        EXPECT_EQ(s.name, c.name);
        EXPECT_EQ(s.server, c.server);
    }
}

struct SaveCase {
    const char* what;
    std::string vorlan;
    std::wstring server;
    std::wstring web;
};

TEST_F(ServerFiles, SaveLauncherSettingsWritesTheWebAddressOfTheChosenServer) {
    const std::string vorlan =
        "[Vorlan]\nserver=een:1\nupdate=http://een/\nserver2=twee:2\nserver2_web=http://twee/\n"
        "server3=drie:3\nechte_trucks=1\n";
    const SaveCase cases[] = {
        {"the shipped server has the update address", vorlan, L"een:1", L"http://een/"},
        {"another listed server has its web key", vorlan, L"twee:2", L"http://twee/"},
        {"a listed server without web key", vorlan, L"drie:3", L""},
        {"an unlisted server", vorlan, L"elders:4", L""},
        {"no update address", "[Vorlan]\nserver=een:1\n", L"een:1", L""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(docs_.Data());  // the folder is created by the save
        Files(c.vorlan, "");
        ASSERT_TRUE(SaveLauncherSettings({L"Henk", c.server}, VorlanIni()));
        EXPECT_EQ(ConfigString(L"server"), c.server);
        EXPECT_EQ(ConfigString(L"name"), L"Henk");
        EXPECT_EQ(ConfigString(L"web", L"<geen>"), c.web);
        EXPECT_EQ(ConfigString(L"bundled"), L"een:1");
    }
    EXPECT_EQ(ConfigString(L"echte_trucks"), L"");  // only copied when vorlan.ini has it
}

TEST_F(ServerFiles, SaveLauncherSettingsKeepsOtherKeysAndDropsLobby) {
    Files("[Vorlan]\nserver=een:1\nechte_trucks=1\n",
          "[Vorlan]\nlobby=oud\nweb=http://vorige/\nsleutel=0123456789abcdef0123456789abcdef\nbundled=oud:1\n");
    ASSERT_TRUE(SaveLauncherSettings({L"Henk", L"ander:2"}, VorlanIni()));
    EXPECT_EQ(ConfigString(L"lobby", L"<weg>"), L"<weg>");
    EXPECT_EQ(ConfigString(L"web", L"<geen>"), L"");  // the previous server's address does not linger
    EXPECT_EQ(ConfigString(L"echte_trucks"), L"1");
    EXPECT_EQ(ConfigString(L"bundled"), L"een:1");
    EXPECT_EQ(ConfigString(L"sleutel"), L"0123456789abcdef0123456789abcdef");
    // A name with characters outside ASCII survives the round trip.
    ASSERT_TRUE(SaveLauncherSettings({L"Zoë Çelik", L"ander:2"}, VorlanIni()));
    EXPECT_EQ(LoadLauncherSettings(VorlanIni()).name, L"Zoë Çelik");
}

}  // namespace
}  // namespace vorlan::launcher
