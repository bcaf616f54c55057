// The mods preparation against the real dev server on loopback: its mods.json and mods/ files, its
// answers to Range requests, and the combined hash it expects from players.
#include <gtest/gtest.h>

#include <regex>

#include "foundation/http.h"
#include "foundation/log.h"
#include "launcher/mods.h"
#include "platform/platform.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_documents.h"

#ifndef VORLAN_DEVSERVER_PATH
#error "VORLAN_DEVSERVER_PATH names the dev server program"
#endif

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

class ModsDevServer : public ::testing::Test {
protected:
    void SetUp() override {
        OpenLog(L"launcher");
        served_ = docs_.Root() / "server";
        mods_ = docs_.Root() / "launcher" / "mods";
        for (size_t i = 0; i < a_.size(); ++i) a_[i] = static_cast<char>(i * 31 + i / 977);
        for (size_t i = 0; i < b_.size(); ++i) b_[i] = static_cast<char>(i * 17 + 5);
        WriteFile(served_ / "mods" / "a.scs", a_);
        WriteFile(served_ / "mods" / "b (v2).zip", b_);
        WriteFile(served_ / "mods.json",
                  "{\n  \"hash\": \"" + CombinedModsHash({Sha(a_), Sha(b_)}) + "\",\n  \"mods\": [\n" +
                      "    {\"naam\": \"A\", \"bestand\": \"a.scs\", \"sha256\": \"" + Sha(a_) +
                      "\", \"bron\": \"server\", \"url\": \"/mods/a.scs\", \"grootte\": " + std::to_string(a_.size()) +
                      "},\n    {\"naam\": \"B\", \"bestand\": \"b (v2).zip\", \"sha256\": \"" + Sha(b_) +
                      "\", \"bron\": \"server\", \"url\": \"/mods/b%20(v2).zip\", \"grootte\": " +
                      std::to_string(b_.size()) + "}\n  ]\n}\n");
        ASSERT_TRUE(
            server_.Start({VORLAN_DEVSERVER_PATH,
                           {"--bind", "127.0.0.1", "--udp", "0", "--http", "0", "--dir", platform::PathUtf8(served_)}}))
            << server_.Error();
        const auto line = server_.WaitForLine("poorten udp=", std::chrono::seconds(10));
        ASSERT_TRUE(line) << server_.Output();
        std::smatch m;
        ASSERT_TRUE(std::regex_search(*line, m, std::regex("http=([0-9]+)")));
        base_ = platform::WideFromUtf8("http://127.0.0.1:" + m[1].str());
    }
    void TearDown() override { server_.Stop(std::chrono::seconds(3)); }

    test::TempDocuments docs_;
    test::ChildProcess server_;
    fs::path served_, mods_;
    std::wstring base_;
    std::string a_ = std::string(900 * 1024, '\0');
    std::string b_ = std::string(70 * 1024, '\0');
};

TEST_F(ModsDevServer, PreparesTheServersModsAndAgreesOnTheHash) {
    ModsUitkomst outcome = ModsVoorbereiden(base_, mods_, {}, nullptr);
    ASSERT_TRUE(outcome.ok) << platform::Utf8FromWide(outcome.melding);
    EXPECT_EQ(ReadFile(mods_ / "a.scs"), a_);
    EXPECT_EQ(ReadFile(mods_ / "b (v2).zip"), b_);
    // The server admits players by the same combined hash.
    EXPECT_NE(server_.Output().find(outcome.hash), std::string::npos) << server_.Output();
}

TEST_F(ModsDevServer, ResumesAPartFileWithARangeRequest) {
    WriteFile(mods_ / "a.scs.part", a_.substr(0, 300 * 1024));
    const Mod mod =
        ReadMod("{\"naam\":\"A\",\"bestand\":\"a.scs\",\"sha256\":\"" + Sha(a_) +
                "\",\"bron\":\"server\",\"url\":\"/mods/a.scs\",\"grootte\":" + std::to_string(a_.size()) + "}");
    // The server answers a range with the rest of the file.
    int status = 0;
    std::string rest;
    HttpGetStream(
        base_ + L"/mods/a.scs", L"Range: bytes=307200-", 5000,
        [&status](int s) {
            status = s;
            return true;
        },
        [&rest](const char* data, size_t size) {
            rest.append(data, size);
            return true;
        });
    EXPECT_EQ(status, 206);
    EXPECT_EQ(rest, a_.substr(307200));

    std::wstring error;
    ASSERT_TRUE(DownloadMod(base_, mod, mods_ / "a.scs", nullptr, error)) << platform::Utf8FromWide(error);
    EXPECT_EQ(ReadFile(mods_ / "a.scs"), a_);
    EXPECT_FALSE(fs::exists(mods_ / "a.scs.part"));
    const std::string log = ReadFile(LogFilePath());
    EXPECT_NE(log.find("[mods] A: hervatten vanaf 307200 bytes"), std::string::npos);
}

}  // namespace
}  // namespace vorlan::launcher
