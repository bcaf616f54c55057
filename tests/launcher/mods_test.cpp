// The server's mods: the list reader against hostile lists, downloads against a misbehaving
// loopback server, the hash cache, the search for the player's own archives and mods.txt.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "launcher/entry.h"
#include "launcher/mods.h"
#include "mods_http.h"
#include "platform/platform.h"
#include "tests/support/temp_documents.h"

namespace vorlan::launcher {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::WriteFile;

std::string Sha(const std::string& bytes) {
    uint8_t digest[32];
    EXPECT_TRUE(platform::Sha256Digest(bytes.data(), bytes.size(), digest));
    return HexLower(digest, 32);
}

// A file body that is not the same byte over and over, so that a misplaced resume shows.
std::string Body(size_t size, char seed = 'a') {
    std::string s(size, '\0');
    for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>(seed + (i * 7 + i / 251) % 26);
    return s;
}

std::string ServerEntry(const std::string& naam, const std::string& bestand, const std::string& body,
                        const std::string& url = "") {
    return "{\"naam\":\"" + naam + "\",\"bestand\":\"" + bestand + "\",\"sha256\":\"" + Sha(body) +
           "\",\"bron\":\"server\",\"url\":\"" + (url.empty() ? "/mods/" + bestand : url) +
           "\",\"grootte\":" + std::to_string(body.size()) + "}";
}

std::string List(const std::vector<std::string>& entries, const std::string& hash = "") {
    std::string text = "{\"hash\":\"" + hash + "\",\"mods\":[";
    for (size_t i = 0; i < entries.size(); ++i) text += (i ? "," : "") + entries[i];
    return text + "]}";
}

std::string Lines(const std::string& text, size_t count) {
    size_t at = 0;
    for (size_t i = 0; i < count && at != std::string::npos; ++i) at = text.find('\n', at + 1);
    return text.substr(0, at == std::string::npos ? at : at + 1);
}

// Every file below `root` with its bytes, except under the folders the preparation may change.
std::map<std::string, std::string> Snapshot(const fs::path& root, const std::vector<fs::path>& allowed) {
    std::map<std::string, std::string> files;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        const fs::path p = it->path();
        if (std::any_of(allowed.begin(), allowed.end(), [&](const fs::path& a) {
                const auto rel = p.lexically_relative(a);
                return !rel.empty() && *rel.begin() != "..";
            }))
            continue;
        if (it->is_regular_file()) files[platform::PathUtf8(p)] = ReadFile(p);
    }
    return files;
}

// ---- Pure readers -----------------------------------------------------------------------------------

TEST(ModFileName, OnlyPlainArchiveNamesPass) {
    struct Case {
        std::string name;
        bool safe;
    } cases[] = {
        {"promods-map-v2.scs", true},
        {"Truck (v1.2)+extra_pack.ZIP", true},
        {"a.scs", true},
        {std::string(116, 'a') + ".scs", true},   // 120 bytes
        {std::string(117, 'a') + ".scs", false},  // 121 bytes
        {"", false},
        {".scs", false},
        {"..scs", false},
        {"a..scs", false},
        {"../evil.scs", false},
        {"mods/../../x.scs", false},
        {"sub/file.scs", false},
        {"sub\\file.scs", false},
        {"C:evil.scs", false},
        {"C:\\Windows\\evil.scs", false},
        {"_leading.scs", false},
        {" leading.scs", false},
        {"-leading.scs", false},
        {"file.exe", false},
        {"file.scs.exe", false},
        {"file.scs ", false},
        {"file.scs:stream", false},
        {"na\xC3\xAFve.scs", false},
        {std::string("nul\0.scs", 8), false},
        {"file*.scs", false},
        {"file.sc", false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsSafeModFileName(c.name), c.safe) << c.name;
}

TEST(ModFileName, DeviceNamesCannotPass) {
    // A device name needs no extension to be dangerous on Windows ("CON.scs" opens the console
    // there). The extension rule alone does not stop it, so the name is not accepted as is.
    for (const char* name : {"CON.scs", "nul.zip", "COM1.scs", "lpt1.scs", "AUX.zip", "PRN.scs", "con .scs"})
        EXPECT_FALSE(IsSafeModFileName(name)) << name;
    EXPECT_TRUE(IsSafeModFileName("console.scs"));
    EXPECT_TRUE(IsSafeModFileName("com10.scs"));
}

TEST(CombinedHash, SortedLowerCaseJoinedByLineFeeds) {
    const std::string a(64, 'a'), b(64, 'b');
    std::string upper_b(64, 'B');
    EXPECT_EQ(CombinedModsHash({}), "");
    EXPECT_EQ(CombinedModsHash({b, a}), Sha(a + "\n" + b));
    EXPECT_EQ(CombinedModsHash({upper_b, a}), CombinedModsHash({a, b}));
    EXPECT_EQ(CombinedModsHash({a}), Sha(a));
}

TEST(ModsList, CutsObjectsByDepthOutsideStrings) {
    struct Case {
        std::string name;
        std::string text;
        std::vector<std::string> objects;
        std::string hash;
    } cases[] = {
        {"two", R"({"hash":"h1","mods":[{"a":1},{"b":"x"}]})", {R"({"a":1})", R"({"b":"x"})"}, "h1"},
        {"braces in strings",
         R"({"mods":[{"naam":"}{ ]"},{"c":"\"}"}]})",
         {R"({"naam":"}{ ]"})", R"({"c":"\"}"})"},
         ""},
        {"nested", R"({"mods":[{"x":{"y":{}}}]})", {R"({"x":{"y":{}}})"}, ""},
        {"unclosed object", R"({"mods":[{"naam":"a","grootte":5)", {}, ""},
        {"extra closing braces", R"({"mods":[}}{"a":1}}]})", {R"({"a":1})"}, ""},
        {"unclosed string", R"({"mods":[{"naam":"a}])", {}, ""},
        {"no mods key", R"({"hash":"h"})", {}, "h"},
        {"mods as a value first", R"({"naam":"mods","mods":[{"a":1}]})", {R"({"a":1})"}, ""},
        {"ends after backslash", "{\"mods\":[{\"a\":\"\\", {}, ""},
    };
    for (const Case& c : cases) {
        const ModsList list = ReadModsList(c.text);
        EXPECT_EQ(list.objects, c.objects) << c.name;
        EXPECT_EQ(list.hash, c.hash) << c.name;
    }
}

TEST(ModsList, FirstKeyWinsAndNameFallsBack) {
    const std::string sha(64, 'c');
    Mod m = ReadMod(R"({"bestand":"a.scs","bestand":"../b.scs","grootte":12,"grootte":99,"sha256":")" + sha +
                    R"(","bron":"server","url":"/mods/a.scs"})");
    EXPECT_EQ(m.bestand, "a.scs");
    EXPECT_EQ(m.grootte, 12u);
    EXPECT_EQ(m.naam, "a.scs");
    EXPECT_TRUE(IsValidMod(m));
    m = ReadMod(R"({"sha256":")" + sha + R"(","bron":"lokaal"})");
    EXPECT_EQ(m.naam, "cccccccccccc");
    EXPECT_EQ(m.grootte, 0u);
    EXPECT_TRUE(IsValidMod(m));
}

TEST(HashCacheFile, SkipsBrokenLinesAndRoundTrips) {
    const std::string h(64, 'a');
    HashCache cache;
    ParseHashCache(h + "\t10\t20\t/x/One.scs\r\n" +                // carriage return dropped
                       h + "\t10\t20\n" +                          // missing path
                       h.substr(1) + "\t10\t20\t/x/short.scs\n" +  // 63 characters
                       h + "\tten\t20\t/x/bad.scs\n" +             // size not a number
                       h + "\t\t20\t/x/empty.scs\n" + h + "\t1\t2\t/x/with\ttab.scs",
                   cache);
    ASSERT_EQ(cache.entries.size(), 2u);
    const HashCacheEntry& one = cache.entries.at("/x/one.scs");
    EXPECT_EQ(one.path, "/x/One.scs");
    EXPECT_EQ(one.size, 10u);
    EXPECT_EQ(one.write_time, 20u);
    EXPECT_EQ(cache.entries.at("/x/with\ttab.scs").size, 1u);
    HashCache again;
    ParseHashCache(FormatHashCache(cache), again);
    EXPECT_EQ(FormatHashCache(again), FormatHashCache(cache));
}

// ---- With files -------------------------------------------------------------------------------------

class ModsFiles : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = docs_.Root() / "spel";
        mods_ = root_ / "mods";
        fs::create_directories(mods_);
        WriteFile(root_ / "buiten" / "laat-staan.scs", "van de speler");
    }
    test::TempDocuments docs_;
    fs::path root_, mods_;
};

TEST_F(ModsFiles, HashComesFromTheCacheWhileSizeAndTimeHold) {
    const fs::path file = mods_ / "a.scs";
    WriteFile(file, "inhoud");
    HashCache cache;
    int reports = 0;
    const ModsProgress progress = [&reports](const std::wstring&) { ++reports; };
    EXPECT_EQ(FileSha256(cache, file, progress, "a.scs"), Sha("inhoud"));
    EXPECT_TRUE(cache.changed);
    EXPECT_EQ(reports, 1);
    // A cached hash is believed while the stamp holds, which is what spares rehashing large archives.
    cache.entries.begin()->second.hash = std::string(64, 'f');
    EXPECT_EQ(FileSha256(cache, file, progress, "a.scs"), std::string(64, 'f'));
    EXPECT_EQ(reports, 1);
    WriteFile(file, "andere inhoud");
    EXPECT_EQ(FileSha256(cache, file, progress, "a.scs"), Sha("andere inhoud"));
    EXPECT_EQ(FileSha256(cache, mods_ / "weg.scs", progress, "weg"), "");
    EXPECT_EQ(FileSha256(cache, mods_, progress, "map"), "");
}

// The core reads modhash.txt too: its write times are the system's FILETIME values.
TEST_F(ModsFiles, StampIsTheFileTimeOfTheSystem) {
    const fs::path file = mods_ / "tijd.scs";
    WriteFile(file, "12345");
    uint64_t size = 0, write_time = 0;
    ASSERT_TRUE(FileStamp(file, size, write_time));
    EXPECT_EQ(size, 5u);
#ifdef _WIN32
    WIN32_FILE_ATTRIBUTE_DATA data{};
    ASSERT_TRUE(GetFileAttributesExW(file.c_str(), GetFileExInfoStandard, &data));
    EXPECT_EQ(write_time,
              (static_cast<uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) | data.ftLastWriteTime.dwLowDateTime);
#else
    struct stat st {};
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(write_time,
              static_cast<uint64_t>(st.st_mtim.tv_sec) * 10000000u + st.st_mtim.tv_nsec / 100 + 116444736000000000ull);
#endif
    EXPECT_FALSE(FileStamp(mods_, size, write_time));
}

TEST_F(ModsFiles, CacheSavesOnlyExistingFilesAndOnlyWhenChanged) {
    WriteFile(mods_ / "a.scs", "a");
    WriteFile(mods_ / "b.scs", "b");
    HashCache cache;
    FileSha256(cache, mods_ / "a.scs", nullptr, "a");
    FileSha256(cache, mods_ / "b.scs", nullptr, "b");
    fs::remove(mods_ / "b.scs");
    const fs::path file = docs_.Data() / "modhash.txt";
    ASSERT_TRUE(SaveHashCache(cache, file));
    EXPECT_FALSE(fs::exists(fs::path(file.string() + ".tmp")));
    HashCache loaded = LoadHashCache(file);
    ASSERT_EQ(loaded.entries.size(), 1u);
    EXPECT_EQ(loaded.entries.begin()->second.hash, Sha("a"));
    WriteFile(file, "bewaard");
    EXPECT_TRUE(SaveHashCache(loaded, file));  // unchanged: not written
    EXPECT_EQ(ReadFile(file), "bewaard");
}

TEST_F(ModsFiles, FindArchivesStopsFiveLevelsDown) {
    const fs::path top = root_ / "zoek";
    WriteFile(top / "a.scs", "1");
    WriteFile(top / "B.ZIP", "2");
    WriteFile(top / "leesmij.txt", "3");
    WriteFile(top / "1" / "2" / "3" / "4" / "5" / "diep5.scs", "4");
    WriteFile(top / "1" / "2" / "3" / "4" / "5" / "6" / "diep6.scs", "5");
    fs::create_directories(top / "map.scs");
    std::vector<std::string> names;
    for (const fs::path& p : FindArchives({root_ / "bestaat-niet", top, top / "a.scs"}))
        names.push_back(platform::PathUtf8(p.filename()));
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"B.ZIP", "a.scs", "diep5.scs"}));
}

#ifndef _WIN32
TEST_F(ModsFiles, FindArchivesSkipsAnUnreadableFolder) {
    const fs::path top = root_ / "zoek";
    WriteFile(top / "a" / "open.scs", "1");
    WriteFile(top / "b" / "dicht" / "verborgen.scs", "2");
    WriteFile(top / "c" / "na.scs", "3");
    fs::permissions(top / "b" / "dicht", fs::perms::none);
    // Root reads every folder; the search then runs as an ordinary user in a child process.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (geteuid() == 0) {
            for (fs::path p = top; p != p.parent_path(); p = p.parent_path()) chmod(p.c_str(), 0755);
            if (setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
        }
        std::set<std::string> names;
        for (const fs::path& p : FindArchives({top})) names.insert(p.filename().string());
        _exit(names == std::set<std::string>{"open.scs", "na.scs"} ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    fs::permissions(top / "b" / "dicht", fs::perms::owner_all);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}
#endif

TEST(ModPackageNamesTest, WorkshopItemFolderGivesThePackageName) {
    const fs::path workshop = fs::path("steamapps") / "workshop" / "content" / "227300";
    struct Case {
        fs::path archive;
        std::string bestand;
        std::vector<std::string> names;
    } cases[] = {
        {workshop / "123" / "ProMods.scs", "promods.scs", {"promods", "mod_workshop_package.000000000000007b"}},
        {workshop / "123" / "sub" / "x.zip", "", {"x", "mod_workshop_package.000000000000007b"}},
        {workshop / "12a" / "x.scs", "Y.scs", {"x", "y"}},
        {fs::path("mod") / "Map.SCS", "kaart.scs", {"map", "kaart"}},
        {workshop / "x.scs", "", {"x"}},
    };
    for (const Case& c : cases) EXPECT_EQ(ModPackageNames(c.archive, c.bestand), c.names) << c.archive;
}

TEST(ModsTxt, FormatAndFailureForm) {
    ModsUitkomst outcome;
    outcome.ok = true;
    outcome.hash = "abc";
    outcome.bestanden = {fs::path("/m/a.scs"), fs::path("/m/b.scs")};
    outcome.profiel = {{"a", "mod_workshop_package.000000000000007b"}, {"b"}};
    EXPECT_EQ(FormatModsTxt(outcome), std::string(kModsTxtHeader) +
                                          "\nhash=abc\n/m/a.scs\n/m/b.scs\nprofiel=a|mod_workshop_package."
                                          "000000000000007b\nprofiel=b\n");
    outcome.ok = false;
    EXPECT_EQ(FormatModsTxt(outcome), std::string(kModsTxtHeader) + "\nhash=\n");
}

TEST(ModsDialog, LinksAreOfferedOnlyAsWebAddresses) {
    ModsUitkomst outcome;
    EXPECT_EQ(BuildModsFailureDialog(outcome).text, L"De mods van deze server konden niet klaargezet worden.");
    EXPECT_FALSE(BuildModsFailureDialog(outcome).ask_open);
    outcome.melding = L"mist";
    outcome.links = {L"https://a.example/x", L"file:///C:/Windows/system32/calc.exe", L"http://b.example/"};
    const ModsFailureDialog dialog = BuildModsFailureDialog(outcome);
    EXPECT_TRUE(dialog.ask_open);
    EXPECT_EQ(dialog.text, L"mist\n\nDe downloadpagina's nu openen?");
    EXPECT_EQ(dialog.open_links, (std::vector<std::wstring>{L"https://a.example/x", L"http://b.example/"}));
}

// ---- Against the loopback server ----------------------------------------------------------------------

class ModsServer : public ModsFiles {
protected:
    void SetUp() override {
        ModsFiles::SetUp();
        ASSERT_TRUE(http_.Start());
        Freeze();
    }
    // What lies outside the mods and data folders from now on must stay as it is.
    void Freeze() { before_ = Snapshot(docs_.Root(), {mods_, docs_.Data()}); }
    void TearDown() override {
        http_.Stop();
        // Nothing outside the mods folder and the data folder is ever touched.
        EXPECT_EQ(Snapshot(docs_.Root(), {mods_, docs_.Data()}), before_);
    }
    Mod ServerMod(const std::string& bestand, const std::string& body) {
        return ReadMod(ServerEntry("Mod " + bestand, bestand, body));
    }
    static ModsTimeouts Quick() { return {3000, 1500}; }

    test::ModsHttp http_;
    std::map<std::string, std::string> before_;
};

TEST_F(ModsServer, DownloadCases) {
    const std::string body = Body(600 * 1024);
    const std::string old = "oude versie die blijft";
    struct Case {
        std::string name;
        test::ModsRoute route;
        std::string old_target;  // empty: none
        size_t part_before = 0;  // bytes of the right body already in the part file
        bool ok;
        std::wstring error_part;  // a piece of the error text
        std::string range;        // the Range header sent
        bool part_after;          // the part file is kept for resuming
    } cases[] = {
        {"fresh", {200, body}, "", 0, true, L"", "", false},
        {"resume with 206", {200, body}, "", 1000, true, L"", "bytes=1000-", false},
        {"200 to the range request restarts", {200, body, false}, "", 1000, true, L"", "bytes=1000-", false},
        {"replaces an old file", {200, body}, old, 0, true, L"", "", false},
        {"longer than promised", {200, body + "extra"}, old, 0, false, L"groter dan beloofd", "", false},
        {"wrong bytes", {200, Body(body.size(), 'b')}, old, 0, false, L"klopt niet", "", false},
        {"wrong bytes after resume",
         {200, Body(body.size(), 'b')},
         old,
         1000,
         false,
         L"klopt niet",
         "bytes=1000-",
         false},
        {"shorter without error", {200, body.substr(0, 100)}, old, 0, false, L"afgebroken", "", true},
        {"404", {404}, old, 0, false, L"De server heeft Mod a.scs niet", "", false},
        {"cut after half", {200, body, true, body.size() / 2}, old, 0, false, L"afgebroken", "", true},
        {"stall", {200, body, true, std::string::npos, true}, old, 0, false, L"afgebroken", "", true},
        {"500", {500}, old, 0, false, L"afgebroken", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(mods_);
        fs::create_directories(mods_);
        const fs::path target = mods_ / "a.scs";
        const fs::path part = mods_ / "a.scs.part";
        if (!c.old_target.empty()) WriteFile(target, c.old_target);
        if (c.part_before) WriteFile(part, body.substr(0, c.part_before));
        const std::string path = "/mods/a.scs?" + c.name;
        http_.Set("/mods/a.scs", c.route);
        const int requests_before = http_.Requests("/mods/a.scs");
        std::wstring error;
        std::vector<std::wstring> progress;
        const bool ok = DownloadMod(
            http_.Base(), ServerMod("a.scs", body), target,
            [&progress](const std::wstring& t) { progress.push_back(t); }, error, 1500);
        EXPECT_EQ(ok, c.ok);
        if (c.ok) {
            EXPECT_EQ(ReadFile(target), body);
            EXPECT_TRUE(error.empty());
            ASSERT_FALSE(progress.empty());
            EXPECT_EQ(progress.front().rfind(L"Mod downloaden: Mod a.scs  ", 0), 0u)
                << platform::Utf8FromWide(progress.front());
        } else {
            EXPECT_NE(error.find(c.error_part), std::wstring::npos) << platform::Utf8FromWide(error);
            // A failed download never takes the place of what was there.
            EXPECT_EQ(ReadFile(target), c.old_target);
            EXPECT_EQ(fs::exists(target), !c.old_target.empty());
        }
        EXPECT_EQ(fs::exists(part), c.part_after);
        if (c.part_after) {
            EXPECT_EQ(body.compare(0, ReadFile(part).size(), ReadFile(part)), 0);
        }
        const auto ranges = http_.Ranges("/mods/a.scs");
        ASSERT_EQ(static_cast<int>(ranges.size()), requests_before + 1);
        EXPECT_EQ(ranges.back(), c.range);
    }
}

TEST_F(ModsServer, CutTransferResumesWhereThePartEnds) {
    const std::string body = Body(700 * 1024);
    const Mod mod = ServerMod("b.scs", body);
    const fs::path target = mods_ / "b.scs";
    http_.Set("/mods/b.scs", {200, body, true, body.size() / 2});
    std::wstring error;
    ASSERT_FALSE(DownloadMod(http_.Base(), mod, target, nullptr, error, 1500));
    const uint64_t half = fs::file_size(mods_ / "b.scs.part");
    EXPECT_GT(half, 0u);
    EXPECT_LT(half, body.size());
    http_.Set("/mods/b.scs", {200, body});
    ASSERT_TRUE(DownloadMod(http_.Base(), mod, target, nullptr, error, 1500)) << platform::Utf8FromWide(error);
    EXPECT_EQ(http_.Ranges("/mods/b.scs").back(), "bytes=" + std::to_string(half) + "-");
    EXPECT_EQ(Sha(ReadFile(target)), mod.sha256);
    EXPECT_FALSE(fs::exists(mods_ / "b.scs.part"));
}

TEST_F(ModsServer, PartOfTheFullSizeIsDroppedAndStartsFromNothing) {
    const std::string body = Body(5000);
    WriteFile(mods_ / "c.scs.part", Body(5000, 'k'));
    http_.Set("/mods/c.scs", {200, body});
    std::wstring error;
    ASSERT_TRUE(DownloadMod(http_.Base(), ServerMod("c.scs", body), mods_ / "c.scs", nullptr, error, 1500));
    EXPECT_EQ(http_.Ranges("/mods/c.scs").back(), "");
    EXPECT_EQ(ReadFile(mods_ / "c.scs"), body);
}

TEST_F(ModsServer, HostileListsFailWithTheListMessage) {
    const std::string body = Body(100);
    const std::string sha = Sha(body);
    const auto entry = [&](const std::string& bestand, const std::string& url, const std::string& size) {
        return "{\"naam\":\"Slecht\",\"bestand\":\"" + bestand + "\",\"sha256\":\"" + sha +
               "\",\"bron\":\"server\",\"url\":\"" + url + "\",\"grootte\":" + size + "}";
    };
    const std::vector<std::string> bad_names = {"..\\\\..\\\\evil.scs",
                                                "../../evil.scs",
                                                "sub/x.scs",
                                                "C:x.scs",
                                                "C:\\\\x.scs",
                                                "CON.scs",
                                                "nul.zip",
                                                std::string(117, 'a') + ".scs",
                                                "x.exe",
                                                "\\\\\\\\server\\\\share\\\\x.scs"};
    std::vector<std::string> lists;
    for (const std::string& name : bad_names) lists.push_back(List({entry(name, "/mods/x.scs", "100")}));
    lists.push_back(List({entry("x.scs", "/elders/x.scs", "100")}));
    lists.push_back(List({entry("x.scs", "http://elders.example/mods/x.scs", "100")}));
    lists.push_back(List({entry("x.scs", "/mods/x.scs", "0")}));
    lists.push_back(List({entry("x.scs", "/mods/x.scs", "-5")}));
    lists.push_back(List({"{\"naam\":\"Slecht\",\"bestand\":\"../x.scs\",\"bestand\":\"x.scs\",\"sha256\":\"" + sha +
                          "\",\"bron\":\"server\",\"url\":\"/mods/x.scs\",\"grootte\":100}"}));
    lists.push_back(List({"{\"naam\":\"Slecht\",\"bestand\":\"x.scs\",\"sha256\":\"" + std::string(64, 'A') +
                          "\",\"bron\":\"server\",\"url\":\"/mods/x.scs\",\"grootte\":100}"}));
    lists.push_back(List({"{\"naam\":\"Slecht\",\"bestand\":\"x.scs\",\"sha256\":\"" + sha +
                          "\",\"bron\":\"elders\",\"url\":\"/mods/x.scs\",\"grootte\":100}"}));
    // Paths that leave /mods/ on the server or mean something else to it.
    for (const char* url : {"/mods/../update/manifest.json", "/mods/a/../../x.scs", "/mods/a b.scs", "/mods/x.scs?a=1",
                            "/mods/x.scs#a", "/mods/sub\\\\x.scs", "/mods/x\tx.scs", "/mods/x\x01.scs"})
        lists.push_back(List({entry("x.scs", url, "100")}));
    // One file on Windows, whatever the case: the second would overwrite the first.
    lists.push_back(List({entry("x.scs", "/mods/x.scs", "100"), entry("X.SCS", "/mods/x.scs", "100")}));
    // A local mod's texts go into mods.txt and the player's messages: a line feed (raw in the JSON
    // text; escaped ones are read as blanks) would add a line the core reads as an archive, and "|"
    // would split a profile group.
    const auto local = [&](const std::string& bestand, const std::string& link) {
        return "{\"naam\":\"Slecht\",\"bestand\":\"" + bestand + "\",\"sha256\":\"" + sha +
               "\",\"bron\":\"lokaal\",\"link\":\"" + link + "\"}";
    };
    for (const char* bestand : {"kaart\nC:/evil.scs", "kaart\r.scs", "kaart|mod_evil.scs", "kaart\x7f.scs"})
        lists.push_back(List({local(bestand, "")}));
    lists.push_back(List({local("kaart.scs", "https://kaart.example/\nC:/evil.scs")}));
    http_.Set("/mods/x.scs", {200, body});
    for (const std::string& list : lists) {
        SCOPED_TRACE(list);
        http_.Set("/mods.json", {200, list});
        const ModsUitkomst outcome = ModsVoorbereiden(http_.Base(), mods_, {}, nullptr, Quick());
        EXPECT_FALSE(outcome.ok);
        EXPECT_TRUE(outcome.lijst);
        EXPECT_EQ(outcome.melding, L"De modlijst van de server klopt niet (Slecht). Meld het bij de beheerder.");
        EXPECT_TRUE(outcome.bestanden.empty());
    }
    EXPECT_EQ(http_.Requests("/mods/x.scs"), 0);
    EXPECT_TRUE(fs::is_empty(mods_));
}

TEST_F(ModsServer, ListsWithoutUsableModsLetTheGameStart) {
    const std::string big = "{\"mods\":[" + std::string(2u << 20, ' ') + "]}";
    struct Case {
        std::string name;
        test::ModsRoute route;
        bool lijst;
        std::wstring melding;
    } cases[] = {
        {"404: an old server", {404}, true, L""},
        {"2 MiB body", {200, big}, false, L"Kon de modlijst van de server niet ophalen; je start zonder mods."},
        {"500", {500}, false, L"Kon de modlijst van de server niet ophalen; je start zonder mods."},
        {"stall",
         {200, "{\"mods\":[" + std::string(1000, ' '), true, std::string::npos, true},
         false,
         L"Kon de modlijst van de server niet ophalen; je start zonder mods."},
        {"empty list", {200, "{\"hash\":\"\",\"mods\":[]}"}, true, L""},
        {"unbalanced braces", {200, "{\"mods\":[{\"naam\":\"a\",\"bron\":\"server\""}, true, L""},
        {"not json at all", {200, "<html>hallo</html>"}, true, L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        http_.Set("/mods.json", c.route);
        const ModsUitkomst outcome = ModsVoorbereiden(http_.Base(), mods_, {}, nullptr, {1500, 1500});
        EXPECT_TRUE(outcome.ok);
        EXPECT_EQ(outcome.lijst, c.lijst);
        EXPECT_EQ(outcome.melding, c.melding);
        // The window shows it before the game starts: a list that could not be fetched means no mods.
        EXPECT_EQ(ModsNoticeBeforeStart(outcome), c.melding);
        EXPECT_TRUE(outcome.bestanden.empty());
        EXPECT_EQ(outcome.hash, "");
        EXPECT_EQ(Lines(FormatModsTxt(outcome), 3), std::string(kModsTxtHeader) + "\nhash=\n");
    }
}

TEST_F(ModsServer, PreparesServerAndLocalModsInListOrder) {
    const std::string a = Body(3000, 'a'), b = Body(4000, 'b'), local = Body(2500, 'l');
    http_.Set("/mods/a.scs", {200, a});
    http_.Set("/mods/b.scs", {200, b});
    const fs::path workshop = root_ / "steam" / "227300";
    WriteFile(workshop / "123" / "pakket.scs", local);
    WriteFile(root_ / "eigen" / "ander.scs", Body(2500, 'z'));
    const std::string local_entry = "{\"naam\":\"Kaart\",\"bestand\":\"kaart.scs\",\"sha256\":\"" + Sha(local) +
                                    "\",\"bron\":\"lokaal\",\"link\":\"https://kaart.example\",\"grootte\":2500}";
    http_.Set("/mods.json",
              {200, List({ServerEntry("A", "a.scs", a), local_entry, ServerEntry("B", "b.scs", b)}, "serverhash")});
    Freeze();
    std::vector<std::wstring> progress;
    const ModsProgress report = [&progress](const std::wstring& t) { progress.push_back(t); };
    ModsUitkomst outcome = ModsVoorbereiden(http_.Base(), mods_, {root_ / "eigen", root_ / "steam"}, report, Quick());
    ASSERT_TRUE(outcome.ok) << platform::Utf8FromWide(outcome.melding);
    EXPECT_EQ(outcome.melding, L"3 mod(s) klaar.");
    EXPECT_EQ(outcome.bestanden,
              (std::vector<fs::path>{mods_ / "a.scs", workshop / "123" / "pakket.scs", mods_ / "b.scs"}));
    EXPECT_EQ(outcome.hash, CombinedModsHash({Sha(a), Sha(local), Sha(b)}));
    EXPECT_EQ(outcome.profiel,
              (std::vector<std::vector<std::string>>{{"pakket", "kaart", "mod_workshop_package.000000000000007b"}}));
    EXPECT_EQ(progress.front(), L"Mods van de server opvragen…");
    EXPECT_NE(std::find(progress.begin(), progress.end(), L"Je eigen mods doorzoeken…"), progress.end());

    // The downloads went into the cache as they arrived; a second run hashes nothing and downloads
    // nothing.
    const HashCache cache = LoadHashCache(docs_.Data() / "modhash.txt");
    EXPECT_EQ(cache.entries.size(), 4u);  // two downloads, the local mod and the other archive
    progress.clear();
    outcome = ModsVoorbereiden(http_.Base(), mods_, {root_ / "eigen", root_ / "steam"}, report, Quick());
    EXPECT_TRUE(outcome.ok);
    EXPECT_EQ(http_.Requests("/mods/a.scs"), 1);
    EXPECT_EQ(http_.Requests("/mods/b.scs"), 1);
    for (const std::wstring& t : progress) EXPECT_EQ(t.find(L"Controleren"), std::wstring::npos);

    // A file of the wrong size is downloaded again and replaced.
    WriteFile(mods_ / "a.scs", "kapot");
    outcome = ModsVoorbereiden(http_.Base(), mods_, {root_ / "eigen", root_ / "steam"}, nullptr, Quick());
    EXPECT_TRUE(outcome.ok);
    EXPECT_EQ(http_.Requests("/mods/a.scs"), 2);
    EXPECT_EQ(ReadFile(mods_ / "a.scs"), a);
}

TEST_F(ModsServer, MissingLocalModsAreListedWithTheirLinks) {
    const std::string sha1(64, '1'), sha2(64, '2');
    http_.Set("/mods.json", {200, List({"{\"naam\":\"ProMods\",\"sha256\":\"" + sha1 +
                                            "\",\"bron\":\"lokaal\",\"link\":\"https://promods.example/download\"}",
                                        "{\"naam\":\"Extra\",\"sha256\":\"" + sha2 + "\",\"bron\":\"lokaal\"}"})});
    const ModsUitkomst outcome = ModsVoorbereiden(http_.Base(), mods_, {root_ / "buiten"}, nullptr, Quick());
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.melding,
              L"Deze server rijdt met mods die Vorlan niet mag delen. Deze heb je niet (of een andere versie):\n\n"
              L"- ProMods:  https://promods.example/download\n- Extra\n"
              L"\nInstalleer ze in Documenten\\Euro Truck Simulator 2\\mod (of via de Steam Workshop) en klik opnieuw "
              L"op Start.");
    EXPECT_EQ(outcome.links, (std::vector<std::wstring>{L"https://promods.example/download"}));
    EXPECT_TRUE(BuildModsFailureDialog(outcome).ask_open);
}

TEST_F(ModsServer, AFailedDownloadFailsThePreparation) {
    const std::string a = Body(3000);
    http_.Set("/mods.json", {200, List({ServerEntry("A", "a.scs", a)})});
    http_.Set("/mods/a.scs", {404});
    const ModsUitkomst outcome = ModsVoorbereiden(http_.Base(), mods_, {}, nullptr, Quick());
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.melding, L"De server heeft A niet (meld het bij de beheerder).");
    EXPECT_EQ(FormatModsTxt(outcome), std::string(kModsTxtHeader) + "\nhash=\n");
}

TEST_F(ModsServer, StoredOutcomeWritesModsTxtAndTheConfigKey) {
    ModsUitkomst outcome;
    outcome.ok = true;
    outcome.hash = std::string(64, 'e');
    outcome.bestanden = {mods_ / "a.scs"};
    StoreModsOutcome(outcome);
    EXPECT_EQ(ReadFile(docs_.Data() / "mods.txt"), FormatModsTxt(outcome));
    EXPECT_FALSE(fs::exists(docs_.Data() / "mods.txt.tmp"));
    EXPECT_NE(ReadFile(docs_.Data() / "config.ini").find("mods=" + outcome.hash), std::string::npos);
    outcome.ok = false;
    StoreModsOutcome(outcome);
    EXPECT_EQ(ReadFile(docs_.Data() / "mods.txt"), std::string(kModsTxtHeader) + "\nhash=\n");
    EXPECT_EQ(ReadFile(docs_.Data() / "config.ini").find("mods=e"), std::string::npos);
}

}  // namespace
}  // namespace vorlan::launcher

namespace vorlan::launcher {
namespace {

TEST_F(ModsServer, TestModesWriteTheirResultFiles) {
    const std::string a = Body(2000);
    http_.Set("/mods.json", {200, List({ServerEntry("A", "a.scs", a)})});
    http_.Set("/mods/a.scs", {200, a});
    const fs::path out = docs_.Data() / "uit";
    const auto wide = [](const fs::path& p) { return platform::WideFromUtf8(platform::PathUtf8(p)); };
    LaunchOptions options = ParseLaunchOptions(
        {L"vorlan_launcher.exe", L"--mods-proef", http_.Base(), wide(mods_), wide(out), wide(root_ / "steam")});
    ASSERT_EQ(options.mode, LaunchMode::ModsProef);
    EXPECT_EQ(RunWithoutWindow(options, {}), 0);
    EXPECT_EQ(ReadFile(out / "uitkomst.txt"),
              "ok=1\nlijst=1\nhash=" + CombinedModsHash({Sha(a)}) + "\nmelding=1 mod(s) klaar.\n");
    EXPECT_EQ(ReadFile(out / "mods.txt"), std::string(kModsTxtHeader) + "\nhash=" + CombinedModsHash({Sha(a)}) + "\n" +
                                              platform::PathUtf8(mods_ / "a.scs") + "\n");
    // The test mode leaves the player's own settings alone.
    EXPECT_FALSE(fs::exists(docs_.Data() / "mods.txt"));

    http_.Set("/mods.json", {200, List({"{\"naam\":\"Kaart\",\"sha256\":\"" + std::string(64, '9') +
                                        "\",\"bron\":\"lokaal\",\"link\":\"https://kaart.example\"}"})});
    EXPECT_EQ(RunWithoutWindow(options, {}), 1);
    const std::string uitkomst = ReadFile(out / "uitkomst.txt");
    EXPECT_EQ(uitkomst.rfind("ok=0\nlijst=1\nhash=\nmelding=Deze server rijdt met mods", 0), 0u) << uitkomst;
    EXPECT_NE(uitkomst.find("\nlink=https://kaart.example\n"), std::string::npos);
    EXPECT_EQ(ReadFile(out / "mods.txt"), std::string(kModsTxtHeader) + "\nhash=\n");
}

TEST_F(ModsServer, HomeTestModeCopiesAProfileWithTheServersMods) {
    const std::string local = Body(1500, 'p');
    WriteFile(docs_.GameHome() / "mod" / "kaart.scs", local);
    WriteFile(docs_.GameHome() / "profiles" / "41" / "profile.sii",
              "SiiNunit\n{\nuser_profile : _nameless.1 {\n active_mods: 1\n active_mods[0]: \"kaart|Kaart\"\n}\n}\n");
    WriteFile(docs_.GameHome() / "profiles" / "42" / "profile.sii", "SiiNunit\n{\n}\n");
    http_.Set("/mods.json",
              {200, List({"{\"naam\":\"Kaart\",\"sha256\":\"" + Sha(local) + "\",\"bron\":\"lokaal\"}"})});
    const fs::path out = docs_.Data() / "eigen";
    const LaunchOptions options = ParseLaunchOptions(
        {L"vorlan_launcher.exe", L"--home-proef", http_.Base(), platform::WideFromUtf8(platform::PathUtf8(out))});
    ASSERT_EQ(options.mode, LaunchMode::HomeProef);
    Freeze();
    EXPECT_EQ(RunWithoutWindow(options, {}), 0);
    const std::string proef = ReadFile(out / "proef.txt");
    EXPECT_EQ(proef.rfind("mods_ok=1\nmods=1\nhome_ok=1\ngekopieerd=1\ngeen_profiel=0\nhad_profielen=0\n", 0), 0u)
        << proef;
    EXPECT_NE(proef.find("profiles\\A (41): gekopieerd (precies de mods van de server)\n"), std::string::npos);
    EXPECT_TRUE(fs::exists(out / "Euro Truck Simulator 2" / "profiles" / "41" / "profile.sii"));
    EXPECT_FALSE(fs::exists(out / "Euro Truck Simulator 2" / "profiles" / "42"));
}

}  // namespace
}  // namespace vorlan::launcher
