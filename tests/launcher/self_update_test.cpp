// The self-update's readers and the replacement step with a stand-in system: the signed list's
// exact form, the manifest's keys, and ApplyUpdate's backup and retry rules.
#include <gtest/gtest.h>

#include <map>

#include "launcher/self_update.h"
#include "launcher/update_list.h"

namespace vorlan::launcher {
namespace {

const std::string kHash(64, 'a');

const std::string kExpiry = "geldig-tot 4102444800\n";  // 2100-01-01
// The list in its one written form: the magic, the body's first line (the version), the expiry,
// then the rest of the body.
std::string List(const std::string& body) {
    const size_t end = body.find('\n');
    if (end == std::string::npos) return std::string(kUpdateListMagic) + "\n" + body;
    return std::string(kUpdateListMagic) + "\n" + body.substr(0, end + 1) + kExpiry + body.substr(end + 1);
}

TEST(UpdateList, ReadsTheExactFormOnly) {
    struct Case {
        const char* what;
        std::string text;
        bool ok;
    };
    const Case cases[] = {
        {"two files", List("versie 122\nbestand " + kHash + " 100 a.dll\nbestand " + kHash + " 5 b.exe\n"), true},
        {"version after files", List("bestand " + kHash + " 100 a.dll\nversie 130\n"), false},
        {"expiry before the version", std::string(kUpdateListMagic) + "\n" + kExpiry + "versie 122\n", false},
        {"no files", List("versie 122\n"), true},
        {"no version", List("bestand " + kHash + " 100 a.dll\n"), false},
        {"two versions", List("versie 122\nversie 123\n"), false},
        {"version zero", List("versie 0\n"), false},
        {"version with sign", List("versie +122\n"), false},
        {"version leading zero", List("versie 0122\n"), false},
        {"version too large", List("versie 1000000000\n"), false},
        {"wrong magic", "vorlan-updatelijst 2\n" + kExpiry + "versie 122\n", false},
        {"no expiry", std::string(kUpdateListMagic) + "\nversie 122\n", false},
        {"expiry after the version", std::string(kUpdateListMagic) + "\nversie 122\n" + kExpiry, true},
        {"two expiries", List("versie 122\n" + kExpiry), false},
        {"expiry zero", std::string(kUpdateListMagic) + "\nversie 122\ngeldig-tot 0\n", false},
        {"expiry with sign", std::string(kUpdateListMagic) + "\nversie 122\ngeldig-tot -5\n", false},
        {"expiry too large", std::string(kUpdateListMagic) + "\nversie 122\ngeldig-tot 99999999999999999999\n", false},
        {"no last line end", List("versie 122"), false},
        {"carriage return", List("versie 122\r\n"), false},
        {"empty line", List("versie 122\n\n"), false},
        {"unknown line", List("versie 122\nextra 1\n"), false},
        {"upper-case hash", List("versie 122\nbestand " + std::string(64, 'A') + " 100 a.dll\n"), false},
        {"short hash", List("versie 122\nbestand " + std::string(63, 'a') + " 100 a.dll\n"), false},
        {"size missing", List("versie 122\nbestand " + kHash + " a.dll\n"), false},
        {"size negative", List("versie 122\nbestand " + kHash + " -1 a.dll\n"), false},
        {"size too large", List("versie 122\nbestand " + kHash + " 99999999999 a.dll\n"), false},
        {"name with slash", List("versie 122\nbestand " + kHash + " 100 ../a.dll\n"), false},
        {"name with backslash", List("versie 122\nbestand " + kHash + " 100 sub\\a.dll\n"), false},
        {"name with colon", List("versie 122\nbestand " + kHash + " 100 a.dll:stream\n"), false},
        {"name dot-dot", List("versie 122\nbestand " + kHash + " 100 ..\n"), false},
        {"name with blank", List("versie 122\nbestand " + kHash + " 100 a b.dll\n"), false},
        {"name empty", List("versie 122\nbestand " + kHash + " 100 \n"), false},
        // The names the update uses while it replaces files.
        {"name ending .tmp", List("versie 122\nbestand " + kHash + " 100 a.dll.tmp\n"), false},
        {"name ending .BAK", List("versie 122\nbestand " + kHash + " 100 a.dll.BAK\n"), false},
        {"name ending .new", List("versie 122\nbestand " + kHash + " 100 vorlan_launcher.exe.new\n"), false},
        {"name with .new inside", List("versie 122\nbestand " + kHash + " 100 a.new.dll\n"), true},
        {"same name in other case", List("versie 122\nbestand " + kHash + " 1 A.dll\nbestand " + kHash + " 1 a.DLL\n"),
         false},
    };
    for (const Case& c : cases) {
        UpdateList list;
        EXPECT_EQ(ReadUpdateList(c.text, list), c.ok) << c.what;
    }
}

TEST(UpdateList, WrittenListReadsBackAndFindsNamesIgnoringCase) {
    UpdateList list;
    list.version = 130;
    list.geldig_tot = 1767225600;
    list.files.push_back({"vorlan_launcher.exe", 123456, {}});
    list.files.push_back({"vorlan_core.dll", 64, {}});
    list.files[0].sha256.fill(0x5a);
    UpdateList back;
    ASSERT_TRUE(ReadUpdateList(WriteUpdateList(list), back));
    EXPECT_EQ(back.version, 130);
    EXPECT_EQ(back.geldig_tot, 1767225600);
    ASSERT_EQ(back.files.size(), 2u);
    EXPECT_EQ(back.files[0].size, 123456u);
    EXPECT_EQ(back.files[0].sha256, list.files[0].sha256);
    ASSERT_NE(FindUpdateFile(back, "VORLAN_Launcher.EXE"), nullptr);
    EXPECT_EQ(FindUpdateFile(back, "VORLAN_Launcher.EXE")->name, "vorlan_launcher.exe");
    EXPECT_EQ(FindUpdateFile(back, "vorlan_telemetry.dll"), nullptr);
}

TEST(UpdateList, TooManyFilesIsRefused) {
    std::string body = "versie 122\n";
    for (size_t i = 0; i <= kUpdateListMaxFiles; ++i) body += "bestand " + kHash + " 64 f" + std::to_string(i) + "\n";
    UpdateList list;
    EXPECT_FALSE(ReadUpdateList(List(body), list));
}

TEST(UpdateList, KeyAndSignatureTexts) {
    UpdatePublicKey key;
    EXPECT_TRUE(ReadUpdateKey("04" + std::string(128, 'b') + "\n", key));
    EXPECT_FALSE(ReadUpdateKey("02" + std::string(128, 'b'), key));  // compressed points are not taken
    EXPECT_FALSE(ReadUpdateKey("04" + std::string(127, 'b'), key));
    UpdateSignature signature;
    EXPECT_TRUE(ReadUpdateSignature(std::string(128, 'F') + "\r\n", signature));
    EXPECT_EQ(signature[0], 0xff);
    EXPECT_FALSE(ReadUpdateSignature(std::string(126, '0') + "zz", signature));
    EXPECT_FALSE(ReadUpdateSignature("", signature));
}

// The publisher's private key is not in the repository, so no list signed with it can be checked
// in. Instead: the built-in key must be the documented default (a build with another key fails
// here on purpose, so that a changed key cannot slip in unnoticed), and a list signed once with a
// throw-away test key (vorlan_sign, private half discarded) verifies with that key only.
constexpr char kDocumentedPublisherKey[] =
    "04880ca0171e0728eb3c00171aa76de467ba6bdaf2392ccac767595576c4c9ee8fd371b6bda0ef67e758d8f47c6529de4cd1ad552c03557854"
    "40d4"
    "da6213e6b07c";
constexpr char kSampleKey[] =
    "0458a62f689afbc0d20e7a653b67d860669b5a96a93effc2602b61171d61a1cd4592039c847464704e0334a1b1a4d25b08a822470d73766f33"
    "280b"
    "1bb17137a9dc";
constexpr char kSampleList[] =
    "vorlan-updatelijst 1\n"
    "versie 122\n"
    "geldig-tot 2112672576\n"
    "bestand f73e275ca463c6c2fea00d4e2cefaaca0795ba520bd725a86988f625d38b4a84 100 vorlan_launcher.exe\n";
constexpr char kSampleSignature[] =
    "dc2a0b549a9bea80d2405babd6f9d6890225757c10e4885f487354af105a876c4f5ef1fa6392b1db432f1d64d88afb7c66618a844b1445d498"
    "b1c4"
    "5384f7625d";

TEST(PublisherKey, IsTheDocumentedOneAndVerifiesNoOtherKeysSignature) {
    const UpdateTrust trust = PublisherTrust();
    EXPECT_EQ(HexText(trust.key.data(), trust.key.size()), kDocumentedPublisherKey);

    UpdatePublicKey sample_key;
    UpdateSignature signature;
    ASSERT_TRUE(ReadUpdateKey(kSampleKey, sample_key));
    ASSERT_TRUE(ReadUpdateSignature(kSampleSignature, signature));
    const std::string list = kSampleList;
    EXPECT_TRUE(VerifyUpdateSignature(sample_key, list, signature));
    EXPECT_FALSE(VerifyUpdateSignature(trust.key, list, signature));

    std::string changed = list;
    changed[changed.find("122")] = '9';
    EXPECT_FALSE(VerifyUpdateSignature(sample_key, changed, signature));
    UpdateSignature flipped = signature;
    flipped[40] ^= 1;
    EXPECT_FALSE(VerifyUpdateSignature(sample_key, list, flipped));
    UpdateList read;
    EXPECT_TRUE(ReadUpdateList(list, read));
}

TEST(Manifest, VersionAndFiles) {
    struct Case {
        const char* text;
        int32_t version;
    };
    const Case cases[] = {
        {R"({"version": 130, "files": []})", 130},
        {R"({"version":   -5})", -5},
        {R"({"files": ["a"]})", 0},
        {R"("version")", 0},  // no ":" after the key
        {R"({"v":1})", 0},
        {R"({"version": 99999999999})", INT32_MAX},
    };
    for (const Case& c : cases) EXPECT_EQ(ReadManifestVersion(c.text), c.version) << c.text;

    EXPECT_EQ(ReadStringArray(R"({"files": ["a.dll", "vorlan_launcher.exe"], "x": ["y"]})", "\"files\""),
              (std::vector<std::string>{"a.dll", "vorlan_launcher.exe"}));
    EXPECT_EQ(ReadStringArray(R"({"files": []})", "\"files\""), std::vector<std::string>{});
    EXPECT_EQ(ReadStringArray(R"({"files": "a"})", "\"files\""), std::vector<std::string>{});
    EXPECT_EQ(ReadStringArray(R"({"other": ["a"]})", "\"files\""), std::vector<std::string>{});
    EXPECT_EQ(ReadStringArray(R"({"files": ["a\"b"]})", "\"files\""), (std::vector<std::string>{"a\\"}));
}

// A folder in memory: file contents by name, a lock that refuses a number of copies onto the
// target, and a record of what was started.
class StandInUpdateSystem : public ::testing::Test {
protected:
    void SetUp() override {
        files_["C:/Vorlan/vorlan_launcher.exe"] = std::string(4096, 'O');
        files_["C:/Temp/vorlan_update.exe"] = std::string(8192, 'N');
        system_.own_program = [] { return std::filesystem::path("C:/Temp/vorlan_update.exe"); };
        system_.copy_replacing = [this](const std::filesystem::path& from, const std::filesystem::path& to,
                                        std::string& error) {
            if (to == target_ && locked_copies_ > 0) {
                --locked_copies_;
                error = "in gebruik";
                return false;
            }
            if (!files_.count(from.generic_string())) {
                error = "bestaat niet";
                return false;
            }
            files_[to.generic_string()] = files_[from.generic_string()];
            return true;
        };
        system_.remove = [this](const std::filesystem::path& path, std::string&) {
            return files_.erase(path.generic_string()) == 1;
        };
        system_.exists = [this](const std::filesystem::path& path) { return files_.count(path.generic_string()) == 1; };
        system_.file_size = [this](const std::filesystem::path& path, uintmax_t& size) {
            auto it = files_.find(path.generic_string());
            if (it == files_.end()) return false;
            size = it->second.size();
            return true;
        };
        system_.sleep = [this](int ms) { slept_ms_ += ms; };
        system_.start = [this](const std::filesystem::path& program, const std::wstring& line,
                               const std::filesystem::path&) {
            started_.push_back(program.generic_wstring() + L" | " + line);
            return true;
        };
        system_.show_message = [this](const std::wstring& text) { shown_.push_back(text); };
    }
    std::map<std::string, std::string> files_;
    std::filesystem::path target_ = "C:/Vorlan/vorlan_launcher.exe";
    int locked_copies_ = 0;
    int slept_ms_ = 0;
    std::vector<std::wstring> started_;
    std::vector<std::wstring> shown_;
    UpdateSystem system_;
};

TEST_F(StandInUpdateSystem, ReplacesStartsAndDropsTheBackup) {
    locked_copies_ = 3;  // the old launcher is still closing for a moment
    EXPECT_TRUE(ApplyUpdate(target_, system_));
    EXPECT_EQ(files_[target_.generic_string()], std::string(8192, 'N'));
    EXPECT_FALSE(files_.count("C:/Vorlan/vorlan_launcher.exe.bak"));
    EXPECT_EQ(slept_ms_, 3 * kApplyRetryMs);
    ASSERT_EQ(started_.size(), 1u);
    EXPECT_EQ(started_[0], L"C:/Vorlan/vorlan_launcher.exe | \"" + target_.wstring() + L"\"");
}

TEST_F(StandInUpdateSystem, FailuresPutTheOldLauncherBack) {
    struct Case {
        const char* what;
        std::string updater;
        int locked;
    };
    const Case cases[] = {
        {"new file too small", std::string(1023, 'N'), 0},
        {"locked past every attempt", std::string(8192, 'N'), kApplyAttempts},
    };
    for (const Case& c : cases) {
        SetUp();
        files_["C:/Temp/vorlan_update.exe"] = c.updater;
        locked_copies_ = c.locked;
        EXPECT_FALSE(ApplyUpdate(target_, system_)) << c.what;
        EXPECT_EQ(files_[target_.generic_string()], std::string(4096, 'O')) << c.what;
        // The player is told, and the old launcher comes back rather than nothing at all.
        EXPECT_EQ(shown_, std::vector<std::wstring>{L"Bijwerken mislukt, we gaan verder met de huidige versie."})
            << c.what;
        EXPECT_EQ(started_,
                  std::vector<std::wstring>{L"C:/Vorlan/vorlan_launcher.exe | \"" + target_.wstring() + L"\""})
            << c.what;
        started_.clear();
        shown_.clear();
        slept_ms_ = 0;
    }
}

TEST_F(StandInUpdateSystem, AFailedBackupStartsTheOldLauncherAgain) {
    const auto copy = system_.copy_replacing;
    system_.copy_replacing = [copy](const std::filesystem::path& from, const std::filesystem::path& to,
                                    std::string& error) {
        if (to.generic_string().ends_with(".bak")) {
            error = "schijf vol";
            return false;
        }
        return copy(from, to, error);
    };
    EXPECT_FALSE(ApplyUpdate(target_, system_));
    EXPECT_EQ(files_[target_.generic_string()], std::string(4096, 'O'));
    EXPECT_EQ(shown_.size(), 1u);
    EXPECT_EQ(started_, std::vector<std::wstring>{L"C:/Vorlan/vorlan_launcher.exe | \"" + target_.wstring() + L"\""});
}

TEST_F(StandInUpdateSystem, LockedTargetIsTriedFortyTimesAboutTenSeconds) {
    locked_copies_ = kApplyAttempts;
    EXPECT_FALSE(ApplyUpdate(target_, system_));
    EXPECT_EQ(slept_ms_, (kApplyAttempts - 1) * kApplyRetryMs);
    EXPECT_EQ(locked_copies_, 0);
}

TEST_F(StandInUpdateSystem, MissingTargetIsNotReplacedWithoutABackup) {
    files_.erase(target_.generic_string());
    EXPECT_FALSE(ApplyUpdate(target_, system_));
    EXPECT_FALSE(files_.count(target_.generic_string()));
    EXPECT_TRUE(started_.empty());
    EXPECT_TRUE(shown_.empty());
}

}  // namespace
}  // namespace vorlan::launcher
