// The other player of the social run, at the keyboard of a native stand-in game without rights: it
// reads the chat and the server's rules and world through its plug-in's server block (named with
// VORLAN_SHM_SUFFIX) and writes requests into its admin queue as the core's pages do. It tries an
// admin action (the server must refuse it), asks the player NAME (id ID) to be friends, writes him
// once he accepts and reads his answer, founds a company and invites him, expels him once he has
// joined, and reports every rule, world and announcement that reaches it until the server puts it
// out. Everything it sees and does is printed for the test script.
//
//   social_other_player NAME ID TIMEOUT_S
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "platform/platform.h"
#include "protocol/access.h"
#include "protocol/blocks.h"

namespace {

using Clock = std::chrono::steady_clock;

int Say(const char* what, int rc) {
    std::printf("[ander] %s\n", what);
    std::fflush(stdout);
    return rc;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace vorlan;
    if (argc != 4) return Say("gebruik: social_other_player NAAM ID TIJD_S", 2);
    const std::string name = argv[1];
    const uint32_t id = static_cast<uint32_t>(std::atol(argv[2]));
    const auto end = Clock::now() + std::chrono::seconds(std::atol(argv[3]));

    platform::SharedMemory memory;
    while (!(memory.Open(std::wstring(kServerBlockName), sizeof(ServerBlock)) &&
             IsServerBlockValid(*static_cast<ServerBlock*>(memory.Data())))) {
        memory.Close();
        if (Clock::now() > end) return Say("geen serverblok van de plugin", 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    auto& block = *static_cast<ServerBlock*>(memory.Data());
    Say("serverblok open", 0);

    auto request = [&](const char* action, uint32_t target, const std::string& text) {
        QueueAdminRequest(block, action, target, 0, text);
        std::printf("[ander] verzoek %s #%u \"%s\"\n", action, target, text.c_str());
        std::fflush(stdout);
    };
    RingCursor cursor;
    RulesRecord rules;
    WorldRecord world;
    uint32_t rules_seen = 0, world_seen = 0;
    bool tried_admin = false, asked = false, wrote = false, founded = false, expelled = false;
    while (Clock::now() < end) {
        const uint32_t state = LoadField(block.connection_state);
        if (state == kConnectionKicked) return Say("gekickt door de server", 0);
        if (state == kConnectionWelcomed && !tried_admin) {
            tried_admin = true;
            request("kick", id, "zonder rechten");
        }
        ReadChatEntries(block, cursor, [&](const ChatEntry& e) {
            char text[sizeof e.text + 1] = {};
            std::memcpy(text, e.text, sizeof e.text);
            std::printf("[ander] chat %u van #%d: %s\n", e.kind, e.sender_id, text);
            const std::string t = text;
            if (!asked && t == name + " is binnen.") {
                asked = true;
                request("vriend", id, "");
            }
            if (!wrote && t == name + " en jij zijn nu vrienden.") {
                wrote = true;
                request("dm", 0, name + "|Hoi " + name + ", hier Dirk");
            }
            if (!founded && t.rfind("Bericht van " + name + ": ", 0) == 0) {
                founded = true;
                request("bmaak", 0, "DRK|Dirk Transport|3366ff");
                request("bnodig", id, name);
            }
            if (!expelled && t == name + " is lid geworden van [DRK].") {
                expelled = true;
                request("bkick", 0, name);
            }
        });
        uint32_t seq = 0;
        if (ReadRules(block, rules, &seq) && seq != rules_seen && seq != 0) {
            rules_seen = seq;
            std::printf("[ander] regels: max %d, pauze %u, console %u, verkeer %d\n", rules.speed_limit,
                        rules.pause_blocked, rules.console_blocked, rules.density_code);
        }
        if (ReadWorld(block, world, &seq) && seq != world_seen && seq != 0) {
            world_seen = seq;
            std::printf("[ander] wereld: tijd %.1f, snelheid %.0f, weer %d\n", world.time, world.scale, world.weather);
        }
        std::fflush(stdout);
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    return Say("tijd om", 1);
}
