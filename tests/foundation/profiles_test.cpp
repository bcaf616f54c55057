// Game home, profiles, SII files (plain, binary, encrypted) and config.cfg values.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>

#include "foundation/profiles.h"
#include "foundation/settings.h"
#include "platform/platform.h"
#include "tests/support/temp_documents.h"

using namespace vorlan;
using namespace vorlan::test;

namespace {

const uint8_t kDefaultKey[32] = {0x2a, 0x5f, 0xcb, 0x17, 0x91, 0xd2, 0x2f, 0xb6, 0x02, 0x45, 0xb3,
                                 0xd8, 0x36, 0x9e, 0xd0, 0xb2, 0xc2, 0x73, 0x71, 0x56, 0x3f, 0xbf,
                                 0x1f, 0x3c, 0x9e, 0xdf, 0x6b, 0x11, 0x82, 0x5a, 0x5d, 0x0a};

std::string Zlib(const std::string& plain) {
    uLongf size = compressBound(plain.size());
    std::string out(size, '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(plain.data()), plain.size(),
              9);
    out.resize(size);
    return out;
}

// An encrypted SII file as the game writes it: header, IV, payload size, AES-256-CBC ciphertext of
// the zlib stream padded to whole blocks.
std::string Encrypt(const std::string& zlib_stream, const uint8_t key[32], uint32_t announced, size_t pad_with = 0) {
    std::string padded = zlib_stream;
    size_t pad = 16 - padded.size() % 16;
    padded.append(pad, static_cast<char>(pad));
    std::string file = "ScsC";
    file.append(32, '\x11');
    uint8_t iv[16];
    for (int i = 0; i < 16; ++i) iv[i] = static_cast<uint8_t>(i * 7 + 3);
    file.append(reinterpret_cast<char*>(iv), 16);
    for (int i = 0; i < 4; ++i) file += static_cast<char>((announced >> (8 * i)) & 0xFF);
    std::string cipher(padded.size(), '\0');
    EXPECT_TRUE(platform::Aes256CbcEncrypt(key, iv, reinterpret_cast<const uint8_t*>(padded.data()), padded.size(),
                                           reinterpret_cast<uint8_t*>(cipher.data())));
    file += cipher;
    file.append(pad_with, '\x7f');  // a trailing partial block
    return file;
}

const char kTextProfile[] =
    "SiiNunit\n{\nuser_profile : _nameless.1 {\n active_mods: 4\n"
    " active_mods[0]: \"promods-def|ProMods Definition\"\n"
    " active_mods[1]: \"ProMods-Map|ProMods Map\"\n"
    " active_mods[2]: \"promods-def|ProMods again\"\n"
    " active_mods[3]: \"plainname\"\n"
    " active_mods[4]: no quote on this line\n"
    " other: \"x\"\n}\n}\n";

}  // namespace

TEST(Sii, DefaultKeyIsTheGamesKey) {
    TempDocuments env;
    uint8_t key[32];
    ASSERT_TRUE(SiiKey(key));
    EXPECT_EQ(0, std::memcmp(key, kDefaultKey, 32));
    // The key is a setting: another value in config.ini is used; a malformed one is not.
    ConfigWrite(L"sii_sleutel", std::wstring(64, L'f'));
    ASSERT_TRUE(SiiKey(key));
    EXPECT_EQ(key[0], 0xff);
    ConfigWrite(L"sii_sleutel", L"xyz");
    ASSERT_TRUE(SiiKey(key));
    EXPECT_EQ(key[0], 0x2a);
}

TEST(Sii, EncryptedFilesDecodeAndBadOnesAreEmpty) {
    const uint8_t* key = kDefaultKey;
    std::string plain = kTextProfile;
    std::string stream = Zlib(plain);
    EXPECT_EQ(DecodeSii(Encrypt(stream, key, plain.size()), key), plain);
    EXPECT_EQ(DecodeSii(Encrypt(stream, key, plain.size(), 5), key), plain) << "partial block ignored";
    EXPECT_EQ(DecodeSii(Encrypt(stream, key, 0xFFFFFFFF), key), plain) << "absurd size announced";
    std::string no_adler = stream.substr(0, stream.size() - 4);
    EXPECT_EQ(DecodeSii(Encrypt(no_adler, key, plain.size()), key), plain) << "Adler-32 is not checked";
    std::string bad_adler = stream;
    bad_adler.back() ^= 0x55;
    EXPECT_EQ(DecodeSii(Encrypt(bad_adler, key, plain.size()), key), plain);

    uint8_t wrong[32] = {};
    struct Bad {
        const char* name;
        std::string file;
    } bad[] = {
        {"56 bytes", std::string("ScsC") + std::string(52, '\0')},
        {"header only plus 15", std::string("ScsC") + std::string(52 + 15, '\1')},
        {"wrong key", Encrypt(stream, wrong, plain.size())},
        {"garbage zlib", Encrypt(std::string(64, '\x42'), key, 10)},
        {"truncated stream", Encrypt(stream.substr(0, stream.size() / 2), key, plain.size())},
        {"preset dictionary flag", Encrypt(std::string("\x78\xbb") + stream.substr(2), key, plain.size())},
        {"not deflate", Encrypt(std::string("\x79\x9c") + stream.substr(2), key, plain.size())},
        {"header not multiple of 31", Encrypt(std::string("\x78\x9d") + stream.substr(2), key, plain.size())},
    };
    for (const auto& b : bad) EXPECT_EQ(DecodeSii(b.file, key), "") << b.name;

    // Other forms come back unchanged.
    EXPECT_EQ(DecodeSii("SiiNunit{}", key), "SiiNunit{}");
    EXPECT_EQ(DecodeSii("BSII\x01\x02", key), "BSII\x01\x02");
    EXPECT_EQ(DecodeSii("Sc", key), "Sc");
}

TEST(Sii, ReadSiiFileFromDisk) {
    TempDocuments env;
    std::string plain = kTextProfile;
    WriteFile(env.Root() / "enc.sii", Encrypt(Zlib(plain), kDefaultKey, plain.size()));
    EXPECT_EQ(ReadSiiFile(env.Root() / "enc.sii"), plain);
    EXPECT_EQ(ReadSiiFile(env.Root() / "absent.sii"), "");
}

TEST(ActiveMods, TextProfileRules) {
    auto names = ReadActiveMods(kTextProfile);
    EXPECT_EQ(names, (std::set<std::string>{"promods-def", "promods-map", "plainname"}));
    EXPECT_TRUE(ReadActiveMods("active_mods[0]: \"unterminated").empty());
    EXPECT_TRUE(ReadActiveMods("").empty());
    // The quote must be on the key's own line.
    EXPECT_EQ(ReadActiveMods("active_mods[0]:\n\"next|line\"\nactive_mods[1]: \"b|B\""), (std::set<std::string>{"b"}));
}

TEST(ProfileModCheck, TextBinaryAndUnreadable) {
    std::vector<std::vector<std::string>> groups = {
        {"promods-def"}, {"other", "plainname"}, {"missing-a", "missing-b"}, {}};
    std::vector<std::string> missing;
    EXPECT_EQ(ProfileModCheckData(kTextProfile, groups, missing), 0);
    EXPECT_EQ(missing, (std::vector<std::string>{"missing-a", "?"}));
    EXPECT_EQ(ProfileModCheckData(kTextProfile, {{"promods-map"}}, missing), 1);
    EXPECT_TRUE(missing.empty());

    std::string binary =
        std::string("BSII\x00\x01", 6) + "xx\x05ProMods-Def|ProMods Definition\x03" + "loose-name" + "zz";
    EXPECT_EQ(ProfileModCheckData(binary, {{"promods-def"}}, missing), 1);
    EXPECT_EQ(ProfileModCheckData(binary, {{"loose-name"}}, missing), 0) << "needs the bar right after the name";
    EXPECT_EQ(missing, (std::vector<std::string>{"loose-name"}));

    EXPECT_EQ(ProfileModCheckData("garbage", groups, missing), -1);
    EXPECT_TRUE(missing.empty());
    EXPECT_EQ(ProfileModCheck("/nonexistent/profile.sii", groups, missing), -1);
}

TEST(Profiles, LabelsAndPresence) {
    struct Case {
        const wchar_t* folder;
        const wchar_t* label;
    } cases[] = {
        {L"4A616E", L"Jan (4A616E)"},
        {L"5a6fc3ab", L"Zo\u00eb (5a6fc3ab)"},
        {L"4A616", L"4A616"},
        {L"4G616E", L"4G616E"},
    };
    for (const auto& c : cases) EXPECT_EQ(ProfileLabel(std::filesystem::path(L"/p") / c.folder), c.label);

    TempDocuments env;
    auto home = env.Root() / "home";
    EXPECT_FALSE(HasProfiles(home));
    std::filesystem::create_directories(home / "profiles" / "4A616E");
    EXPECT_FALSE(HasProfiles(home));
    WriteFile(home / "steam_profiles" / "4B" / "profile.sii", "SiiNunit");
    EXPECT_TRUE(HasProfiles(home));
}

TEST(Profiles, GameHomeFollowsHomedir) {
    TempDocuments env;
    EXPECT_EQ(GameHome(), env.Root() / L"Euro Truck Simulator 2");
    platform::OverrideCommandLine({L"game.exe", L"-HomeDir", L"first", L"-x", L"-homedir", L"second", L"-homedir"});
    SetHomedirRule(HomedirRule::Last);
    EXPECT_EQ(GameHome(), std::filesystem::path(L"second") / L"Euro Truck Simulator 2");
    SetHomedirRule(HomedirRule::First);
    EXPECT_EQ(GameHome(), std::filesystem::path(L"first") / L"Euro Truck Simulator 2");
    SetHomedirRule(HomedirRule::Last);
    platform::OverrideCommandLine({});
}

TEST(Profiles, ReadCfgValue) {
    TempDocuments env;
    auto cfg = env.Root() / "config.cfg";
    WriteFile(cfg,
              "# prism3d variable config data\r\n"
              "uset g_lang2 \"xx_xx\"\r\n"
              "uset g_lang \"nl_nl\"\r\n"
              "uset g_lang \"de_de\"\r\n"
              "uset g_broken \"no end\r\n"
              "uset r_fullscreen \"1\"\r\n");
    EXPECT_EQ(ReadCfgValue(cfg, "g_lang"), "nl_nl");
    EXPECT_EQ(ReadCfgValue(cfg, "r_fullscreen"), "1");
    EXPECT_EQ(ReadCfgValue(cfg, "g_broken"), "");
    EXPECT_EQ(ReadCfgValue(cfg, "absent"), "");
    EXPECT_EQ(ReadCfgValue(env.Root() / "none.cfg", "g_lang"), "");
}
