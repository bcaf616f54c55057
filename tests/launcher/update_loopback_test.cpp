// Signed updates fetched from the real dev server on loopback. run_update_server.sh signs the
// update folders with throw-away keys (vorlan_sign), serves them and names them here; each case is
// copied into the served update folder in turn and fetched into a fresh launcher folder.
#include <gtest/gtest.h>

#include <cstdlib>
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

TEST_F(SignedUpdate, LibrariesOnlyAreWrittenWithoutStartingTheUpdater) {
    UpdateSystem system = RealUpdateSystem();
    system.own_program = [this] { return folder_ / "vorlan_launcher.exe"; };
    bool started = false;
    system.start = [&started](const fs::path&, const std::wstring&, const fs::path&) { return started = true; };
    std::vector<std::wstring> status;
    system.set_status = [&status](const std::wstring& text) { status.push_back(text); };
    Serve("alleenbib");
    EXPECT_FALSE(RunSelfUpdate(base_, system, trust_));
    EXPECT_FALSE(started);
    EXPECT_EQ(ReadAll(folder_ / "vorlan_core.dll"), ReadAll(cases_ / "alleenbib" / "vorlan_core.dll"));
    EXPECT_FALSE(fs::exists(folder_ / "vorlan_launcher.exe.new"));
    ASSERT_EQ(status.size(), 2u);
    EXPECT_EQ(status[1], lang::launcher::TrFormat(L"Vorlan is bijgewerkt naar versie %s.", "1.2.2"));
}

TEST_F(SignedUpdate, EveryUntrustedUpdateIsRefusedAndWritesNothing) {
    const std::map<std::string, std::string> before = Contents(folder_);
    const char* cases[] = {
        "lichaam",        // a body changed after signing
        "langer",         // a body longer than signed (cut off while it is received)
        "lijst",          // the signed list changed after signing
        "anderesleutel",  // signed with a key that is not the publisher's
        "oud",            // an older signed list replayed under a newer manifest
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
    }
}

TEST_F(SignedUpdate, CheckWithoutDownloadOnlyReadsTheManifest) {
    fs::remove_all(served_ / "update");
    fs::create_directories(served_ / "update");
    fs::copy_file(cases_ / "goed" / "manifest.json", served_ / "update" / "manifest.json");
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

}  // namespace
}  // namespace vorlan::launcher
