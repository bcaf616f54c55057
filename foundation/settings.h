// config.ini: the settings file shared by the three deliverables, section "Vorlan".
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace vorlan {

std::filesystem::path ConfigPath();  // DataFolder()/config.ini

// Section "Vorlan" of config.ini with the private-profile rules (missing key: the default).
std::wstring ConfigString(std::wstring_view key, std::wstring_view fallback = L"", size_t capacity = 1024);
std::string ConfigStringA(std::string_view key, std::string_view fallback = "", size_t capacity = 1024);
int ConfigInt(std::wstring_view key, int fallback);
bool ConfigWrite(std::wstring_view key, std::wstring_view value);
bool ConfigWriteInt(std::wstring_view key, int value);
bool ConfigDelete(std::wstring_view key);

// The same on any private-profile file (vorlan.ini, tacho.ini, fixtures).
std::wstring IniString(const std::filesystem::path& file, std::wstring_view section, std::wstring_view key,
                       std::wstring_view fallback = L"", size_t capacity = 1024);
int IniInt(const std::filesystem::path& file, std::wstring_view section, std::wstring_view key, int fallback);
bool IniWrite(const std::filesystem::path& file, std::wstring_view section, std::wstring_view key,
              std::wstring_view value);

}  // namespace vorlan
