#include "foundation/log.h"

#include "foundation/format.h"

#include <cstdarg>
#include <cstdio>
#include <cwchar>
#include <mutex>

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

    std::lock_guard lock(g_log_lock);
    if (g_log_file.IsOpen()) g_log_file.WriteLine(std::string(stamp) + platform::Utf8FromWide(message));
    platform::DebugEcho(message.c_str());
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
