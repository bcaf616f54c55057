// The stand-in game's side of the telemetry interface: loads a plug-in, answers its registrations
// and delivers events and channel values the way the game does.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "telemetry/scs_abi.h"

namespace vorlan::standin {

struct HostOptions {
    std::string game_id = "eut2";
    std::string game_name = "Euro Truck Simulator 2";
    uint32_t game_version = scs::MakeVersion(1, 18);
    uint32_t newest_version = scs::kTelemetryVersion101;  // init is tried from here down to 1.00
    bool legacy_trailer = false;  // a game build that only knows "trailer.connected" and friends
};

struct LoadedPlugin;

class GameHost {
public:
    explicit GameHost(HostOptions options);
    ~GameHost();
    GameHost(const GameHost&) = delete;
    GameHost& operator=(const GameHost&) = delete;

    // Loads the library and calls its init with the newest version first, then older ones while
    // it answers "unsupported". False when it cannot be loaded or refuses every version.
    bool Load(const std::filesystem::path& file);
    // Calls shutdown and unloads the library (once).
    void Unload();
    bool Loaded() const { return plugin_ != nullptr; }
    int32_t InitResult() const { return init_result_; }

    // Events. `Dispatch*` calls whatever the plug-in registered, if anything.
    void DispatchEvent(scs::Event event, const void* info);
    void DispatchNamedEvent(scs::Event event, const char* id, const std::vector<scs::NamedValue>& attributes);
    // Calls the channel callback for `name` when registered; `value` null = not available now.
    void DispatchChannel(const char* name, const scs::Value* value);
    bool HasChannel(const char* name) const;

private:
    struct EventRegistration {
        scs::EventCallback callback = nullptr;
        void* context = nullptr;
    };
    struct ChannelRegistration {
        std::string name;
        uint32_t index;
        scs::ValueType type;
        uint32_t flags;
        scs::ChannelCallback callback;
        void* context;
    };

    static void LogThunk(scs::LogType type, const char* message);
    static scs::Result RegisterEventThunk(scs::Event event, scs::EventCallback callback, void* context);
    static scs::Result UnregisterEventThunk(scs::Event event);
    static scs::Result RegisterChannelThunk(const char* name, uint32_t index, scs::ValueType type, uint32_t flags,
                                            scs::ChannelCallback callback, void* context);
    static scs::Result UnregisterChannelThunk(const char* name, uint32_t index, scs::ValueType type);

    HostOptions options_;
    LoadedPlugin* plugin_ = nullptr;
    int32_t init_result_ = scs::kUnsupported;
    bool in_init_ = false;
    EventRegistration events_[8];
    std::vector<ChannelRegistration> channels_;
};

// The channels this stand-in game offers, with their value types.
scs::ValueType ChannelType(const char* name, bool legacy_trailer);

}  // namespace vorlan::standin
