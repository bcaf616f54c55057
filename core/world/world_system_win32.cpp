#include <windows.h>

#include <algorithm>

#include "core/world/world_system.h"
#include "platform/platform.h"

namespace vorlan::world_system {
namespace {

bool CreationTime(FILETIME& out) {
    FILETIME exit_time, kernel, user;
    return GetProcessTimes(GetCurrentProcess(), &out, &exit_time, &kernel, &user) != 0;
}

uint64_t Ticks(const FILETIME& t) { return (static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime; }

}  // namespace

LogClock ProcessStartClock() {
    FILETIME created, local;
    SYSTEMTIME st{};
    if (CreationTime(created) && FileTimeToLocalFileTime(&created, &local) && FileTimeToSystemTime(&local, &st))
        return {st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond};
    GetLocalTime(&st);
    return {st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond};
}

uint64_t GameUptimeMs() {
    FILETIME created, now;
    if (!CreationTime(created)) return 0;
    GetSystemTimeAsFileTime(&now);
    const uint64_t a = Ticks(created), b = Ticks(now);
    return b > a ? (b - a) / 10000 : 0;
}

std::string ShortAsciiPath(const std::filesystem::path& path) {
    wchar_t buffer[MAX_PATH * 2];
    const DWORD n = GetShortPathNameW(path.c_str(), buffer, static_cast<DWORD>(std::size(buffer)));
    if (n == 0 || n >= std::size(buffer)) return {};
    for (DWORD i = 0; i < n; ++i)
        if (buffer[i] > 126) return {};
    return platform::Utf8FromWide(std::wstring_view(buffer, n));
}

bool SteamPath(std::filesystem::path& out) {
    std::wstring value;
    if (!platform::RegistryReadString(platform::RegistryRoot::CurrentUser, L"Software\\Valve\\Steam", L"SteamPath",
                                      value, 2048) ||
        value.empty())
        return false;
    out = std::filesystem::path(value);
    return true;
}

bool SteamActiveUser(uint32_t& out) {
    DWORD value = 0, size = sizeof value;
    if (RegGetValueW(HKEY_CURRENT_USER, L"Software\\Valve\\Steam\\ActiveProcess", L"ActiveUser", RRF_RT_REG_DWORD,
                     nullptr, &value, &size) != ERROR_SUCCESS)
        return false;
    out = value;
    return true;
}

namespace {

HANDLE OpenShared(const std::filesystem::path& file) {
    return CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

size_t ReadFileAt(const std::filesystem::path& file, uint64_t offset, char* out, size_t size) {
    HANDLE h = OpenShared(file);
    if (h == INVALID_HANDLE_VALUE) return 0;
    size_t total = 0;
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(offset);
    if (SetFilePointerEx(h, at, nullptr, FILE_BEGIN)) {
        while (total < size) {
            DWORD got = 0;
            const DWORD want = static_cast<DWORD>(std::min<size_t>(size - total, 1u << 30));
            if (!ReadFile(h, out + total, want, &got, nullptr) || got == 0) break;
            total += got;
        }
    }
    CloseHandle(h);
    return total;
}

bool FileSize(const std::filesystem::path& file, uint64_t& size) {
    HANDLE h = OpenShared(file);
    if (h == INVALID_HANDLE_VALUE) return false;
    LARGE_INTEGER value;
    const bool ok = GetFileSizeEx(h, &value) != 0;
    CloseHandle(h);
    size = ok ? static_cast<uint64_t>(value.QuadPart) : 0;
    return ok;
}

void SetAnswersForTests(const LogClock&, const std::filesystem::path&, bool, uint32_t, const std::string&) {}

}  // namespace vorlan::world_system
