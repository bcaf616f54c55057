// The own home folder: its name, the collision test, which profiles are copied and why, the settings
// files, a second start, and a copy that is interrupted.
#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>

#include "foundation/profiles.h"
#include "foundation/settings.h"
#include "launcher/own_home.h"
#include "platform/platform.h"
#include "tests/support/temp_documents.h"

namespace vorlan::launcher {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::WriteFile;

std::string TextProfile(const std::vector<std::string>& mods) {
    std::string text = "SiiNunit\n{\nuser_profile : _nameless.1 {\n active_mods: " + std::to_string(mods.size()) + "\n";
    for (size_t i = 0; i < mods.size(); ++i)
        text += " active_mods[" + std::to_string(i) + "]: \"" + mods[i] + "|" + mods[i] + " naam\"\n";
    return text + "}\n}\n";
}

// An encrypted profile as the game writes it: header, IV, size, AES-256-CBC of the zlib stream.
std::string Encrypted(const std::string& plain) {
    uLongf size = compressBound(plain.size());
    std::string stream(size, '\0');
    compress2(reinterpret_cast<Bytef*>(stream.data()), &size, reinterpret_cast<const Bytef*>(plain.data()),
              plain.size(), 9);
    stream.resize(size);
    stream.append(16 - stream.size() % 16, '\x01');
    uint8_t key[32], iv[16];
    EXPECT_TRUE(SiiKey(key));
    for (int i = 0; i < 16; ++i) iv[i] = static_cast<uint8_t>(i * 5 + 1);
    std::string file = "ScsC" + std::string(32, '\x22') + std::string(reinterpret_cast<char*>(iv), 16);
    for (int i = 0; i < 4; ++i) file += static_cast<char>((plain.size() >> (8 * i)) & 0xFF);
    std::string cipher(stream.size(), '\0');
    EXPECT_TRUE(platform::Aes256CbcEncrypt(key, iv, reinterpret_cast<const uint8_t*>(stream.data()), stream.size(),
                                           reinterpret_cast<uint8_t*>(cipher.data())));
    return file + cipher;
}

std::vector<std::string> Utf8Lines(const std::vector<std::wstring>& lines) {
    std::vector<std::string> out;
    for (const std::wstring& l : lines) out.push_back(platform::Utf8FromWide(l));
    return out;
}

bool HasLine(const HomeUitkomst& r, const std::string& line) {
    const auto lines = Utf8Lines(r.regels);
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST(OwnHomeName, SafeFolderNames) {
    struct Case {
        std::wstring in, out;
    } cases[] = {
        {L"127.0.0.1:27500", L"127.0.0.1_27500"},
        {L"Mijn Server.", L"Mijn_Server"},
        {L"", L"server"},
        {L"...__", L"server"},
        {L"..\\..\\Windows", L".._.._Windows"},
        {L"a/b", L"a_b"},
        {L"caf\u00e9", L"caf"},
        {std::wstring(70, L'x'), std::wstring(60, L'x')},
        {std::wstring(59, L'x') + L".y", std::wstring(59, L'x')},  // no trailing dot after the cut
    };
    for (const Case& c : cases) EXPECT_EQ(SafeFolderName(c.in), c.out) << platform::Utf8FromWide(c.in);
}

class OwnHome : public ::testing::Test {
protected:
    void SetUp() override {
        source_ = docs_.GameHome();
        root_ = docs_.Data() / "home" / "proef";
        target_ = root_ / "Euro Truck Simulator 2";
    }
    void Profile(const std::string& sub, const std::string& name, const std::string& sii) {
        WriteFile(source_ / sub / name / "profile.sii", sii);
        WriteFile(source_ / sub / name / "save" / "autosave" / "game.sii", "spel van " + name);
    }
    test::TempDocuments docs_;
    fs::path source_, root_, target_;
};

TEST_F(OwnHome, FolderFromTheServersHomeKey) {
    const fs::path ini = docs_.Root() / "vorlan.ini";
    WriteFile(ini,
              "[Vorlan]\nserver=10.0.0.1:27500\nserver_home=\nserver2=10.0.0.1:27500\nserver2_home=Mijn Server.\n"
              "server9=9.9.9.9:1\nserver9_home=negen\n");
    EXPECT_EQ(OwnHomeFolder(L"10.0.0.1:27500", ini), docs_.Data() / "home" / "Mijn_Server");
    EXPECT_EQ(OwnHomeFolder(L"127.0.0.1:27500", ini), docs_.Data() / "home" / "127.0.0.1_27500");
    EXPECT_EQ(OwnHomeFolder(L"9.9.9.9:1", ini), docs_.Data() / "home" / "9.9.9.9_1");
    EXPECT_EQ(OwnHomeFolder(L"", ini), docs_.Data() / "home" / "server");
}

TEST_F(OwnHome, CopiesOnlyProfilesWithTheServersMods) {
    const std::vector<std::vector<std::string>> groups = {{"promods-map", "mod_workshop_package.000000000000007b"},
                                                          {"promods-def"}};
    Profile("profiles", "41", TextProfile({"promods-map", "promods-def"}));            // exact
    Profile("profiles", "42", TextProfile({"promods-def", "a", "promods-map", "b"}));  // two extra
    Profile("profiles", "43", TextProfile({"promods-def"}));                           // misses one
    Profile("profiles", "44", Encrypted(TextProfile({"MOD_WORKSHOP_PACKAGE.000000000000007B", "promods-def"})));
    Profile("profiles", "45", "dit is geen sii");
    Profile("profiles", "46", "ScsC" + std::string(80, '\x5a'));  // cannot be decrypted
    fs::create_directories(source_ / "profiles" / "47");          // no profile.sii
    Profile("steam_profiles", "51", std::string("BSII\x01\x02") + " promods-map| promods-def|x");
    Profile("steam_profiles", "52", std::string("BSII\x01\x02") + " promods-map|");
    WriteFile(source_ / "config.cfg", "uset g_lang \"nl_nl\"\n");
    WriteFile(source_ / "config_local.cfg", "lokaal");
    WriteFile(target_ / "config.cfg", "eigen");

    const HomeUitkomst r = PrepareOwnHome(source_, root_, groups);
    EXPECT_TRUE(r.home_ok);
    EXPECT_FALSE(r.had_profielen);
    EXPECT_FALSE(r.geen_profiel);
    EXPECT_EQ(r.gekopieerd, 4);
    const std::string t = platform::PathUtf8(target_);
    EXPECT_EQ(Utf8Lines(r.regels).front(),
              "eigen home " + t + " is nieuw, kopieren uit " + platform::PathUtf8(source_) + " (alleen lezen)");
    EXPECT_TRUE(HasLine(r, "config_local.cfg: gekopieerd"));
    EXPECT_FALSE(HasLine(r, "config.cfg: gekopieerd"));
    EXPECT_EQ(ReadFile(target_ / "config.cfg"), "eigen");
    EXPECT_EQ(ReadFile(target_ / "config_local.cfg"), "lokaal");
    EXPECT_FALSE(fs::exists(target_ / "global_controls.sii"));

    EXPECT_TRUE(HasLine(r, "profiles\\A (41): gekopieerd (precies de mods van de server)"));
    EXPECT_TRUE(HasLine(r, "profiles\\B (42): gekopieerd (alle mods van de server en 2 extra)"));
    EXPECT_TRUE(HasLine(r, "profiles\\C (43): niet gekozen, 1 mods actief, mist promods-map"));
    EXPECT_TRUE(HasLine(r, "profiles\\D (44): gekopieerd (precies de mods van de server)"));
    EXPECT_TRUE(HasLine(r, "profiles\\E (45): profile.sii niet te lezen, overgeslagen"));
    EXPECT_TRUE(HasLine(r, "profiles\\F (46): profile.sii niet te lezen, overgeslagen"));
    EXPECT_TRUE(HasLine(r, "profiles\\G (47): profile.sii niet te lezen, overgeslagen"));
    EXPECT_TRUE(HasLine(r, "steam_profiles\\Q (51): gekopieerd (binair profiel, bevat alle mods van de server)"));
    EXPECT_TRUE(HasLine(r, "steam_profiles\\R (52): niet gekozen, binair profiel, mist promods-def"));

    // Exact ones are copied first.
    const auto lines = Utf8Lines(r.regels);
    const auto first_copy = std::find_if(
        lines.begin(), lines.end(), [](const std::string& l) { return l.find(": gekopieerd (") != std::string::npos; });
    ASSERT_NE(first_copy, lines.end());
    EXPECT_NE(first_copy->find("precies"), std::string::npos);

    EXPECT_EQ(ReadFile(target_ / "profiles" / "42" / "save" / "autosave" / "game.sii"), "spel van 42");
    EXPECT_TRUE(fs::exists(target_ / "steam_profiles" / "51" / "profile.sii"));
    EXPECT_FALSE(fs::exists(target_ / "profiles" / "43"));
    EXPECT_FALSE(fs::exists(target_ / "profiles" / "45"));
    EXPECT_FALSE(fs::exists(target_ / "profiles" / "42.kopie"));
    // The source is only read.
    EXPECT_EQ(ReadFile(source_ / "profiles" / "41" / "profile.sii"), TextProfile({"promods-map", "promods-def"}));

    // A second start finds profiles and copies nothing, even for other mods.
    Profile("profiles", "48", TextProfile({"nieuw"}));
    const HomeUitkomst again = PrepareOwnHome(source_, root_, {{"nieuw"}});
    EXPECT_TRUE(again.home_ok);
    EXPECT_TRUE(again.had_profielen);
    EXPECT_EQ(again.gekopieerd, 0);
    EXPECT_EQ(Utf8Lines(again.regels),
              std::vector<std::string>{"eigen home " + t + " heeft al profielen, niets gekopieerd"});
    EXPECT_FALSE(fs::exists(target_ / "profiles" / "48"));
}

TEST_F(OwnHome, NoFittingProfileStillUsesTheHome) {
    Profile("profiles", "41", TextProfile({"iets"}));
    WriteFile(source_ / "global_controls.sii", "toetsen");
    const HomeUitkomst r = PrepareOwnHome(source_, root_, {{"promods"}, {"x", "y"}});
    EXPECT_TRUE(r.home_ok);
    EXPECT_TRUE(r.geen_profiel);
    EXPECT_EQ(r.gekopieerd, 0);
    EXPECT_TRUE(HasLine(r, "global_controls.sii: gekopieerd"));
    EXPECT_TRUE(HasLine(r, "profiles\\A (41): niet gekozen, 1 mods actief, mist promods, x"));
    EXPECT_EQ(platform::Utf8FromWide(r.regels.back()), "geen profiel met alle 2 mods van de server gevonden");
}

TEST_F(OwnHome, WithoutGroupsEveryReadableProfileQualifies) {
    Profile("profiles", "41", TextProfile({}));
    Profile("profiles", "42", TextProfile({"a"}));
    const HomeUitkomst r = PrepareOwnHome(source_, root_, {});
    EXPECT_EQ(r.gekopieerd, 2);
    EXPECT_TRUE(HasLine(r, "profiles\\A (41): gekopieerd (precies de mods van de server)"));
    EXPECT_TRUE(HasLine(r, "profiles\\B (42): gekopieerd (alle mods van de server en 1 extra)"));
}

TEST_F(OwnHome, RefusesAHomeThatOverlapsTheOrdinaryOne) {
    Profile("profiles", "41", TextProfile({}));
    std::string upper = platform::PathUtf8(source_.parent_path().filename());
    for (char& ch : upper) ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
    struct Case {
        std::string name;
        fs::path source, root;
    } cases[] = {
        {"same folder", source_, source_.parent_path()},
        {"inside the ordinary home", source_, source_ / "vorlan"},
        {"ordinary home inside the own one", root_ / "Euro Truck Simulator 2" / "binnen", root_},
        {"same folder through ..", source_, source_.parent_path() / ".." / source_.parent_path().filename()},
        {"differs only in case", source_, source_.parent_path().parent_path() / upper},
        {"empty", source_, fs::path()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const HomeUitkomst r = PrepareOwnHome(c.source, c.root, {});
        EXPECT_FALSE(r.home_ok);
        ASSERT_EQ(r.regels.size(), 1u);
        EXPECT_EQ(
            platform::Utf8FromWide(r.regels[0]).rfind("eigen home valt samen met de gewone map, niet gebruikt: ", 0),
            0u);
    }
    EXPECT_FALSE(fs::exists(source_ / "vorlan"));
    EXPECT_EQ(ReadFile(source_ / "profiles" / "41" / "profile.sii"), TextProfile({}));
}

TEST_F(OwnHome, StaleCopyIsReplacedNotMerged) {
    Profile("profiles", "41", TextProfile({}));
    const fs::path destination = target_ / "profiles" / "41";
    WriteFile(fs::path(destination.string() + ".kopie") / "oud.sii", "van een afgebroken kopie");
    std::wstring error;
    ASSERT_TRUE(CopyProfile(source_ / "profiles" / "41", destination, error));
    EXPECT_FALSE(fs::exists(destination / "oud.sii"));
    EXPECT_FALSE(fs::exists(fs::path(destination.string() + ".kopie")));
    EXPECT_EQ(ReadFile(destination / "profile.sii"), TextProfile({}));
    // A failing copy leaves neither the destination nor the temporary folder.
    EXPECT_FALSE(CopyProfile(source_ / "profiles" / "bestaat-niet", target_ / "profiles" / "99", error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(fs::exists(target_ / "profiles" / "99"));
    EXPECT_FALSE(fs::exists(target_ / "profiles" / "99.kopie"));
}

TEST_F(OwnHome, ChooseHomeOnlyWhenSwitchedOnAndModsAreNeeded) {
    Profile("profiles", "41", TextProfile({"kaart"}));
    ModsUitkomst outcome;
    outcome.ok = true;
    outcome.bestanden = {docs_.Root() / "kaart.scs"};
    outcome.profiel = {{"kaart"}};
    ASSERT_TRUE(ConfigWrite(L"server", L"127.0.0.1:27500"));
    for (const wchar_t* value : {L"", L"0", L"11", L"1x"}) {
        if (*value)
            ConfigWrite(L"eigen_home", value);
        else
            ConfigDelete(L"eigen_home");
        EXPECT_TRUE(ChooseHome(nullptr, outcome).empty()) << platform::Utf8FromWide(value);
    }
    ConfigWrite(L"eigen_home", L"1");
    ModsUitkomst none = outcome;
    none.bestanden.clear();
    EXPECT_TRUE(ChooseHome(nullptr, none).empty());
    const fs::path home = ChooseHome(nullptr, outcome);
    EXPECT_EQ(home, docs_.Data() / "home" / "127.0.0.1_27500");
    EXPECT_TRUE(fs::exists(home / "Euro Truck Simulator 2" / "profiles" / "41" / "profile.sii"));
}

TEST(ProefTxt, FieldsAndReportLines) {
    ModsUitkomst mods;
    mods.ok = true;
    mods.bestanden = {"a", "b"};
    HomeUitkomst home;
    home.home_ok = true;
    home.gekopieerd = 1;
    home.regels = {L"regel een", L"regel twee"};
    EXPECT_EQ(FormatProefTxt(mods, &home),
              "mods_ok=1\nmods=2\nhome_ok=1\ngekopieerd=1\ngeen_profiel=0\nhad_profielen=0\nregel een\nregel twee\n");
    mods.ok = false;
    EXPECT_EQ(FormatProefTxt(mods, nullptr),
              "mods_ok=0\nmods=2\nhome_ok=0\ngekopieerd=0\ngeen_profiel=0\nhad_profielen=0\n");
}

}  // namespace
}  // namespace vorlan::launcher
