// game.log.txt, the game's own log in its home folder: whether it was written by this game run,
// which of our archives its mount lines show open, and a follower that reads only what the game
// appended since the last look (the log of a long session runs into many megabytes).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vorlan {

constexpr size_t kGameLogReadLimit = 16u << 20;   // one whole read of the log for the checks
constexpr size_t kGameLogPollLimit = 4u << 20;    // one look of the follower
constexpr size_t kGameLogLineLimit = 64u << 10;   // a longer line is no line of the game's
constexpr int64_t kGameLogStartSlackSeconds = 2;  // the log's clock has whole seconds

// Local wall-clock time to the second.
struct LogClock {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};
// Seconds since an arbitrary epoch (proleptic Gregorian days), for comparisons.
int64_t ClockSeconds(const LogClock& clock);

// The first line "log created on : <weekday> <month> <day> <year> @ <h>:<m>:<s>" (English month
// names); false for any other line.
bool ParseLogCreated(std::string_view first_line, LogClock& out);
// The log's first line names a creation time at most two seconds before the process started.
bool LogIsOfThisRun(std::string_view log, const LogClock& process_start);

// What the mount lines ("... mounted to <pool> pool ...") that name one archive say about it.
struct ArchiveInLog {
    bool named = false;
    std::string pool;  // of the last line naming it
    int mounted = 0, unmounted = 0;
    bool Open() const { return named && mounted > unmounted; }
};
// Names compare without case and with "/" and "\" alike (the game writes either).
ArchiveInLog FindArchiveInLog(std::string_view log, std::string_view archive);

// The check after the mount: -1 when the log is unreadable or not of this run ("[mods] game.log niet
// te lezen voor de controle"), else the number of archives open in the mod pool. With `lines` it
// logs one line per archive and the total.
int VerifyMountsInLog(std::string_view log, bool readable, const LogClock& process_start,
                      const std::vector<std::string>& archives, bool lines);

// Contains, ignoring ASCII case.
bool ContainsNoCase(std::string_view text, std::string_view part);

// ---- Following the log ------------------------------------------------------------------------
struct LogFollower {
    uint64_t offset = 0;
    std::string unfinished;
    bool confirmed = false;
    bool skipping = false;  // inside a line that grew past the line limit
};

// Reads up to `size` bytes at `offset` into `out`, returns the count (0: nothing or failure).
using LogReadAt = std::function<size_t(uint64_t offset, char* out, size_t size)>;

// One look at the log of `file_size` bytes: a log shorter than the offset is a new log (followed
// from its start); only the bytes after the offset are read (at most kGameLogPollLimit); until the
// log is confirmed as this run's, its start is dropped and read again next time. Every complete
// line goes to `on_line` without its line end. Returns the bytes read.
size_t PollGameLog(LogFollower& follower, uint64_t file_size, const LogReadAt& read, const LogClock& process_start,
                   const std::function<void(std::string_view line)>& on_line);

// ---- Profile lines ----------------------------------------------------------------------------
struct ProfileLineState {
    std::string awaited;  // the profile whose type line is awaited; empty: none
};
enum class ProfileLineAction { None, Check, SaveLoaded };
struct ProfileLineOutcome {
    ProfileLineAction action = ProfileLineAction::None;
    std::string name;
    std::string type;  // lower case
};
// "Set profile finished: '<name>'" awaits the type; "Profile type: <type>" then asks for the check;
// "Loading save." while the warning is shown reports the load.
ProfileLineOutcome HandleProfileLogLine(ProfileLineState& state, std::string_view line, bool warning_shown);

// The folder name of a profile: its UTF-8 bytes as upper-case hexadecimal.
std::string ProfileFolderName(std::string_view name);

}  // namespace vorlan
