// Index
//   Library loading   LoadedPlugin (LoadLibraryW / dlopen)
//   Registration      the five callbacks handed to the plug-in in its init parameters
//   Dispatch          events and channel values towards the plug-in
#include "tools/standin/host.h"

#include <cstdio>
#include <cstring>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace vorlan::standin {

// ---- Library loading ----------------------------------------------------------------------------
struct LoadedPlugin {
#if defined(_WIN32)
    HMODULE module = nullptr;
#else
    void* module = nullptr;
#endif
    scs::InitFn init = nullptr;
    scs::ShutdownFn shutdown = nullptr;
};

namespace {

GameHost* g_host = nullptr;  // the SDK's callbacks carry no context, like the game's

LoadedPlugin* OpenPlugin(const std::filesystem::path& file) {
    auto* plugin = new LoadedPlugin;
#if defined(_WIN32)
    plugin->module = LoadLibraryW(file.c_str());
    if (plugin->module) {
        plugin->init = reinterpret_cast<scs::InitFn>(
            reinterpret_cast<void*>(GetProcAddress(plugin->module, "scs_telemetry_init")));
        plugin->shutdown = reinterpret_cast<scs::ShutdownFn>(
            reinterpret_cast<void*>(GetProcAddress(plugin->module, "scs_telemetry_shutdown")));
    } else {
        std::printf("[standin] cannot load %s (error %lu)\n", file.string().c_str(), GetLastError());
    }
#else
    plugin->module = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (plugin->module) {
        plugin->init = reinterpret_cast<scs::InitFn>(dlsym(plugin->module, "scs_telemetry_init"));
        plugin->shutdown = reinterpret_cast<scs::ShutdownFn>(dlsym(plugin->module, "scs_telemetry_shutdown"));
    } else {
        std::printf("[standin] cannot load %s (%s)\n", file.string().c_str(), dlerror());
    }
#endif
    if (plugin->module && (!plugin->init || !plugin->shutdown)) {
        std::printf("[standin] %s does not export the telemetry entry points\n", file.string().c_str());
    }
    return plugin;
}

void ClosePlugin(LoadedPlugin* plugin) {
    if (plugin->module) {
#if defined(_WIN32)
        FreeLibrary(plugin->module);
#else
        dlclose(plugin->module);
#endif
    }
    delete plugin;
}

}  // namespace

scs::ValueType ChannelType(const char* name, bool legacy_trailer) {
    struct Known {
        const char* name;
        scs::ValueType type;
    };
    static const Known known[] = {
        {"truck.world.placement", scs::kTypeDPlacement},
        {"truck.speed", scs::kTypeFloat},
        {"truck.cabin.offset", scs::kTypeFPlacement},
        {"truck.head.offset", scs::kTypeFPlacement},
        {"truck.light.parking", scs::kTypeBool},
        {"truck.light.beam.low", scs::kTypeBool},
        {"truck.light.beam.high", scs::kTypeBool},
        {"truck.light.brake", scs::kTypeBool},
        {"truck.light.reverse", scs::kTypeBool},
        {"truck.lblinker", scs::kTypeBool},
        {"truck.rblinker", scs::kTypeBool},
        {"truck.hazard.warning", scs::kTypeBool},
        {"truck.light.beacon", scs::kTypeBool},
        {"truck.light.aux.front", scs::kTypeU32},
        {"truck.light.aux.roof", scs::kTypeU32},
        {"truck.effective.steering", scs::kTypeFloat},
        {"truck.engine.rpm", scs::kTypeFloat},
        {"truck.effective.throttle", scs::kTypeFloat},
        {"game.time", scs::kTypeU32},
        {"truck.engine.enabled", scs::kTypeBool},
    };
    for (const Known& k : known) {
        if (std::strcmp(k.name, name) == 0) return k.type;
    }
    const char* trailer_connected = legacy_trailer ? "trailer.connected" : "trailer.0.connected";
    const char* trailer_placement = legacy_trailer ? "trailer.world.placement" : "trailer.0.world.placement";
    if (std::strcmp(name, trailer_connected) == 0) return scs::kTypeBool;
    if (std::strcmp(name, trailer_placement) == 0) return scs::kTypeDPlacement;
    return scs::kTypeInvalid;
}

GameHost::GameHost(HostOptions options) : options_(std::move(options)) { g_host = this; }

GameHost::~GameHost() {
    Unload();
    if (g_host == this) g_host = nullptr;
}

// ---- Registration -------------------------------------------------------------------------------
void GameHost::LogThunk(scs::LogType type, const char* message) {
    static const char* const kinds[] = {"message", "warning", "error"};
    const char* kind = (type >= 0 && type <= 2) ? kinds[type] : "?";
    std::printf("[game log %s] %s\n", kind, message ? message : "(null)");
    std::fflush(stdout);
}

scs::Result GameHost::RegisterEventThunk(scs::Event event, scs::EventCallback callback, void* context) {
    if (!g_host || !callback || event == scs::kEventInvalid || event > scs::kEventGameplay) {
        return scs::kInvalidParameter;
    }
    if (!g_host->in_init_) return scs::kNotNow;
    EventRegistration& slot = g_host->events_[event];
    if (slot.callback) return scs::kAlreadyRegistered;
    slot = {callback, context};
    return scs::kOk;
}

scs::Result GameHost::UnregisterEventThunk(scs::Event event) {
    if (!g_host || event > scs::kEventGameplay) return scs::kInvalidParameter;
    if (!g_host->events_[event].callback) return scs::kNotFound;
    g_host->events_[event] = {};
    return scs::kOk;
}

scs::Result GameHost::RegisterChannelThunk(const char* name, uint32_t index, scs::ValueType type, uint32_t flags,
                                           scs::ChannelCallback callback, void* context) {
    if (!g_host || !name || !callback) return scs::kInvalidParameter;
    if (!g_host->in_init_) return scs::kNotNow;
    const scs::ValueType offered = ChannelType(name, g_host->options_.legacy_trailer);
    if (offered == scs::kTypeInvalid || index != scs::kIndexNone) return scs::kNotFound;
    if (offered != type) return scs::kUnsupportedType;
    for (const ChannelRegistration& c : g_host->channels_) {
        if (c.name == name && c.type == type) return scs::kAlreadyRegistered;
    }
    g_host->channels_.push_back({name, index, type, flags, callback, context});
    return scs::kOk;
}

scs::Result GameHost::UnregisterChannelThunk(const char* name, uint32_t index, scs::ValueType type) {
    if (!g_host || !name) return scs::kInvalidParameter;
    for (size_t i = 0; i < g_host->channels_.size(); ++i) {
        const ChannelRegistration& c = g_host->channels_[i];
        if (c.name == name && c.index == index && c.type == type) {
            g_host->channels_.erase(g_host->channels_.begin() + static_cast<std::ptrdiff_t>(i));
            return scs::kOk;
        }
    }
    return scs::kNotFound;
}

bool GameHost::Load(const std::filesystem::path& file) {
    Unload();
    LoadedPlugin* plugin = OpenPlugin(file);
    if (!plugin->init || !plugin->shutdown) {
        ClosePlugin(plugin);
        return false;
    }
    scs::InitParams params{};
    params.game_name = options_.game_name.c_str();
    params.game_id = options_.game_id.c_str();
    params.game_version = options_.game_version;
    params.log = &LogThunk;
    params.register_for_event = &RegisterEventThunk;
    params.unregister_from_event = &UnregisterEventThunk;
    params.register_for_channel = &RegisterChannelThunk;
    params.unregister_from_channel = &UnregisterChannelThunk;

    // Like the game: newest interface first, then each older minor version while the answer is
    // "unsupported". A failed attempt leaves no registrations behind.
    for (uint32_t version = options_.newest_version;; --version) {
        in_init_ = true;
        init_result_ = plugin->init(version, &params);
        in_init_ = false;
        std::printf("[standin] scs_telemetry_init(%u.%02u) = %d\n", version >> 16, version & 0xFFFF, init_result_);
        std::fflush(stdout);
        if (init_result_ == scs::kOk) break;
        for (EventRegistration& e : events_) e = {};
        channels_.clear();
        if (init_result_ != scs::kUnsupported || (version & 0xFFFF) == 0) break;
    }
    if (init_result_ != scs::kOk) {
        ClosePlugin(plugin);
        return false;
    }
    plugin_ = plugin;
    return true;
}

void GameHost::Unload() {
    if (!plugin_) return;
    plugin_->shutdown();
    for (EventRegistration& e : events_) e = {};
    channels_.clear();
    ClosePlugin(plugin_);
    plugin_ = nullptr;
    std::printf("[standin] plug-in unloaded\n");
    std::fflush(stdout);
}

// ---- Dispatch -----------------------------------------------------------------------------------
void GameHost::DispatchEvent(scs::Event event, const void* info) {
    if (event > scs::kEventGameplay) return;
    const EventRegistration& e = events_[event];
    if (e.callback) e.callback(event, info, e.context);
}

void GameHost::DispatchNamedEvent(scs::Event event, const char* id, const std::vector<scs::NamedValue>& attributes) {
    std::vector<scs::NamedValue> terminated = attributes;
    terminated.push_back(scs::NamedValue{});  // the list ends with a null name
    scs::NamedEventInfo info{id, terminated.data()};
    DispatchEvent(event, &info);
}

void GameHost::DispatchChannel(const char* name, const scs::Value* value) {
    for (const ChannelRegistration& c : channels_) {
        if (c.name == name) c.callback(c.name.c_str(), c.index, value, c.context);
    }
}

bool GameHost::HasChannel(const char* name) const {
    for (const ChannelRegistration& c : channels_) {
        if (c.name == name) return true;
    }
    return false;
}

}  // namespace vorlan::standin
