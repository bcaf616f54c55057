// The vehicle files that move between players: what is stripped before an upload, which bodies and
// paths are taken, the check before the spawner loads a file, and the exchange with a fake server.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/remote/appearance.h"
#include "core/remote/remote_motion.h"
#include "foundation/log.h"
#include "foundation/mods_txt.h"
#include "tests/support/temp_documents.h"

namespace vorlan {
namespace {

namespace fs = std::filesystem;

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

const std::string kTruck =
    "SiiNunit\n{\nvehicle : _nameless.1 {\n accessories[]: _nameless.2\n odometer: 12345\n"
    " fuel_relative: 0.5\n license_plate: \"AB 12\"\n license_plate_time: 99\n"
    " data_path: \"/def/vehicle/truck/scania.s_2016/data.sii\"\n}\n"
    "vehicle_accessory : _nameless.2 {\n data_path: \"/def/vehicle/truck/scania.s_2016/paint_job/red.sii\"\n"
    " engine_wear: 0.1\n}\n}\n";

TEST(StripVolatileLines, DropsTheKeysThatChangeWhileDrivingAndKeepsEverythingElse) {
    struct Case {
        const char* line;
        bool kept;
    } cases[] = {
        {" odometer: 12345\n", false},
        {" odometer_unit : _nameless.9 {\n", true},  // opens a unit: kept whatever its name
        {" license_plate: \"AB 12\"\n", true},
        {" license_plate_time: 99\n", false},
        {" engine_wear: 0.1\n", false},
        {" trip_fuel_l: 3\n", false},
        {" cargo_damage: 0\n", false},
        {" integrity_odometer: 1\n", false},
        {" wear_unfixable: 0\n", false},
        {" purchase_time: 7\n", false},
        {" fuel_relative: 0.5\n", false},
        {" paint: \"odometer: 3\"\n", true},  // the key is what counts, not the value
        {"}\n", true},
        {" no colon here\n", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(StripVolatileLines(c.line), c.kept ? c.line : "") << c.line;
    }
    // The last line may lack its line feed; the order of what is kept stays.
    EXPECT_EQ(StripVolatileLines("a\n odometer: 1\nb"), "a\nb");
    EXPECT_EQ(StripVolatileLines(" odometer: 1"), "");
    const std::string stripped = StripVolatileLines(kTruck);
    EXPECT_FALSE(Has(stripped, "odometer"));
    EXPECT_TRUE(Has(stripped, "license_plate: \"AB 12\""));
    EXPECT_TRUE(Has(stripped, "vehicle_accessory : _nameless.2 {"));
}

TEST(AppearanceBody, TakesTextSiiAfterBlanksAndAByteOrderMarkOnly) {
    struct Case {
        std::string body;
        bool ok;
    } cases[] = {
        {"SiiNunit\n{\n}\n", true},
        {"\xEF\xBB\xBF\r\n SiiNunit{}", true},
        {"SiiNunit", true},
        {"SiiNuni", false},
        {"siinunit\n{}", false},
        {"  \t", false},
        {"", false},
        {std::string("SiiNunit\n{\n\0}\n", 13), false},
        {"ScsC\x01\x02", false},
        {"<html>SiiNunit", false},
    };
    for (const Case& c : cases) EXPECT_EQ(AppearanceBodyAcceptable(c.body), c.ok) << c.body;
}

TEST(AppearanceHome, PathsThatCouldLeaveTheHomeFolderAreRefused) {
    struct Case {
        std::string path;
        const char* relative;  // null: refused
    } cases[] = {
        {"/home/vorlan_12.sii", "vorlan_12.sii"},
        {"/home/vorlan_12_t.sii", "vorlan_12_t.sii"},
        {"/home/sub/file.sii", "sub/file.sii"},
        {"/home/../config.cfg", nullptr},
        {"/home/a/../../x.sii", nullptr},
        {"/home/./x.sii", nullptr},
        {"/home//x.sii", nullptr},
        {"/home/x.sii/", nullptr},
        {"/home/", nullptr},
        {"/home", nullptr},
        {"/homex/a.sii", nullptr},
        {"/def/vehicle/a.sii", nullptr},
        {"home/a.sii", nullptr},
        {"/home/..\\..\\x.sii", nullptr},
        {"/home/C:/x.sii", nullptr},
        {"/home/C:x.sii", nullptr},
        {"/home/a.sii:stream", nullptr},
        {std::string("/home/a.sii\0.txt", 16), nullptr},
        {"/home/a\nb.sii", nullptr},
        {"/home/caf\xC3\xA9.sii", "caf\xC3\xA9.sii"},
        {"/home/a\xC4/x.sii", nullptr},             // cut short
        {"/home/\xC0\xAE\xC0\xAE/x.sii", nullptr},  // an overlong ".."
        {"/home/\xED\xA0\x80.sii", nullptr},        // a surrogate
    };
    for (const Case& c : cases) {
        fs::path relative;
        const bool ok = HomeFileOf(c.path, relative);
        EXPECT_EQ(ok, c.relative != nullptr) << c.path;
        if (ok && c.relative) {
            EXPECT_EQ(relative, PathFromUtf8(c.relative)) << c.path;
        }
    }
}

class AppearanceCheck : public ::testing::Test {
protected:
    void SetUp() override {
        OpenLog(L"core");
        home_ = docs_.GameHome();
        fs::create_directories(home_);
    }
    void TearDown() override { CloseLog(); }
    std::string Log() { return test::ReadFile(LogFilePath()); }
    // A lookup that knows the game's own files of `known`, and is asked only for what it is asked.
    GameFileSystem Lookup(std::vector<std::string> known) {
        GameFileSystem files;
        files.root = &asked_;
        files.lookup = [this, known](const std::string& path) {
            asked_.push_back(path);
            return std::find(known.begin(), known.end(), path) != known.end();
        };
        return files;
    }
    bool Check(const std::string& name, const std::string& text, bool trailer, GameFileSystem& files) {
        test::WriteFile(home_ / name, text);
        return CheckAppearanceFile(4, ("/home/" + name).c_str(), trailer, home_, files);
    }

    test::TempDocuments docs_;
    fs::path home_;
    std::vector<std::string> asked_;
};

TEST_F(AppearanceCheck, EveryGamePathIsLookedUpAndOneMissingMakesTheStandard) {
    GameFileSystem all =
        Lookup({"/def/vehicle/truck/scania.s_2016/data.sii", "/def/vehicle/truck/scania.s_2016/paint_job/red.sii"});
    EXPECT_TRUE(Check("vorlan_4.sii", kTruck, false, all));
    EXPECT_TRUE(Has(Log(), "[spawn] bestandscontrole"));
    EXPECT_TRUE(Has(Log(), "bekend bestand 1, onzin 0 - werkt"));
    EXPECT_TRUE(Has(Log(), "[veilig] id 4 truck: /home/vorlan_4.sii - 2 paden gecontroleerd, 0 ontbreken - goed"));

    GameFileSystem without_paint = Lookup({"/def/vehicle/truck/scania.s_2016/data.sii"});
    EXPECT_FALSE(Check("vorlan_4.sii", kTruck, false, without_paint));
    EXPECT_TRUE(
        Has(Log(), "[veilig] id 4 truck: ontbreekt bij jou: /def/vehicle/truck/scania.s_2016/paint_job/red.sii"));
    EXPECT_TRUE(Has(Log(), "2 paden gecontroleerd, 1 ontbreken - we bouwen de standaard"));
}

TEST_F(AppearanceCheck, ALookupThatFindsInventedFilesLeavesTheRootCheckAlone) {
    GameFileSystem says_yes;
    says_yes.lookup = [](const std::string&) { return true; };
    EXPECT_TRUE(Check("vorlan_4.sii", kTruck, false, says_yes));
    EXPECT_TRUE(Has(Log(), "bekend bestand 1, onzin 1 - NIET bruikbaar, alleen de wortel wordt gecontroleerd"));
    EXPECT_TRUE(Has(Log(), "0 paden gecontroleerd, 0 ontbreken - goed"));
    // Tested once: the next file does not ask again.
    GameFileSystem none;
    EXPECT_TRUE(Check("vorlan_5.sii", kTruck, false, none));
    EXPECT_EQ(none.verdict, 0);
}

TEST_F(AppearanceCheck, FilesThatAreNoVehicleOfTheRightKindAreRefused) {
    GameFileSystem none;
    const std::string trailer = "SiiNunit\n{\n{  trailer : t.1 {\n trailer_definition: /def/trailer/a.sii x\n}\n}\n";
    EXPECT_TRUE(Check("vorlan_4_t.sii", trailer, true, none));
    EXPECT_TRUE(
        Has(Log(), "[veilig] id 4 trailer: trailer_definition /def/trailer/a.sii (niet te controleren, wel de paden)"));
    EXPECT_FALSE(Check("vorlan_4.sii", trailer, false, none));
    EXPECT_TRUE(Has(Log(), "[veilig] id 4 truck: wortel is 'trailer : t.1 {', verwacht 'vehicle :' - standaard"));
    EXPECT_FALSE(Check("vorlan_6.sii", "\xEF\xBB\xBFSiiNunit\n{vehicle : a {}}", false, none));
    EXPECT_TRUE(Has(Log(), "is geen tekst-SII (begint niet met SiiNunit) - standaard"));
    EXPECT_FALSE(Check("vorlan_7.sii", "", false, none));
    EXPECT_TRUE(Has(Log(), "[veilig] id 4 truck: /home/vorlan_7.sii niet te lezen - standaard"));
    EXPECT_FALSE(
        Check("vorlan_8.sii", "SiiNunit\n{\nvehicle : a {\n" + std::string(600 * 1024, ' ') + "}\n}", false, none));
    EXPECT_TRUE(Has(Log(), "/home/vorlan_8.sii is groter dan 512 KiB - standaard"));
    // A path that leaves the home folder is not opened, even when the file is a good truck.
    test::WriteFile(docs_.Root() / "outside.sii", kTruck);
    EXPECT_FALSE(CheckAppearanceFile(4, "/home/../outside.sii", false, home_, none));
    EXPECT_TRUE(Has(Log(), "[veilig] id 4 truck: /home/../outside.sii niet te lezen - standaard"));
    EXPECT_FALSE(CheckAppearanceFile(4, nullptr, false, home_, none));
}

// The trailer definition is found wherever it stands, also across the search's 16-byte steps and in
// the last bytes of the file.
TEST_F(AppearanceCheck, TheTrailerDefinitionIsFoundAtAnyPlace) {
    GameFileSystem none;
    for (size_t pad = 0; pad < 40; ++pad) {
        const std::string head = "SiiNunit\n{\ntrailer : t {\n" + std::string(pad, 't') + ":";
        for (const std::string& tail :
             {std::string(" /def/trailer/x.sii\n}\n}\n"), std::string("/x"), std::string(""), std::string(40, ':')}) {
            const size_t before = Log().size();
            EXPECT_TRUE(CheckAppearanceText(4, "/home/t.sii", true, head + "trailer_definition:" + tail, none));
            const std::string lines = Log().substr(before);
            EXPECT_TRUE(Has(lines, "trailer: trailer_definition ")) << pad << " " << tail;
        }
        const size_t before = Log().size();
        EXPECT_TRUE(
            CheckAppearanceText(4, "/home/t.sii", true, head + "trailer_definitio:" + std::string(30, ':'), none));
        EXPECT_FALSE(Has(Log().substr(before), "trailer_definition")) << pad;
    }
}

// Files a hostile or broken peer could make us load, each with its verdict and the one line the
// player's log gets for it (a refused file gets exactly that line, an accepted one its summary).
TEST_F(AppearanceCheck, HostileFilesGetTheirVerdictAndOneLineEach) {
    const std::string unit = "{\nvehicle : a {\n data_path: \"/def/vehicle/truck/scania.s_2016/data.sii\"\n}\n}\n";
    const std::string truck = "SiiNunit\n" + unit;
    const std::string trailer = "SiiNunit\n{\ntrailer : t {\n trailer_definition: /def/trailer/x.sii\n}\n}\n";
    std::string many_missing = "SiiNunit\n{\nvehicle : a {\n";
    for (int i = 0; i < 1000; ++i) many_missing += " p[]: \"/def/none/" + std::to_string(i) + ".sii\"\n";
    many_missing += "}\n}\n";
    auto sized = [&](size_t n) {
        std::string t = truck;
        t.insert(t.size() - 4, n - t.size(), ' ');
        return t;
    };
    struct Case {
        const char* what;
        std::string path;  // in game terms; the file is written as the name after "/home/"
        std::string text;
        bool trailer;
        bool accepted;
        std::string line;  // the part of the line that matters
        int veilig_lines;
    };
    const std::string bad_sii = " is geen tekst-SII (begint niet met SiiNunit) - standaard";
    const std::vector<Case> cases = {
        {"a good truck", "/home/v.sii", truck, false, true, "/home/v.sii - 1 paden gecontroleerd, 0 ontbreken - goed",
         1},
        {"a good trailer", "/home/t.sii", trailer, true, true, "trailer: trailer_definition /def/trailer/x.sii", 2},
        {"byte-order mark", "/home/v.sii", "\xEF\xBB\xBF" + truck, false, false, "/home/v.sii" + bad_sii, 1},
        {"CR LF first", "/home/v.sii", "\r\n" + truck, false, false, "/home/v.sii" + bad_sii, 1},
        {"LF first", "/home/v.sii", "\n" + truck, false, false, "/home/v.sii" + bad_sii, 1},
        {"a blank first", "/home/v.sii", " " + truck, false, false, "/home/v.sii" + bad_sii, 1},
        {"lower-case magic", "/home/v.sii", "siinunit\n" + unit, false, false, "/home/v.sii" + bad_sii, 1},
        {"upper-case magic", "/home/v.sii", "SIINUNIT\n" + unit, false, false, "/home/v.sii" + bad_sii, 1},
        {"binary SII", "/home/v.sii", std::string("ScsC\x01\0\0\0", 8), false, false, "/home/v.sii" + bad_sii, 1},
        {"magic cut short", "/home/v.sii", "SiiNuni", false, false, "/home/v.sii" + bad_sii, 1},
        {"NUL first", "/home/v.sii", std::string(1, '\0') + truck, false, false, "/home/v.sii" + bad_sii, 1},
        {"NUL inside", "/home/v.sii", truck.substr(0, 20) + std::string(1, '\0') + truck.substr(20), false, false,
         "/home/v.sii" + bad_sii, 1},
        {"NUL last", "/home/v.sii", truck + std::string(1, '\0'), false, false, "/home/v.sii" + bad_sii, 1},
        {"only the magic", "/home/v.sii", "SiiNunit", false, false, "wortel is '', verwacht 'vehicle :' - standaard",
         1},
        {"cut after the brace", "/home/v.sii", "SiiNunit\n{", false, false, "wortel is '', verwacht 'vehicle :'", 1},
        {"cut inside a path", "/home/v.sii", "SiiNunit\n{\nvehicle : a {\n data_path: \"/def/vehi", false, true,
         "/home/v.sii - 0 paden gecontroleerd, 0 ontbreken - goed", 1},
        {"a trailer offered as truck", "/home/v.sii", trailer, false, false,
         "wortel is 'trailer : t {', verwacht 'vehicle :' - standaard", 1},
        {"a truck offered as trailer", "/home/t.sii", truck, true, false,
         "trailer: wortel is 'vehicle : a {', verwacht 'trailer :' - standaard", 1},
        {"no blank before the colon", "/home/v.sii", "SiiNunit\n{\nvehicle: a {\n}\n}\n", false, false,
         "wortel is 'vehicle: a {', verwacht 'vehicle :'", 1},
        {"capital root", "/home/v.sii", "SiiNunit\n{\nVehicle : a {\n}\n}\n", false, false,
         "wortel is 'Vehicle : a {', verwacht 'vehicle :'", 1},
        {"a long root is cut", "/home/v.sii", "SiiNunit\n{\n" + std::string(60, 'x') + "\n}\n", false, false,
         "wortel is '" + std::string(39, 'x') + "', verwacht", 1},
        {"braces and blanks before the root", "/home/v.sii", "SiiNunit {{ \t\r\n{ vehicle : a {\n}\n}\n", false, true,
         "/home/v.sii - 0 paden gecontroleerd, 0 ontbreken - goed", 1},
        {"1,000 missing paths", "/home/v.sii", many_missing, false, false,
         "/home/v.sii - 1000 paden gecontroleerd, 1000 ontbreken - we bouwen de standaard", 11},
        {"quoted texts that are no paths", "/home/v.sii",
         "SiiNunit\n{\nvehicle : a {\n name: \"Anna\"\n plate: \"\"\n}\n}\n", false, true,
         "0 paden gecontroleerd, 0 ontbreken - goed", 1},
        {"up from the home folder", "/home/../outside.sii", truck, false, false,
         "/home/../outside.sii niet te lezen - standaard", 1},
        {"up from a sub-folder", "/home/a/../../outside.sii", truck, false, false,
         "/home/a/../../outside.sii niet te lezen - standaard", 1},
        {"a backslash", "/home/..\\outside.sii", truck, false, false, "niet te lezen - standaard", 1},
        {"a drive letter", "/home/C:outside.sii", truck, false, false, "/home/C:outside.sii niet te lezen", 1},
        {"a control character", "/home/v\t.sii", truck, false, false, "niet te lezen - standaard", 1},
        {"not in the home folder", "/def/v.sii", truck, false, false, "/def/v.sii niet te lezen - standaard", 1},
        {"no leading slash", "home/v.sii", truck, false, false, "home/v.sii niet te lezen - standaard", 1},
        {"the home folder itself", "/home/", truck, false, false, "/home/ niet te lezen - standaard", 1},
        {"a file that is not there", "/home/gone.sii", "", false, false, "/home/gone.sii niet te lezen - standaard", 1},
        {"an empty file", "/home/v.sii", "", false, false, "/home/v.sii niet te lezen - standaard", 1},
        {"the largest file read", "/home/v.sii", sized(kAppearanceReadLimit), false, true, "1 paden gecontroleerd", 1},
        {"one byte more", "/home/v.sii", sized(kAppearanceReadLimit + 1), false, false,
         "/home/v.sii is groter dan 512 KiB - standaard", 1},
        {"10 MB", "/home/v.sii", sized(10 * 1000 * 1000), false, false, "is groter dan 512 KiB - standaard", 1},
    };
    GameFileSystem files = Lookup({"/def/vehicle/truck/scania.s_2016/data.sii"});
    test::WriteFile(docs_.Root() / "outside.sii", truck);
    std::filesystem::create_directories(home_ / "a");
    for (const Case& c : cases) {
        fs::remove(home_ / "v.sii");
        fs::remove(home_ / "t.sii");
        if (c.path.rfind("/home/", 0) == 0 && c.path.size() > 6 && c.path.find("..") == std::string::npos &&
            c.path != "/home/gone.sii" && c.path.find_first_of(":\\\t") == std::string::npos)
            test::WriteFile(home_ / c.path.substr(6), c.text);
        const size_t before = Log().size();
        EXPECT_EQ(CheckAppearanceFile(4, c.path.c_str(), c.trailer, home_, files), c.accepted) << c.what;
        const std::string lines = Log().substr(before);
        EXPECT_TRUE(Has(lines, c.line)) << c.what << "\n" << lines;
        int veilig = 0;
        for (size_t at = lines.find("[veilig]"); at != std::string::npos; at = lines.find("[veilig]", at + 1)) ++veilig;
        EXPECT_EQ(veilig, c.veilig_lines) << c.what << "\n" << lines;
    }
    EXPECT_EQ(files.verdict, 1);
}

// ---- The exchange with the server -----------------------------------------------------------------

struct FakeServer {
    struct Call {
        std::wstring method, path;
        std::string body;
    };
    std::vector<Call> calls;
    std::map<std::wstring, std::pair<int, std::string>> answers;  // GET path -> (status, body)
    int post_status = 200;

    int Answer(std::wstring_view method, std::wstring_view path, const std::string* body, std::string* response) {
        calls.push_back({std::wstring(method), std::wstring(path), body ? *body : std::string()});
        if (method == L"POST") {
            *response = "7";
            return post_status;
        }
        auto it = answers.find(std::wstring(path));
        if (it == answers.end()) return 404;
        *response = it->second.second;
        return it->second.first;
    }
    size_t Posts() const {
        return std::count_if(calls.begin(), calls.end(), [](const Call& c) { return c.method == L"POST"; });
    }
};

class AppearanceExchange : public AppearanceCheck {
protected:
    void SetUp() override {
        AppearanceCheck::SetUp();
        AppearanceSync::Environment env;
        env.http = [this](std::wstring_view m, std::wstring_view p, const std::string* b, std::string* r) {
            return server_.Answer(m, p, b, r);
        };
        env.own_id = [this] { return own_id_; };
        env.world_absent = [] { return false; };
        env.now_ms = [this] { return now_; };
        env.sleep_ms = [](unsigned ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
        sync_ = std::make_unique<AppearanceSync>(queues_, home_, env);
    }
    void Request(uint32_t id, uint32_t version, bool trailer) {
        std::lock_guard<std::mutex> lock(queues_.mutex);
        (trailer ? queues_.trailer_requests : queues_.truck_requests).emplace_back(id, version);
    }

    FakeServer server_;
    AppearanceQueues queues_;
    std::unique_ptr<AppearanceSync> sync_;
    uint32_t own_id_ = 0;
    double now_ = 100000;
};

TEST_F(AppearanceExchange, DownloadsWriteOnlyAcceptedBodiesAndReportEveryRequest) {
    server_.answers[L"/uiterlijk/3"] = {200, "\r\n" + kTruck};
    server_.answers[L"/uiterlijk/3?trailer=1"] = {200, "SiiNunit\n{\ntrailer : t {}\n}\n"};
    server_.answers[L"/uiterlijk/5"] = {200, std::string("SiiNunit\0", 9)};
    server_.answers[L"/uiterlijk/6"] = {500, kTruck};
    server_.answers[L"/uiterlijk/8"] = {200, "SiiNunit\n" + std::string(kAppearanceBodyLimit, 'x')};
    server_.answers[L"/uiterlijk/9?trailer=1"] = {200, "<html>"};
    for (uint32_t id : {3u, 5u, 6u, 7u, 8u}) Request(id, id * 10, false);
    Request(3, 2, true);
    Request(9, 1, true);
    sync_->DownloadRequested();

    EXPECT_EQ(test::ReadFile(home_ / "vorlan_3.sii"), "\r\n" + kTruck);
    EXPECT_TRUE(fs::exists(home_ / "vorlan_3_t.sii"));
    for (const char* name : {"vorlan_5.sii", "vorlan_6.sii", "vorlan_7.sii", "vorlan_8.sii", "vorlan_9_t.sii"})
        EXPECT_FALSE(fs::exists(home_ / name)) << name;
    for (const auto& entry : fs::directory_iterator(home_)) EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();

    std::map<uint32_t, bool> trucks;
    for (const auto& r : queues_.truck_results) trucks[r.id] = r.success;
    EXPECT_EQ(trucks, (std::map<uint32_t, bool>{{3, true}, {5, false}, {6, false}, {7, false}, {8, false}}));
    // A trailer whose file could not be had is not reported: it stays hidden until it can be.
    EXPECT_EQ(queues_.trailer_results, (std::vector<std::pair<uint32_t, uint32_t>>{{3, 2}}));
    EXPECT_TRUE(queues_.truck_requests.empty());
    const std::string log = Log();
    EXPECT_TRUE(Has(log, "[remote] uiterlijk van speler 3 (versie 30): klaar (200, "));
    EXPECT_TRUE(Has(log, "[remote] uiterlijk van speler 6 (versie 60): niet gelukt (500, "));
    EXPECT_TRUE(Has(log, "[remote] uiterlijk van speler 7 (versie 70): niet gelukt (404, 0 bytes)"));
    EXPECT_TRUE(Has(log, "[remote] trailer-uiterlijk van speler 3 (versie 2): klaar (200, "));
}

TEST_F(AppearanceExchange, OwnFilesGoUpWhenChangedOrAMinuteOldAndNeverFromAnEarlierRun) {
    test::WriteFile(home_ / "vorlan_truck.sii", kTruck);
    // Written before this run started: left for the game to export again.
    sync_->SetStartTime(fs::last_write_time(home_ / "vorlan_truck.sii") + std::chrono::seconds(1));
    own_id_ = 12;
    sync_->UploadWhenDue(now_);
    EXPECT_EQ(server_.Posts(), 0u);

    sync_->SetStartTime(fs::last_write_time(home_ / "vorlan_truck.sii") - std::chrono::seconds(1));
    own_id_ = 0;  // the server has not named us yet
    now_ += 5000;
    sync_->UploadWhenDue(now_);
    EXPECT_EQ(server_.Posts(), 0u);

    own_id_ = 12;
    now_ += 1000;  // within the 5 s tick: nothing
    sync_->UploadWhenDue(now_);
    EXPECT_EQ(server_.Posts(), 0u);
    now_ += 4000;
    sync_->UploadWhenDue(now_);
    ASSERT_EQ(server_.Posts(), 1u);
    EXPECT_EQ(server_.calls.back().path, L"/uiterlijk?id=12");
    EXPECT_EQ(server_.calls.back().body, StripVolatileLines(kTruck));
    EXPECT_TRUE(Has(Log(), "[remote] eigen uiterlijk naar de server ("));

    now_ += 30000;  // unchanged, under a minute
    sync_->UploadWhenDue(now_);
    EXPECT_EQ(server_.Posts(), 1u);
    now_ += 30000;
    sync_->UploadWhenDue(now_);
    EXPECT_EQ(server_.Posts(), 2u);

    // A new id uploads at once; failures log once per streak and retry at every tick.
    server_.post_status = 503;
    own_id_ = 13;
    for (int i = 0; i < 3; ++i) {
        now_ += 5000;
        sync_->UploadWhenDue(now_);
    }
    EXPECT_EQ(server_.Posts(), 5u);
    const std::string log = Log();
    EXPECT_EQ(log.find("[remote] eigen uiterlijk versturen lukt niet (503)"),
              log.rfind("[remote] eigen uiterlijk versturen lukt niet (503)"));
    server_.post_status = 200;
    now_ += 5000;
    sync_->UploadWhenDue(now_);
    EXPECT_EQ(server_.calls.back().path, L"/uiterlijk?id=13");

    test::WriteFile(home_ / "vorlan_trailer.sii", "SiiNunit\n{\ntrailer : t {\n odometer: 4\n}\n}\n");
    now_ += 5000;
    sync_->UploadWhenDue(now_);
    EXPECT_EQ(server_.calls.back().path, L"/uiterlijk?id=13&trailer=1");
    EXPECT_FALSE(Has(server_.calls.back().body, "odometer"));
}

TEST_F(AppearanceExchange, TheThreadEndsWhenThePipelineStops) {
    server_.answers[L"/uiterlijk/3"] = {200, kTruck};
    Request(3, 1, false);
    std::thread thread([this] { sync_->Run(); });
    for (int i = 0; i < 200 && !fs::exists(home_ / "vorlan_3.sii"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    {
        std::lock_guard<std::mutex> lock(queues_.mutex);
        queues_.stop = true;
    }
    thread.join();
    EXPECT_TRUE(fs::exists(home_ / "vorlan_3.sii"));
}

}  // namespace
}  // namespace vorlan
