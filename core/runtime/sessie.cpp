#include "core/runtime/sessie.h"

#include <atomic>
#include <cstring>
#include <string>

#include "core/runtime/console.h"
#include "core/runtime/lifecycle.h"
#include "foundation/log.h"
#include "foundation/settings.h"
#include "platform/platform.h"
#include "protocol/blocks.h"

namespace vorlan {

namespace {

constexpr size_t kLobbyBuffer = 64;

// Written by the start thread in SessieInit, then by the frame thread only. The Present hook is
// already live while the start sequence runs, so the frame thread waits for `ready`.
struct Sessie {
    char lobby[kLobbyBuffer] = {};
    bool sent = false;
    uint64_t first_seen = 0;
};
Sessie g_sessie;
std::atomic<bool> g_ready{false};
SessieClock g_clock = &platform::TickMs;

}  // namespace

void SessieInit() {
    if (ConfigInt(L"convoy", 1) == 0) {
        Log("[sessie] convoy=0 in config.ini: blijft in singleplayer");
        return;
    }
    std::wstring lobby = ConfigString(L"lobby", L"", kLobbyBuffer);
    if (lobby.empty()) return;
    std::string utf8 = platform::Utf8FromWide(lobby);
    if (utf8.size() >= kLobbyBuffer) {
        // A name the game could never have been given in full: joining a cut-off name would land
        // the player in somebody else's lobby.
        Log("[sessie] lobbynaam is in UTF-8 langer dan %d bytes: automatisch verbinden staat uit",
            static_cast<int>(kLobbyBuffer - 1));
        return;
    }
    std::memcpy(g_sessie.lobby, utf8.data(), utf8.size());
    g_sessie.lobby[utf8.size()] = '\0';
    if (FindConsoleFunction())
        Log("[sessie] verbindt straks vanzelf met lobby %s", g_sessie.lobby);
    else
        Log("[sessie] automatisch verbinden staat uit");
    g_ready.store(true, std::memory_order_release);
}

void SessieTick(const StateBlock& state) {
    if (!g_ready.load(std::memory_order_acquire)) return;
    if (g_sessie.sent || ConsoleFunction() == 0 || g_sessie.lobby[0] == '\0') return;
    bool in_world = state.x != 0.0 || state.z != 0.0;
    if (!in_world) {
        g_sessie.first_seen = 0;
        return;
    }
    uint64_t now = g_clock();
    if (g_sessie.first_seen == 0) {
        // A clock that reads 0 would look like "not seen"; the next frame would restart the wait.
        g_sessie.first_seen = now != 0 ? now : 1;
        Log("[sessie] in de wereld; over %d s verbinden met lobby %s", static_cast<int>(kSessieDelayMs / 1000),
            g_sessie.lobby);
        return;
    }
    if (now - g_sessie.first_seen < kSessieDelayMs) return;
    g_sessie.sent = true;
    QueueConsoleCommand(std::string("connect_lobby ") + g_sessie.lobby);
}

void SessieFrameStep(FrameContext& frame) {
    if (frame.state) SessieTick(*frame.state);
}

void SetSessieClock(SessieClock clock) { g_clock = clock ? clock : &platform::TickMs; }

void ResetSessie() {
    g_ready.store(false);
    g_sessie = Sessie{};
}

bool SessieSent() { return g_sessie.sent; }

const char* SessieLobby() { return g_sessie.lobby; }

}  // namespace vorlan
