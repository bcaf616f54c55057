// The log writer, config.ini access and the player key and name rules.
#include <gtest/gtest.h>

#include <regex>
#include <thread>

#include "foundation/log.h"
#include "foundation/player.h"
#include "foundation/settings.h"
#include "platform/platform.h"
#include "tests/support/temp_documents.h"

#ifdef _WIN32
#include <windows.h>
#endif

using namespace vorlan;
using namespace vorlan::test;

TEST(DataFolder, IsDocumentsVorlan) {
    TempDocuments env;
    EXPECT_EQ(DataFolder(), env.Root() / "Vorlan");
    EXPECT_EQ(ConfigPath(), env.Root() / "Vorlan" / "config.ini");
#ifndef _WIN32
    // Without the override, POSIX follows $HOME so that a test can point it anywhere.
    SetEnv("VORLAN_DOCUMENTS", "");
    const char* old_home = std::getenv("HOME");
    std::string saved = old_home ? old_home : "";
    SetEnv("HOME", env.Root().string());
    EXPECT_EQ(DataFolder(), env.Root() / "Documents" / "Vorlan");
    SetEnv("HOME", saved);
#endif
}

TEST(Log, WritesDailyFileWithBomAndStampedLines) {
    TempDocuments env;
    Log("before open %d", 1);  // reaches only the debugger output
    EXPECT_FALSE(std::filesystem::exists(env.Data() / "logs"));

    OpenLog(L"telemetry");
    platform::LocalTime now = platform::LocalNow();
    char name[64];
    std::snprintf(name, sizeof name, "telemetry_%04d%02d%02d.log", now.year, now.month, now.day);
    std::filesystem::path file = env.Data() / "logs" / name;
    EXPECT_EQ(LogFilePath(), file);
    Log("[spawn] %s speler %u (%ls)", "Jänneke", 7u, L"wide ✓");
    CloseLog();
    Log("after close");

    std::string text = ReadFile(file);
    ASSERT_GE(text.size(), 3u);
    EXPECT_EQ(text.substr(0, 3), "\xEF\xBB\xBF");
    std::regex line(R"(\[\d\d:\d\d:\d\d\.\d\d\d\] \[spawn\] speler 7 .*\r?\n)");
    std::string body = text.substr(3);
    EXPECT_NE(body.find("[spawn] Jänneke speler 7 (wide ✓)"), std::string::npos) << body;
    std::smatch m;
    EXPECT_TRUE(std::regex_match(body, std::regex(R"(\[\d\d:\d\d:\d\d\.\d\d\d\] .*\r?\n)"))) << body;
    EXPECT_EQ(body.find("before open"), std::string::npos);
    EXPECT_EQ(body.find("after close"), std::string::npos);

    // Re-opening appends to the same file without a second byte-order mark.
    OpenLog(L"telemetry");
    Log("second");
    CloseLog();
    text = ReadFile(file);
    EXPECT_EQ(text.find("\xEF\xBB\xBF", 3), std::string::npos);
    EXPECT_NE(text.find("second"), std::string::npos);
}

TEST(Log, OverlongMessageIsCutWithoutOverrun) {
    TempDocuments env;
    OpenLog(L"core");
    std::string huge(5000, 'a');
    huge += "END";
    Log("%s", huge.c_str());
    std::wstring wide(3000, L'b');
    Log("%ls", wide.c_str());
    auto path = LogFilePath();
    CloseLog();
    std::string text = ReadFile(path);
    size_t a = text.find('a'), b = text.find('b');
    ASSERT_NE(a, std::string::npos);
    ASSERT_NE(b, std::string::npos);
    size_t a_run = text.find_first_not_of('a', a) - a;
    size_t b_run = text.find_first_not_of('b', b) - b;
    EXPECT_EQ(a_run, 2047u);
    EXPECT_EQ(b_run, 2047u);
    EXPECT_EQ(text.find("END"), std::string::npos);
}

TEST(Log, LinesFromManyThreadsStayWhole) {
    TempDocuments env;
    OpenLog(L"core");
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 200; ++i) Log("thread %d line %d %s", t, i, "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx");
        });
    for (auto& th : threads) th.join();
    auto path = LogFilePath();
    CloseLog();
    std::string text = ReadFile(path).substr(3);
    std::regex line(R"(\[\d\d:\d\d:\d\d\.\d\d\d\] thread \d line \d+ x{32}\r?)");
    size_t count = 0, start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        ASSERT_NE(end, std::string::npos);
        EXPECT_TRUE(std::regex_match(text.substr(start, end - start), line)) << text.substr(start, end - start);
        ++count;
        start = end + 1;
    }
    EXPECT_EQ(count, 800u);
}

TEST(Log, TextFromOutsideCannotStartALineOfItsOwn) {
    // What a server may put into a name, a kick reason or a chat line, and how the line shows it.
    struct Case {
        const char* text;
        const char* shown;
    };
    const Case cases[] = {
        {"Bert\n[12:00:00.000] === Vorlan core ontladen ===", "Bert\\n[12:00:00.000] === Vorlan core ontladen ==="},
        {"Bert\r\n[12:00:00.000] [cb] kanaal 9", "Bert\\x0D\\n[12:00:00.000] [cb] kanaal 9"},
        {"tab\there", "tab\\x09here"},
        {"\x1b[31mrood\x1b[0m", "\\x1B[31mrood\\x1B[0m"},
        {"\x01"
         "begin en eind\x1f",
         "\\x01begin en eind\\x1F"},
        {"del\x7f", "del\\x7F"},
        {"Jänneke ✓ 🚚 Ωμέγα", "Jänneke ✓ 🚚 Ωμέγα"},
        {"C:\\Games\\n\\eurotrucks2.exe", "C:\\Games\\n\\eurotrucks2.exe"},
    };
    TempDocuments env;
    OpenLog(L"core");
    for (size_t i = 0; i < std::size(cases); ++i) Log("[chat] geval %zu: %s", i, cases[i].text);
    auto path = LogFilePath();
    CloseLog();

    std::vector<std::string> lines;
    std::string text = ReadFile(path).substr(3);
    for (size_t start = 0, end; start < text.size(); start = end + 1) {
        end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    ASSERT_EQ(lines.size(), std::size(cases)) << text;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const std::string expected = "[chat] geval " + std::to_string(i) + ": " + cases[i].shown;
        EXPECT_TRUE(lines[i].ends_with(expected)) << lines[i];
        EXPECT_TRUE(std::regex_match(lines[i].substr(0, 15), std::regex(R"(\[\d\d:\d\d:\d\d\.\d\d\d\] )"))) << lines[i];
    }
}

#ifdef _WIN32
TEST(Log, OpenFileDeniesOtherWritersButNotReaders) {
    TempDocuments env;
    OpenLog(L"launcher");
    Log("held open");
    auto path = LogFilePath();
    HANDLE writer = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                0, nullptr);
    EXPECT_EQ(writer, INVALID_HANDLE_VALUE);
    if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);
    HANDLE reader =
        CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(reader, INVALID_HANDLE_VALUE);
    if (reader != INVALID_HANDLE_VALUE) CloseHandle(reader);
    CloseLog();
}
#endif

TEST(Settings, PrivateProfileRules) {
    TempDocuments env;
    EXPECT_FALSE(std::filesystem::exists(ConfigPath()));
    EXPECT_EQ(ConfigString(L"server", L"127.0.0.1:27500"), L"127.0.0.1:27500");
    EXPECT_EQ(ConfigInt(L"cb_kanaal", 19), 19);
    EXPECT_TRUE(ConfigWrite(L"name", L"Jan"));
    EXPECT_TRUE(std::filesystem::exists(ConfigPath()));
    EXPECT_EQ(ConfigString(L"NAME"), L"Jan");  // keys compare without case

    struct IntCase {
        const wchar_t* text;
        int expected;
    } cases[] = {{L"42", 42}, {L"  17", 17}, {L"-5", -5},   {L"12abc", 12},
                 {L"abc", 0}, {L"0x10", 16}, {L"0b101", 5}, {L"9z", 9}};
    for (const auto& c : cases) {
        ASSERT_TRUE(ConfigWrite(L"getal", c.text));
        EXPECT_EQ(ConfigInt(L"getal", 99), c.expected) << platform::Utf8FromWide(c.text);
    }
    EXPECT_TRUE(ConfigWriteInt(L"getal", 7));
    EXPECT_EQ(ConfigInt(L"getal", 99), 7);
    EXPECT_TRUE(ConfigDelete(L"getal"));
    EXPECT_EQ(ConfigInt(L"getal", 99), 99);
    EXPECT_EQ(ConfigString(L"name"), L"Jan");  // untouched by the other writes

    // A short buffer returns what fits, like the Windows function.
    ConfigWrite(L"lang", L"abcdefghij");
    EXPECT_EQ(ConfigString(L"lang", L"", 5), L"abcd");
    EXPECT_EQ(ConfigStringA("lang", "", 5), "abcd");
}

TEST(Settings, NarrowReadFindsAFileInANonAsciiFolder) {
    // A Documents folder named after its user ("Jürgen", "Жора") must not hide config.ini from the
    // narrow reads ("taal", the spawner's sound paths).
    TempDocuments env;
    std::filesystem::path file =
        env.Root() / std::filesystem::path(u8"J\u00fcrgen \u0416\u043e\u0440\u0430") / "config.ini";
    ASSERT_TRUE(IniWrite(file, L"Vorlan", L"taal", L"de"));
    EXPECT_EQ(IniString(file, L"Vorlan", L"taal"), L"de");
    EXPECT_EQ(platform::IniReadStringA(file, "Vorlan", "taal", "auto", 16), "de");
    EXPECT_EQ(platform::IniReadStringA(file, "Vorlan", "ontbreekt", "auto", 16), "auto");
}

TEST(Settings, MalformedFileGivesDefaults) {
    TempDocuments env;
    WriteFile(ConfigPath(), "\x01\x02garbage\n[Vorlan\nname\n=\n[Other]\nname=Piet\n\xff\xfe");
    EXPECT_EQ(ConfigString(L"name", L"dflt"), L"dflt");
    EXPECT_EQ(ConfigInt(L"overlay", 1), 1);
    EXPECT_TRUE(ConfigWrite(L"name", L"Kees"));
    EXPECT_EQ(ConfigString(L"name"), L"Kees");
    EXPECT_EQ(IniString(ConfigPath(), L"Other", L"name"), L"Piet");
}

TEST(PlayerKey, TableOfStoredValues) {
    struct Case {
        const char* name;
        const wchar_t* stored;  // nullptr: no config.ini at all
        bool kept;
    } cases[] = {
        {"valid", L"0123456789abcdef0123456789abcdef", true},
        {"separators ignored", L"01234567-89ab cdef-0123-456789abcdef", true},
        {"upper case replaced", L"0123456789ABCDEF0123456789ABCDEF", false},
        {"too short", L"0123456789abcdef", false},
        {"missing file", nullptr, false},
    };
    for (const auto& c : cases) {
        TempDocuments env;
        if (c.stored) ConfigWrite(L"sleutel", c.stored);
        std::string key = LoadPlayerKey(ConfigPath());
        ASSERT_EQ(key.size(), 32u) << c.name;
        EXPECT_EQ(key.find_first_not_of("0123456789abcdef"), std::string::npos) << c.name;
        std::wstring after = ConfigString(L"sleutel", L"", 80);
        if (c.kept) {
            EXPECT_EQ(after, c.stored) << c.name << ": a valid key is not rewritten";
        } else {
            EXPECT_EQ(after, platform::WideFromUtf8(key)) << c.name;
        }
        EXPECT_EQ(LoadPlayerKey(ConfigPath()), key) << c.name << ": the next call returns the same key";
    }
}

// A key made from guessable values could be reproduced by someone else and taken for the player
// (or an admin): without random bytes there is no key, the failure is logged and nothing is stored.
TEST(PlayerKey, FailingRandomGeneratorGivesNoKeyAndWritesNothing) {
    struct Case {
        const char* name;
        const wchar_t* stored;  // nullptr: no config.ini at all
    } cases[] = {{"missing file", nullptr}, {"malformed", L"0123456789ABCDEF0123456789ABCDEF"}};
    for (const auto& c : cases) {
        TempDocuments env;
        if (c.stored) ConfigWrite(L"sleutel", c.stored);
        OpenLog(L"telemetry");
        platform::SimulateRandomFailure(true);
        const std::string key = LoadPlayerKey(ConfigPath());
        platform::SimulateRandomFailure(false);
        const std::filesystem::path log = LogFilePath();
        CloseLog();
        EXPECT_EQ(key, "") << c.name;
        EXPECT_EQ(ConfigString(L"sleutel", L"(geen)", 80), c.stored ? c.stored : L"(geen)") << c.name;
        EXPECT_EQ(std::filesystem::exists(ConfigPath()), c.stored != nullptr) << c.name;
        EXPECT_NE(ReadFile(log).find("Spelerssleutel niet gemaakt: de toevalsgenerator van het systeem faalt"),
                  std::string::npos)
            << c.name;
        // A stored valid key needs no random bytes.
        ConfigWrite(L"sleutel", L"0123456789abcdef0123456789abcdef");
        platform::SimulateRandomFailure(true);
        EXPECT_EQ(LoadPlayerKey(ConfigPath()), "0123456789abcdef0123456789abcdef") << c.name;
        platform::SimulateRandomFailure(false);
        // Once the generator works again, the next call makes and stores a key.
        ConfigDelete(L"sleutel");
        const std::string later = LoadPlayerKey(ConfigPath());
        EXPECT_EQ(later.size(), 32u) << c.name;
        EXPECT_EQ(ConfigString(L"sleutel", L"", 80), platform::WideFromUtf8(later)) << c.name;
    }
}

TEST(PlayerKey, TwoFreshKeysDiffer) {
    TempDocuments a;
    std::string k1 = LoadPlayerKey(ConfigPath());
    ConfigDelete(L"sleutel");
    std::string k2 = LoadPlayerKey(ConfigPath());
    EXPECT_NE(k1, k2);
}

TEST(PlayerName, GenericNames) {
    struct Case {
        const wchar_t* name;
        bool generic;
    } cases[] = {{L"  Admin ", true},   {L"Ad", false},         {L"a", true},
                 {L"", true},           {L"S P E L E R", true}, {L"Windows", true},
                 {L"Truckerke", false}, {L"Jan Jansen", false}, {L"home", true}};
    for (const auto& c : cases) EXPECT_EQ(IsGenericName(c.name), c.generic) << platform::Utf8FromWide(c.name);
}

TEST(PlayerName, WireNameRules) {
    struct Case {
        const wchar_t* configured;
        const char* expected;
    } cases[] = {
        {L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmn", "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdef"},
        {L"\"\\\"\\", "Trucker"},
        {L"Jan \"de\" Vries\t", "Jan de Vries"},
        {L"Zoë", "Zo\xc3\xab"},
        {L"", "fallback"},
    };
    for (const auto& c : cases) EXPECT_EQ(SanitizeNameText(c.configured, L"fallback"), c.expected);

    TempDocuments env;
    ConfigWrite(L"name", L"Rijder \"X\"");
    EXPECT_EQ(SanitizeName(), "Rijder X");
    ConfigWrite(L"name", L"");
    std::string fallback = SanitizeName();  // the user name, or "Trucker"
    EXPECT_FALSE(fallback.empty());
}

TEST(PlayerName, ProposalPrefersConfiguredThenUser) {
    TempDocuments env;
    ConfigWrite(L"name", L"Henk");
    EXPECT_EQ(ProposePlayerName(), L"Henk");
    ConfigWrite(L"name", L"speler");  // generic: Steam (absent here) then the generic name itself
    EXPECT_EQ(ProposePlayerName(), L"speler");
    ConfigDelete(L"name");
    std::wstring user = platform::UserName();
    EXPECT_EQ(ProposePlayerName(), user.empty() ? std::wstring(L"Trucker") : user);
}

#include "foundation/format.h"

TEST(FormatWide, ConversionsAreLocaleFree) {
    int written = 0;
    EXPECT_EQ(FormatWide(L"%s|%ls|%S", "Zo\xc3\xab", L"\u0420\u0443", L"w"), L"Zo\u00eb|\u0420\u0443|w");
    EXPECT_EQ(FormatWide(L"%d %u %zu %lld %llu %x %05.1f %.0f%%", -3, 4u, size_t{5}, -6ll, 7ull, 255u, 2.5, 99.6),
              L"-3 4 5 -6 7 ff 002.5 100%");
    EXPECT_EQ(FormatWide(L"[%*d][%-4s][%.2s]", 3, 7, "ab", "xyz"), L"[  7][ab  ][xy]");
    EXPECT_EQ(FormatWide(L"%c%lc", 'A', static_cast<wint_t>(L'\u00e9')), L"A\u00e9");
    EXPECT_EQ(FormatWide(L"%s %ls", static_cast<const char*>(nullptr), static_cast<const wchar_t*>(nullptr)),
              L"(null) (null)");
    EXPECT_EQ(FormatWide(L"n%n-%q-%", &written), L"n-%q-%");
    EXPECT_EQ(written, 0) << "%n never writes";
}
