// Web base address, URL splitting and the HTTP requests against a loopback server of the test's own.
#include <gtest/gtest.h>

#include <atomic>

#include "foundation/http.h"
#include "foundation/settings.h"
#include "loopback_http.h"
#include "platform/platform.h"
#include "tests/support/temp_documents.h"

using namespace vorlan;
using namespace vorlan::test;

TEST(WebBase, FromSettings) {
    struct Case {
        const wchar_t* web;
        const wchar_t* server;
        const wchar_t* expected;
    } cases[] = {
        {nullptr, nullptr, L"http://127.0.0.1:8080"},
        {nullptr, L"play.example.org:27501", L"http://play.example.org:8080"},
        {nullptr, L"play.example.org", L"http://play.example.org:8080"},
        {L"https://web.example.org//", L"x:1", L"https://web.example.org"},
        {L"http://10.0.0.1:9000/", nullptr, L"http://10.0.0.1:9000"},
    };
    for (const auto& c : cases) {
        TempDocuments env;
        if (c.web) ConfigWrite(L"web", c.web);
        if (c.server) ConfigWrite(L"server", c.server);
        EXPECT_EQ(WebBaseUrl(), c.expected);
    }
}

TEST(SplitUrl, Table) {
    struct Case {
        const wchar_t* url;
        bool ok;
        const wchar_t* host;
        uint16_t port;
        bool secure;
        const wchar_t* path;
    } cases[] = {
        {L"http://host:8080/mods.json", true, L"host", 8080, false, L"/mods.json"},
        {L"https://host/update/manifest.json?x=1", true, L"host", 443, true, L"/update/manifest.json?x=1"},
        {L"http://host", true, L"host", 80, false, L"/"},
        {L"http://host?q", true, L"host", 80, false, L"/?q"},
        {L"http://[::1]:81/a", true, L"::1", 81, false, L"/a"},
        {L"ftp://host/a", false, L"", 0, false, L""},
        {L"host/a", false, L"", 0, false, L""},
        {L"http://:80/a", false, L"", 0, false, L""},
        {L"http://host:99999/", false, L"", 0, false, L""},
        {L"http://host:8x/", false, L"", 0, false, L""},
    };
    for (const auto& c : cases) {
        SplitUrlResult r;
        ASSERT_EQ(SplitUrl(c.url, r), c.ok) << platform::Utf8FromWide(c.url);
        if (!c.ok) continue;
        EXPECT_EQ(r.host, c.host);
        EXPECT_EQ(r.port, c.port);
        EXPECT_EQ(r.secure, c.secure);
        EXPECT_EQ(r.path, c.path);
    }
    SplitUrlResult r;
    std::wstring long_path = L"http://h/" + std::wstring(1500, L'a');
    EXPECT_FALSE(SplitUrl(long_path, r));
    EXPECT_TRUE(SplitUrl(long_path, r, 2048));
}

class Http : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.Start());
        SetCoreWebBase(L"http://127.0.0.1:" + std::to_wstring(server.Port()));
    }
    void TearDown() override {
        server.Stop();
        SetHttpShutdownFlag(nullptr);
        SetCoreWebBase(L"");
    }
    LoopbackHttp server;
};

TEST_F(Http, LauncherGet) {
    std::string body;
    EXPECT_TRUE(HttpGet(server.Url("/ok"), body));
    EXPECT_EQ(body, "hello vorlan");
    body.clear();
    EXPECT_FALSE(HttpGet(server.Url("/missing"), body));
    EXPECT_TRUE(HttpGet(server.Url("/big"), body));
    EXPECT_EQ(body.size(), server.big_size);
}

TEST_F(Http, StreamStatusRangeAndStop) {
    int seen = 0;
    std::string body;
    auto keep = [&](const char* d, size_t n) {
        body.append(d, n);
        return true;
    };
    EXPECT_EQ(HttpGetStream(
                  server.Url("/range"), L"Range: bytes=3-6", 15000,
                  [&](int s) {
                      seen = s;
                      return true;
                  },
                  keep),
              206);
    EXPECT_EQ(seen, 206);
    EXPECT_EQ(body, "defg");

    body.clear();
    EXPECT_EQ(HttpGetStream(
                  server.Url("/missing"), L"", 15000, [](int s) { return s == 200; }, keep),
              404);
    EXPECT_TRUE(body.empty()) << "a declined body is not read";

    size_t chunks = 0, largest = 0, total = 0;
    EXPECT_EQ(HttpGetStream(
                  server.Url("/big"), L"", 15000, [](int) { return true; },
                  [&](const char*, size_t n) {
                      ++chunks;
                      largest = std::max(largest, n);
                      total += n;
                      return true;
                  }),
              200);
    EXPECT_EQ(total, server.big_size);
    EXPECT_LE(largest, kHttpStreamChunk);

    EXPECT_EQ(HttpGetStream(
                  server.Url("/big"), L"", 15000, [](int) { return true; }, [](const char*, size_t) { return false; }),
              -1);
    EXPECT_EQ(HttpGetStream(
                  L"http://127.0.0.1:1/none", L"", 2000, [](int) { return true; }, keep),
              0);
}

TEST_F(Http, CoreVariants) {
    std::string text;
    EXPECT_TRUE(HttpGetText(L"/ok", text));
    EXPECT_EQ(text, "hello vorlan");
    text.clear();
    EXPECT_FALSE(HttpGetText(L"/missing", text));

    std::string body = "uiterlijk data", response;
    EXPECT_EQ(HttpRequest(L"POST", L"/echo", &body, &response), 200);
    EXPECT_EQ(response, "POST uiterlijk data");
    EXPECT_EQ(HttpRequest(L"GET", L"/missing", nullptr, nullptr), 404);
    response.clear();
    EXPECT_EQ(HttpRequest(L"GET", L"/big", nullptr, &response), 200);
    EXPECT_LE(response.size(), kHttpResponseLimit + kHttpStreamChunk);

    std::string limited;
    EXPECT_TRUE(HttpGetLimited(L"/gzip", limited, 1 << 20));
    EXPECT_EQ(limited, std::string(10000, 'v') + " compressed text");
    if (!RunningUnderWine()) {  // wine's WinHTTP ignores the decompression option
        EXPECT_NE(server.last_accept_encoding.find("gzip"), std::string::npos);
    }
    limited.clear();
    EXPECT_FALSE(HttpGetLimited(L"/big", limited, 1000)) << "over the caller's limit";

    std::atomic<bool> shutting{true};
    SetHttpShutdownFlag(&shutting);
    limited.clear();
    EXPECT_FALSE(HttpGetLimited(L"/ok", limited, 1 << 20)) << "the core is shutting down";
}

TEST_F(Http, TextOverLimitFails) {
    server.big_size = kHttpTextLimit + 1000;
    std::string text;
    EXPECT_FALSE(HttpGetText(L"/big", text));
}

TEST_F(Http, ServerThatNeverAnswersTimesOut) {
    if (RunningUnderWine()) GTEST_SKIP() << "wine's WinHTTP does not apply the receive time-out";
    std::string text;
    EXPECT_FALSE(HttpGetText(L"/hang", text));  // the receive time-out of 5 s ends it
}
