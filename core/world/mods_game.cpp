#include "core/world/mods_game.h"

#include <cstring>

#include "core/runtime/game_functions.h"
#include "core/runtime/guard.h"
#include "foundation/log.h"

namespace vorlan {
namespace {

constexpr size_t kPoolNameCount = 8;
constexpr char kMountAnchor[] = "[fs] device %s mounted to %s pool.";

// Step numbers of the guarded calls, so that a fault report names the call.
constexpr uint32_t kStepOpenArchive = 6401;
constexpr uint32_t kStepMount = 6402;
constexpr uint32_t kStepAllocate = 6403;
constexpr uint32_t kStepZip = 6404;
constexpr uint32_t kStepDestroy = 6405;

using OpenArchiveFunction = void*(VORLAN_GAME_ABI*)(int, const GameString*, int, int, int);
using AllocateFunction = void*(VORLAN_GAME_ABI*)(uint64_t);
using ZipConstructor = void*(VORLAN_GAME_ABI*)(void*, const GameString*, const GameString*);
using Destructor = void*(VORLAN_GAME_ABI*)(void*, uint32_t);

GameString Text(const std::string& text) {
    return {text.c_str(), static_cast<uint32_t>(text.size()), static_cast<uint32_t>(text.size() + 1)};
}

}  // namespace

bool ResolveMountChain(MountChain& chain) {
    const bool open = LookupSignature(SigId::OpenArchive);
    const bool mount = LookupSignature(SigId::Mount);
    const bool line = LookupSignature(SigId::MountLogLine);
    const bool pools = LookupSignature(SigId::PoolList);
    auto failed = [] {
        Log("[mods] mount-keten niet gevonden in deze game-versie: mods niet gemount");
        return false;
    };
    if (GameFunction(SigId::OpenArchive).result == LookupResult::NotFunctionStart ||
        GameFunction(SigId::Mount).result == LookupResult::NotFunctionStart)
        Log("[mods] open_archive of mount is geen functiebegin volgens .pdata: niet mounten");
    const LookupResult anchor = GameFunction(SigId::MountLogLine).result;
    if (anchor == LookupResult::CheckFailed || anchor == LookupResult::OutOfPlace)
        Log("[mods] het anker \"%s\" klopt niet bij mount: niet mounten", kMountAnchor);
    if (!open || !mount || !line || !pools) return failed();
    chain.open_archive = GameValue(SigId::OpenArchive);
    chain.mount = GameValue(SigId::Mount);
    chain.kind_offset = static_cast<uint32_t>(GameValue(SigId::MountLogLine, 1));
    chain.pool_names = GameValue(SigId::MountLogLine, 2);
    chain.pool_count = GameValue(SigId::PoolList, 0);
    chain.pool_array = GameValue(SigId::PoolList, 1);
    PoolKinds kinds;
    for (size_t i = 0; i < kPoolNameCount; ++i) {
        uintptr_t name = 0;
        if (!SafeRead(chain.pool_names + i * sizeof(uintptr_t), &name) || !name) continue;
        if (kinds.mod < 0 && SafeCompareText(name, "mod")) kinds.mod = static_cast<int>(i);
        if (kinds.user < 0 && SafeCompareText(name, "user")) kinds.user = static_cast<int>(i);
        if (kinds.scs < 0 && SafeCompareText(name, "scs")) kinds.scs = static_cast<int>(i);
    }
    if (kinds.mod < 0 || kinds.user < 0 || kinds.scs < 0) {
        Log("[mods] poolnamen \"mod\"/\"user\"/\"scs\" niet gevonden: niet mounten");
        return failed();
    }
    chain.kinds = kinds;
    Log("[mods] keten gevonden: soort-veld +0x%X, mod = %d, user = %d, scs = %d", chain.kind_offset, kinds.mod,
        kinds.user, kinds.scs);
    if (LookupSignature(SigId::ZipBranch)) {
        chain.zip = true;
        chain.zip_size = static_cast<uint32_t>(GameValue(SigId::ZipBranch, 0));
        chain.allocate = GameValue(SigId::ZipBranch, 1);
        chain.zip_constructor = GameValue(SigId::ZipBranch, 2);
        chain.valid_offset = static_cast<uint32_t>(GameValue(SigId::ZipBranch, 3));
        Log("[mods] zip-constructor gevonden: grootte 0x%X, geldig-byte +0x%X", chain.zip_size, chain.valid_offset);
    } else {
        Log("[mods] zip-tak niet gevonden in open_archive: dlc_-submappen worden niet gemount");
    }
    return true;
}

bool GameModsSide::PoolCount(uint64_t& count) { return SafeRead(chain_.pool_count, &count); }

bool GameModsSide::PoolAt(size_t index, uintptr_t& pool) {
    uintptr_t array = 0;
    return SafeRead(chain_.pool_array, &array) && array && SafeRead(array + index * sizeof(uintptr_t), &pool);
}

bool GameModsSide::PoolKind(uintptr_t pool, int32_t& kind) { return SafeRead(pool + chain_.kind_offset, &kind); }

uintptr_t GameModsSide::OpenArchive(const std::string& path, bool& fault) {
    const GameString name = Text(path);
    void* archive = nullptr;
    auto fn = reinterpret_cast<OpenArchiveFunction>(chain_.open_archive);
    fault = !GuardedCall(kStepOpenArchive, fn, &archive, kOpenArchiveKind, &name, 1, 2, -1);
    return fault ? 0 : reinterpret_cast<uintptr_t>(archive);
}

bool GameModsSide::Mount(uintptr_t pool, uintptr_t archive, uint32_t priority, bool& fault) {
    static const std::string kNoMountPoint;
    const GameString mount_point = Text(kNoMountPoint);
    auto fn = reinterpret_cast<GameMountFunction>(original_ ? reinterpret_cast<uintptr_t>(original_) : chain_.mount);
    bool accepted = false;
    fault = !GuardedCall(kStepMount, fn, &accepted, reinterpret_cast<void*>(pool), reinterpret_cast<void*>(archive),
                         &mount_point, priority);
    return !fault && accepted;
}

ModsGame::Zip GameModsSide::OpenZipFolder(const std::string& path, const std::string& folder, uintptr_t& archive) {
    void* object = nullptr;
    if (!GuardedCall(kStepAllocate, reinterpret_cast<AllocateFunction>(chain_.allocate), &object,
                     uint64_t{chain_.zip_size}))
        return Zip::Fault;
    if (!object) return Zip::Invalid;
    const GameString archive_name = Text(path), folder_name = Text(folder);
    void* made = nullptr;
    if (!GuardedCall(kStepZip, reinterpret_cast<ZipConstructor>(chain_.zip_constructor), &made, object, &archive_name,
                     &folder_name))
        return Zip::Fault;
    uint8_t valid = 0;
    const uintptr_t at = reinterpret_cast<uintptr_t>(made ? made : object);
    if (SafeRead(at + chain_.valid_offset, &valid) && valid) {
        archive = at;
        return Zip::Valid;
    }
    // A zip object that did not open destroys itself through its table's first slot (with freeing).
    uintptr_t table = 0, destructor = 0;
    if (SafeRead(at, &table) && table && SafeRead(table, &destructor) && destructor) {
        void* ignored = nullptr;
        if (!GuardedCall(kStepDestroy, reinterpret_cast<Destructor>(destructor), &ignored, reinterpret_cast<void*>(at),
                         1u))
            return Zip::Fault;
    }
    return Zip::Invalid;
}

}  // namespace vorlan
