// Signed updates fetched from the real dev server on loopback. run_update_server.sh signs the
// update folders with throw-away keys (vorlan_sign), serves them and names them here; each case is
// copied into the served update folder in turn and fetched into a fresh launcher folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>
#include <sstream>

#include "foundation/lang/lang.h"
#include "launcher/self_update.h"
#include "platform/platform.h"
#include "tests/support/temp_documents.h"

namespace vorlan::launcher {
namespace {

namespace fs = std::filesystem;

std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// Under wine the script's Linux paths are reached through drive Z:.
fs::path HostPath(const std::string& path) {
#ifdef _WIN32
    if (!path.empty() && path[0] == '/') return fs::path(platform::WideFromUtf8("Z:" + path));
#endif
    return fs::path(path);
}

std::string ReadAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::map<std::string, std::string> Contents(const fs::path& folder) {
    std::map<std::string, std::string> out;
    for (const auto& entry : fs::directory_iterator(folder))
        out[platform::PathUtf8(entry.path().filename())] = ReadAll(entry.path());
    return out;
}

class SignedUpdate : public ::testing::Test {
protected:
    void SetUp() override {
        base_ = platform::WideFromUtf8(Env("VORLAN_TEST_UPDATE_WEB"));
        cases_ = HostPath(Env("VORLAN_TEST_UPDATE_CASES"));
        served_ = HostPath(Env("VORLAN_TEST_UPDATE_SERVED"));
        if (base_.empty() || cases_.empty() || !ReadUpdateKey(Env("VORLAN_TEST_UPDATE_KEY"), trust_.key))
            GTEST_FAIL() << "run through tests/launcher/run_update_server.sh";
        trust_.running_version = 121;
        trust_.own_name = "vorlan_launcher.exe";
        folder_ = docs_.Root() / "launcher";
        fs::create_directories(folder_);
        // What a player already has: the update must leave these alone unless it is accepted.
        test::WriteFile(folder_ / "vorlan_launcher.exe", std::string(2048, 'L'));
        test::WriteFile(folder_ / "vorlan_core.dll", std::string(1500, 'C'));
    }
    // The served update folder becomes the case's folder.
    void Serve(const std::string& name) {
        fs::remove_all(served_ / "update");
        fs::create_directories(served_ / "update");
        for (const auto& entry : fs::directory_iterator(cases_ / name))
            fs::copy_file(entry.path(), served_ / "update" / entry.path().filename());
    }
    UpdateUitkomst Fetch(const std::string& name) {
        Serve(name);
        return CheckForUpdate(base_, folder_, true, trust_);
    }
    test::TempDocuments docs_;
    std::wstring base_;
    fs::path cases_, served_, folder_;
    UpdateTrust trust_;
};

TEST_F(SignedUpdate, AppliesTwoFilesWithTheLauncherAsNew) {
    const UpdateUitkomst result = Fetch("goed");
    EXPECT_TRUE(result.bereikbaar);
    EXPECT_TRUE(result.bijgewerkt);
    EXPECT_TRUE(result.nieuwe_launcher);
    EXPECT_EQ(result.versie, 122);
    EXPECT_EQ(result.melding, lang::launcher::TrFormat(L"Vorlan is bijgewerkt naar versie %s.", "1.2.2"));
    // The running launcher's file is untouched; the new one waits beside it for the updater.
    EXPECT_EQ(ReadAll(folder_ / "vorlan_launcher.exe"), std::string(2048, 'L'));
    EXPECT_EQ(ReadAll(folder_ / "vorlan_launcher.exe.new"), ReadAll(cases_ / "goed" / "vorlan_launcher.exe"));
    EXPECT_EQ(ReadAll(folder_ / "vorlan_core.dll"), ReadAll(cases_ / "goed" / "vorlan_core.dll"));
}

TEST_F(SignedUpdate, LauncherNameInOtherCaseIsStillWrittenAsNew) {
    const UpdateUitkomst result = Fetch("hoofdletters");
    EXPECT_TRUE(result.nieuwe_launcher);
    EXPECT_EQ(result.melding, lang::launcher::TrFormat(L"Vorlan is bijgewerkt naar versie %s.", "1.3.0"));
    EXPECT_EQ(ReadAll(folder_ / "vorlan_launcher.exe"), std::string(2048, 'L'));
    EXPECT_EQ(ReadAll(folder_ / "vorlan_launcher.exe.new"), ReadAll(cases_ / "hoofdletters" / "VORLAN_Launcher.EXE"));
}

TEST_F(SignedUpdate, ListWithoutTheRunningLauncherIsRefused) {
    // The signed list names vorlan_launcher.exe; a launcher running under another name could never
    // reach the signed version, so it would download the same update at every start.
    trust_.own_name = "Vorlan.exe";
    test::WriteFile(folder_ / "Vorlan.exe", std::string(2048, 'L'));
    const std::map<std::string, std::string> before = Contents(folder_);
    for (bool download : {false, true}) {
        const UpdateUitkomst result = Fetch("goed");
        EXPECT_TRUE(result.geweigerd) << download;
        EXPECT_FALSE(result.bijgewerkt) << download;
        EXPECT_EQ(Contents(folder_), before) << download;
    }
}

TEST_F(SignedUpdate, EveryUntrustedUpdateIsRefusedAndWritesNothing) {
    const std::map<std::string, std::string> before = Contents(folder_);
    const char* cases[] = {
        "lichaam",        // a body changed after signing
        "langer",         // a body longer than signed (cut off while it is received)
        "lijst",          // the signed list changed after signing
        "anderesleutel",  // signed with a key that is not the publisher's
        "ongetekend",     // only the manifest of older launchers
        "onbedekt",       // the manifest names a file the signed list does not
    };
    for (const char* name : cases) {
        const UpdateUitkomst result = Fetch(name);
        EXPECT_TRUE(result.bereikbaar) << name;
        EXPECT_FALSE(result.bijgewerkt) << name;
        EXPECT_FALSE(result.nieuwe_launcher) << name;
        EXPECT_EQ(result.melding, lang::launcher::Tr(L"Bijwerken mislukt, we gaan verder met de huidige versie."))
            << name;
        EXPECT_EQ(Contents(folder_), before) << name;
        // The window's check refuses it too and lets the player start.
        const UpdateUitkomst check = CheckForUpdate(base_, folder_, false, trust_);
        EXPECT_TRUE(check.bereikbaar) << name;
        if (std::string(name) != "lichaam" && std::string(name) != "langer") {
            EXPECT_TRUE(check.geweigerd) << name;
        }
    }
}

TEST_F(SignedUpdate, CheckWithoutDownloadWritesNothing) {
    fs::remove_all(served_ / "update");
    fs::create_directories(served_ / "update");
    for (const char* name : {"manifest.json", "lijst.txt", "lijst.sig"})
        fs::copy_file(cases_ / "goed" / name, served_ / "update" / name);
    const std::map<std::string, std::string> before = Contents(folder_);
    const UpdateUitkomst result = CheckForUpdate(base_, folder_, false, trust_);
    EXPECT_TRUE(result.bereikbaar);
    EXPECT_EQ(result.versie, 122);
    EXPECT_TRUE(result.melding.empty());
    EXPECT_EQ(Contents(folder_), before);

    trust_.running_version = 122;  // an announcement of the running version is no update
    EXPECT_EQ(CheckForUpdate(base_, folder_, true, trust_).bijgewerkt, false);
    EXPECT_EQ(Contents(folder_), before);
}

TEST_F(SignedUpdate, CheckTakesTheVersionFromTheSignedList) {
    // The manifest claims 999; the publisher signed 122. Only the signed number may block Start.
    Serve("vooruit");
    const UpdateUitkomst check = CheckForUpdate(base_, folder_, false, trust_);
    EXPECT_TRUE(check.bereikbaar);
    EXPECT_FALSE(check.geweigerd);
    EXPECT_EQ(check.versie, 122);
}

TEST_F(SignedUpdate, ALauncherOnTheSignedVersionIsUpToDateWithoutAFailure) {
    const std::map<std::string, std::string> before = Contents(folder_);
    struct Case {
        const char* name;
        int running;
    };
    // A manifest ahead of the signed list: "oud" signs 121 under a manifest of 130, "vooruit" signs
    // 122 under 999. A launcher already on (or past) the signed version has nothing to do and must
    // not be told at every start that updating failed.
    for (const Case& c : {Case{"oud", 121}, Case{"vooruit", 122}, Case{"vooruit", 125}}) {
        trust_.running_version = c.running;
        UpdateSystem system = RealUpdateSystem();
        system.own_program = [this] { return folder_ / "vorlan_launcher.exe"; };
        bool started = false;
        system.start = [&started](const fs::path&, const std::wstring&, const fs::path&) { return started = true; };
        std::vector<std::wstring> status;
        system.set_status = [&status](const std::wstring& text) { status.push_back(text); };
        Serve(c.name);
        for (bool download : {false, true}) {
            const UpdateUitkomst result = CheckForUpdate(base_, folder_, download, trust_);
            EXPECT_TRUE(result.bereikbaar) << c.name;
            EXPECT_FALSE(result.geweigerd) << c.name;
            EXPECT_LE(result.versie, c.running) << c.name;
            EXPECT_TRUE(result.melding.empty()) << c.name;
        }
        bool refused = true;
        EXPECT_FALSE(RunSelfUpdate(base_, system, trust_, &refused)) << c.name;
        EXPECT_FALSE(refused) << c.name;
        EXPECT_FALSE(started) << c.name;
        ASSERT_EQ(status.size(), 2u) << c.name;
        EXPECT_TRUE(status[1].empty()) << c.name;
        EXPECT_EQ(Contents(folder_), before) << c.name;
    }
}

TEST_F(SignedUpdate, SignedListsRunOutAfterThirtyDays) {
    UpdateList list;
    ASSERT_TRUE(ReadUpdateList(ReadAll(cases_ / "goed" / "lijst.txt"), list));
    const int64_t now = static_cast<int64_t>(std::time(nullptr));
    EXPECT_GT(list.geldig_tot, now + 29 * 86400);
    EXPECT_LT(list.geldig_tot, now + 31 * 86400);
}

TEST_F(SignedUpdate, ExpiredListsAndListsBelowTheHighestTakenAreRefused) {
    const std::map<std::string, std::string> before = Contents(folder_);
    UpdateList list;
    ASSERT_TRUE(ReadUpdateList(ReadAll(cases_ / "goed" / "lijst.txt"), list));
    struct Case {
        const char* what;
        int64_t now;
        int highest;
    };
    // An old list served again: after its expiry, or below a version this installation already took
    // (whose launcher replacement failed, so the running version stayed behind).
    for (const Case& c : {Case{"expired", list.geldig_tot + 1, 0}, Case{"below the highest taken", 0, 123}}) {
        trust_.now = c.now;
        trust_.highest_applied = c.highest;
        for (bool download : {false, true}) {
            const UpdateUitkomst result = Fetch("goed");
            EXPECT_TRUE(result.geweigerd) << c.what;
            EXPECT_FALSE(result.bijgewerkt) << c.what;
            EXPECT_EQ(Contents(folder_), before) << c.what;
        }
    }
    // The same list again (an earlier attempt whose replacement failed) is still taken, and remembered.
    trust_.now = list.geldig_tot;
    trust_.highest_applied = 122;
    UpdateSystem system = RealUpdateSystem();
    int remembered = 0;
    system.remember_version = [&remembered](int version) { remembered = version; };
    Serve("goed");
    EXPECT_TRUE(CheckForUpdate(base_, folder_, true, trust_, system).bijgewerkt);
    EXPECT_EQ(remembered, 122);
}

TEST_F(SignedUpdate, ManifestAboveTheLimitIsNotRead) {
    const std::map<std::string, std::string> before = Contents(folder_);
    const UpdateUitkomst result = Fetch("groot");
    EXPECT_FALSE(result.bereikbaar);
    EXPECT_FALSE(result.bijgewerkt);
    EXPECT_EQ(Contents(folder_), before);
}

// The real file system behind a seam that fails one chosen write (a file written, copied or moved)
// or that runs out of space, as a full disk or a file in use would.
class InstallUnderFaults : public SignedUpdate {
protected:
    void SetUp() override {
        SignedUpdate::SetUp();
        test::WriteFile(folder_ / "vorlan_telemetry.dll", std::string(1000, 'T'));
        Serve("drie");
    }
    // `fail_at`: the number of the write that fails (0: none); `capacity`: bytes that fit.
    UpdateSystem Faulty(int fail_at, uintmax_t capacity) {
        UpdateSystem real = RealUpdateSystem();
        UpdateSystem system = real;
        system.own_program = [this] { return folder_ / "vorlan_launcher.exe"; };
        system.start = [this](const fs::path& program, const std::wstring&, const fs::path&) {
            started_.push_back(program);
            return start_works_;
        };
        system.set_status = [this](const std::wstring& text) { status_.push_back(text); };
        writes_ = 0;
        used_ = 0;
        const auto fails = [this, fail_at] { return ++writes_ == fail_at; };
#ifdef _WIN32
        constexpr unsigned long kNoSpace = 112;  // ERROR_DISK_FULL
#else
        constexpr unsigned long kNoSpace = 28;  // ENOSPC
#endif
        system.write_file = [this, real, fails, capacity](const fs::path& path, std::string_view body,
                                                          unsigned long& error) {
            // A write that breaks off leaves what it wrote so far, as the real one does.
            if (fails()) {
                real.write_file(path, body.substr(0, 10), error);
                error = 5;
                return false;
            }
            if (used_ + body.size() > capacity) {
                real.write_file(path, body.substr(0, static_cast<size_t>(capacity - used_)), error);
                used_ = capacity;
                error = kNoSpace;
                return false;
            }
            used_ += body.size();
            return real.write_file(path, body, error);
        };
        system.copy_replacing = [this, real, fails, capacity](const fs::path& from, const fs::path& to,
                                                              std::string& error) {
            uintmax_t size = 0;
            real.file_size(from, size);
            if (fails() || used_ + size > capacity) {
                error = "schijf vol";
                return false;
            }
            used_ += size;
            return real.copy_replacing(from, to, error);
        };
        system.move_replacing = [real, fails](const fs::path& from, const fs::path& to, std::string& error) {
            if (fails()) {
                error = "in gebruik";
                return false;
            }
            return real.move_replacing(from, to, error);
        };
        return system;
    }
    // After a run that did not hand over: the folder as it was, no updater started, no success shown.
    void ExpectNothingChanged(const std::map<std::string, std::string>& before, const std::string& what) {
        EXPECT_EQ(Contents(folder_), before) << what;
        ASSERT_FALSE(status_.empty()) << what;
        EXPECT_NE(status_.back(), lang::launcher::TrFormat(L"Vorlan is bijgewerkt naar versie %s.", "1.2.2")) << what;
    }
    void ExpectInstalled(const std::string& what) {
        // The running launcher is replaced by the updater once it has ended; the updater is started
        // from the launcher's folder, where only who may replace the launcher can replace it.
        const std::map<std::string, std::string> expected = {
            {"vorlan_launcher.exe", std::string(2048, 'L')},
            {"vorlan_core.dll", ReadAll(cases_ / "drie" / "vorlan_core.dll")},
            {"vorlan_telemetry.dll", ReadAll(cases_ / "drie" / "vorlan_telemetry.dll")},
            {"vorlan_update.exe", ReadAll(cases_ / "drie" / "vorlan_launcher.exe")},
        };
        EXPECT_EQ(Contents(folder_), expected) << what;
        ASSERT_EQ(started_.size(), 1u) << what;
        EXPECT_EQ(started_[0], folder_ / kUpdaterFile) << what;
    }
    int writes_ = 0;
    uintmax_t used_ = 0;
    bool start_works_ = true;
    std::vector<fs::path> started_;
    std::vector<std::wstring> status_;
};

TEST_F(InstallUnderFaults, AFailedWriteAtAnyStepChangesNothing) {
    const std::map<std::string, std::string> before = Contents(folder_);
    int fail_at = 1;
    for (;; ++fail_at) {
        const std::string what = "write " + std::to_string(fail_at);
        started_.clear();
        status_.clear();
        fs::remove(folder_ / kUpdaterFile);
        const bool handed_over = RunSelfUpdate(base_, Faulty(fail_at, UINTMAX_MAX), trust_, nullptr);
        if (writes_ < fail_at) {  // every write went through
            EXPECT_TRUE(handed_over) << what;
            ExpectInstalled(what);
            break;
        }
        EXPECT_FALSE(handed_over) << what;
        EXPECT_TRUE(started_.empty()) << what;
        ExpectNothingChanged(before, what);
        ASSERT_LT(fail_at, 100) << "the update never completes";
    }
    // At least: three bodies, backups of the two files they replace, three moves, the updater's move.
    EXPECT_GE(fail_at, 10);
}

TEST_F(InstallUnderFaults, AFullDiskChangesNothing) {
    const std::map<std::string, std::string> before = Contents(folder_);
    uintmax_t capacity = 0;
    for (;; capacity += 500) {
        const std::string what = "capacity " + std::to_string(capacity);
        started_.clear();
        status_.clear();
        fs::remove(folder_ / kUpdaterFile);
        if (RunSelfUpdate(base_, Faulty(0, capacity), trust_, nullptr)) {
            ExpectInstalled(what);
            break;
        }
        EXPECT_TRUE(started_.empty()) << what;
        ExpectNothingChanged(before, what);
        ASSERT_LT(capacity, 100000u) << "the update never completes";
    }
    EXPECT_GE(capacity, 6000u);  // at least the three bodies had to fit
}

TEST_F(InstallUnderFaults, AnUpdaterThatDoesNotStartChangesNothing) {
    const std::map<std::string, std::string> before = Contents(folder_);
    start_works_ = false;
    EXPECT_FALSE(RunSelfUpdate(base_, Faulty(0, UINTMAX_MAX), trust_, nullptr));
    EXPECT_EQ(started_.size(), 1u);
    ExpectNothingChanged(before, "start fails");
}

}  // namespace
}  // namespace vorlan::launcher
