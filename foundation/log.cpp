#include "foundation/log.h"

#include "foundation/format.h"

#include <cstdarg>
#include <cstdio>
#include <cwchar>
#include <mutex>
#include <string_view>

#include "platform/platform.h"

namespace vorlan {
namespace {

std::mutex g_log_lock;
platform::LogFile g_log_file;
std::filesystem::path g_log_path;

constexpr size_t kMessageUnits = 2048;  // at most 2047 characters of text per line

// Formats into `out`; messages longer than the line buffer are cut, never overrun.
void FormatMessage(std::wstring& out, const wchar_t* format, va_list args) {
    out = FormatWideV(format, args);
    if (out.size() > kMessageUnits - 1) out.resize(kMessageUnits - 1);
}

// Length of the well-formed UTF-8 sequence at the start of `text`, 0 when it starts with a byte
// that begins none.
size_t Utf8SequenceLength(std::string_view text) {
    auto byte = [&](size_t i) { return i < text.size() ? static_cast<unsigned char>(text[i]) : 0u; };
    auto tail = [&](size_t i) { return (byte(i) & 0xC0) == 0x80; };
    const unsigned b = byte(0);
    if (b < 0x80) return 1;
    if (b >= 0xC2 && b <= 0xDF) return tail(1) ? 2 : 0;
    if (b >= 0xE0 && b <= 0xEF) {
        const unsigned lo = b == 0xE0 ? 0xA0 : 0x80, hi = b == 0xED ? 0x9F : 0xBF;  // no overlongs, no surrogates
        return byte(1) >= lo && byte(1) <= hi && tail(2) ? 3 : 0;
    }
    if (b >= 0xF0 && b <= 0xF4) {
        const unsigned lo = b == 0xF0 ? 0x90 : 0x80, hi = b == 0xF4 ? 0x8F : 0xBF;  // up to U+10FFFF
        return byte(1) >= lo && byte(1) <= hi && tail(2) && tail(3) ? 4 : 0;
    }
    return 0;
}

// Messages carry text from outside (a server's player names, kick reasons, chat): a line feed in
// it would start a line of the server's making that reads like one of ours. So every line stays
// one line: a line feed becomes "\n", other control characters, DEL and bytes that are not UTF-8
// become "\xNN". A backslash stays as it is, so that Windows paths keep reading as paths.
std::string EscapeForLine(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const unsigned char b = static_cast<unsigned char>(text[i]);
        const size_t n = Utf8SequenceLength(text.substr(i));
        if (b == '\n') {
            out += "\\n";
        } else if (n == 0 || b < 0x20 || b == 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", b);
            out += hex;
        } else {
            out.append(text, i, n);
            i += n;
            continue;
        }
        ++i;
    }
    return out;
}

}  // namespace

std::filesystem::path DataFolder() {
    std::filesystem::path docs = platform::DocumentsFolder();
    if (docs.empty()) return platform::TempFolder() / "Vorlan";
    return docs / "Vorlan";
}

void OpenLog(const wchar_t* base) {
    std::lock_guard lock(g_log_lock);
    g_log_file.Close();
    g_log_path.clear();
    std::filesystem::path folder = DataFolder() / "logs";
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    platform::LocalTime now = platform::LocalNow();
    char name[96];
    std::snprintf(name, sizeof name, "%s_%04d%02d%02d.log", platform::Utf8FromWide(base ? base : L"log").c_str(),
                  now.year, now.month, now.day);
    std::filesystem::path path = folder / name;
    if (g_log_file.Open(path)) g_log_path = path;
}

void Log(const char* format, ...) {
    std::wstring message;
    va_list args;
    va_start(args, format);
    // One formatter for every deliverable: the format goes through the same locale-free wide rules.
    FormatMessage(message, platform::WideFromUtf8(format ? format : "").c_str(), args);
    va_end(args);
    platform::LocalTime now = platform::LocalNow();
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "[%02d:%02d:%02d.%03d] ", now.hour, now.minute, now.second, now.millisecond);

    const std::string line = EscapeForLine(platform::Utf8FromWide(message));

    std::lock_guard lock(g_log_lock);
    if (g_log_file.IsOpen()) g_log_file.WriteLine(std::string(stamp) + line);
    platform::DebugEcho(platform::WideFromUtf8(line).c_str());
    platform::DebugEcho(L"\n");
}

void CloseLog() {
    std::lock_guard lock(g_log_lock);
    g_log_file.Close();
    g_log_path.clear();
}

std::filesystem::path LogFilePath() {
    std::lock_guard lock(g_log_lock);
    return g_log_path;
}

}  // namespace vorlan
