// The game functions, globals and offsets that the core reaches by signature: one row per lookup
// (name, pattern, what is taken from the match, cross-checks) and the resolved values, written once
// by the feature that owns the row and read afterwards.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vorlan {

enum class SigId : uint16_t {
    CheatJob,
    UnitNames,
    RewardInput,
    Reward,
    AcceptJob,
    FreightMarket,
    PlanRoute,
    GameControl,
    ActorInitBegin,
    ActorInitSettings,
    ActorInitGameCtrl,
    LoadUnitTreeTruck,
    ExportTruck,
    LoadUnitTreeTrailer,
    UfsRoot,
    RegisterTraffic,
    ActorUpdate,
    ReleaseUnit,
    PhysicsAddToScene,
    PhysicsRemoveFromScene,
    PhysxSetRigidBodyFlag,
    PhysicsSetCollisionGroup,
    MakeTrailer,
    ActorRender,
    TruckSoundSet,
    PlayHorn,
    CreateSound,
    LightRound,
    HeadlightProjector,
    PlaySound,
    SoundParam,
    SetSoundParam,
    PublishPlacements,
    DriverLoad,
    DriverDraw,
    DriverUpdate,
    HornGameCtrl,
    OpenArchive,
    Mount,
    MountLogLine,
    PoolList,
    ZipBranch,
    SkyTime,
    Sky,
    DashboardClock,
    ConsoleWindow,
    LimiterActive,
    LimiterSet,
    TrafficManager,
    TrafficAiVtable,
    TrafficRoadLane,
    TrafficSpawn,
    TrafficRemove,
    TrafficPhysics,
    TrafficPhysicsCall,
    Count
};

enum class TakeKind : uint8_t {
    Entry,       // match + offset (a function entry, or an instruction site)
    CallTarget,  // ResolveRel32(match + offset, 1, 5) of an E8 call
    Global,      // ResolveRel32 of the `length`-byte RIP-relative instruction at match + offset
    Field32,     // the 32-bit value stored at match + offset (field offset, immediate)
    Byte8,       // the byte stored at match + offset
};

struct SigTake {
    TakeKind kind;
    uint8_t length;  // instruction length for CallTarget/Global, value size otherwise
    uint16_t offset;
    const char* what;
};

enum class CheckKind : uint8_t {
    SameAs,           // take `take` equals take `other_take` of row `other` (when that row is known)
    Confirms,         // the same test, but a mismatch drops row `other` (marked CheckFailed) and
                      // keeps this row, whose values tell what the game really calls there
    Text,             // take `take` points to the zero-terminated `text`
    FunctionStart,    // take `take` is a function start in the exception directory
    ConsolePrologue,  // take `take` begins with the console function's first 9 bytes
};

struct SigCheck {
    CheckKind kind;
    uint8_t take;
    SigId other;
    uint8_t other_take;
    const char* text;
};

enum SigFlags : uint32_t {
    kSigFunctionStart = 1,  // the match must be a function start
    kSigRequired = 2,       // the owning feature stays off without it
    kSigOptional = 4,       // the owning feature goes on without it
    kSigHooked = 8,         // the match is hooked
};

constexpr size_t kMaxSigTakes = 6;
constexpr size_t kMaxSigChecks = 2;

struct SignatureRow {
    SigId id;
    const char* name;
    const char* pattern;
    SigTake takes[kMaxSigTakes];
    uint8_t take_count;
    uint32_t flags;
    SigId after;      // must lie after this row's match ...
    uint32_t within;  // ... by less than this many bytes
    SigCheck checks[kMaxSigChecks];
    uint8_t check_count;
    const char* user;
};

const SignatureRow* SignatureRows();
const SignatureRow& SignatureRowOf(SigId id);
constexpr size_t kSignatureRowCount = static_cast<size_t>(SigId::Count);

enum class LookupResult : uint8_t {
    NotYet,   // never looked up
    Found,    // match, every take and every check passed
    Missing,  // zero or several matches (FindSignature logged it)
    NotFunctionStart,
    OutOfPlace,   // not within `within` bytes after its anchor row
    CheckFailed,  // a cross-check failed; `failed_check` tells which
    Unreadable,   // an operand to take lies in memory that cannot be read
};

struct SignatureEntry {
    LookupResult result = LookupResult::NotYet;
    uint8_t failed_check = 0;
    uintptr_t match = 0;
    uintptr_t values[kMaxSigTakes] = {};
};

// Looks the row up once (later calls return the stored outcome), resolves its takes and runs its
// checks. True when the result is Found. The owning feature logs its own "staat uit" line.
bool LookupSignature(SigId id);
// Runs the lookup again even when it was done (the remote pipeline keeps a previous value itself).
bool LookupSignatureAgain(SigId id);
SignatureEntry GameFunction(SigId id);
// Shorthand: take i of the row, 0 unless the lookup succeeded.
uintptr_t GameValue(SigId id, size_t take = 0);
// Drops a stored outcome (a feature that rejects an entry after its own check; tests).
void ForgetGameFunction(SigId id);

}  // namespace vorlan
