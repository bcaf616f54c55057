// The daily log of each deliverable and the shared settings file config.ini.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

// printf-style functions declare their format so that the compiler checks every call's arguments.
#if defined(__clang__)
#define VORLAN_PRINTF_FORMAT(format_index, first_argument) \
    __attribute__((format(printf, format_index, first_argument)))
#elif defined(__GNUC__)
#define VORLAN_PRINTF_FORMAT(format_index, first_argument) \
    __attribute__((format(gnu_printf, format_index, first_argument)))
#else
#define VORLAN_PRINTF_FORMAT(format_index, first_argument)
#endif

namespace vorlan {

// Documents\Vorlan (POSIX: $HOME/Documents/Vorlan); the temporary folder's "Vorlan" when the
// Documents folder cannot be determined. Not created here.
std::filesystem::path DataFolder();

// Opens (or re-opens) DataFolder()/logs/<base>_YYYYMMDD.log. `base` is "launcher", "core" or
// "telemetry". When the file cannot be opened, logging goes on to the debugger output only.
void OpenLog(const wchar_t* base);
// One line: "[hh:mm:ss.mmm] message". The format is UTF-8 with the printf rules of ISO C, checked by
// the compiler: %s takes a narrow (UTF-8) string, %ls (or %S) a wide one; the conversions never
// depend on the C library's locale. Safe from any thread, before OpenLog and after CloseLog.
void Log(const char* format, ...) VORLAN_PRINTF_FORMAT(1, 2);
void CloseLog();
// The path of the open log file, empty when none is open (tests, diagnostics).
std::filesystem::path LogFilePath();

}  // namespace vorlan
