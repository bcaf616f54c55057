// mods.txt as the core reads it, and the list of archives that are handed to the game.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/world/mods_mount.h"
#include "core/world/world_system.h"
#include "foundation/log.h"
#include "foundation/mods_txt.h"
#include "tests/core_world/zip_builder.h"
#include "tests/support/temp_documents.h"

namespace vorlan {
namespace {

using Lines = std::vector<std::string>;
using Groups = std::vector<std::vector<std::string>>;

struct ListCase {
    const char* name;
    std::string text;
    Lines archives;
    Groups groups;
    size_t refused;
};

TEST(ModsTxt, LinesAreReadAsTheLauncherWritesThem) {
    const ListCase cases[] = {
        {"launcher's own file",
         "# Vorlan: mods\nhash=abc\n/m/a.scs\n/m/b.scs\nprofiel=promods|promods_beta\nprofiel=rusmap\n",
         {"/m/a.scs", "/m/b.scs"},
         {{"promods", "promods_beta"}, {"rusmap"}},
         0},
        {"CRLF and trailing blanks", "hash=\r\n/m/a.scs \t\r\n\r\n  \r\nprofiel=x|\r\n", {"/m/a.scs"}, {{"x"}}, 0},
        {"a byte-order mark before the first line", "\xEF\xBB\xBF/m/a.scs\n", {"/m/a.scs"}, {}, 0},
        {"only comments and hash", "# one\n#two\nhash=ff\n", {}, {}, 0},
        {"empty items of a group dropped", "profiel=||a||b|\nprofiel=\n", {}, {{"a", "b"}, {}}, 0},
        {"no line end at the end", "/m/a.scs", {"/m/a.scs"}, {}, 0},
        {"control characters never reach the game",
         std::string("/m/a.scs") + '\0' + "/other.scs\n/m/\x1b[2Jb.scs\nprofiel=a\x01|b\n/m/c.scs\n",
         {"/m/c.scs"},
         {},
         3},
        {"a listed twice stays twice", "/m/a.scs\n/m/a.scs\n", {"/m/a.scs", "/m/a.scs"}, {}, 0},
        {"non-ASCII paths pass as UTF-8", "/m/\xC3\xA9t\xC3\xA9.scs\n", {"/m/\xC3\xA9t\xC3\xA9.scs"}, {}, 0},
    };
    for (const ListCase& c : cases) {
        const ModsTxt got = ReadModsTxt(c.text);
        EXPECT_EQ(got.archives, c.archives) << c.name;
        EXPECT_EQ(got.groups, c.groups) << c.name;
        EXPECT_EQ(got.refused.size(), c.refused) << c.name;
    }
}

TEST(ModsTxt, TenThousandLinesAreRead) {
    std::string text;
    for (int i = 0; i < 10000; ++i) text += (i % 2 ? "/m/" + std::to_string(i) + ".scs\r\n" : "# c\r\n");
    EXPECT_EQ(ReadModsTxt(text).archives.size(), 5000u);
}

TEST(ModsTxt, AGroupLineReadsBackAsWritten) {
    const std::vector<std::string> group = {"promods", "mod_workshop_package.0001"};
    EXPECT_EQ(ReadModsTxt(FormatModsTxtGroup(group) + "\n").groups, Groups{group});
}

struct RequiredList : testing::Test {
    RequiredList() { OpenLog(L"core"); }
    ~RequiredList() override { world_system::SetAnswersForTests({}, {}, false, 0); }
    test::TempDocuments documents;
    std::filesystem::path mods = documents.Root() / "mods";
    std::filesystem::path game = documents.Root() / "game";
    std::string Path(const std::string& name) { return (mods / name).string(); }
    bool Logged(const std::string& line) { return test::ReadFile(LogFilePath()).find(line) != std::string::npos; }
};

TEST_F(RequiredList, MissingArchivesAreSkippedAndDlcFoldersKeptWhenTheGameHasThem) {
    test::WriteFile(mods / "map.scs", test::BuildZip({{"dlc_north/a", "dlc_east/b", "def/c"}}));
    test::WriteFile(mods / "plain.scs", "not a zip at all");
    test::WriteFile(game / "dlc_north.scs", "x");
    const ModsTxt list = ReadModsTxt(Path("plain.scs") + "\n" + Path("gone.scs") + "\n" + Path("map.scs") + "\n");
    const auto archives = RequiredArchives(list, game, [](const std::filesystem::path&) { return std::string(); });
    ASSERT_EQ(archives.size(), 2u);
    EXPECT_EQ(archives[0].path, Path("plain.scs"));
    EXPECT_TRUE(archives[0].folders.empty());
    EXPECT_EQ(archives[1].path, Path("map.scs"));
    EXPECT_EQ(archives[1].folders, std::vector<std::string>{"dlc_north"});
    EXPECT_TRUE(Logged("[mods] ontbreekt, overgeslagen: " + Path("gone.scs")));
    EXPECT_TRUE(Logged("[mods] " + Path("map.scs") + ": submap dlc_north: DLC aanwezig, wordt gemount"));
    EXPECT_TRUE(Logged("[mods] " + Path("map.scs") + ": submap dlc_east: DLC niet aanwezig, overgeslagen"));
}

TEST_F(RequiredList, ANonAsciiPathGoesToTheGameInItsShortForm) {
    test::WriteFile(mods / "\xC3\xA9t\xC3\xA9.scs", "x");
    test::WriteFile(mods / "plain.scs", "x");
    const ModsTxt list = ReadModsTxt(Path("\xC3\xA9t\xC3\xA9.scs") + "\n" + Path("plain.scs") + "\n");
    auto short_form = [](const std::filesystem::path&) { return std::string("C:\\MODS\\ETE~1.SCS"); };
    const auto archives = RequiredArchives(list, game, short_form);
    ASSERT_EQ(archives.size(), 2u);
    EXPECT_EQ(archives[0].path, "C:\\MODS\\ETE~1.SCS");
    EXPECT_EQ(archives[1].path, Path("plain.scs"));  // plain ASCII keeps its own form
    // Without a short form the UTF-8 path is all there is.
    const auto kept = RequiredArchives(list, game, [](const std::filesystem::path&) { return std::string(); });
    EXPECT_EQ(kept[0].path, Path("\xC3\xA9t\xC3\xA9.scs"));
}

TEST_F(RequiredList, TheGameFolderHasDlcsOnlyWithADlcArchive) {
    std::filesystem::create_directories(game / "dlc_folder.scs");
    test::WriteFile(game / "base.scs", "x");
    EXPECT_FALSE(GameFolderHasDlcs(game));
    test::WriteFile(game / "DLC_Heavy.SCS", "x");
    EXPECT_TRUE(GameFolderHasDlcs(game));
}

}  // namespace
}  // namespace vorlan
