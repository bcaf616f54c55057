// What the dev server's source files share and nobody else needs: limits, and the small text and
// number helpers of the admission, relay and admin code.
#pragma once

#include <cstdint>
#include <limits>
#include <string>

namespace vorlan::devserver::detail {

constexpr uint64_t kForever = std::numeric_limits<uint64_t>::max();
constexpr size_t kMaxBuckets = 4096;
constexpr size_t kMaxCells = 200000;
constexpr size_t kMaxDeliveries = 50;
constexpr size_t kChatHistory = 20;
constexpr size_t kPlayersListBudget = 8000;  // clients read at most 8191 bytes
constexpr int kMaxListObjects = 64;
constexpr uint64_t kCbExpiryMs = 10000;
constexpr uint64_t kWorldRefreshMs = 30000;  // clients drop the world after 120 s of silence
// The traffic roles are repeated well inside the 15 s after which a client's core drops its role
// (and one lost or dropped datagram must not end it).
constexpr uint64_t kTrafficRefreshMs = 5000;
constexpr uint64_t kFakeDelayMs = 3000;
constexpr uint32_t kFakeIdBase = 1000000;  // fake followers' ids; real ids stay far below

// ASCII letters only: keys and mods hashes are hexadecimal, names are compared loosely.
inline std::string Lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

inline uint32_t ToU32(double d) {
    if (!(d >= 0)) return 0;
    if (d >= 4294967295.0) return 4294967295u;
    return static_cast<uint32_t>(d);
}

// "voor altijd" for 0, else the largest whole unit: weeks, days, hours or minutes.
inline std::string FormatDuration(uint32_t minutes) {
    if (minutes == 0) return "voor altijd";
    if (minutes % 10080 == 0) return std::to_string(minutes / 10080) + (minutes == 10080 ? " week" : " weken");
    if (minutes % 1440 == 0) return std::to_string(minutes / 1440) + (minutes == 1440 ? " dag" : " dagen");
    if (minutes % 60 == 0) return std::to_string(minutes / 60) + " uur";
    return std::to_string(minutes) + (minutes == 1 ? " minuut" : " minuten");
}

}  // namespace vorlan::devserver::detail
