// The daily log of each deliverable and the shared settings file config.ini.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace vorlan {

// Documents\Vorlan (POSIX: $HOME/Documents/Vorlan); the temporary folder's "Vorlan" when the
// Documents folder cannot be determined. Not created here.
std::filesystem::path DataFolder();

// Opens (or re-opens) DataFolder()/logs/<base>_YYYYMMDD.log. `base` is "launcher", "core" or
// "telemetry". When the file cannot be opened, logging goes on to the debugger output only.
void OpenLog(const wchar_t* base);
// One line: "[hh:mm:ss.mmm] message". Wide printf rules of ISO C: %s takes a narrow (UTF-8)
// string, %ls a wide one. Safe from any thread, before OpenLog and after CloseLog.
void Log(const wchar_t* format, ...);
void CloseLog();
// The path of the open log file, empty when none is open (tests, diagnostics).
std::filesystem::path LogFilePath();

}  // namespace vorlan
