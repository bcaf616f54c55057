// The game side of the mods mounting in the running game: the mount chain found by signature
// (open_archive, mount, the pool-name table and the pool array, optionally the zip branch of
// open_archive) and the guarded calls into it.
#pragma once

#include <cstdint>

#include "core/runtime/guard.h"
#include "core/world/mods_mount.h"

namespace vorlan {

struct MountChain {
    uintptr_t open_archive = 0, mount = 0;
    uintptr_t pool_names = 0, pool_count = 0, pool_array = 0;
    uint32_t kind_offset = 0;
    PoolKinds kinds;
    bool zip = false;
    uint32_t zip_size = 0, valid_offset = 0;
    uintptr_t allocate = 0, zip_constructor = 0;
};

// The lookups of the chain with their log lines; false (after "[mods] mount-keten niet gevonden in
// deze game-versie: mods niet gemount") when a required piece is missing.
bool ResolveMountChain(MountChain& chain);

// The game's mount function: (pool, archive, mount point, priority) -> accepted.
using GameMountFunction = bool(VORLAN_GAME_ABI*)(void*, void*, const GameString*, uint32_t);

class GameModsSide : public ModsGame {
public:
    explicit GameModsSide(const MountChain& chain) : chain_(chain) {}
    // Once `mount` is hooked our own mounts go to the game's original through the trampoline.
    void SetMountOriginal(void* original) { original_ = original; }

    bool PoolCount(uint64_t& count) override;
    bool PoolAt(size_t index, uintptr_t& pool) override;
    bool PoolKind(uintptr_t pool, int32_t& kind) override;
    uintptr_t OpenArchive(const std::string& path, bool& fault) override;
    bool Mount(uintptr_t pool, uintptr_t archive, uint32_t priority, bool& fault) override;
    bool HasZip() override { return chain_.zip; }
    Zip OpenZipFolder(const std::string& path, const std::string& folder, uintptr_t& archive) override;

private:
    MountChain chain_;
    void* original_ = nullptr;
};

}  // namespace vorlan
