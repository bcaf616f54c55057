// The DLC subfolders of an archive from its ZIP central directory, for honest and hostile files.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/world/zip_directory.h"
#include "tests/core_world/zip_builder.h"

namespace vorlan {
namespace {

ZipDlcFolders Read(const std::string& file) {
    return ReadZipDlcFolders(file.size(), [&](uint64_t offset, void* out, size_t n) {
        if (offset > file.size() || n > file.size() - offset) return false;
        std::memcpy(out, file.data() + offset, n);
        return true;
    });
}

using Names = std::vector<std::string>;

struct ZipCase {
    const char* name;
    test::ZipPlan plan;
    bool ok;
    Names folders;
};

std::string Nul(const char* a, const char* b) { return std::string(a) + '\0' + b; }

TEST(ZipDirectory, FindsTheDlcFoldersOrRefusesTheArchive) {
    const ZipCase cases[] = {
        {"folders of any case, each once, in order",
         {{"def/a.sii", "dlc_north/map/x.mbd", "DLC_East/y", "dlc_north/z", "map/dlc_deep/w"}},
         true,
         {"dlc_north", "DLC_East"}},
        {"top-level files are no folders", {{"dlc_file.scs", "manifest.sii"}}, true, {}},
        {"a folder named dlc_ alone counts", {{"dlc_/a"}}, true, {"dlc_"}},
        {"names with .. or NUL or a backslash are not handed on",
         {{"dlc_..x/a", "dlc_a\\..\\b/c", Nul("dlc_b", "c/d"), "dlc_ok/e", "dlc_c:/f"}},
         true,
         {"dlc_ok"}},
        {"no end record", {{}, 0, "", false, 0, 0, 0}, false, {}},
        {"a comment that holds a false end record",
         {{"dlc_real/a"}, 0, std::string("PK\x05\x06", 4) + std::string(18, '\xFF')},
         true,
         {"dlc_real"}},
        {"directory offset past the end", {{"dlc_a/x"}, 0, "", false, 1 << 20}, false, {}},
        {"directory size past the end record", {{"dlc_a/x"}, 0, "", false, 0, 100}, false, {}},
        {"directory offset before an entry boundary", {{"dlc_a/x", "dlc_b/y"}, 16, "", false, -8}, false, {}},
        {"directory cut short in the middle of an entry", {{"dlc_a/x", "dlc_b/y"}, 0, "", false, 0, -5}, false, {}},
        {"a wrong entry count changes nothing",
         {{"dlc_a/x", "dlc_b/y"}, 0, "", false, 0, 0, 1},
         true,
         {"dlc_a", "dlc_b"}},
        {"ZIP64 end record", {{"dlc_big/x", "other/y"}, 100, "", true}, true, {"dlc_big"}},
        {"ZIP64 directory offset past the end", {{"dlc_big/x"}, 0, "", true, 1 << 30}, false, {}},
    };
    for (const ZipCase& c : cases) {
        std::string file = test::BuildZip(c.plan);
        if (std::string(c.name) == "no end record") file = "PK\x03\x04 just some bytes, no directory at all";
        const ZipDlcFolders got = Read(file);
        EXPECT_EQ(got.ok, c.ok) << c.name << ": " << got.error;
        EXPECT_EQ(got.folders, c.folders) << c.name;
    }
}

TEST(ZipDirectory, TooShortOrUnreadableFilesHaveNoFolders) {
    EXPECT_FALSE(Read("PK").ok);
    const std::string file = test::BuildZip({{"dlc_a/x"}});
    const ZipDlcFolders unreadable = ReadZipDlcFolders(file.size(), [](uint64_t, void*, size_t) { return false; });
    EXPECT_FALSE(unreadable.ok);
    EXPECT_TRUE(unreadable.folders.empty());
}

TEST(ZipDirectory, The65535EntriesOfAFullDirectoryAreAllRead) {
    test::ZipPlan plan;
    for (int i = 0; i < 65535; ++i) plan.names.push_back(i % 1000 == 0 ? "dlc_" + std::to_string(i) + "/f" : "def/f");
    const ZipDlcFolders got = Read(test::BuildZip(plan));
    ASSERT_TRUE(got.ok) << got.error;
    EXPECT_EQ(got.entries, 65535u);
    EXPECT_EQ(got.folders.size(), 66u);
}

TEST(ZipDirectory, OnlyTheEndAndTheDirectoryAreRead) {
    test::ZipPlan plan;
    plan.names = {"dlc_a/x", "dlc_b/y"};
    plan.data_bytes = 8u << 20;  // entry data that must never be read
    const std::string file = test::BuildZip(plan);
    uint64_t lowest = UINT64_MAX;
    ReadZipDlcFolders(file.size(), [&](uint64_t offset, void* out, size_t n) {
        lowest = std::min(lowest, offset);
        std::memcpy(out, file.data() + offset, n);
        return true;
    });
    EXPECT_GE(lowest, plan.data_bytes - kZipEndSearch);
}

TEST(ZipDirectory, ManyDistinctFoldersStopAtTheLimit) {
    test::ZipPlan plan;
    for (size_t i = 0; i < kZipMaxDlcFolders + 50; ++i) plan.names.push_back("dlc_" + std::to_string(i) + "/f");
    const ZipDlcFolders got = Read(test::BuildZip(plan));
    EXPECT_TRUE(got.ok);
    EXPECT_EQ(got.folders.size(), kZipMaxDlcFolders);
}

}  // namespace
}  // namespace vorlan
