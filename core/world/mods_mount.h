// Mounting the server's mods into the game's file system: the game side behind an interface (the
// pools, open_archive, the zip constructor, mount), the list of archives from mods.txt with their
// DLC subfolders, the moment to mount, and the mounting itself. The thread and the hook are in
// mods.cpp; the real game side is in mods_game.cpp; tests use a fake.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "foundation/mods_txt.h"

namespace vorlan {

// A text as the game's file system takes it: pointer, length and length + 1.
struct GameString {
    const char* text;
    uint32_t length;
    uint32_t capacity;
};
static_assert(sizeof(GameString) == 16, "GameString layout");
static_assert(offsetof(GameString, length) == 8, "GameString layout");

constexpr size_t kMaxGamePools = 16;
constexpr uint32_t kModPriorityBase = 999;
constexpr int kOpenArchiveKind = 3;

class ModsGame {
public:
    virtual ~ModsGame() = default;
    // The pool array: its count, its entries and each pool's kind (an index of the pool-name table).
    virtual bool PoolCount(uint64_t& count) = 0;
    virtual bool PoolAt(size_t index, uintptr_t& pool) = 0;
    virtual bool PoolKind(uintptr_t pool, int32_t& kind) = 0;
    // The game's calls; `fault` tells that the call itself faulted.
    virtual uintptr_t OpenArchive(const std::string& path, bool& fault) = 0;
    virtual bool Mount(uintptr_t pool, uintptr_t archive, uint32_t priority, bool& fault) = 0;
    // The zip constructor on (archive, subfolder): Valid with the new archive, Invalid (the object
    // was destroyed again) or Fault. Only when HasZip.
    enum class Zip { Valid, Invalid, Fault };
    virtual bool HasZip() = 0;
    virtual Zip OpenZipFolder(const std::string& path, const std::string& folder, uintptr_t& archive) = 0;
};

struct PoolKinds {
    int mod = -1, user = -1, scs = -1;
};

// The entry of the pool array whose kind is `kind`; 0 when none (or more than 16 pools).
uintptr_t FindPool(ModsGame& game, int kind);

struct RequiredArchive {
    std::string path;                  // as handed to the game (UTF-8, the short form if needed)
    std::vector<std::string> folders;  // DLC subfolders whose DLC lies in the game's folder
};

// The archives of mods.txt that exist, in file order, with their kept DLC subfolders and the log
// lines for what is missing or dropped. `short_form` gives a path's plain-ASCII short form (or "").
std::vector<RequiredArchive> RequiredArchives(
    const ModsTxt& list, const std::filesystem::path& game_folder,
    const std::function<std::string(const std::filesystem::path&)>& short_form);

// True when the game's folder holds a "dlc_*.scs".
bool GameFolderHasDlcs(const std::filesystem::path& game_folder);

struct MountFlags {
    std::atomic<bool> stop{false};
    std::atomic<bool> mounted{false};
    std::atomic<bool> done{false};
    std::atomic<bool> user_pool_seen{false};
    std::atomic<bool> dlc_expected{false};
    std::atomic<bool> after_next{false};
};

// After a successful mount of the game into a pool of `pool_kind`: the moment's text when this is
// the moment to mount ours, else null (the user-pool mount is noted on the way).
const char* ChooseMountMoment(MountFlags& flags, int pool_kind, const PoolKinds& kinds);

// Opens and mounts every archive into the mod pool, last line first, priorities 999 + k, with the
// DLC subfolders at the same priority. Returns the number mounted; sets `done`.
int MountEverything(ModsGame& game, const PoolKinds& kinds, const std::vector<RequiredArchive>& archives,
                    const char* moment, uint64_t uptime_ms, MountFlags& flags);

// What the mount detour does after the game's own call returned `result` for `pool`.
void AfterGameMount(ModsGame& game, MountFlags& flags, const PoolKinds& kinds,
                    const std::vector<RequiredArchive>& archives, uintptr_t pool, bool result, uint64_t uptime_ms);

}  // namespace vorlan
