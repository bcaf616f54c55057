#include "foundation/settings.h"

#include "foundation/log.h"
#include "platform/platform.h"

namespace vorlan {
namespace {
constexpr wchar_t kSection[] = L"Vorlan";
}

std::filesystem::path ConfigPath() { return DataFolder() / "config.ini"; }

std::wstring ConfigString(std::wstring_view key, std::wstring_view fallback, size_t capacity) {
    return platform::IniReadString(ConfigPath(), kSection, key, fallback, capacity);
}

std::string ConfigStringA(std::string_view key, std::string_view fallback, size_t capacity) {
    return platform::IniReadStringA(ConfigPath(), "Vorlan", key, fallback, capacity);
}

int ConfigInt(std::wstring_view key, int fallback) {
    return platform::IniReadInt(ConfigPath(), kSection, key, fallback);
}

bool ConfigWrite(std::wstring_view key, std::wstring_view value) {
    return platform::IniWriteString(ConfigPath(), kSection, key, value);
}

bool ConfigWriteInt(std::wstring_view key, int value) { return ConfigWrite(key, std::to_wstring(value)); }

bool ConfigDelete(std::wstring_view key) { return platform::IniDeleteKey(ConfigPath(), kSection, key); }

std::wstring IniString(const std::filesystem::path& file, std::wstring_view section, std::wstring_view key,
                       std::wstring_view fallback, size_t capacity) {
    return platform::IniReadString(file, section, key, fallback, capacity);
}

int IniInt(const std::filesystem::path& file, std::wstring_view section, std::wstring_view key, int fallback) {
    return platform::IniReadInt(file, section, key, fallback);
}

bool IniWrite(const std::filesystem::path& file, std::wstring_view section, std::wstring_view key,
              std::wstring_view value) {
    return platform::IniWriteString(file, section, key, value);
}

}  // namespace vorlan
