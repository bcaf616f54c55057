// One native stand-in game with the real plug-in, for end-to-end tests against the dev server:
// its own Documents folder (config.ini) and its own set of shared blocks (a private name suffix),
// which the test opens the way the core would. Needs VORLAN_STANDIN_BIN and VORLAN_TELEMETRY_SO.
#pragma once

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>

#include "platform/platform.h"
#include "protocol/access.h"
#include "protocol/blocks.h"
#include "tests/support/child_process.h"

namespace vorlan::test {

inline uint64_t SteadyNowMs() {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

// Polls `cond` every 20 ms for at most `ms`.
inline bool WaitUntil(int ms, const std::function<bool()>& cond) {
    uint64_t end = SteadyNowMs() + static_cast<uint64_t>(ms);
    while (SteadyNowMs() < end) {
        if (cond()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return cond();
}

struct StandInOptions {
    std::string name;
    std::string key;  // 32 hexadecimal characters
    int port = 0;     // the server's UDP port
    int seconds = 30;
    std::string route = "loop";
    int fps = 250;
};

class StandInGame {
public:
    StandInGame(const std::filesystem::path& root, const std::string& tag, const StandInOptions& o)
        : suffix_("_e2e_" + std::to_string(::getpid()) + "_" + tag) {
        docs_ = root / tag;
        std::filesystem::create_directories(docs_ / "Vorlan");
        std::ofstream(docs_ / "Vorlan" / "config.ini")
            << "[Vorlan]\nserver=127.0.0.1:" << o.port << "\nname=" << o.name << "\nsleutel=" << o.key << "\n";
        ChildSpec spec;
        spec.program = VORLAN_STANDIN_BIN;
        spec.args = {"--plugin", VORLAN_TELEMETRY_SO,  "--duration", std::to_string(o.seconds), "--route", o.route,
                     "--fps",    std::to_string(o.fps)};
        spec.env = {{"VORLAN_DOCUMENTS", docs_.string()}, {"VORLAN_SHM_SUFFIX", suffix_}};
        child_.Start(spec);
    }
    ~StandInGame() {
        child_.Stop(std::chrono::seconds(5));
        remote_.Close();
        server_.Close();
        for (const wchar_t* n :
             {L"Local\\VorlanState", L"Local\\VorlanRemote", L"Local\\VorlanServer", L"Local\\VorlanVerkeer"}) {
            setenv("VORLAN_SHM_SUFFIX", suffix_.c_str(), 1);
            platform::SharedMemory::Unlink(n);
        }
        unsetenv("VORLAN_SHM_SUFFIX");
    }

    // Opens the blocks once the plug-in has made them.
    bool Attach() {
        return WaitUntil(10000, [&] {
            setenv("VORLAN_SHM_SUFFIX", suffix_.c_str(), 1);
            if (!remote_.Data()) remote_.Open(std::wstring(kRemoteBlockName), sizeof(RemoteBlock));
            if (!server_.Data()) server_.Open(std::wstring(kServerBlockName), sizeof(ServerBlock));
            unsetenv("VORLAN_SHM_SUFFIX");
            return remote_.Data() && server_.Data() && IsRemoteBlockValid(Remote()) && IsServerBlockValid(Server());
        });
    }
    RemoteBlock& Remote() { return *static_cast<RemoteBlock*>(remote_.Data()); }
    ServerBlock& Server() { return *static_cast<ServerBlock*>(server_.Data()); }
    uint32_t State() { return LoadField(Server().connection_state); }
    int32_t OwnId() { return LoadField(Server().own_id); }
    std::string Reason() {
        char buf[256];
        return std::string(LoadTextField(Server().reason, buf));
    }
    std::string Log() {
        std::string all;
        for (const auto& e : std::filesystem::directory_iterator(docs_ / "Vorlan" / "logs")) {
            std::ifstream in(e.path());
            all.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        return all;
    }
    std::string Output() const { return child_.Output(); }

private:
    std::string suffix_;
    std::filesystem::path docs_;
    ChildProcess child_;
    platform::SharedMemory remote_, server_;
};

}  // namespace vorlan::test
