// The translation catalogue: the data every table must satisfy (counts, printf conversions,
// line structure, UTF-8), the lookup rule, the game-language mapping and reading, and the language
// choice of the launcher and of the core with their log lines.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/lang/lang.h"
#include "foundation/log.h"
#include "foundation/settings.h"
#include "platform/platform.h"
#include "tests/support/temp_documents.h"

namespace vorlan::lang {
namespace {

using test::TempDocuments;
using test::WriteFile;

const LanguageInfo& Row(const char* code) {
    int i = FindLanguage(code);
    EXPECT_GE(i, 0) << code;
    return Languages()[i >= 0 ? i : 0];
}

// ---- Catalogue shape ----------------------------------------------------------------------------

TEST(Catalogue, SourceTextsAreTheKeysInOrder) {
    auto texts = SourceTexts();
    ASSERT_EQ(texts.size(), 344u);
    const char* first[] = {"Jobs", "Spelers", "Kaart", "Vrachtlog", "Chat", "CB", "VDO", "Instellingen"};
    for (size_t i = 0; i < 8; ++i) EXPECT_EQ(texts[i], first[i]);
    // Bytes that other code looks texts up by: quotes, '%', backslashes, spaces, line breaks.
    EXPECT_EQ(texts[13], "%u online");
    EXPECT_EQ(texts[68], "(%.0f%% schade)");
    EXPECT_EQ(texts[78], "Zet je eigen plaatjes (jpg, png of bmp) in de map Documenten\\Vorlan\\tablet.");
    EXPECT_EQ(texts[116], "  %s  (praat)");
    EXPECT_EQ(texts[165], "Mededeling: ");
    EXPECT_EQ(texts[252], "Kies een eigen naam; met \"%s\" ziet niemand wie je bent.");
    EXPECT_EQ(texts[256], "Controleren: %s (%s)\xE2\x80\xA6");
    EXPECT_EQ(texts[267].substr(texts[267].size() - 4), "):\n\n");
    EXPECT_EQ(texts[268].substr(0, 40), "\nInstalleer ze in Documenten\\Euro Truck ");
    EXPECT_EQ(texts[308].substr(0, 12), "Het mist de ");
    for (std::string_view t : texts) EXPECT_EQ(t.data()[t.size()], '\0');  // usable as C strings
}

struct ExpectedRow {
    const char* code;
    const char* name;
    int script;
    int entries;  // 0: no table
    const char* game_codes;
};
// The table of languages as the product documents it, kept apart from the data file on purpose.
const ExpectedRow kExpectedRows[] = {
    {"nl", "Nederlands", 0, 0, "nl_nl nl_be"},
    {"en", "English", 0, 309, "en_gb en_us"},
    {"de", "Deutsch", 0, 309, "de_de"},
    {"fr", "Français", 0, 309, "fr_fr fr_ca"},
    {"es", "Español", 0, 306, "es_es es_la"},
    {"it", "Italiano", 0, 309, "it_it"},
    {"pt", "Português", 0, 304, "pt_pt pt_br"},
    {"pl", "Polski", 0, 306, "pl_pl"},
    {"cs", "Čeština", 0, 304, "cs_cz"},
    {"sk", "Slovenčina", 0, 304, "sk_sk"},
    {"hu", "Magyar", 0, 304, "hu_hu"},
    {"ro", "Română", 0, 304, "ro_ro"},
    {"hr", "Hrvatski", 0, 304, "hr_hr"},
    {"sr", "Srpski", 0, 304, "sr_sp sr_sr"},
    {"sl", "Slovenščina", 0, 304, "sl_sl sl_si"},
    {"da", "Dansk", 0, 304, "da_dk"},
    {"sv", "Svenska", 0, 304, "sv_se"},
    {"no", "Norsk", 0, 304, "no_no nb_no"},
    {"fi", "Suomi", 0, 304, "fi_fi"},
    {"et", "Eesti", 0, 304, "et_ee"},
    {"lv", "Latviešu", 0, 304, "lv_lv"},
    {"lt", "Lietuvių", 0, 304, "lt_lt"},
    {"tr", "Türkçe", 0, 304, "tr_tr"},
    {"ca", "Català", 0, 304, "ca_es"},
    {"eu", "Euskara", 0, 304, "eu_es"},
    {"gl", "Galego", 0, 0, "gl_es"},
    {"vi", "Tiếng Việt", 0, 0, "vi_vn"},
    {"el", "Ελληνικά", 1, 0, "el_gr"},
    {"ru", "Русский", 2, 3, "ru_ru"},
    {"uk", "Українська", 2, 0, "uk_uk uk_ua"},
    {"bg", "Български", 2, 0, "bg_bg"},
    {"mk", "Македонски", 2, 0, "mk_mk"},
    {"ka", "ქართული", 3, 0, "ka_ge"},
    {"th", "ไทย", 4, 0, "th_th"},
    {"ja", "日本語", 5, 0, "ja_jp"},
    {"ko", "한국어", 6, 0, "ko_kr"},
    {"zh", "简体中文", 7, 0, "zh_cn"},
    {"zh_tw", "繁體中文", 8, 0, "zh_tw"},
};

TEST(Catalogue, LanguagesMatchTheDocumentedTable) {
    auto rows = Languages();
    ASSERT_EQ(rows.size(), std::size(kExpectedRows));
    EXPECT_EQ(FallbackLanguage(), 1);
    for (size_t i = 0; i < rows.size(); ++i) {
        const ExpectedRow& e = kExpectedRows[i];
        SCOPED_TRACE(e.code);
        EXPECT_STREQ(rows[i].code, e.code);
        EXPECT_STREQ(rows[i].name, e.name);
        EXPECT_EQ(rows[i].script, e.script);
        EXPECT_STREQ(rows[i].game_codes, e.game_codes);
        EXPECT_EQ(rows[i].table_count, e.entries);  // each table holds exactly its entries
        EXPECT_EQ(rows[i].table != nullptr, e.entries > 0);
    }
}

TEST(Catalogue, FindLanguageIgnoresCase) {
    EXPECT_EQ(FindLanguage("EN"), 1);
    EXPECT_EQ(FindLanguage("Zh_TW"), 37);
    EXPECT_EQ(FindLanguage("auto"), -1);
    EXPECT_EQ(FindLanguage(""), -1);
    EXPECT_EQ(FindLanguage("e"), -1);
}

// ---- Format safety and structure of every table present ----------------------------------------

TEST(ConversionSpecs, ParsesFlagsWidthPrecisionAndLength) {
    struct Case {
        const char* text;
        std::vector<std::string> specs;
    } cases[] = {
        {"no specs", {}},
        {"%s %d %s", {"%s", "%d", "%s"}},
        {"(%.0f%% schade)", {"%.0f", "%%"}},
        {"%zu van %zu", {"%zu", "%zu"}},
        {"fout %lu, %ls, %S", {"%lu", "%ls", "%S"}},
        {"%-08lld|%+5.2f|% d|%#x|%hhu|%Lg|%jd|%td|%*.*s|%5%",
         {"%-08lld", "%+5.2f", "% d", "%#x", "%hhu", "%Lg", "%jd", "%td", "%*.*s", "%?", "%?"}},
        {"100% zeker", {"% ze"}},  // printf reads "% ze" as a conversion: exactly the hazard
        {"100% korting", {"%?"}},
        {"50 %", {"%?"}},
        {"%y", {"%?"}},
        {"%%d", {"%%"}},
    };
    for (const Case& c : cases) EXPECT_EQ(ConversionSpecs(c.text), c.specs) << c.text;
}

bool ValidUtf8(std::string_view s) {
    for (size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (n == 0 || i + n > s.size()) return false;
        uint32_t cp = n == 1 ? c : c & (0x7F >> n);
        for (size_t k = 1; k < n; ++k) {
            unsigned char d = static_cast<unsigned char>(s[i + k]);
            if ((d & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (d & 0x3F);
        }
        static constexpr uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += n;
    }
    return true;
}

TEST(Tables, EveryEntryKeepsTheFormatOfItsSource) {
    auto sources = SourceTexts();
    int checked = 0;
    for (const LanguageInfo& row : Languages()) {
        if (row.table == nullptr) continue;
        SCOPED_TRACE(row.code);
        ASSERT_LE(row.table_count, static_cast<int>(sources.size()));
        for (int k = 0; k < row.table_count; ++k, ++checked) {
            std::string_view text = row.table[k];
            EXPECT_EQ(ConversionSpecs(text), ConversionSpecs(sources[k])) << "entry " << k << ": " << text;
        }
    }
    std::printf("note: %d entries checked\n", checked);
}

TEST(Tables, EveryEntryIsNonEmptyUtf8WithTheLineStructureOfItsSource) {
    auto sources = SourceTexts();
    for (std::string_view s : sources) EXPECT_TRUE(ValidUtf8(s)) << s;
    for (const LanguageInfo& row : Languages()) {
        EXPECT_TRUE(ValidUtf8(row.name)) << row.code;
        if (row.table == nullptr) continue;
        SCOPED_TRACE(row.code);
        for (int k = 0; k < row.table_count; ++k) {
            std::string_view text = row.table[k];
            std::string_view source = sources[k];
            EXPECT_FALSE(text.empty()) << "entry " << k;
            EXPECT_TRUE(ValidUtf8(text)) << "entry " << k;
            // Texts that are joined to others keep the breaks at their edges.
            if (source.front() == '\n') {
                EXPECT_EQ(text.front(), '\n') << "entry " << k;
            }
            if (source.ends_with("\n\n")) {
                EXPECT_TRUE(text.ends_with("\n\n")) << "entry " << k;
            }
            if (source.find('\n') == std::string_view::npos) {
                EXPECT_EQ(text.find('\n'), std::string_view::npos)
                    << "entry " << k << ": a line break in a one-line text";
            }
        }
    }
}

// ---- Lookup rule ---------------------------------------------------------------------------------

TEST(Translate, FollowsTableThenEnglishThenTheKey) {
    const int kDutch = 0, kGreek = FindLanguage("el");
    EXPECT_EQ(KeyIndex("Spelers"), 1);
    EXPECT_EQ(KeyIndex("Mededeling: "), 165);
    EXPECT_EQ(KeyIndex("Mededeling:"), -1);     // bytes count, trailing space included
    EXPECT_EQ(KeyIndex("Truckmaster_NL"), -1);  // a player's name is no key
    EXPECT_EQ(KeyIndex(""), -1);
    EXPECT_EQ(Translate(kDutch, 1), nullptr);  // Dutch: the key itself
    EXPECT_EQ(Translate(kGreek, 1), nullptr);  // no table: the Dutch text
    EXPECT_EQ(Translate(1, -1), nullptr);
    EXPECT_EQ(Translate(1, 309), nullptr);
    EXPECT_EQ(Translate(38, 1), nullptr);
}

TEST(Translate, RussianHasThreeTextsAndEnglishForTheRest) {
    int ru = FindLanguage("ru");
    for (int k = 0; k < 3; ++k) EXPECT_EQ(Translate(ru, k), &Row("ru").table[k]);
    for (int k : {3, 100, 308}) EXPECT_EQ(Translate(ru, k), &Row("en").table[k]);
}

TEST(Translate, SpanishMissesItsNewestKeysAndShowsEnglish) {
    int es = FindLanguage("es");
    EXPECT_EQ(Translate(es, 305), &Row("es").table[305]);
    for (int k : {306, 307, 308}) EXPECT_EQ(Translate(es, k), &Row("en").table[k]);
}

// ---- Game language --------------------------------------------------------------------------------

TEST(GameLanguageIndex, MapsEveryListedCodeToItsRow) {
    struct Case {
        const char* value;
        const char* code;  // nullptr: no row
    } cases[] = {
        {"nb_no", "no"}, {"no_no", "no"}, {"es_la", "es"},    {"sr_sp", "sr"},    {"sr_sr", "sr"},
        {"nl_be", "nl"}, {"en_us", "en"}, {"zh_tw", "zh_tw"}, {"zh_cn", "zh"},    {"uk_ua", "uk"},
        {"", nullptr},   {"nb", nullptr}, {"xx_yy", nullptr}, {"NB_NO", nullptr}, {"nl_nl nl_be", nullptr},
    };
    for (const Case& c : cases) EXPECT_EQ(GameLanguageIndex(c.value), c.code ? FindLanguage(c.code) : -1) << c.value;
}

class GameHomeFixture : public ::testing::Test {
protected:
    void Config(const std::string& profile_folder, const std::string& lines, int age_seconds) {
        std::filesystem::path file = docs_.GameHome() / profile_folder / "config.cfg";
        WriteFile(file, lines);
        std::filesystem::last_write_time(
            file, std::filesystem::file_time_type::clock::now() - std::chrono::seconds(age_seconds));
    }
    TempDocuments docs_;
};

TEST_F(GameHomeFixture, TheNewestProfileConfigDecides) {
    Config("profiles/4a616e", "uset g_lang \"de_de\"\n", 300);
    Config("steam_profiles/50696574", "uset g_something \"1\"\nuset g_lang \"fr_fr\"\n", 100);
    Config("profiles/416e6e61", "uset g_lang \"it_it\"\n", 200);
    Config("profiles/6e6577", "uset g_fps \"60\"\n", 10);  // newest, but without a language
    WriteFile(docs_.GameHome() / "config.cfg", "uset g_lang_init \"pl_pl\"\n");
    EXPECT_EQ(ReadGameLanguage(docs_.GameHome()), "fr_fr");
    EXPECT_EQ(ReadGameLanguage(), "fr_fr");  // GameHome() without -homedir: beside the data folder
}

TEST_F(GameHomeFixture, WithoutProfileSettingsTheFirstRunValueIsUsed) {
    EXPECT_EQ(ReadGameLanguage(docs_.GameHome()), "");
    WriteFile(docs_.GameHome() / "config.cfg", "uset g_lang_init \"pl_pl\"\n");
    Config("profiles/4a616e", "uset g_lang \"\"\n", 10);
    EXPECT_EQ(ReadGameLanguage(docs_.GameHome()), "pl_pl");
}

// ---- Choice rules ------------------------------------------------------------------------------

TEST(CoreDecide, TaalThenGameThenEnglish) {
    struct Case {
        const char* taal;
        const char* game;
        const char* code;
        bool follows;
        bool asks_game;
    } cases[] = {
        {"EN", "de_de", "en", false, false},  // case is ignored
        {"zh_TW", "", "zh_tw", false, false}, {"auto", "de_de", "de", true, true},
        {"AUTO", "nb_no", "no", true, true},  {"xx", "fr_fr", "fr", true, true},  // unknown behaves as auto
        {"", "es_la", "es", true, true},      {"auto", "", "en", true, true},
        {"auto", "xx_xx", "en", true, true},  // a game language nobody lists: English
    };
    for (const Case& c : cases) {
        bool asked = false;
        core::Choice choice = core::Decide(c.taal, [&] {
            asked = true;
            return std::string(c.game);
        });
        EXPECT_EQ(choice.language, FindLanguage(c.code)) << c.taal << "/" << c.game;
        EXPECT_EQ(choice.follows_game, c.follows) << c.taal;
        EXPECT_EQ(asked, c.asks_game) << c.taal;
    }
}

TEST(LauncherDecide, TaalThenGameThenWindowsThenEnglish) {
    using launcher::Mode;
    struct Case {
        const char* taal;
        const char* game;
        const char* ui;
        const char* code;
        Mode mode;
    } cases[] = {
        {"EN", "de_de", "nl", "en", Mode::Chosen}, {"ru", "", "", "ru", Mode::Chosen},
        {"auto", "fr_ca", "de", "fr", Mode::Game}, {"xx", "sr_sp", "de", "sr", Mode::Game},
        {"auto", "", "sv", "en", Mode::Windows},  // Swedish Windows: English
        {"auto", "", "nl", "nl", Mode::Windows},   {"auto", "xx_yy", "tr", "tr", Mode::Windows},
        {"auto", "", "pt", "pt", Mode::Windows},   {"auto", "", "cs", "en", Mode::Windows},
        {"auto", "", "", "en", Mode::Windows},
    };
    for (const Case& c : cases) {
        launcher::Choice choice = launcher::Decide(
            c.taal, [&] { return std::string(c.game); }, c.ui);
        EXPECT_EQ(choice.language, FindLanguage(c.code)) << c.taal << "/" << c.game << "/" << c.ui;
        EXPECT_EQ(choice.mode, c.mode) << c.taal << "/" << c.game << "/" << c.ui;
    }
    EXPECT_STREQ(launcher::ModeText(Mode::Chosen), "zelf gekozen");
    EXPECT_STREQ(launcher::ModeText(Mode::Game), "taal van de game");
    EXPECT_STREQ(launcher::ModeText(Mode::Windows), "taal van Windows");
}

// ---- Launcher ------------------------------------------------------------------------------------

class LauncherFixture : public ::testing::Test {
protected:
    void SetUp() override { OpenLog(L"launcher"); }
    void TearDown() override { CloseLog(); }
    std::string LogText() { return test::ReadFile(LogFilePath()); }
    TempDocuments docs_;
};

TEST_F(LauncherFixture, ChosenLanguageTranslatesAndLogs) {
    ConfigWrite(L"taal", L"De");
    launcher::InitLanguage();
    EXPECT_EQ(launcher::CurrentLanguage(), FindLanguage("de"));
    EXPECT_EQ(std::wstring(launcher::Tr(L"Spelers")), platform::WideFromUtf8(Row("de").table[1]));
    const wchar_t* name = L"Truckmaster_NL";
    EXPECT_EQ(launcher::Tr(name), name);
    EXPECT_EQ(launcher::Tr(nullptr), nullptr);
    EXPECT_NE(LogText().find("Taal: de (zelf gekozen)"), std::string::npos) << LogText();
}

TEST_F(LauncherFixture, GameLanguageWhenTaalIsUnknown) {
    ConfigWrite(L"taal", L"xx");
    WriteFile(docs_.GameHome() / "profiles" / "41" / "config.cfg", "uset g_lang \"el_gr\"\n");
    launcher::InitLanguage();
    EXPECT_EQ(launcher::CurrentLanguage(), FindLanguage("el"));
    const wchar_t* key = L"Spelers";
    EXPECT_EQ(launcher::Tr(key), key);  // Greek has no table: Dutch
    EXPECT_NE(LogText().find("Taal: el (taal van de game)"), std::string::npos) << LogText();
}

#ifndef _WIN32
TEST_F(LauncherFixture, SwedishUserInterfaceFallsBackToEnglish) {
    const char* old = std::getenv("LANG");
    std::string saved = old ? old : "";
    test::SetEnv("LANG", "sv_SE.UTF-8");
    EXPECT_EQ(launcher::UserInterfaceLanguage(), "sv");
    launcher::InitLanguage();  // no taal, no game setting
    EXPECT_EQ(launcher::CurrentLanguage(), FindLanguage("en"));
    EXPECT_NE(LogText().find("Taal: en (taal van Windows)"), std::string::npos) << LogText();
    test::SetEnv("LANG", "nl_BE.UTF-8");
    EXPECT_EQ(launcher::UserInterfaceLanguage(), "nl");
    test::SetEnv("LANG", "C");
    EXPECT_EQ(launcher::UserInterfaceLanguage(), "");
    test::SetEnv("LANG", saved);
}
#else
TEST(LauncherUserInterface, WindowsGivesALowerCaseIsoCode) {
    std::string code = launcher::UserInterfaceLanguage();
    EXPECT_GE(code.size(), 2u) << code;
    EXPECT_LE(code.size(), 3u) << code;
    for (char c : code) EXPECT_TRUE(c >= 'a' && c <= 'z') << code;
}
#endif

TEST_F(LauncherFixture, TrFormatTranslatesThenFormats) {
    ConfigWrite(L"taal", L"nl");
    launcher::InitLanguage();
    EXPECT_EQ(launcher::TrFormat(L"%u online", 5u), L"5 online");
    EXPECT_EQ(launcher::TrFormat(L"%zu van %zu", size_t{3}, size_t{12}), L"3 van 12");
    EXPECT_EQ(launcher::TrFormat(L"(%.0f%% schade)", 12.4), L"(12% schade)");
    EXPECT_EQ(launcher::TrFormat(L"Kon ETS2 niet starten (fout %lu).", 740ul), L"Kon ETS2 niet starten (fout 740).");
    // %s is UTF-8 whatever the C library's locale; %ls is wide.
    EXPECT_EQ(launcher::TrFormat(L"Server: %s", "Z\xC3\xBCrich \xD0\x9C"), L"Server: Z\u00FCrich \u041C");
    EXPECT_EQ(launcher::TrFormat(L"De Vorlan-server is niet bereikbaar (%ls).", L"time-out"),
              L"De Vorlan-server is niet bereikbaar (time-out).");
    EXPECT_EQ(launcher::TrFormat(L"[%-5s|%5.2s|%*d|%-+.*f|%x|%lld|%c|%%]", "ab", "xyz", 4, 7, 1, 2.375, 255u,
                                 -9000000000ll, 'q'),
              L"[ab   |   xy|   7|+2.4|ff|-9000000000|q|%]");
    EXPECT_EQ(launcher::TrFormat(L"50% korting %d", 3), L"50% korting 3");  // a stray '%' stays
    std::string huge(5000, 'a');
    EXPECT_EQ(launcher::TrFormat(L"x%sy", huge.c_str()).size(), 2047u);
    EXPECT_EQ(launcher::TrFormat(nullptr), L"");
}

TEST_F(LauncherFixture, TrFormatUsesTheTranslatedFormat) {
    ConfigWrite(L"taal", L"en");
    launcher::InitLanguage();
    wchar_t expected[256];
    std::swprintf(expected, 256, platform::WideFromUtf8(Row("en").table[52]).c_str(), size_t{1}, size_t{2});
    EXPECT_EQ(launcher::TrFormat(L"%zu van %zu", size_t{1}, size_t{2}), expected);
}

// ---- Core ------------------------------------------------------------------------------------

class CoreFixture : public ::testing::Test {
protected:
    void SetUp() override { OpenLog(L"core"); }
    void TearDown() override { CloseLog(); }
    std::string LogText() { return test::ReadFile(LogFilePath()); }
    void GameLang(const std::string& value) {
        WriteFile(docs_.GameHome() / "profiles" / "41" / "config.cfg", "uset g_lang \"" + value + "\"\n");
    }
    TempDocuments docs_;
};

TEST_F(CoreFixture, SwitchingStoresTheSettingAndTakesEffectAtTheNextTr) {
    int de = FindLanguage("de");
    core::SetLanguage(de);
    EXPECT_EQ(ConfigStringA("taal", "", 16), "de");
    EXPECT_EQ(core::CurrentLanguage(), de);
    EXPECT_FALSE(core::FollowsGame());
    EXPECT_EQ(core::Tr("Spelers"), Row("de").table[1].data());  // points into the table
    const char* name = "Truckmaster_NL";
    EXPECT_EQ(core::Tr(name), name);
    EXPECT_EQ(core::Tr(nullptr), nullptr);
    EXPECT_NE(LogText().find("[taal] zelf gekozen: de"), std::string::npos) << LogText();

    GameLang("fr_fr");
    core::RedetectLanguage();  // chosen by hand: the game's setting does not matter
    EXPECT_EQ(core::CurrentLanguage(), de);

    core::SetLanguage(-1);
    EXPECT_EQ(ConfigStringA("taal", "", 16), "auto");
    EXPECT_TRUE(core::FollowsGame());
    EXPECT_EQ(core::CurrentLanguage(), FindLanguage("fr"));
    EXPECT_NE(LogText().find("[taal] volgt de game (fr_fr): fr"), std::string::npos) << LogText();

    GameLang("nb_no");
    core::RedetectLanguage();
    EXPECT_EQ(core::CurrentLanguage(), FindLanguage("no"));

    core::SetLanguage(99);  // no such row: nothing changes
    EXPECT_EQ(ConfigStringA("taal", "", 16), "auto");
}

TEST_F(CoreFixture, TaalIsReadIgnoringCaseAndUnknownMeansAuto) {
    ConfigWrite(L"taal", L"EN");
    core::ChooseLanguage();
    EXPECT_EQ(core::CurrentLanguage(), FindLanguage("en"));
    EXPECT_FALSE(core::FollowsGame());

    ConfigWrite(L"taal", L"xx");
    core::ChooseLanguage();  // no game setting either: English, following the game
    EXPECT_EQ(core::CurrentLanguage(), FindLanguage("en"));
    EXPECT_TRUE(core::FollowsGame());
    EXPECT_NE(LogText().find("[taal] volgt de game (): en"), std::string::npos) << LogText();
}

TEST_F(CoreFixture, GreekShowsDutchAndRussianFallsBackToEnglish) {
    core::SetLanguage(FindLanguage("el"));
    const char* key = "Spelers";
    EXPECT_EQ(core::Tr(key), key);
    core::SetLanguage(FindLanguage("ru"));
    EXPECT_EQ(core::Tr("Jobs"), Row("ru").table[0].data());
    EXPECT_EQ(core::Tr("Kaart"), Row("ru").table[2].data());
    EXPECT_EQ(core::Tr("Vrachtlog"), Row("en").table[3].data());
    EXPECT_EQ(core::Tr("Weet je het zeker?"), Row("en").table[303].data());
}

TEST_F(CoreFixture, QueriesAnswerInsideAndOutsideTheRanges) {
    EXPECT_EQ(core::LanguageCount(), 38);
    EXPECT_EQ(core::SourceTextCount(), 344);
    EXPECT_STREQ(core::LanguageName(27), "Ελληνικά");
    EXPECT_STREQ(core::LanguageName(38), "?");
    EXPECT_STREQ(core::LanguageName(-1), "?");
    EXPECT_EQ(core::LanguageScript(37), 8);
    EXPECT_EQ(core::LanguageScript(32), 3);
    EXPECT_EQ(core::LanguageScript(38), 0);
    EXPECT_EQ(core::TranslationAt(0, 0), nullptr);  // Dutch has no table
    EXPECT_EQ(core::TranslationAt(27, 0), nullptr);
    EXPECT_EQ(core::TranslationAt(1, 309), nullptr);
    EXPECT_EQ(core::TranslationAt(-1, 0), nullptr);
    EXPECT_EQ(core::TranslationAt(1, -1), nullptr);
    EXPECT_EQ(core::TranslationAt(28, 2), Row("ru").table[2].data());
    EXPECT_EQ(core::TranslationAt(28, 3), nullptr);  // no English fallback here
}

}  // namespace
}  // namespace vorlan::lang
