// The stand-in's file system: see game_files.h and the README ("Game file system").
#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/standin/game_files.h"

namespace {

namespace fs = std::filesystem;

struct GameString {
    const char* text;
    uint32_t length;
    uint32_t capacity;
};

// An archive object: a function table (slot 0 destroys it), its path, and at 0x30 the byte that
// says the zip constructor could open it.
struct Archive {
    void** table;
    std::string* path;
    std::string* folder;
    uint8_t unused[0x18];
    uint8_t valid;
    uint8_t rest[0x0F];
};
static_assert(offsetof(Archive, valid) == 0x30, "valid byte where the zip branch tests it");
static_assert(sizeof(Archive) == 0x40, "the size the zip branch allocates");

// A pool: its kind (an index of the pool-name table) at 0x18, as the mount's log line reads it.
struct Pool {
    void* table;
    uint64_t unused[2];
    int32_t kind;
    int32_t pad;
};
static_assert(offsetof(Pool, kind) == 0x18, "kind field where the mount's log line reads it");

enum PoolKind : int32_t { kRoot = 0, kScs = 1, kMod = 2, kUser = 3 };

struct ProfileEvent {
    double at_s;
    std::string name, type;
    bool done = false;
};

struct State {
    bool on = false;
    double user_at_s = 0.0;
    bool user_done = false;
    bool dlc_mount = true;
    bool write_log = true;
    std::vector<ProfileEvent> profiles;
    double save_at_s = -1.0;
    double truncate_at_s = -1.0;
    double later_at_s = -1.0;
    fs::path home;
    HANDLE log = INVALID_HANDLE_VALUE;
    ULONGLONG started = 0;
    Pool pools[4];
} g;

void* DestroyArchive(Archive* archive, uint32_t flags);
void* g_archive_table[2] = {reinterpret_cast<void*>(&DestroyArchive), nullptr};

fs::path ExeFolder() {
    wchar_t buffer[MAX_PATH * 4];
    const DWORD n = GetModuleFileNameW(nullptr, buffer, static_cast<DWORD>(std::size(buffer)));
    return fs::path(std::wstring(buffer, n)).parent_path();
}

// As the game: the folder after the first "-homedir", else the Documents folder.
fs::path GameHomeFolder() {
    int count = 0;
    wchar_t** args = CommandLineToArgvW(GetCommandLineW(), &count);
    fs::path chosen;
    for (int i = 1; args && i + 1 < count; ++i)
        if (_wcsicmp(args[i], L"-homedir") == 0) {
            chosen = args[i + 1];
            break;
        }
    if (args) LocalFree(args);
    if (chosen.empty()) {
        if (const wchar_t* documents = _wgetenv(L"VORLAN_DOCUMENTS"); documents && *documents) {
            chosen = documents;
        } else {
            PWSTR known = nullptr;
            if (SHGetKnownFolderPath(FOLDERID_Documents, 0, nullptr, &known) == S_OK) chosen = known;
            CoTaskMemFree(known);
        }
    }
    return chosen / L"Euro Truck Simulator 2";
}

void WriteRaw(const std::string& text) {
    if (g.log == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    WriteFile(g.log, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

// "00:00:01.234 : text", the time since the log began.
void LogLine(const std::string& text) {
    const ULONGLONG ms = GetTickCount64() - g.started;
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%02llu:%02llu:%02llu.%03llu : ", ms / 3600000, ms / 60000 % 60, ms / 1000 % 60,
                  ms % 1000);
    WriteRaw(stamp + text + "\n");
}

void BeginLog() {
    if (!g.write_log) return;
    std::error_code ec;
    fs::create_directories(g.home, ec);
    if (g.log != INVALID_HANDLE_VALUE) CloseHandle(g.log);
    g.log = CreateFileW((g.home / L"game.log.txt").c_str(), GENERIC_WRITE,
                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, CREATE_ALWAYS,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
    g.started = GetTickCount64();
    static const char* const kDays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
    static const char* const kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                          "July",    "August",   "September", "October", "November", "December"};
    SYSTEMTIME now;
    GetLocalTime(&now);
    char header[128];
    std::snprintf(header, sizeof header, "log created on : %s %s %02u %04u @ %02u:%02u:%02u\n", kDays[now.wDayOfWeek],
                  kMonths[now.wMonth - 1], now.wDay, now.wYear, now.wHour, now.wMinute, now.wSecond);
    WriteRaw(header);
    std::printf("[standin] game.log.txt begun in %s\n", g.home.string().c_str());
}

std::string Text(const GameString* s) { return s && s->text ? std::string(s->text, s->length) : std::string(); }

Archive* NewArchive(const std::string& path, const std::string& folder) {
    auto* a = new Archive{};
    a->table = g_archive_table;
    a->path = new std::string(path);
    a->folder = new std::string(folder);
    return a;
}

void* DestroyArchive(Archive* archive, uint32_t flags) {
    delete archive->path;
    delete archive->folder;
    if (flags & 1) delete archive;
    return archive;
}

fs::path FromUtf8(const std::string& text) {
    return fs::path(std::u8string(reinterpret_cast<const char8_t*>(text.data()), text.size()));
}

void MountOwn(int32_t kind, const fs::path& path, uint32_t priority);

}  // namespace

extern "C" {
extern const char* vorlan_standin_pool_names[8];
const char* vorlan_standin_pool_names[8] = {"root", "scs", "mod", "user", "home", "cache", "temp", "net"};
extern const char vorlan_standin_mount_text[];
const char vorlan_standin_mount_text[] = "[fs] device %s mounted to %s pool.";
extern uint64_t vorlan_standin_pool_count;
uint64_t vorlan_standin_pool_count = 0;
extern void** vorlan_standin_pool_array;
void* g_pool_pointers[4];
void** vorlan_standin_pool_array = g_pool_pointers;

void* vorlan_standin_open_archive(int kind, const GameString* path, int flag_a, int flag_b, int last);
bool vorlan_standin_mount(void* pool, void* archive, const GameString* mount_point, uint32_t priority);
void* vorlan_standin_pool_at(int index);

void* vorlan_standin_open_archive_impl(int kind, const GameString* path, int, int, int) {
    const std::string name = Text(path);
    std::error_code ec;
    // Archives of the game's own kinds are known to exist; kind 3 is a file the caller names.
    if (kind == 3 && !fs::is_regular_file(FromUtf8(name), ec)) {
        std::printf("[standin] open_archive %d: %s not found\n", kind, name.c_str());
        return nullptr;
    }
    return NewArchive(name, "");
}

void* vorlan_standin_zip_allocate(uint64_t size) { return std::calloc(1, static_cast<size_t>(size)); }

// The zip object of one subfolder of an archive: valid when the archive file is there.
void* vorlan_standin_zip_construct(void* object, const GameString* path, const GameString* folder) {
    auto* a = static_cast<Archive*>(object);
    a->table = g_archive_table;
    a->path = new std::string(Text(path));
    a->folder = new std::string(Text(folder));
    std::error_code ec;
    a->valid = fs::is_regular_file(FromUtf8(*a->path), ec) ? 1 : 0;
    return a;
}

bool vorlan_standin_mount_impl(void* pool, void* archive, const GameString*, uint32_t priority) {
    auto* p = static_cast<Pool*>(pool);
    auto* a = static_cast<Archive*>(archive);
    if (!p || !a || p->kind < 0 || p->kind >= 8) return false;
    std::string device = *a->path;
    if (!a->folder->empty()) device += " (submap " + *a->folder + ")";
    const char* pool_name = vorlan_standin_pool_names[p->kind];
    std::printf("[standin] mount %s priority %u: %s\n", pool_name, priority, device.c_str());
    std::fflush(stdout);
    char line[2048];
    std::snprintf(line, sizeof line, vorlan_standin_mount_text, device.c_str(), pool_name);
    LogLine(line);
    return true;
}
}

namespace {

void MountOwn(int32_t kind, const fs::path& path, uint32_t priority) {
    const std::string utf8 = reinterpret_cast<const char*>(path.u8string().c_str());
    const GameString name{utf8.c_str(), static_cast<uint32_t>(utf8.size()), static_cast<uint32_t>(utf8.size() + 1)};
    void* archive = vorlan_standin_open_archive(1, &name, 1, 2, -1);
    const GameString none{"", 0, 1};
    vorlan_standin_mount(&g.pools[kind], archive, &none, priority);
}

bool Number(const char* text, double& out) {
    char* end = nullptr;
    out = std::strtod(text, &end);
    return end && end != text && *end == '\0';
}

}  // namespace

namespace vorlan::standin {

int ParseGameFilesOption(int argc, char** argv, int& i) {
    const std::string a = argv[i];
    const bool flag = a == "--game-files" || a == "--no-dlc-mount" || a == "--no-game-log";
    const bool valued = a == "--mount-user-at" || a == "--profile" || a == "--load-save-at" ||
                        a == "--truncate-log-at" || a == "--mount-later-at";
    if (!flag && !valued) return 0;
    g.on = true;
    if (a == "--no-dlc-mount") g.dlc_mount = false;
    if (a == "--no-game-log") g.write_log = false;
    if (flag) return 1;
    if (i + 1 >= argc) {
        std::printf("[standin] %s needs a value\n", a.c_str());
        return -1;
    }
    const std::string v = argv[++i];
    double at = 0;
    if (a == "--profile") {
        // S:NAME:TYPE
        const size_t first = v.find(':'), last = v.rfind(':');
        if (first == std::string::npos || last == first || !Number(v.substr(0, first).c_str(), at)) {
            std::printf("[standin] --profile needs S:NAME:TYPE\n");
            return -1;
        }
        g.profiles.push_back({at, v.substr(first + 1, last - first - 1), v.substr(last + 1)});
        return 1;
    }
    if (!Number(v.c_str(), at)) {
        std::printf("[standin] %s needs seconds\n", a.c_str());
        return -1;
    }
    if (a == "--mount-user-at") g.user_at_s = at;
    if (a == "--load-save-at") g.save_at_s = at;
    if (a == "--truncate-log-at") g.truncate_at_s = at;
    if (a == "--mount-later-at") g.later_at_s = at;
    return 1;
}

void StartGameFiles() {
    if (!g.on) return;
    g.home = GameHomeFolder();
    BeginLog();
    const int32_t order[4] = {kUser, kScs, kMod, kRoot};  // the array's order is not the kinds'
    for (int i = 0; i < 4; ++i) {
        g.pools[order[i]].kind = order[i];
        g_pool_pointers[i] = &g.pools[order[i]];
    }
    vorlan_standin_pool_count = 4;
    std::printf("[standin] pools made: root scs mod user\n");
    const fs::path folder = ExeFolder();
    MountOwn(kScs, folder / L"base.scs", 0);
    MountOwn(kScs, folder / L"def.scs", 1);
    MountOwn(kScs, folder / L"core.scs", 2);
}

void GameFilesFrame(double t) {
    if (!g.on) return;
    if (!g.user_done && t >= g.user_at_s) {
        g.user_done = true;
        MountOwn(kUser, g.home / L"mod", 0);
        if (g.dlc_mount) {
            std::error_code ec;
            uint32_t priority = 100;
            for (fs::directory_iterator it(ExeFolder(), ec), end; !ec && it != end; it.increment(ec)) {
                std::wstring name = it->path().filename().wstring();
                for (wchar_t& c : name) c = static_cast<wchar_t>(towlower(c));
                if (name.starts_with(L"dlc_") && name.ends_with(L".scs")) MountOwn(kScs, it->path(), priority++);
            }
        }
    }
    for (ProfileEvent& p : g.profiles) {
        if (p.done || t < p.at_s) continue;
        p.done = true;
        LogLine("Set profile finished: '" + p.name + "'");
        LogLine("Profile type: " + p.type);
        std::printf("[standin] profile chosen: %s (%s)\n", p.name.c_str(), p.type.c_str());
    }
    if (g.save_at_s >= 0 && t >= g.save_at_s) {
        g.save_at_s = -1;
        LogLine("Loading save.");
        std::printf("[standin] loading a save\n");
    }
    if (g.later_at_s >= 0 && t >= g.later_at_s) {
        g.later_at_s = -1;
        MountOwn(kRoot, g.home / L"cache", 0);
    }
    if (g.truncate_at_s >= 0 && t >= g.truncate_at_s) {
        g.truncate_at_s = -1;
        BeginLog();
        std::printf("[standin] game.log.txt started over\n");
    }
    std::fflush(stdout);
}

}  // namespace vorlan::standin
