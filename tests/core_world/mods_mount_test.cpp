// The mounting against a fake of the game's file system: which pool, which order, which priority,
// and the moment the game's own mounts give.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/world/mods_mount.h"
#include "foundation/log.h"
#include "tests/support/temp_documents.h"

namespace vorlan {
namespace {

// Pools with kinds, archives by path, and every mount in the order the game saw it.
class FakeGame : public ModsGame {
public:
    struct Mounted {
        int pool_kind;
        std::string archive;
        uint32_t priority;
        bool operator==(const Mounted&) const = default;
    };
    std::vector<int> pool_kinds = {2, 0, 1};  // as the game's array holds them: user, scs, mod
    uint64_t count_override = 0;
    std::set<std::string> unopenable, refused, faulting, bad_zip;
    bool zip = true;
    std::vector<Mounted> mounts;
    std::vector<std::string> archive_names;  // index + 1 is the archive's handle

    bool PoolCount(uint64_t& count) override {
        count = count_override ? count_override : pool_kinds.size();
        return true;
    }
    bool PoolAt(size_t index, uintptr_t& pool) override {
        if (index >= pool_kinds.size()) return false;
        pool = 0x1000 + index;
        return true;
    }
    bool PoolKind(uintptr_t pool, int32_t& kind) override {
        if (pool < 0x1000 || pool >= 0x1000 + pool_kinds.size()) return false;
        kind = pool_kinds[pool - 0x1000];
        return true;
    }
    uintptr_t OpenArchive(const std::string& path, bool& fault) override {
        fault = faulting.count(path + "@open") > 0;
        if (fault || unopenable.count(path)) return 0;
        archive_names.push_back(path);
        return archive_names.size();
    }
    bool Mount(uintptr_t pool, uintptr_t archive, uint32_t priority, bool& fault) override {
        const std::string& name = archive_names.at(archive - 1);
        fault = faulting.count(name) > 0;
        if (fault || refused.count(name)) return false;
        int32_t kind = -1;
        PoolKind(pool, kind);
        mounts.push_back({kind, name, priority});
        return true;
    }
    bool HasZip() override { return zip; }
    Zip OpenZipFolder(const std::string& path, const std::string& folder, uintptr_t& archive) override {
        const std::string name = path + "|" + folder;
        if (bad_zip.count(name)) return Zip::Invalid;
        if (faulting.count(name + "@zip")) return Zip::Fault;
        archive_names.push_back(name);
        archive = archive_names.size();
        return Zip::Valid;
    }
};

constexpr PoolKinds kKinds{1, 2, 0};  // mod, user, scs as indices of the pool-name table
constexpr int kMod = 1, kUser = 2, kScs = 0;

struct Mounting : testing::Test {
    Mounting() { OpenLog(L"core"); }
    test::TempDocuments documents;
    FakeGame game;
    MountFlags flags;
    std::string LogText() { return test::ReadFile(LogFilePath()); }
};

TEST_F(Mounting, LastLineFirstWithPriorities999PlusKAndTheDlcFoldersAlongside) {
    const std::vector<RequiredArchive> archives = {
        {"C:\\m\\first.scs", {}},   {"C:\\m\\map.scs", {"dlc_north", "dlc_east"}},
        {"C:\\m\\first.scs", {}},   {"C:\\m\\gone.scs", {}},
        {"C:\\m\\refused.scs", {}}, {"C:\\m\\last.scs", {}}};
    game.unopenable = {"C:\\m\\gone.scs"};
    game.refused = {"C:\\m\\refused.scs"};
    game.bad_zip = {"C:\\m\\map.scs|dlc_east"};
    EXPECT_EQ(MountEverything(game, kKinds, archives, "na de user-pool van de game", 1234, flags), 4);
    EXPECT_EQ(game.mounts, (std::vector<FakeGame::Mounted>{{kMod, "C:\\m\\last.scs", 1000},
                                                           {kMod, "C:\\m\\first.scs", 1003},
                                                           {kMod, "C:\\m\\map.scs", 1004},
                                                           {kMod, "C:\\m\\map.scs|dlc_north", 1004},
                                                           {kMod, "C:\\m\\first.scs", 1005}}));
    EXPECT_TRUE(flags.done.load());
    const std::string log = LogText();
    for (const char* line :
         {"[mods] mounten na de user-pool van de game (game draait 1234 ms): 6 archief(en) in de mod-pool",
          "[mods] 1/6 prioriteit 1000: C:\\m\\last.scs", "[mods] 2/6 prioriteit 1001: C:\\m\\refused.scs",
          "[mods]   mislukt: mount weigert", "[mods] 3/6 prioriteit 1002: C:\\m\\gone.scs",
          "[mods]   mislukt: archief niet te openen", "[mods]   submap dlc_north: gemount",
          "[mods]   submap dlc_east: niet te openen", "[mods] 4 van 6 gemount"})
        EXPECT_NE(log.find(line), std::string::npos) << line;
}

TEST_F(Mounting, FaultsInTheGameCallsSkipOnlyThatArchive) {
    game.faulting = {"C:\\m\\a.scs@open", "C:\\m\\b.scs", "C:\\m\\c.scs|dlc_x@zip"};
    const std::vector<RequiredArchive> archives = {
        {"C:\\m\\a.scs", {}}, {"C:\\m\\b.scs", {}}, {"C:\\m\\c.scs", {"dlc_x"}}};
    EXPECT_EQ(MountEverything(game, kKinds, archives, "na een mount van de game", 0, flags), 1);
    EXPECT_EQ(game.mounts, (std::vector<FakeGame::Mounted>{{kMod, "C:\\m\\c.scs", 1000}}));
    const std::string log = LogText();
    EXPECT_NE(log.find("[mods]   submap dlc_x: fout in de game-aanroep"), std::string::npos);
    EXPECT_NE(log.find("[mods]   mislukt: fout in de game-aanroep"), std::string::npos);
}

TEST_F(Mounting, WithoutTheZipBranchNoSubfolderIsMounted) {
    game.zip = false;
    EXPECT_EQ(MountEverything(game, kKinds, {{"C:\\m\\map.scs", {"dlc_north"}}}, "x", 0, flags), 1);
    EXPECT_EQ(game.mounts.size(), 1u);
}

TEST_F(Mounting, NoModPoolMountsNothing) {
    for (auto change : {+[](FakeGame& g) {
                            g.pool_kinds = {kUser, kScs};
                        },
                        +[](FakeGame& g) { g.count_override = kMaxGamePools + 1; }}) {
        FakeGame g;
        change(g);
        MountFlags f;
        EXPECT_EQ(MountEverything(g, kKinds, {{"C:\\m\\a.scs", {}}}, "x", 0, f), 0);
        EXPECT_TRUE(g.mounts.empty());
        EXPECT_TRUE(f.done.load());
    }
    EXPECT_NE(LogText().find("[mods] geen mod-pool gevonden: niets gemount"), std::string::npos);
    EXPECT_EQ(FindPool(game, kMod), 0x1002u);
}

TEST(MountMoment, TheGamesMountsGiveTheMoment) {
    struct Case {
        const char* name;
        bool dlcs, user_seen, after_next;
        int pool;
        const char* moment;  // null: not now
        bool user_seen_after;
    } cases[] = {
        {"no DLCs: right after the user pool", false, false, false, kUser, "na de user-pool van de game", true},
        {"no DLCs: scs mounts are not the moment", false, true, false, kScs, nullptr, true},
        {"DLCs: the user pool only prepares", true, false, false, kUser, nullptr, true},
        {"DLCs: scs before the user pool is too early", true, false, false, kScs, nullptr, false},
        {"DLCs: the scs mount after the user pool", true, true, false, kScs,
         "bij de DLC-mount van het profiel (zoals de Mod Manager)", true},
        {"DLCs: a mod-pool mount is not the moment", true, true, false, kMod, nullptr, true},
        {"after the next mount: any pool", true, false, true, kMod, "na een mount van de game", false},
    };
    for (const Case& c : cases) {
        MountFlags flags;
        flags.dlc_expected = c.dlcs;
        flags.user_pool_seen = c.user_seen;
        flags.after_next = c.after_next;
        const char* got = ChooseMountMoment(flags, c.pool, kKinds);
        EXPECT_STREQ(got ? got : "(none)", c.moment ? c.moment : "(none)") << c.name;
        EXPECT_EQ(flags.user_pool_seen.load(), c.user_seen_after) << c.name;
    }
}

TEST_F(Mounting, OnlyTheFirstMomentMountsAndAFailedGameMountIsNone) {
    const std::vector<RequiredArchive> archives = {{"C:\\m\\a.scs", {}}};
    flags.dlc_expected = true;
    AfterGameMount(game, flags, kKinds, archives, 0x1001, true, 0);  // scs, before the user pool
    AfterGameMount(game, flags, kKinds, archives, 0x1000, true, 0);  // the user pool
    EXPECT_TRUE(game.mounts.empty());
    AfterGameMount(game, flags, kKinds, archives, 0x1001, false, 0);  // the game's own mount failed
    EXPECT_TRUE(game.mounts.empty());
    AfterGameMount(game, flags, kKinds, archives, 0x1001, true, 0);  // the profile's DLC
    AfterGameMount(game, flags, kKinds, archives, 0x1001, true, 0);
    EXPECT_EQ(game.mounts.size(), 1u);
    EXPECT_TRUE(flags.mounted.load());
}

}  // namespace
}  // namespace vorlan
