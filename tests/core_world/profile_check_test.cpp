// The profile chosen in the game, judged against the server's local mods, on a temporary home
// folder and a temporary Steam folder.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "core/ui/hud_layout.h"
#include "core/world/profile_check.h"
#include "core/world/world_system.h"
#include "foundation/log.h"
#include "foundation/profiles.h"
#include "platform/platform.h"
#include "tests/support/temp_documents.h"

namespace vorlan {
namespace {

namespace fs = std::filesystem;

const ModGroups kGroups = {{"promods", "promods_beta"}, {"rusmap"}, {"road_connection"}};

std::string Profile(const std::vector<std::string>& mods) {
    std::string text = "SiiNunit\n{\nuser_profile : _nameless.1 {\n active_mods: " + std::to_string(mods.size()) + "\n";
    for (size_t i = 0; i < mods.size(); ++i)
        text += " active_mods[" + std::to_string(i) + "]: \"" + mods[i] + "|" + mods[i] + " name\"\n";
    return text + "}\n}\n";
}

struct ProfileCheck : testing::Test {
    ProfileCheck() {
        OpenLog(L"core");
        world_system::SetAnswersForTests({}, steam, true, 42);
    }
    ~ProfileCheck() override { world_system::SetAnswersForTests({}, {}, false, 0); }
    test::TempDocuments documents;
    fs::path home = documents.Root() / "own" / "Euro Truck Simulator 2";
    fs::path steam = documents.Root() / "Steam";
    fs::path Local(const std::string& folder) { return home / "profiles" / folder; }
    fs::path Cloud(const std::string& user, const std::string& folder) {
        return steam / "userdata" / user / "227300" / "remote" / "profiles" / folder;
    }
    void Make(const fs::path& folder, const std::vector<std::string>& mods, bool saves) {
        test::WriteFile(folder / "profile.sii", Profile(mods));
        if (saves) test::WriteFile(folder / "save" / "autosave" / "game.sii", "SiiNunit\n");
    }
    bool Logged(const std::string& line) { return test::ReadFile(LogFilePath()).find(line) != std::string::npos; }
};

// Steam's folder comes from the registry on Windows; only the POSIX side answers what a test sets.
#ifdef _WIN32
#define NEEDS_STEAM_ANSWERS() GTEST_SKIP() << "Steam's folder is the registry's here"
#else
#define NEEDS_STEAM_ANSWERS() (void)0
#endif

TEST_F(ProfileCheck, AFittingProfilePasses) {
    Make(Local("4162"), {"promods_beta", "rusmap", "road_connection"}, true);
    EXPECT_FALSE(CheckProfile(home, "Ab", "local", kGroups));
    EXPECT_TRUE(Logged("[profiel] Ab (4162): past, heeft alle 3 lokaal-mods van de server"));
}

TEST_F(ProfileCheck, ANewProfileIsRememberedAndStaysAcceptedOnceItHasSaves) {
    Make(Local("4162"), {}, false);
    EXPECT_FALSE(CheckProfile(home, "Ab", "local", kGroups));
    EXPECT_FALSE(CheckProfile(home, "Ab", "local", kGroups));
    EXPECT_EQ(test::ReadFile(RememberedProfilesPath(home)), "local|4162\n");  // once, not twice
    EXPECT_TRUE(Logged("[profiel] Ab (4162): nieuw profiel zonder save, past (onthouden in "));
    Make(Local("4162"), {}, true);
    EXPECT_FALSE(CheckProfile(home, "Ab", "local", kGroups));
    EXPECT_TRUE(Logged("[profiel] Ab (4162): op deze server nieuw begonnen, past"));
    // The same folder as a cloud profile is another key.
    EXPECT_FALSE(IsRememberedProfile(home, "cloud|4162"));
    test::WriteFile(RememberedProfilesPath(home), "local|4162 \r\n");
    EXPECT_TRUE(IsRememberedProfile(home, "local|4162"));
}

TEST_F(ProfileCheck, AProfileWithSavesThatLacksModsShowsTheWarning) {
    Make(Local("4162"), {"promods"}, true);
    EXPECT_TRUE(CheckProfile(home, "Ab", "local", kGroups));
    EXPECT_TRUE(
        Logged("[profiel] LET OP Ab (4162): mist 2 van 3 lokaal-mods (rusmap, road_connection) en heeft saves; "
               "laden laat de game crashen. Melding in beeld."));
}

TEST_F(ProfileCheck, LocalProfilesAreLookedForOnlyInTheHomeAndCloudOnesOnlyInSteam) {
    NEEDS_STEAM_ANSWERS();
    Make(Cloud("42", "4162"), {"promods", "rusmap", "road_connection"}, true);
    EXPECT_FALSE(CheckProfile(home, "Ab", "local", kGroups));
    EXPECT_TRUE(Logged("[profiel] Ab (4162): profielmap niet gevonden, niet te controleren"));
    EXPECT_FALSE(CheckProfile(home, "Ab", "cloud", kGroups));
    EXPECT_TRUE(Logged("[profiel] Ab (4162): past, heeft alle 3"));
    // A cloud profile in the home folder is not the cloud one.
    Make(Local("4344"), {}, true);
    EXPECT_FALSE(CheckProfile(home, "CD", "cloud", kGroups));
    EXPECT_TRUE(Logged("[profiel] CD (4344): profielmap niet gevonden"));
    // An unknown type looks in both, the home folder first.
    Make(Local("4546"), {}, true);
    Make(Cloud("7", "4546"), {"promods", "rusmap", "road_connection"}, true);
    EXPECT_TRUE(CheckProfile(home, "EF", "steam", kGroups));
}

TEST_F(ProfileCheck, SteamsActiveUserComesFirstAndEachFolderOnce) {
    NEEDS_STEAM_ANSWERS();
    fs::create_directories(steam / "userdata" / "7");
    fs::create_directories(steam / "userdata" / "42");
    const auto folders = SteamCloudProfileFolders("4162");
    ASSERT_EQ(folders.size(), 2u);
    EXPECT_EQ(folders[0], Cloud("42", "4162"));
    EXPECT_EQ(folders[1], Cloud("7", "4162"));
    world_system::SetAnswersForTests({}, {}, false, 0);
    EXPECT_TRUE(SteamCloudProfileFolders("4162").empty());
}

TEST_F(ProfileCheck, AnUnreadableProfileIsNotJudged) {
    test::WriteFile(Local("4162") / "profile.sii", "ScsC broken");
    EXPECT_FALSE(CheckProfile(home, "Ab", "local", kGroups));
    EXPECT_TRUE(Logged("[profiel] Ab (4162): profile.sii niet te lezen ("));
}

TEST_F(ProfileCheck, SavesAreSubfoldersWithAGameSii) {
    test::WriteFile(Local("41") / "save" / "game.sii", "x");  // not in a subfolder
    EXPECT_FALSE(HasSaves(Local("41")));
    test::WriteFile(Local("41") / "save" / "1" / "info.sii", "x");
    EXPECT_FALSE(HasSaves(Local("41")));
    test::WriteFile(Local("41") / "save" / "2" / "game.sii", "x");
    EXPECT_TRUE(HasSaves(Local("41")));
}

TEST(ProfileWarningBox, CentredInItsPlaceOfTheLayoutAndScaledWithTheDisplay) {
    const ProfileWarningBox hd = PlaceProfileWarning(1920, 1080, 400, 30, 700, 60);
    EXPECT_EQ(hd.scale, 1.0f);
    EXPECT_EQ(hd.width, 700 + 28);
    EXPECT_FLOAT_EQ(hd.height, 30 + 60 + 2.6f * 14);
    EXPECT_EQ(hd.x, std::floor(960 - 728 / 2.0f));
    EXPECT_EQ(hd.y, std::floor(CurrentHudLayout(1920, 1080).profile.y));
    EXPECT_GE(hd.y, CurrentHudLayout(1920, 1080).notices.Bottom());
    const ProfileWarningBox small = PlaceProfileWarning(800, 600, 100, 20, 200, 40);
    EXPECT_EQ(small.scale, 1.0f);
    EXPECT_FLOAT_EQ(small.wrap, 480.0f);  // 0.6 of the width is less than 760
    const ProfileWarningBox uhd = PlaceProfileWarning(3840, 2160, 100, 20, 200, 40);
    EXPECT_EQ(uhd.scale, 2.0f);
    EXPECT_EQ(uhd.margin, 28.0f);
    EXPECT_EQ(uhd.wrap, 1520.0f);
}

}  // namespace
}  // namespace vorlan

namespace vorlan {
namespace {

// The watcher thread on a real game.log.txt in an own home: it follows what the game appends.
struct Watching : testing::Test {
    Watching() {
        OpenLog(L"core");
        platform::OverrideCommandLine({L"eurotrucks2.exe", L"-homedir", root.wstring()});
        SetHomedirRule(HomedirRule::First);
        const platform::LocalTime t = platform::LocalNow();
        world_system::SetAnswersForTests({t.year, t.month, t.day, t.hour, t.minute, t.second}, {}, false, 0);
        test::WriteFile(home / "profiles" / "4162" / "profile.sii", "SiiNunit\n{\n}\n");
        test::WriteFile(home / "profiles" / "4162" / "save" / "1" / "game.sii", "x");
        static const char* const kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                              "July",    "August",   "September", "October", "November", "December"};
        char first[96];
        std::snprintf(first, sizeof first, "log created on : Monday %s %02d %04d @ %02d:%02d:%02d\n",
                      kMonths[t.month - 1], t.day, t.year, t.hour, t.minute, t.second);
        test::WriteFile(home / "game.log.txt", first);
    }
    ~Watching() override {
        StopProfileCheck();
        ProfileWarning.store(false);
        platform::OverrideCommandLine({});
        world_system::SetAnswersForTests({}, {}, false, 0);
    }
    void Append(const std::string& line) {
        std::ofstream(home / "game.log.txt", std::ios::binary | std::ios::app) << line << "\n";
    }
    // Waits (bounded) until the warning is `shown`.
    bool WarningBecomes(bool shown) {
        for (int i = 0; i < 200; ++i) {
            if (ProfileWarning.load() == shown) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    test::TempDocuments documents;
    fs::path root = documents.Root() / "own";
    fs::path home = root / "Euro Truck Simulator 2";
};

TEST_F(Watching, TheWarningComesWithAProfileThatDoesNotFitAndGoesWithASaveLoad) {
    StartProfileCheck({{"promods"}});
    Append("00:00:01.000 : Set profile finished: 'Ab'");
    Append("00:00:01.001 : Profile type: local");
    ASSERT_TRUE(WarningBecomes(true));
    Append("00:00:05.000 : Loading save.");
    ASSERT_TRUE(WarningBecomes(false));
    StopProfileCheck();
    const std::string log = test::ReadFile(LogFilePath());
    EXPECT_NE(log.find("[profiel] wacht aan: 1 lokaal-mod(s) moeten in het gekozen profiel staan"), std::string::npos);
    EXPECT_NE(log.find("[profiel] LET OP: save wordt toch geladen met een profiel dat niet past"), std::string::npos);
}

TEST_F(Watching, NoGroupsNoWatcher) {
    StartProfileCheck({});
    EXPECT_EQ(test::ReadFile(LogFilePath()).find("[profiel] wacht aan"), std::string::npos);
}

}  // namespace
}  // namespace vorlan
