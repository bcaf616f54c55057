// The other player of the social run, at the keyboard of a native stand-in game without rights: it
// reads the chat and the server's rules and world through its plug-in's server block (named with
// VORLAN_SHM_SUFFIX) and writes requests into its admin queue as the core's pages do. It tries an
// admin action (the server must refuse it), asks the player NAME (id ID) to be friends, writes him
// once he accepts and reads his answer, founds a company and invites him, expels him 4 s after he
// has joined, and reports every rule, world and announcement that reaches it. Muted, it tries one chat
// line (the server must keep it from the others). Kicked, it waits for its plug-in to be let in
// again; put out a second time (the ban), it ends. Everything it sees and does is printed for the
// test script.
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
    bool tried_admin = false, asked = false, wrote = false, founded = false, expelled = false, spoke = false;
    Clock::time_point joined_at{};
    int times_out = 0;
    uint32_t last_state = kConnectionNone;
    auto reason = [&] {
        char text[sizeof block.reason + 1] = {};
        std::memcpy(text, block.reason, sizeof block.reason);
        return std::string(text);
    };
    while (Clock::now() < end) {
        const uint32_t state = LoadField(block.connection_state);
        if (state != last_state) {
            if (state == kConnectionKicked) {
                ++times_out;
                std::printf("[ander] %s door de server: %s\n", times_out == 1 ? "gekickt" : "weer eruit",
                            reason().c_str());
            } else if (state == kConnectionWelcomed && times_out > 0) {
                Say("weer binnen", 0);
            }
            last_state = state;
            std::fflush(stdout);
        }
        if (times_out == 2) {
            // The ban: the plug-in asks again at once and is refused; the server's log shows it.
            std::this_thread::sleep_for(std::chrono::seconds(2));
            return Say("verbannen, klaar", 0);
        }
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
            // She stays a member for a few seconds, so that her page shows it.
            if (!expelled && joined_at == Clock::time_point{} && t == name + " is lid geworden van [DRK].")
                joined_at = Clock::now();
            if (!spoke && t.rfind("Je bent gedempt", 0) == 0 && t.find("niet naar de anderen") == std::string::npos) {
                spoke = true;
                const bool queued = QueueChatLine(block, "mag ik nog iets zeggen?");
                std::printf("[ander] chatregel gedempt %s\n", queued ? "verstuurd" : "niet in de rij");
            }
        });
        if (!expelled && joined_at != Clock::time_point{} && Clock::now() - joined_at > std::chrono::seconds(4)) {
            expelled = true;
            request("bkick", 0, name);
        }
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
