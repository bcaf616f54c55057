// The game may load, start, stop and unload the plug-in more than once in one process. Each round
// must leave the process as it found it: Winsock no longer started (Windows), no socket or other
// descriptor left open (POSIX), and the library really gone.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#if defined(_WIN32)
#include <winsock2.h>
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include "foundation/settings.h"
#include "platform/platform.h"
#include "telemetry/scs_abi.h"
#include "tests/support/temp_documents.h"

namespace vorlan {
namespace {

namespace fs = std::filesystem;

// Build paths are Linux paths; under wine the root of the Linux file system is drive Z:.
fs::path PluginPath() {
    std::string p = VORLAN_PLUGIN_PATH;
#if defined(_WIN32)
    if (!p.empty() && p[0] == '/') p = "Z:" + p;
    for (char& c : p) c = c == '/' ? '\\' : c;
#endif
    return fs::path(platform::WideFromUtf8(p));
}

// The plug-in reads its environment through the C runtime that it shares with this program.
void SetEnvironment(const char* name, const std::string& value) {
#if defined(_WIN32)
    _putenv_s(name, value.c_str());
    _wputenv_s(platform::WideFromUtf8(name).c_str(), platform::WideFromUtf8(value).c_str());
#else
    setenv(name, value.c_str(), 1);
#endif
}

class PluginLibrary {
public:
    explicit PluginLibrary(const fs::path& path) {
#if defined(_WIN32)
        module_ = LoadLibraryW(path.c_str());
        if (!module_) return;
        init_ = reinterpret_cast<scs::InitFn>(reinterpret_cast<void*>(GetProcAddress(module_, "scs_telemetry_init")));
        shutdown_ = reinterpret_cast<scs::ShutdownFn>(
            reinterpret_cast<void*>(GetProcAddress(module_, "scs_telemetry_shutdown")));
#else
        module_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!module_) return;
        init_ = reinterpret_cast<scs::InitFn>(dlsym(module_, "scs_telemetry_init"));
        shutdown_ = reinterpret_cast<scs::ShutdownFn>(dlsym(module_, "scs_telemetry_shutdown"));
#endif
    }
    ~PluginLibrary() { Unload(); }
    bool Ok() const { return module_ && init_ && shutdown_; }
    scs::Result Init(const scs::InitParams& params) { return init_(scs::kTelemetryVersion100, &params); }
    void Shutdown() { shutdown_(); }
    void Unload() {
        if (!module_) return;
#if defined(_WIN32)
        FreeLibrary(module_);
#else
        dlclose(module_);
#endif
        module_ = nullptr;
    }

private:
#if defined(_WIN32)
    HMODULE module_ = nullptr;
#else
    void* module_ = nullptr;
#endif
    scs::InitFn init_ = nullptr;
    scs::ShutdownFn shutdown_ = nullptr;
};

scs::Result Accept(scs::Event, scs::EventCallback, void*) { return scs::kOk; }
scs::Result AcceptUnregister(scs::Event) { return scs::kOk; }
scs::Result AcceptChannel(const char*, uint32_t, scs::ValueType, uint32_t, scs::ChannelCallback, void*) {
    return scs::kOk;
}
scs::Result AcceptChannelUnregister(const char*, uint32_t, scs::ValueType) { return scs::kOk; }
void IgnoreLog(scs::LogType, const char*) {}

#if defined(_WIN32)
// Winsock answers WSANOTINITIALISED once every WSAStartup has had its WSACleanup.
bool WinsockStarted() {
    SOCKET s = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (s != INVALID_SOCKET) {
        closesocket(s);
        return true;
    }
    return WSAGetLastError() != WSANOTINITIALISED;
}
#else
size_t OpenDescriptors() {
    size_t n = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++n;
    return n;
}
#endif

TEST(TelemetryReload, LoadStartStopUnloadRoundsLeaveNothingBehind) {
    test::TempDocuments env;
    SetEnvironment("VORLAN_DOCUMENTS", env.Root().string());
    SetEnvironment("VORLAN_SHM_SUFFIX", "_reload" + std::to_string(platform::ProcessId()));
    // The server address is a loopback port that nobody serves: the plug-in must not depend on an
    // answer to start or to stop.
    ConfigWrite(L"server", L"127.0.0.1:9");
    ConfigWrite(L"name", L"Jan");

    scs::InitParams params{};
    params.game_name = "Euro Truck Simulator 2";
    params.game_id = "eut2";
    params.game_version = scs::MakeVersion(1, 18);
    params.log = &IgnoreLog;
    params.register_for_event = &Accept;
    params.unregister_from_event = &AcceptUnregister;
    params.register_for_channel = &AcceptChannel;
    params.unregister_from_channel = &AcceptChannelUnregister;

#if defined(_WIN32)
    ASSERT_FALSE(WinsockStarted()) << "this program starts no Winsock of its own";
#else
    size_t before = 0;
#endif
    for (int round = 0; round < 4; ++round) {
        {
            PluginLibrary plugin(PluginPath());
            ASSERT_TRUE(plugin.Ok()) << PluginPath().string();
            ASSERT_EQ(plugin.Init(params), scs::kOk) << "round " << round;
#if defined(_WIN32)
            EXPECT_TRUE(WinsockStarted()) << "round " << round << ": the plug-in has its socket";
#endif
            plugin.Shutdown();
        }
#if defined(_WIN32)
        EXPECT_FALSE(WinsockStarted()) << "round " << round << ": Winsock outlived the plug-in";
#else
        // The first round may open what the process keeps for good (the resolver's files, ...).
        if (round == 0) before = OpenDescriptors();
        EXPECT_EQ(OpenDescriptors(), before) << "round " << round;
#endif
    }
    const std::string log = test::ReadFile(DataFolder() / "logs" / [] {
        platform::LocalTime now = platform::LocalNow();
        char name[64];
        std::snprintf(name, sizeof name, "telemetry_%04d%02d%02d.log", now.year, now.month, now.day);
        return std::string(name);
    }());
    size_t starts = 0, stops = 0;
    for (size_t at = 0; (at = log.find("=== Vorlan telemetry geladen", at)) != std::string::npos; ++at) ++starts;
    for (size_t at = 0; (at = log.find("=== Vorlan telemetry afgesloten ===", at)) != std::string::npos; ++at) ++stops;
    EXPECT_EQ(starts, 4u) << log;
    EXPECT_EQ(stops, 4u) << log;
}

}  // namespace
}  // namespace vorlan
