#include "core/world/mods.h"

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "core/runtime/entry.h"
#include "core/runtime/hook.h"
#include "core/world/game_log.h"
#include "core/world/mods_game.h"
#include "core/world/mods_mount.h"
#include "core/world/profile_check.h"
#include "core/world/world_system.h"
#include "foundation/log.h"
#include "foundation/mods_txt.h"
#include "foundation/profiles.h"
#include "platform/platform.h"

namespace vorlan {
namespace {

namespace fs = std::filesystem;

constexpr uint64_t kPoolWaitMs = 120000;
constexpr uint64_t kFileSystemWaitMs = 30000;
constexpr uint64_t kUserPoolWaitMs = 20000;
constexpr int kVerifyRounds = 120;
constexpr unsigned kVerifyEveryMs = 5000;
constexpr unsigned kFirstVerifyMs = 1500;
constexpr size_t kModsTxtLimit = 16u << 20;

// Lives for the rest of the process once made: the hooked mount may still run on a game thread
// while the library stops.
struct ModsState {
    std::vector<RequiredArchive> archives;
    std::vector<std::string> paths;  // as handed to the game, for the checks in game.log
    MountFlags flags;
    MountChain chain;
    GameModsSide* game = nullptr;
    fs::path log;
    fs::path game_folder;
    platform::Worker* worker = nullptr;
    void* hooked = nullptr;
};

ModsState* g_mods = nullptr;
GameMountFunction g_mount_original = nullptr;
EntrySwitch g_mount_entry{"[mods] mount"};

uint64_t Uptime() { return world_system::GameUptimeMs(); }
unsigned long long UptimeLog() { return static_cast<unsigned long long>(Uptime()); }

std::string ReadLimited(const fs::path& file, size_t limit, bool& ok) {
    std::ifstream in(file, std::ios::binary);
    ok = static_cast<bool>(in);
    if (!in) return {};
    std::string data(limit, '\0');
    in.read(data.data(), static_cast<std::streamsize>(limit));
    data.resize(static_cast<size_t>(in.gcount()));
    return data;
}

// The game's log as it is now (at most the read limit), opened as the game lets others read it.
std::string ReadGameLog(const fs::path& file, bool& ok) {
    std::string data(kGameLogReadLimit, '\0');
    uint64_t size = 0;
    ok = world_system::FileSize(file, size);
    data.resize(ok ? world_system::ReadFileAt(file, 0, data.data(), data.size()) : 0);
    return data;
}

// game.log.txt of this run contains `text` (a log of an earlier run contains nothing).
bool GameLogHas(const ModsState& s, std::string_view text) {
    bool ok = false;
    const std::string log = ReadGameLog(s.log, ok);
    return ok && LogIsOfThisRun(log, world_system::ProcessStartClock()) && ContainsNoCase(log, text);
}

int Verify(const ModsState& s, bool lines) {
    bool ok = false;
    const std::string log = ReadGameLog(s.log, ok);
    return VerifyMountsInLog(log, ok, world_system::ProcessStartClock(), s.paths, lines);
}

// Sleeps `ms` in steps of `step`, until `done` holds; false when the stop flag ended it.
template <class Done>
bool WaitFor(const ModsState& s, uint64_t ms, unsigned step, Done done) {
    const uint64_t until = platform::SteadyMs() + ms;
    while (!s.flags.stop.load()) {
        if (done()) return true;
        if (platform::SteadyMs() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(step));
    }
    return false;
}

bool VORLAN_GAME_ABI MountDetour(void* pool, void* archive, const GameString* mount_point, uint32_t priority) {
    EntryCall call(g_mount_entry);
    const bool result = g_mount_original(pool, archive, mount_point, priority);
    ModsState* s = g_mods;
    if (!s || !s->game) return result;
    RunEntry(g_mount_entry, [&] {
        AfterGameMount(*s->game, s->flags, s->chain.kinds, s->archives, reinterpret_cast<uintptr_t>(pool), result,
                       Uptime());
    });
    return result;
}

void MountThread(void* argument) {
    ModsState& s = *static_cast<ModsState*>(argument);
    if (!ResolveMountChain(s.chain)) return;
    s.game = new GameModsSide(s.chain);

    // 1. The pools.
    const bool pools = WaitFor(s, kPoolWaitMs, 5, [&] {
        return FindPool(*s.game, s.chain.kinds.mod) && FindPool(*s.game, s.chain.kinds.user);
    });
    if (s.flags.stop.load()) return;
    if (!pools) {
        Log("[mods] na 120 s nog geen pools van de game: niets gemount");
        return;
    }
    Log("[mods] pools van de game staan er (game draait %llu ms)", UptimeLog());

    // 2. The file system.
    WaitFor(s, kFileSystemWaitMs, 20,
            [&] { return Uptime() >= kFileSystemWaitMs || GameLogHas(s, "mounted to scs pool."); });
    if (s.flags.stop.load()) return;
    Log("[mods] bestandssysteem draait (game draait %llu ms), mount afhaken", UptimeLog());

    // 3. The moment.
    const bool dlcs = GameFolderHasDlcs(s.game_folder);
    s.flags.dlc_expected.store(dlcs);
    Log("[mods] moment: %s",
        dlcs ? "bij de DLC-mount van het profiel" : "na de user-pool (geen dlc_*.scs in de gamemap)");

    // 4. The hook.
    const MH_STATUS init = MH_Initialize();
    if (init >= MH_ERROR_NOT_INITIALIZED) {
        Log("[mods] MinHook start niet (%d): niets gemount", static_cast<int>(init));
        return;
    }
    void* target = reinterpret_cast<void*>(s.chain.mount);
    void* original = nullptr;
    if (CreateNamedHook("mount", target, reinterpret_cast<void*>(&MountDetour), &original) != MH_OK) {
        Log("[mods] mount afhaken mislukt: niets gemount");
        return;
    }
    g_mount_original = reinterpret_cast<GameMountFunction>(original);
    s.game->SetMountOriginal(original);
    if (MH_EnableHook(target) != MH_OK) {
        MH_RemoveHook(target);
        Log("[mods] mount afhaken mislukt: niets gemount");
        return;
    }
    s.hooked = target;

    // 5.-8. Waiting for the moment.
    if (GameLogHas(s, "mounted to user pool.")) s.flags.user_pool_seen.store(true);
    WaitFor(s, kUserPoolWaitMs, 20, [&] { return s.flags.mounted.load() || s.flags.user_pool_seen.load(); });
    if (s.flags.stop.load()) return;
    if (!s.flags.mounted.load() && !s.flags.user_pool_seen.load()) {
        if (!dlcs) {
            Log("[mods] geen user-pool-mount gezien: mounten na de volgende mount van de game");
            s.flags.after_next.store(true);
        } else {
            Log("[mods] geen user-pool-mount gezien: mounten bij de volgende scs-mount van de game");
            s.flags.user_pool_seen.store(true);
        }
    }
    while (!s.flags.stop.load() && !s.flags.mounted.load() && dlcs && !s.flags.after_next.load()) {
        if (GameLogHas(s, "set profile finished")) {
            Log("[mods] profiel geladen zonder DLC-mount: mounten na de volgende mount van de game");
            s.flags.after_next.store(true);
            break;
        }
        WaitFor(s, 1000, 100, [&] { return s.flags.mounted.load(); });
    }
    // 9. The mount, on the game's thread.
    while (!s.flags.stop.load() && !s.flags.done.load()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (s.flags.stop.load()) return;

    // 10. The game's own log confirms it, for ten minutes.
    if (WaitFor(s, kFirstVerifyMs, 100, [] { return false; }) || s.flags.stop.load()) return;
    int before = Verify(s, true);
    for (int round = 0; round < kVerifyRounds && !s.flags.stop.load(); ++round) {
        if (WaitFor(s, kVerifyEveryMs, 100, [] { return false; }) || s.flags.stop.load()) return;
        const int now = Verify(s, false);
        if (now < before) {
            Log("[mods] LET OP: de game heeft een mod van ons weer losgelaten (game draait %llu ms)", UptimeLog());
            Verify(s, true);
        }
        before = now;
    }
}

}  // namespace

void ModsStart() {
    bool ok = false;
    std::string text = ReadLimited(DataFolder() / "mods.txt", kModsTxtLimit, ok);
    // A file cut at the limit ends in a piece of a line, which could name another archive.
    if (text.size() == kModsTxtLimit) text.resize(text.rfind('\n') == std::string::npos ? 0 : text.rfind('\n') + 1);
    const ModsTxt list = ReadModsTxt(text);
    auto* s = new ModsState;
    s->game_folder = platform::ExecutableFolder();
    s->archives = RequiredArchives(list, s->game_folder, &world_system::ShortAsciiPath);
    if (s->archives.empty()) {
        Log("[mods] geen verplichte mods");
        delete s;
        return;
    }
    for (const RequiredArchive& a : s->archives) s->paths.push_back(a.path);
    Log("[mods] %zu verplichte mod(s) in mods.txt (game draait %llu ms)", s->archives.size(), UptimeLog());
    const fs::path home = GameHome();
    s->log = home / "game.log.txt";
    if (home != DataFolder().parent_path() / "Euro Truck Simulator 2") StartProfileCheck(list.groups);
    g_mods = s;
    s->worker = platform::StartWorker(&MountThread, s);
    if (!s->worker) Log("[mods] mount-thread start niet: niets gemount");
}

void ModsStop() {
    StopProfileCheck();
    ModsState* s = g_mods;
    if (!s) return;
    s->flags.stop.store(true);
    if (s->worker && platform::StopWorker(s->worker, 1000)) s->worker = nullptr;
    if (s->hooked) MH_DisableHook(s->hooked);
}

void ProfileWarningFrameStep(FrameContext&) { DrawProfileWarning(); }

}  // namespace vorlan
