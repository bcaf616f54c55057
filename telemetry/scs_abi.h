// Our own declarations of the game's telemetry interface (64-bit layout), written from the binary
// facts the game and a plug-in must agree on. The stand-in game uses the same header, so both sides
// of every end-to-end test speak exactly this layout; the static_asserts pin it to the game's.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vorlan::scs {

using Result = int32_t;
constexpr Result kOk = 0;
constexpr Result kUnsupported = -1;
constexpr Result kInvalidParameter = -2;
constexpr Result kAlreadyRegistered = -3;
constexpr Result kNotFound = -4;
constexpr Result kUnsupportedType = -5;
constexpr Result kNotNow = -6;
constexpr Result kGenericError = -7;

constexpr uint32_t MakeVersion(uint32_t major, uint32_t minor) { return (major << 16) | minor; }
constexpr uint32_t kTelemetryVersion100 = MakeVersion(1, 0);
constexpr uint32_t kTelemetryVersion101 = MakeVersion(1, 1);

using LogType = int32_t;
constexpr LogType kLogMessage = 0;
constexpr LogType kLogWarning = 1;
constexpr LogType kLogError = 2;

using Event = uint32_t;
constexpr Event kEventInvalid = 0;
constexpr Event kEventFrameStart = 1;
constexpr Event kEventFrameEnd = 2;
constexpr Event kEventPaused = 3;
constexpr Event kEventStarted = 4;
constexpr Event kEventConfiguration = 5;
constexpr Event kEventGameplay = 6;

constexpr uint32_t kIndexNone = 0xFFFFFFFFu;
constexpr uint32_t kChannelFlagNone = 0;
constexpr uint32_t kChannelFlagEachFrame = 1;
constexpr uint32_t kChannelFlagNoValue = 2;

using ValueType = uint32_t;
constexpr ValueType kTypeInvalid = 0;
constexpr ValueType kTypeBool = 1;
constexpr ValueType kTypeS32 = 2;
constexpr ValueType kTypeU32 = 3;
constexpr ValueType kTypeU64 = 4;
constexpr ValueType kTypeFloat = 5;
constexpr ValueType kTypeDouble = 6;
constexpr ValueType kTypeFVector = 7;
constexpr ValueType kTypeDVector = 8;
constexpr ValueType kTypeEuler = 9;
constexpr ValueType kTypeFPlacement = 10;
constexpr ValueType kTypeDPlacement = 11;
constexpr ValueType kTypeString = 12;
constexpr ValueType kTypeS64 = 13;

struct FVector {
    float x, y, z;
};
struct DVector {
    double x, y, z;
};
struct Euler {
    float heading, pitch, roll;  // turns
};
struct FPlacement {
    FVector position;
    Euler orientation;
};
struct DPlacement {
    DVector position;
    Euler orientation;
    uint32_t padding;
};

struct Value {
    ValueType type;
    uint32_t padding;
    union {
        uint8_t value_bool;  // non-zero = true
        int32_t value_s32;
        uint32_t value_u32;
        uint64_t value_u64;
        int64_t value_s64;
        float value_float;
        double value_double;
        FVector value_fvector;
        DVector value_dvector;
        Euler value_euler;
        FPlacement value_fplacement;
        DPlacement value_dplacement;
        const char* value_string;
        uint8_t raw[40];
    };
};

struct NamedValue {
    const char* name;
    uint32_t index;
    uint32_t padding;
    Value value;
};

struct FrameStartInfo {
    uint32_t flags;  // bit 0: timer restart
    uint32_t padding;
    uint64_t render_time;
    uint64_t simulation_time;
    uint64_t paused_simulation_time;
};

// Configuration and gameplay events share this shape: an id and a list ended by a null name.
struct NamedEventInfo {
    const char* id;
    const NamedValue* attributes;
};

using LogFn = void (*)(LogType type, const char* message);
using EventCallback = void (*)(Event event, const void* event_info, void* context);
using ChannelCallback = void (*)(const char* name, uint32_t index, const Value* value, void* context);
using RegisterForEventFn = Result (*)(Event event, EventCallback callback, void* context);
using UnregisterFromEventFn = Result (*)(Event event);
using RegisterForChannelFn = Result (*)(const char* name, uint32_t index, ValueType type, uint32_t flags,
                                        ChannelCallback callback, void* context);
using UnregisterFromChannelFn = Result (*)(const char* name, uint32_t index, ValueType type);

// Versions 1.00 and 1.01 share these parameters.
struct InitParams {
    const char* game_name;
    const char* game_id;
    uint32_t game_version;
    uint32_t padding;
    LogFn log;
    RegisterForEventFn register_for_event;
    UnregisterFromEventFn unregister_from_event;
    RegisterForChannelFn register_for_channel;
    UnregisterFromChannelFn unregister_from_channel;
};

using InitFn = Result (*)(uint32_t version, const InitParams* params);
using ShutdownFn = void (*)();

static_assert(sizeof(void*) == 8, "the telemetry interface is described for 64-bit processes");
static_assert(sizeof(FVector) == 12 && sizeof(DVector) == 24 && sizeof(Euler) == 12);
static_assert(sizeof(FPlacement) == 24 && sizeof(DPlacement) == 40);
static_assert(sizeof(Value) == 48 && offsetof(Value, value_bool) == 8);
static_assert(offsetof(DPlacement, orientation) == 24);
static_assert(sizeof(NamedValue) == 64 && offsetof(NamedValue, index) == 8 && offsetof(NamedValue, value) == 16);
static_assert(sizeof(FrameStartInfo) == 32 && offsetof(FrameStartInfo, render_time) == 8 &&
              offsetof(FrameStartInfo, simulation_time) == 16 &&
              offsetof(FrameStartInfo, paused_simulation_time) == 24);
static_assert(sizeof(NamedEventInfo) == 16);
static_assert(sizeof(InitParams) == 64 && offsetof(InitParams, game_version) == 16 && offsetof(InitParams, log) == 24 &&
              offsetof(InitParams, register_for_event) == 32 && offsetof(InitParams, unregister_from_event) == 40 &&
              offsetof(InitParams, register_for_channel) == 48 && offsetof(InitParams, unregister_from_channel) == 56);

}  // namespace vorlan::scs
