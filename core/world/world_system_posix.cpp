#include <algorithm>
#include <chrono>
#include <fstream>
#include <mutex>

#include "core/world/world_system.h"
#include "platform/platform.h"

namespace vorlan::world_system {
namespace {

std::mutex g_lock;
const uint64_t g_started_ms = platform::SteadyMs();
bool g_set = false;
LogClock g_start;
std::filesystem::path g_steam;
bool g_has_user = false;
uint32_t g_user = 0;
std::string g_short_prefix;

LogClock NowClock() {
    const platform::LocalTime t = platform::LocalNow();
    return {t.year, t.month, t.day, t.hour, t.minute, t.second};
}

}  // namespace

LogClock ProcessStartClock() {
    std::lock_guard lock(g_lock);
    if (!g_set) {
        g_start = NowClock();
        g_set = true;
    }
    return g_start;
}

uint64_t GameUptimeMs() { return platform::SteadyMs() - g_started_ms; }

// A test may name a prefix that stands for the short form of paths with characters above 126.
std::string ShortAsciiPath(const std::filesystem::path& path) {
    std::lock_guard lock(g_lock);
    if (g_short_prefix.empty()) return {};
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) return {};
    return g_short_prefix + path.filename().string().substr(0, 6) + "~1" + path.extension().string();
}

bool SteamPath(std::filesystem::path& out) {
    std::lock_guard lock(g_lock);
    if (g_steam.empty()) return false;
    out = g_steam;
    return true;
}

bool SteamActiveUser(uint32_t& out) {
    std::lock_guard lock(g_lock);
    out = g_user;
    return g_has_user;
}

size_t ReadFileAt(const std::filesystem::path& file, uint64_t offset, char* out, size_t size) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return 0;
    in.seekg(static_cast<std::streamoff>(offset));
    in.read(out, static_cast<std::streamsize>(size));
    return static_cast<size_t>(std::max<std::streamsize>(0, in.gcount()));
}

bool FileSize(const std::filesystem::path& file, uint64_t& size) {
    std::error_code ec;
    size = std::filesystem::file_size(file, ec);
    return !ec;
}

void SetAnswersForTests(const LogClock& process_start, const std::filesystem::path& steam_path, bool has_active_user,
                        uint32_t active_user, const std::string& short_path_prefix) {
    std::lock_guard lock(g_lock);
    g_set = true;
    g_start = process_start;
    g_steam = steam_path;
    g_has_user = has_active_user;
    g_user = active_user;
    g_short_prefix = short_path_prefix;
}

}  // namespace vorlan::world_system
