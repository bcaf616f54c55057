// Other players' own trucks and trailers: the vehicle files that move between players through the
// server's web port, and the check every such file passes before the spawner loads it.
//
// Index
//   Texts     StripVolatileLines, AppearanceBodyAcceptable, HomeFileOf
//   Check     CheckAppearanceText / CheckAppearanceFile (the spawner's thread)
//   Sync      AppearanceSync: downloads on request, uploads of the player's own files (its thread)
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace vorlan {

struct AppearanceQueues;

// The check reads at most this much of a file; a larger file is refused whole rather than checked
// on its first half.
constexpr size_t kAppearanceReadLimit = 524287;
// Downloads and uploads keep at most this much of a body; a longer answer is refused.
constexpr size_t kAppearanceBodyLimit = 1u << 20;

// The file text without the lines whose values change while driving (wear, odometer, fuel, ...),
// so that an unchanged truck uploads the same bytes.
std::string StripVolatileLines(std::string_view text);

// A downloaded body that may be written as a vehicle file: text SII ("SiiNunit" after leading
// blanks and byte-order-mark bytes, at least 8 bytes from there) without a zero byte.
bool AppearanceBodyAcceptable(std::string_view body);

// The file a game path "/home/<name>" names inside the home folder, as a relative path. False for
// every path that could leave the home folder or name something else on Windows: no "/home/"
// start, an empty or "." or ".." component, a backslash, a colon (drive letters, streams), a NUL or
// another control character.
bool HomeFileOf(std::string_view game_path, std::filesystem::path& relative);

// The game's own file-system lookup, as far as the check uses it. The lookup is tested once (a file
// every game has must be found, an invented one must not) before any path of a vehicle file is
// looked up; without a working lookup files are checked on their root unit alone.
struct GameFileSystem {
    const void* root = nullptr;                                // the game's object, for the log line
    std::function<bool(const std::string& game_path)> lookup;  // true: the game has the file
    int verdict = -1;                                          // -1 untested, 0 unusable, 1 works
};

// The check of a file's text; logs its verdict. `game_path` only names the file in the log lines.
bool CheckAppearanceText(uint32_t id, std::string_view game_path, bool trailer, std::string_view text,
                         GameFileSystem& files);
// Reads the file that `game_path` names in `home` (refusing paths that leave it) and checks it.
bool CheckAppearanceFile(uint32_t id, const char* game_path, bool trailer, const std::filesystem::path& home,
                         GameFileSystem& files);

// The vehicle-file exchange with the server, run by its own thread. Everything outside it comes in
// through the constructor, so the tests drive it with a fake server, a clock and a temporary home.
class AppearanceSync {
public:
    // method, path relative to the web address, request body (null for none), response (filled);
    // returns the HTTP status, 0 on any failure.
    using Http = std::function<int(std::wstring_view method, std::wstring_view path, const std::string* body,
                                   std::string* response)>;
    struct Environment {
        Http http;
        std::function<uint32_t()> own_id;    // the player id the server gave us, 0 while unknown
        std::function<bool()> world_absent;  // the remote pipeline's world pause
        std::function<double()> now_ms;      // steady clock
        std::function<void(unsigned)> sleep_ms;
    };

    AppearanceSync(AppearanceQueues& queues, std::filesystem::path home, Environment environment);

    // Files written before this moment are left for the game to export again.
    void SetStartTime(std::filesystem::file_time_type start) { start_time_ = start; }

    // The thread's loop, until the queues' stop flag is set.
    void Run();

    // One pass of the loop's work (tests): every queued download, then the uploads when due.
    void DownloadRequested();
    void UploadWhenDue(double now_ms);

private:
    struct Upload {
        const char* file;
        const wchar_t* query;
        const char* label;
        uint32_t last_id = 0;
        std::filesystem::file_time_type last_time{};
        double last_upload_ms = 0;
        bool uploaded = false;
        bool failure_logged = false;
    };

    bool Download(uint32_t id, bool trailer, int& status, size_t& size);
    void UploadOwn(Upload& upload, uint32_t own_id, double now_ms);
    bool Stopping();

    AppearanceQueues& queues_;
    std::filesystem::path home_;
    Environment env_;
    std::filesystem::file_time_type start_time_{};
    Upload truck_{"vorlan_truck.sii", L"", "uiterlijk"};
    Upload trailer_{"vorlan_trailer.sii", L"&trailer=1", "trailer-uiterlijk"};
    double last_upload_tick_ms_ = -1e18;
};

}  // namespace vorlan
