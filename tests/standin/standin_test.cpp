// The stand-in game: the grammar of its input script and its PNG writer (natively and under wine),
// and under wine the Windows build hosting a core: the window presents the documented colour, a
// proxy dxgi.dll hands the core a factory and swap chain of its own, input reaches the three
// readers, the core's console lookup finds and calls the console function, the core unloads while
// frames go on, and the executable carries its file version.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tools/standin/input_script.h"
#include "tools/standin/png_writer.h"

#if defined(_WIN32) && defined(VORLAN_STANDIN_PATH)
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/platform.h"
#endif

namespace vorlan::standin {
namespace {

// ---- Input script -------------------------------------------------------------------------------
TEST(InputScript, ParsesEveryVerbAndSortsByTime) {
    std::vector<InputAction> a;
    std::string error;
    ASSERT_TRUE(
        ParseInputScript("3.0:click:0,2.0:keydown:0x1E,2.5:keyup:30,4:move:10:-5,4.5:wheel:-120,5:down:4,"
                         "5.5:up:4,6:keydown:0xCB",
                         a, error))
        << error;
    ASSERT_EQ(a.size(), 8u);
    EXPECT_EQ(a[0].kind, InputKind::KeyDown);
    EXPECT_EQ(a[0].code, 0x1E);
    EXPECT_DOUBLE_EQ(a[0].at_s, 2.0);
    EXPECT_EQ(a[1].kind, InputKind::KeyUp);
    EXPECT_EQ(a[1].code, 0x1E);
    EXPECT_EQ(a[2].kind, InputKind::Click);
    EXPECT_EQ(a[3].kind, InputKind::Move);
    EXPECT_EQ(a[3].code, 10);
    EXPECT_EQ(a[3].dy, -5);
    EXPECT_EQ(a[4].kind, InputKind::Wheel);
    EXPECT_EQ(a[4].code, -120);
    EXPECT_EQ(a[5].kind, InputKind::MouseDown);
    EXPECT_EQ(a[5].code, 4);
    EXPECT_EQ(a[7].code, 0xCB);
}

TEST(InputScript, SameTimeKeepsTheWrittenOrder) {
    std::vector<InputAction> a;
    std::string error;
    ASSERT_TRUE(ParseInputScript("1:keyup:0x10,1:keydown:0x10", a, error));
    EXPECT_EQ(a[0].kind, InputKind::KeyUp);
    EXPECT_EQ(a[1].kind, InputKind::KeyDown);
}

TEST(InputScript, RejectsBadItems) {
    const char* bad[] = {
        "",                  // nothing
        "2.0",               // no verb
        "x:keydown:0x1E",    // no time
        "-1:keydown:0x1E",   // negative time
        "2:keydown",         // no key
        "2:keydown:0x100",   // beyond the DIK range
        "2:keydown:0",       // DIK 0 is no key
        "2:keydown:0x1Eq",   // trailing junk
        "2:click:5",         // buttons 0-4
        "2:move:10",         // move needs dx and dy
        "2:wheel:0",         // a wheel step of nothing
        "2:press:0x1E",      // unknown verb
        "2:keydown:0x1E,,",  // empty item
    };
    for (const char* text : bad) {
        std::vector<InputAction> a;
        std::string error;
        EXPECT_FALSE(ParseInputScript(text, a, error)) << text;
        EXPECT_TRUE(a.empty()) << text;
        EXPECT_FALSE(error.empty()) << text;
    }
}

// The script waits for a line of the core's log: any file of the folder with the prefix counts
// (a run across midnight has two), other programs' logs do not.
TEST(InputScript, WaitsForALineInTheCoresLogs) {
    const auto folder =
        std::filesystem::temp_directory_path() / ("vorlan_standin_logs_" + std::to_string(platform::ProcessId()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "core_20261214.log") << "[23:59:59.000] [tablet] lettertype\n";
    std::ofstream(folder / "core_20261215.log") << "[00:00:01.000] [tablet] klaar, toets 9, naam X\n";
    std::ofstream(folder / "telemetry_20261215.log") << "[00:00:01.000] welkom\n";
    struct Case {
        const char* prefix;
        const char* text;
        bool found;
    } cases[] = {
        {"core_", "[tablet] klaar", true},
        {"core_", "[tablet] lettertype", true},
        {"core_", "welkom", false},
        {"telemetry_", "welkom", true},
        {"core_", "", false},
        {"core_", "[tablet] open", false},
    };
    for (const auto& c : cases) EXPECT_EQ(LogFolderHas(folder, c.prefix, c.text), c.found) << c.prefix << c.text;
    EXPECT_FALSE(LogFolderHas(folder / "missing", "core_", "[tablet] klaar"));
    std::filesystem::remove_all(folder);
}

// ---- PNG ----------------------------------------------------------------------------------------
uint32_t BE32(const std::string& s, size_t at) {
    return (uint32_t(uint8_t(s[at])) << 24) | (uint32_t(uint8_t(s[at + 1])) << 16) |
           (uint32_t(uint8_t(s[at + 2])) << 8) | uint32_t(uint8_t(s[at + 3]));
}

// Reads what EncodePng writes (RGB, filter 0 on every row), checking signature, chunk CRCs and
// zlib stream. Empty on any fault.
std::vector<uint8_t> DecodeOurPng(const std::string& png, uint32_t& width, uint32_t& height) {
    if (png.size() < 8 || png.compare(0, 8, std::string("\x89PNG\r\n\x1a\n", 8)) != 0) return {};
    std::string idat;
    bool header = false, end = false;
    for (size_t at = 8; at + 12 <= png.size() && !end;) {
        const uint32_t len = BE32(png, at);
        if (at + 12 + len > png.size()) return {};
        const std::string type = png.substr(at + 4, 4);
        const uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(png.data() + at + 4), len + 4);
        if (crc != BE32(png, at + 8 + len)) return {};
        const std::string data = png.substr(at + 8, len);
        if (type == "IHDR") {
            if (len != 13 || data.substr(8) != std::string("\x08\x02\x00\x00\x00", 5)) return {};
            width = BE32(data, 0);
            height = BE32(data, 4);
            header = true;
        } else if (type == "IDAT") {
            idat += data;
        } else if (type == "IEND") {
            end = true;
        }
        at += 12 + len;
    }
    if (!header || !end) return {};
    std::vector<uint8_t> raw((size_t{width} * 3 + 1) * height);
    uLongf raw_size = static_cast<uLongf>(raw.size());
    if (uncompress(raw.data(), &raw_size, reinterpret_cast<const Bytef*>(idat.data()),
                   static_cast<uLong>(idat.size())) != Z_OK ||
        raw_size != raw.size())
        return {};
    std::vector<uint8_t> rgb;
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* row = raw.data() + y * (size_t{width} * 3 + 1);
        if (row[0] != 0) return {};
        rgb.insert(rgb.end(), row + 1, row + 1 + size_t{width} * 3);
    }
    return rgb;
}

TEST(PngWriter, RoundTripsPixelsAndRejectsBadSizes) {
    const uint32_t w = 37, h = 5;  // odd width: no row padding may creep in
    std::vector<uint8_t> rgb(w * h * 3);
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<uint8_t>(i * 7 + 3);
    uint32_t dw = 0, dh = 0;
    EXPECT_EQ(DecodeOurPng(EncodePng(rgb.data(), w, h), dw, dh), rgb);
    EXPECT_EQ(dw, w);
    EXPECT_EQ(dh, h);
    EXPECT_TRUE(EncodePng(rgb.data(), 0, h).empty());
    EXPECT_TRUE(EncodePng(nullptr, w, h).empty());
}

#if defined(_WIN32) && defined(VORLAN_STANDIN_PATH)
namespace fs = std::filesystem;

fs::path BuildPath(const char* path) {
    std::string p = path;
    if (!p.empty() && p[0] == '/') p = "Z:" + p;
    for (char& c : p) c = c == '/' ? '\\' : c;
    return fs::path(platform::WideFromUtf8(p));
}

std::string ReadAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Runs the stand-in with its output in a file; false when it did not end in time (then killed).
bool RunStandIn(const std::wstring& args, const fs::path& output, DWORD timeout_ms, DWORD& exit_code) {
    const fs::path program = BuildPath(VORLAN_STANDIN_PATH);
    std::wstring line = L"\"" + program.wstring() + L"\" " + args;
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    HANDLE out = CreateFileW(output.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &sa, CREATE_ALWAYS, 0, nullptr);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = si.hStdError = out;
    PROCESS_INFORMATION pi{};
    const BOOL ok = CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi);
    CloseHandle(out);
    if (!ok) return false;
    CloseHandle(pi.hThread);
    const bool ended = WaitForSingleObject(pi.hProcess, timeout_ms) == WAIT_OBJECT_0;
    if (!ended) {
        TerminateProcess(pi.hProcess, 99);
        WaitForSingleObject(pi.hProcess, 5000);
    }
    GetExitCodeProcess(pi.hProcess, &exit_code);
    CloseHandle(pi.hProcess);
    return ended;
}

bool Has(const std::string& out, const std::string& line) { return out.find(line) != std::string::npos; }

// The value after `prefix` on its line, up to the next space.
std::string Field(const std::string& out, const std::string& prefix) {
    const size_t at = out.find(prefix);
    if (at == std::string::npos) return {};
    const size_t start = at + prefix.size();
    return out.substr(start, out.find_first_of(" \r\n", start) - start);
}

TEST(StandInWindows, CarriesItsFileVersion) {
    const std::wstring program = BuildPath(VORLAN_STANDIN_PATH).wstring();
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(program.c_str(), &ignored);
    ASSERT_GT(size, 0u);
    std::vector<uint8_t> data(size);
    ASSERT_TRUE(GetFileVersionInfoW(program.c_str(), 0, size, data.data()));
    VS_FIXEDFILEINFO* info = nullptr;
    UINT len = 0;
    ASSERT_TRUE(VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&info), &len));
    EXPECT_EQ(info->dwFileVersionMS, (1u << 16) | 50u);
    EXPECT_EQ(info->dwFileVersionLS, (2u << 16) | 7u);
}

// One run covers the host: a core loaded before the window, its proxy-dxgi view, the console
// function, scripted input on the three readers, a resize, a screenshot and the core's unloading.
TEST(StandInWindows, HostsACoreWithProxyDxgiInputAndConsole) {
    const fs::path dir = fs::temp_directory_path() / L"vorlan_standin_test";
    fs::create_directories(dir);
    const fs::path shot = dir / L"shot.png", output = dir / L"standin.txt";
    fs::remove(shot);
    SetEnvironmentVariableW(L"VORLAN_TESTCORE_DXGI", L"1");
    SetEnvironmentVariableW(L"VORLAN_TESTCORE_SUBCLASS", L"1");
    SetEnvironmentVariableW(L"VORLAN_TESTCORE_CONSOLE", L"connect_lobby Zuid");
    const std::wstring args = L"--no-plugin --window --proxy-present --duration 4 --core \"" +
                              BuildPath(VORLAN_TESTCORE_PATH).wstring() + L"\" --resize-at 1.0 --screenshot 1.5 \"" +
                              shot.wstring() +
                              L"\" --unload-core-at 2.5 --send-input 0.5:keydown:0x1E,0.8:keyup:0x1E,2.0:down:1,"
                              L"2.3:up:1,3.0:keydown:0xCB,3.3:keyup:0xCB";
    DWORD code = 0;
    ASSERT_TRUE(RunStandIn(args, output, 120000, code)) << ReadAll(output);
    const std::string out = ReadAll(output);
    EXPECT_EQ(code, 0u) << out;

    // The core's own factory is the proxy's (its CreateSwapChainForHwnd lives in the stand-in),
    // its throw-away chain has the system's Present, the game's chain has another one.
    EXPECT_TRUE(Has(out, "vorlan_standin.exe\n") || Has(out, "vorlan_standin.exe\r\n")) << out;
    const std::string shared = Field(out, "[testcore] test swap chain Present at ");
    const std::string own = Field(out, ", Present at ");
    EXPECT_FALSE(shared.empty()) << out;
    EXPECT_FALSE(own.empty()) << out;
    EXPECT_NE(shared, own) << out;
    EXPECT_TRUE(Has(out, "[standin] proxy dxgi.dll in place")) << out;

    EXPECT_TRUE(Has(out, "[testcore] console function found")) << out;
    EXPECT_TRUE(Has(out, "function start)")) << out;
    EXPECT_TRUE(Has(out, "[standin] console: connect_lobby Zuid")) << out;
    EXPECT_TRUE(Has(out, "[testcore] console command ran")) << out;

    for (const char* line :
         {"[standin] key 0x1E down via state", "[standin] key 0x1E down via buffer",
          "[standin] key 0x1E down via window", "[standin] key 0x1E up via state", "[standin] key 0x1E up via buffer",
          "[standin] key 0x1E up via window", "[standin] key 0xCB down via state", "[standin] key 0xCB down via buffer",
          "[standin] key 0xCB down via window", "[standin] mouse 1 down via state", "[standin] mouse 1 down via buffer",
          "[standin] mouse 1 down via window", "[standin] mouse 1 up via state", "[standin] mouse 1 up via buffer",
          "[standin] mouse 1 up via window"})
        EXPECT_TRUE(Has(out, line)) << line << "\n" << out;

    EXPECT_TRUE(Has(out, "[standin] resized to 1024x640 (ResizeBuffers 0x00000000)")) << out;
    EXPECT_TRUE(Has(out, "[testcore] window procedure restored")) << out;
    EXPECT_TRUE(Has(out, "[standin] window procedure restored")) << out;
    // Frames went on after the core left.
    const std::string at_unload = Field(out, "FreeLibrary ok, ");
    const std::string total = Field(out, "[standin] frames presented: ");
    ASSERT_FALSE(at_unload.empty()) << out;
    ASSERT_FALSE(total.empty()) << out;
    EXPECT_GT(std::stoul(total), std::stoul(at_unload)) << out;

    uint32_t w = 0, h = 0;
    const std::vector<uint8_t> rgb = DecodeOurPng(ReadAll(shot), w, h);
    ASSERT_FALSE(rgb.empty()) << out;
    EXPECT_EQ(w, 1024u);
    EXPECT_EQ(h, 640u);
    for (const auto& [x, y] : {std::pair{5u, 5u}, std::pair{512u, 320u}, std::pair{1018u, 634u}}) {
        const uint8_t* p = &rgb[(size_t{y} * w + x) * 3];
        EXPECT_EQ(p[0], 32) << x << "," << y;
        EXPECT_EQ(p[1], 80) << x << "," << y;
        EXPECT_EQ(p[2], 128) << x << "," << y;
    }
}
#endif

}  // namespace
}  // namespace vorlan::standin
