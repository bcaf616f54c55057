#include <gtest/gtest.h>

#include <fstream>

#include "foundation/log.h"
#include "launcher/game.h"
#include "platform/platform.h"
#include "tests/support/temp_documents.h"

namespace vorlan::launcher {
namespace {

using test::WriteFile;

struct VdfCase {
    const char* what;
    std::string text;
    std::vector<std::wstring> expected;
};

TEST(LibraryFolders, Table) {
    const std::string long_name(100000, 'x');
    const VdfCase cases[] = {
        {"well-formed",
         "\"libraryfolders\"\n{\n\t\"0\"\n\t{\n\t\t\"path\"\t\t\"C:\\\\Program Files (x86)\\\\Steam\"\n"
         "\t\t\"label\"\t\t\"\"\n\t\t\"apps\"\n\t\t{\n\t\t\t\"227300\"\t\t\"1234\"\n\t\t}\n\t}\n"
         "\t\"1\"\n\t{\n\t\t\"path\"\t\t\"D:\\\\SteamLibrary\"\n\t}\n}\n",
         {L"C:\\Program Files (x86)\\Steam", L"D:\\SteamLibrary"}},
        {"empty", "", {}},
        {"CRLF line ends", "\"path\" \"C:\\\\a\"\r\n\"path\" \"D:\\\\b\"\r\n", {L"C:\\a", L"D:\\b"}},
        {"no line end at the end", "\"path\" \"C:\\\\a\"", {L"C:\\a"}},
        {"truncated inside the value", "\"path\" \"C:\\\\a\"\n\"path\"\t\"D:\\\\Ste", {L"C:\\a"}},
        {"truncated after the key", "\"path\"", {}},
        {"truncated after the white space", "\"path\"  ", {}},
        {"value on the next line is not matched", "\"path\"\n\"C:\\\\a\"\n", {}},
        {"no white space between key and value", "\"path\"\"C:\\\\a\"", {}},
        {"empty value", "\"path\" \"\"", {}},
        {"key compared exactly", "\"Path\" \"C:\\\\a\"\n\"xpath\" \"C:\\\\b\"\n\"paths\" \"C:\\\\c\"", {}},
        {"old format without path keys", "\"LibraryFolders\"\n{\n\t\"1\"\t\t\"D:\\\\Games\"\n}\n", {}},
        {"first match on a line only", "\"path\" \"C:\\\\a\" \"path\" \"D:\\\\b\"", {L"C:\\a"}},
        {"a later key on the line when the first has no value", "\"path\" x \"path\" \"D:\\\\b\"", {L"D:\\b"}},
        {"the value ends at a quote", "\"path\" \"D:\\\\a\"b\"", {L"D:\\a"}},
        {"an escaped quote ends the value too", "\"path\" \"D:\\\\x\\\"y\"", {L"D:\\x\\"}},
        {"doubled backslashes made single", "\"path\" \"\\\\\\\\nas\\\\share\\\\\\\\lib\"", {L"\\\\nas\\share\\\\lib"}},
        {"a single backslash stays", "\"path\" \"E:\\Steam\"", {L"E:\\Steam"}},
        {"forward slashes", "\"path\" \"e:/steam\"", {L"e:/steam"}},
        {"UTF-8 text",
         "\"path\" \"D:\\\\Spellen\\\\St\xC3\xA9"
         "am\"",
         {L"D:\\Spellen\\St\u00e9am"}},
        {"overlong line with a match", "\"path\" \"D:\\\\" + long_name + "\"", {L"D:\\" + std::wstring(100000, L'x')}},
        {"overlong line without a match", "\"path\" " + std::string(200000, ' ') + "x", {}},
        {"many keys on one line",
         [] {
             std::string s;
             for (int i = 0; i < 20000; ++i) s += "\"path\" ";
             return s;
         }(),
         {}},
        {"relative path left out", "\"path\" \"steamapps\"\n\"path\" \"..\\\\..\\\\x\"", {}},
        {"a path that climbs is left out", "\"path\" \"C:\\\\Steam\\\\..\\\\..\\\\Windows\"", {}},
        {"a name with two dots is no climb", "\"path\" \"C:\\\\Steam..old\"", {L"C:\\Steam..old"}},
        {"control characters left out", std::string("\"path\" \"C:\\\\a\tb\"\n\"path\" \"C:\\\\a") + '\0' + "b\"", {}},
        {"drive letter alone is not enough", "\"path\" \"C:\"\n\"path\" \"1:\\\\x\"", {}},
#ifndef _WIN32
        {"a rooted POSIX path", "\"path\" \"/mnt/steam\"", {L"/mnt/steam"}},
#else
        {"a rooted path without drive", "\"path\" \"/mnt/steam\"", {}},
#endif
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ParseLibraryFolders(c.text), c.expected);
    }
}

class SteamFolders : public ::testing::Test {
protected:
    // A Steam folder with the game installed in the second library.
    std::filesystem::path Steam() const { return docs_.Root() / "Steam"; }
    std::filesystem::path Library() const { return docs_.Root() / "Bibliotheek 2"; }
    std::filesystem::path GameIn(const std::filesystem::path& library) const {
        return library / "steamapps" / "common" / "Euro Truck Simulator 2" / "bin" / "win_x64" / "eurotrucks2.exe";
    }
    static std::string VdfPath(const std::filesystem::path& p) {
        std::string out;
        for (char c : platform::PathUtf8(p)) {
            out += c;
            if (c == '\\') out += '\\';
        }
        return out;
    }
    void WriteVdf(const std::string& text) { WriteFile(Steam() / "steamapps" / "libraryfolders.vdf", text); }
    GameSystem WithSteam(std::optional<std::filesystem::path> steam) const {
        GameSystem s = RealGameSystem();
        s.steam_path_value = [steam] {
            return steam ? std::optional<std::wstring>(steam->wstring()) : std::optional<std::wstring>();
        };
        return s;
    }
    test::TempDocuments docs_;
};

TEST_F(SteamFolders, ReadSteamLibraries) {
    EXPECT_EQ(ReadSteamLibraries(Steam()), std::vector<std::filesystem::path>{Steam()});  // no file
    WriteVdf("");
    EXPECT_EQ(ReadSteamLibraries(Steam()), std::vector<std::filesystem::path>{Steam()});
    WriteVdf("\"libraryfolders\"\n{\n\"0\"\n{\n\"path\"\t\t\"" + VdfPath(Steam()) + "\"\n}\n\"1\"\n{\n\"path\"\t\t\"" +
             VdfPath(Library()) + "\"\n}\n}\n");
    // Steam itself is listed twice: duplicates are kept.
    EXPECT_EQ(ReadSteamLibraries(Steam()), (std::vector<std::filesystem::path>{Steam(), Steam(), Library()}));
}

TEST_F(SteamFolders, FindGame) {
    EXPECT_EQ(FindGame(WithSteam(std::nullopt)), std::nullopt);
    EXPECT_EQ(FindGame(WithSteam(Steam())), std::nullopt);  // Steam, but the game on no library
    WriteVdf("\"path\" \"" + VdfPath(Library()) + "\"\n");
    EXPECT_EQ(FindGame(WithSteam(Steam())), std::nullopt);
    WriteFile(GameIn(Library()), "MZ");
    EXPECT_EQ(FindGame(WithSteam(Steam())), GameIn(Library()));
    WriteFile(GameIn(Steam()), "MZ");
    EXPECT_EQ(FindGame(WithSteam(Steam())), GameIn(Steam()));  // libraries in order
}

TEST_F(SteamFolders, FindWorkshopFolders) {
    const auto local_mods = docs_.Root() / "Euro Truck Simulator 2" / "mod";
    EXPECT_EQ(FindWorkshopFolders(WithSteam(std::nullopt)), std::vector<std::filesystem::path>{local_mods});
    WriteVdf("\"path\" \"" + VdfPath(Library()) + "\"\n");
    const auto workshop = [](const std::filesystem::path& l) {
        return l / "steamapps" / "workshop" / "content" / "227300";
    };
    EXPECT_EQ(FindWorkshopFolders(WithSteam(Steam())),
              (std::vector<std::filesystem::path>{local_mods, workshop(Steam()), workshop(Library())}));
}

TEST(GameRunning, OnlyTheGameInThisSessionCounts) {
    struct Case {
        const char* what;
        std::vector<ProcessEntry> processes;
        bool running;
    };
    const Case cases[] = {
        {"nothing", {}, false},
        {"the game here", {{L"explorer.exe", 1u}, {L"eurotrucks2.exe", 1u}}, true},
        {"name ignoring case", {{L"EuroTrucks2.EXE", 1u}}, true},
        {"in another session", {{L"eurotrucks2.exe", 2u}}, false},
        {"session unreadable", {{L"eurotrucks2.exe", std::nullopt}}, false},
        {"a similar name", {{L"eurotrucks2.exe.bak", 1u}, {L"eurotrucks.exe", 1u}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        GameSystem s = RealGameSystem();
        s.own_session = [] { return 1u; };
        s.processes = [&] { return c.processes; };
        EXPECT_EQ(IsGameRunning(s), c.running);
    }
}

}  // namespace
}  // namespace vorlan::launcher
