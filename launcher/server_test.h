// The connection test: a ping and a test hello to the server, and what the window shows for the
// answer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vorlan::launcher {

inline constexpr uint64_t kTestDeadlineMs = 1500;
inline constexpr uint64_t kAfterPongMs = 400;  // a pong without an answer to the hello counts as online
inline constexpr size_t kTestReceiveBytes = 2047;

struct ServerStatus {
    bool bereikbaar = false;  // a pong arrived
    bool beantwoord = false;  // a welkom or weiger arrived
    bool welkom = false;
    std::string server;  // UTF-8, from the answer
    std::string code;
    std::string reden;
    int32_t spelers = -1;
    int32_t max = -1;
};

enum class TestAnswer {
    Ignored,  // neither a pong nor an answer to the hello
    Pong,
    Verdict,  // welkom or weiger: `status` holds it and the test is over
};
// One received datagram (its text ends at its first zero byte).
TestAnswer ReadTestAnswer(std::string_view datagram, ServerStatus& status);

// The test hello for this name (the typed one; "Trucker" when empty), player key and mods hash.
// Name and hash are escaped for the JSON text. Empty when it does not fit one datagram.
std::string BuildTestHello(std::wstring_view name, std::string_view sleutel, std::wstring_view mods);

// Host before the last ':', port after it; without ':' the port is 27500.
void SplitServerAddress(std::string_view address, std::string& host, std::string& port);

// Sends both messages to `adres` and waits for the answers for at most 1.5 s. The player key and
// the mods hash come from config.ini (a key is created when there is none).
ServerStatus TestServer(std::wstring_view adres, std::wstring_view name);

// What the window shows for a test: the second line's text and colour and whether Start may be
// pressed.
struct TestView {
    std::wstring text;
    uint32_t colour = 0;  // 0x00BBGGRR, as a COLORREF
    bool start_enabled = false;
};
constexpr uint32_t Rgb(uint32_t r, uint32_t g, uint32_t b) { return r | (g << 8) | (b << 16); }

TestView ClosedServerView();
TestView TestingView();  // while the test runs
TestView DescribeServerStatus(const ServerStatus& status);

}  // namespace vorlan::launcher
