#include "core/world/mods_mount.h"

#include <algorithm>
#include <cstddef>

#include "core/world/zip_directory.h"
#include "foundation/mods_txt.h"
#include "foundation/log.h"
#include "platform/platform.h"

namespace vorlan {
namespace {

namespace fs = std::filesystem;

bool HasHighCharacters(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) > 126; });
}

bool IsFile(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

}  // namespace

uintptr_t FindPool(ModsGame& game, int kind) {
    uint64_t count = 0;
    if (kind < 0 || !game.PoolCount(count) || count > kMaxGamePools) return 0;
    for (size_t i = 0; i < count; ++i) {
        uintptr_t pool = 0;
        int32_t pool_kind = -1;
        if (game.PoolAt(i, pool) && pool && game.PoolKind(pool, pool_kind) && pool_kind == kind) return pool;
    }
    return 0;
}

bool GameFolderHasDlcs(const fs::path& game_folder) {
    std::error_code ec;
    for (fs::directory_iterator it(game_folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = platform::PathUtf8(it->path().filename());
        std::string lower = name;
        for (char& c : lower)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (lower.starts_with("dlc_") && lower.ends_with(".scs") && IsFile(it->path())) return true;
    }
    return false;
}

std::vector<RequiredArchive> RequiredArchives(const ModsTxt& list, const fs::path& game_folder,
                                              const std::function<std::string(const fs::path&)>& short_form) {
    std::vector<RequiredArchive> out;
    for (const std::string& line : list.refused)
        Log("[mods] regel met stuurtekens in mods.txt overgeslagen (%zu tekens)", line.size());
    for (const std::string& line : list.archives) {
        const fs::path path = PathFromUtf8(line);
        if (!IsFile(path)) {
            Log("[mods] ontbreekt, overgeslagen: %s", line.c_str());
            continue;
        }
        RequiredArchive archive;
        archive.path = line;
        if (HasHighCharacters(line)) {
            const std::string shorter = short_form(path);
            if (!shorter.empty()) archive.path = shorter;
        }
        const ZipDlcFolders zip = ReadZipDlcFoldersFromFile(path);
        for (const std::string& folder : zip.folders) {
            const bool present = IsFile(game_folder / (folder + ".scs"));
            Log("[mods] %s: submap %s: %s", line.c_str(), folder.c_str(),
                present ? "DLC aanwezig, wordt gemount" : "DLC niet aanwezig, overgeslagen");
            if (present) archive.folders.push_back(folder);
        }
        out.push_back(std::move(archive));
    }
    return out;
}

const char* ChooseMountMoment(MountFlags& flags, int pool_kind, const PoolKinds& kinds) {
    if (flags.after_next.load()) return "na een mount van de game";
    if (pool_kind == kinds.user) {
        flags.user_pool_seen.store(true);
        if (flags.dlc_expected.load()) return nullptr;
        return "na de user-pool van de game";
    }
    if (flags.dlc_expected.load() && flags.user_pool_seen.load() && pool_kind == kinds.scs)
        return "bij de DLC-mount van het profiel (zoals de Mod Manager)";
    return nullptr;
}

int MountEverything(ModsGame& game, const PoolKinds& kinds, const std::vector<RequiredArchive>& archives,
                    const char* moment, uint64_t uptime_ms, MountFlags& flags) {
    const uintptr_t pool = FindPool(game, kinds.mod);
    if (!pool) {
        Log("[mods] geen mod-pool gevonden: niets gemount");
        flags.done.store(true);
        return 0;
    }
    Log("[mods] mounten %s (game draait %llu ms): %zu archief(en) in de mod-pool", moment,
        static_cast<unsigned long long>(uptime_ms), archives.size());
    int mounted = 0;
    size_t k = 0;
    for (auto it = archives.rbegin(); it != archives.rend(); ++it) {
        ++k;
        const uint32_t priority = kModPriorityBase + static_cast<uint32_t>(k);
        Log("[mods] %zu/%zu prioriteit %u: %s", k, archives.size(), priority, it->path.c_str());
        bool fault = false;
        const uintptr_t archive = game.OpenArchive(it->path, fault);
        if (fault || !archive) {
            Log("[mods]   mislukt: %s", fault ? "fout in de game-aanroep" : "archief niet te openen");
            continue;
        }
        const bool ok = game.Mount(pool, archive, priority, fault);
        if (fault || !ok) {
            Log("[mods]   mislukt: %s", fault ? "fout in de game-aanroep" : "mount weigert");
            continue;
        }
        ++mounted;
        if (!game.HasZip()) continue;
        for (const std::string& folder : it->folders) {
            uintptr_t sub = 0;
            const ModsGame::Zip zip = game.OpenZipFolder(it->path, folder, sub);
            const char* what = "niet te openen";
            if (zip == ModsGame::Zip::Fault) {
                what = "fout in de game-aanroep";
            } else if (zip == ModsGame::Zip::Valid) {
                bool sub_fault = false;
                const bool sub_ok = game.Mount(pool, sub, priority, sub_fault);
                what = sub_fault ? "fout in de game-aanroep" : sub_ok ? "gemount" : "mount weigert";
            }
            Log("[mods]   submap %s: %s", folder.c_str(), what);
        }
    }
    Log("[mods] %d van %zu gemount", mounted, archives.size());
    flags.done.store(true);
    return mounted;
}

void AfterGameMount(ModsGame& game, MountFlags& flags, const PoolKinds& kinds,
                    const std::vector<RequiredArchive>& archives, uintptr_t pool, bool result, uint64_t uptime_ms) {
    if (flags.mounted.load() || !result || !pool) return;
    int32_t kind = -1;
    if (!game.PoolKind(pool, kind)) return;
    const char* moment = ChooseMountMoment(flags, kind, kinds);
    if (!moment) return;
    bool expected = false;
    if (!flags.mounted.compare_exchange_strong(expected, true)) return;
    MountEverything(game, kinds, archives, moment, uptime_ms, flags);
}

}  // namespace vorlan
