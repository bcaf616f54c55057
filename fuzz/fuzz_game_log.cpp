// game.log.txt under arbitrary bytes, read by the follower in pieces of varying size as if the game
// appended them: lines handed on never hold a line feed, the profile lines never crash, and the
// offset never passes the bytes there are.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "core/world/game_log.h"

using namespace vorlan;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const size_t step = 1 + data[0] % 64;
    // A valid first line most of the time, so that the lines behind it are looked at.
    std::string log = (data[0] & 0x80) ? std::string() : "log created on : Monday January 04 2027 @ 13:24:31\n";
    log.append(reinterpret_cast<const char*>(data + 1), size - 1);
    const LogClock start{2027, 1, 4, 13, 24, 30};
    LogFollower follower;
    ProfileLineState state;
    bool warning = false;
    size_t visible = 0;
    while (visible < log.size()) {
        visible = std::min(log.size(), visible + step);
        PollGameLog(
            follower, visible,
            [&](uint64_t offset, char* out, size_t n) {
                const size_t take = std::min<size_t>(n, visible - offset);
                std::memcpy(out, log.data() + offset, take);
                return take;
            },
            start,
            [&](std::string_view line) {
                if (line.find('\n') != std::string_view::npos || line.size() > kGameLogLineLimit) __builtin_trap();
                const ProfileLineOutcome got = HandleProfileLogLine(state, line, warning);
                if (got.action == ProfileLineAction::Check) warning = !warning;
                if (got.action == ProfileLineAction::SaveLoaded) warning = false;
            });
        if (follower.offset > visible) __builtin_trap();
    }
    FindArchiveInLog(log, "C:\\mods\\a.scs");
    LogClock created;
    ParseLogCreated(log, created);
    return 0;
}
