// Start and stop of the plug-in: the SDK registrations, the shared blocks, the connection to the
// server with its keep-alive thread, and the process-wide instance behind the exported entry points.
//
// Index
//   Plugin           construction, destruction
//   ScanDlc
//   Blocks           CreateBlocks, ReleaseBlocks
//   Connection       ConnectToServer
//   Keep-alive       KeepAliveThread, StartKeepAlive, StopKeepAlive
//   Entry points     event thunks, Initialize, Shutdown
#include <chrono>
#include <cstring>
#include <exception>
#include <system_error>

#include "foundation/log.h"
#include "foundation/player.h"
#include "foundation/settings.h"
#include "telemetry/plugin.h"

namespace vorlan::telemetry {

// ---- Plugin ---------------------------------------------------------------------------------------

namespace {
const TimeSource g_system_time;
}

Plugin::Plugin(const TimeSource* time_source) : time(time_source ? time_source : &g_system_time) {}

Plugin::~Plugin() {
    StopKeepAlive(*this);
    link.reset();
    if (network_started) platform::NetworkCleanup();
}

// ---- ScanDlc --------------------------------------------------------------------------------------

std::string ScanDlc(const std::filesystem::path& plugin_folder) {
    std::string list;
    if (plugin_folder.empty()) return list;
    // plug-in file -> plugins -> win_x64 -> bin -> game root
    const std::filesystem::path root = plugin_folder.parent_path().parent_path().parent_path();
    std::error_code ec;
    std::filesystem::directory_iterator it(root, ec);
    const std::filesystem::directory_iterator end;
    for (; !ec && it != end; it.increment(ec)) {
        const std::string name = DlcNameFromFile(platform::PathUtf8(it->path().filename()));
        if (!name.empty()) AppendDlcName(list, name);
    }
    return list;
}

// ---- Blocks ---------------------------------------------------------------------------------------

void CreateBlocks(Plugin& p) {
    struct Spec {
        BlockKind kind;
        size_t mapping;
        const char* failure;  // followed by ": <system error>"
    };
    static const Spec specs[] = {
        {BlockKind::Remote, 0, "Kon gedeeld geheugen voor andere spelers niet maken"},
        {BlockKind::Traffic, 1, "Kon gedeeld geheugen voor gedeeld verkeer niet maken"},
        {BlockKind::Server, 2, "Kon gedeeld geheugen voor chat en meldingen niet maken"},
        {BlockKind::State, 3, "Kon gedeeld geheugen niet maken"},
    };
    for (const Spec& s : specs) {
        platform::SharedMemory& m = p.mappings[s.mapping];
        const size_t size = BlockSize(s.kind);
        if (!m.CreateOrOpen(std::wstring(BlockName(s.kind)), size) || !m.Data() || m.Size() < size) {
            Log("%s: %lu", s.failure, static_cast<unsigned long>(platform::LastSystemError()));
            m.Close();
            continue;
        }
        void* data = m.Data();
        switch (s.kind) {
            case BlockKind::Remote:
                p.blocks.remote = static_cast<RemoteBlock*>(data);
                ResetBlock(*p.blocks.remote, kRemoteBlockVersion);
                break;
            case BlockKind::Traffic:
                p.blocks.traffic = static_cast<TrafficBlock*>(data);
                ResetBlock(*p.blocks.traffic, kTrafficBlockVersion);
                break;
            case BlockKind::Server:
                p.blocks.server = static_cast<ServerBlock*>(data);
                ResetBlock(*p.blocks.server, kServerBlockVersion);
                break;
            case BlockKind::State:
                p.blocks.state = static_cast<StateBlock*>(data);
                ResetBlock(*p.blocks.state, 0u);  // all zero; the version comes with the first frame
                Log("Gedeeld geheugen klaar voor de overlay");
                break;
        }
    }
}

void ReleaseBlocks(Plugin& p) {
    // The core reads these marks as "the plug-in has gone".
    if (p.blocks.state) StoreField(p.blocks.state->active, 0u);
    if (p.blocks.server) ExchangeField(p.blocks.server->connection_state, static_cast<uint32_t>(kConnectionNone));
    if (p.blocks.traffic) {
        ExchangeField(p.blocks.traffic->shared, 0u);
        ExchangeField(p.blocks.traffic->leader, 0u);
    }
    p.blocks = Blocks{};
    for (platform::SharedMemory& m : p.mappings) m.Close();
}

// ---- Connection -----------------------------------------------------------------------------------

ServerAddress SplitServerSetting(std::string_view text) {
    // Only a missing colon means "no port given"; an empty host or port goes to the resolver as it
    // stands, which decides what it means.
    const size_t colon = text.find(':');
    if (colon == std::string_view::npos) return {std::string(text), "27500"};
    return {std::string(text.substr(0, colon)), std::string(text.substr(colon + 1))};
}

bool ConnectToServer(Plugin& p) {
    const std::wstring server = ConfigString(L"server", L"127.0.0.1:27500", 256);
    p.nep = ConfigInt(L"nepspeler", 0) != 0;
    if (p.nep) Log("nepspeler=1: de server laat een nep-speler achter je rijden");
    p.name = SanitizeName();
    p.key = LoadPlayerKey(ConfigPath());
    // The server knows a player (and an admin) by the key; without one the plug-in does not join.
    if (p.key.empty()) return false;

    p.dlc = ScanDlc(platform::ModuleFolder(reinterpret_cast<const void*>(&ScanDlc)));
    Log("DLC: %s", p.dlc.empty() ? "(geen gevonden)" : p.dlc.c_str());
    // The mods digest only means something when the core is in the game process to mount the mods.
    p.mods = platform::IsLibraryLoaded(L"vorlan_core")
                 ? CleanModsDigest(platform::Utf8FromWide(ConfigString(L"mods", L"", 80)))
                 : std::string();
    Log("Mods: %s", p.mods.empty() ? "(geen)" : p.mods.c_str());

    const std::string text = platform::Utf8FromWide(server);
    const ServerAddress split = SplitServerSetting(text);

    if (!p.network_started) {
        if (!platform::NetworkStartup()) {
            Log("WSAStartup mislukt");
            return false;
        }
        p.network_started = true;
    }
    platform::SocketAddress address;
    if (!platform::ResolveAddress(split.host, split.port, address)) {
        Log("Server-adres niet gevonden: %s", text.c_str());
        return false;
    }
    platform::UdpSocket socket;
    bool connected = false;
    int error = 0;
    if (!socket.ConnectLater(address, connected, error)) {
        Log("socket() mislukt: %d", error);
        return false;
    }
    // Without a route to the server yet, the socket stays and the blocks are still published;
    // sending fails quietly until the connect succeeds.
    if (!connected) Log("connect() mislukt: %d, versturen lukt zodra de server bereikbaar is", error);
    Log("Verstuur naar %s als \"%s\"", text.c_str(), p.name.c_str());
    p.link = std::make_unique<UdpLink>(std::move(socket));
    p.connected.store(true, std::memory_order_release);
    StartKeepAlive(p);
    return true;
}

// ---- Keep-alive -----------------------------------------------------------------------------------

namespace {

void KeepAliveThread(Plugin* p) {
    std::unique_lock lock(p->stop_mutex);
    while (!p->stop_requested && p->connected.load(std::memory_order_acquire)) {
        if (p->stop_signal.wait_for(lock, std::chrono::milliseconds(p->keepalive_sleep_ms),
                                    [p] { return p->stop_requested; })) {
            break;
        }
        lock.unlock();
        try {
            KeepAliveStep(*p);
        } catch (...) {
            // An allocation failure in one round must not end the game; try again next second.
        }
        lock.lock();
    }
}

}  // namespace

void StartKeepAlive(Plugin& p) {
    if (p.keepalive.joinable()) return;
    {
        std::lock_guard lock(p.stop_mutex);
        p.stop_requested = false;
    }
    try {
        p.keepalive = std::thread(KeepAliveThread, &p);
    } catch (const std::exception&) {
        Log("Keep-alive thread kon niet starten");
    }
}

void StopKeepAlive(Plugin& p) {
    {
        std::lock_guard lock(p.stop_mutex);
        p.stop_requested = true;
    }
    p.stop_signal.notify_all();
    if (p.keepalive.joinable()) p.keepalive.join();
}

// ---- Entry points ---------------------------------------------------------------------------------

namespace {

Plugin* g_plugin = nullptr;  // the game calls init, the callbacks and shutdown on its main thread

void FrameEndEvent(scs::Event, const void*, void* context) {
    try {
        FrameHandler(*static_cast<Plugin*>(context));
    } catch (...) {}
}
void PauseEvent(scs::Event event, const void*, void* context) {
    OnPause(*static_cast<Plugin*>(context), event == scs::kEventPaused);
}
void ConfigurationEvent(scs::Event, const void* info, void* context) {
    if (!info) return;
    try {
        OnConfiguration(*static_cast<Plugin*>(context), *static_cast<const scs::NamedEventInfo*>(info));
    } catch (...) {}
}
void GameplayEvent(scs::Event, const void* info, void* context) {
    if (!info) return;
    try {
        OnGameplay(*static_cast<Plugin*>(context), *static_cast<const scs::NamedEventInfo*>(info));
    } catch (...) {}
}

void GameLog(const Plugin& p, scs::LogType type, const char* text) {
    if (p.game_log) p.game_log(type, text);
}

}  // namespace

scs::Result Initialize(uint32_t version, const scs::InitParams* params) {
    if (version != scs::kTelemetryVersion100 || !params) return scs::kUnsupported;
    if (g_plugin) Shutdown();  // a second init without shutdown: start over cleanly
    OpenLog(L"telemetry");
    Log("=== Vorlan telemetry geladen (game %s %u.%u) ===", params->game_id ? params->game_id : "",
        params->game_version >> 16, params->game_version & 0xFFFFu);
    if (!params->game_id || std::strcmp(params->game_id, "eut2") != 0) {
        Log("Geen ETS2, plugin doet niets");
        CloseLog();
        return scs::kUnsupported;
    }
    auto* p = new Plugin();
    p->game_log = params->log;
    struct EventSpec {
        scs::Event event;
        scs::EventCallback callback;
    };
    const EventSpec required[] = {
        {scs::kEventFrameEnd, &FrameEndEvent},
        {scs::kEventPaused, &PauseEvent},
        {scs::kEventStarted, &PauseEvent},
        {scs::kEventConfiguration, &ConfigurationEvent},
    };
    size_t registered = 0;
    if (params->register_for_event) {
        for (const EventSpec& e : required) {
            if (params->register_for_event(e.event, e.callback, p) != scs::kOk) break;
            ++registered;
        }
    }
    if (registered < std::size(required)) {
        GameLog(*p, scs::kLogError, "[Vorlan] Kon events niet registreren");
        // Nothing may call into the instance that is about to go.
        for (size_t i = 0; i < registered && params->unregister_from_event; ++i) {
            params->unregister_from_event(required[i].event);
        }
        delete p;
        CloseLog();
        return scs::kGenericError;
    }
    if (params->register_for_event(scs::kEventGameplay, &GameplayEvent, p) != scs::kOk) {
        Log("Geen gameplay-events (afleveren komt niet in de vrachtlog)");
    }
    RegisterChannels(*p, *params);
    CreateBlocks(*p);
    if (!ConnectToServer(*p)) {
        GameLog(*p, scs::kLogWarning, "[Vorlan] Geen verbinding met server, zie telemetry-log");
    }
    GameLog(*p, scs::kLogMessage, "[Vorlan] Telemetry-plugin actief");
    g_plugin = p;
    return scs::kOk;
}

void Shutdown() {
    Plugin* p = g_plugin;
    if (!p) return;
    g_plugin = nullptr;
    if (p->connected.load(std::memory_order_acquire)) {
        // The keep-alive thread is stopped and joined first: it never sends on a closed link or
        // touches an unmapped block, and it is gone before the game can unload this library.
        StopKeepAlive(*p);
        SendRaw(*p, kByeMessage.data(), kByeMessage.size());
        SendRaw(*p, kByeMessage.data(), kByeMessage.size());
        p->connected.store(false, std::memory_order_release);
        p->link.reset();
    }
    if (p->network_started) {
        platform::NetworkCleanup();
        p->network_started = false;
    }
    StopKeepAlive(*p);
    ReleaseBlocks(*p);
    Log("=== Vorlan telemetry afgesloten ===");
    CloseLog();
    delete p;
}

}  // namespace vorlan::telemetry
