// The other player of the tablet's in-game run, at the keyboard of a native stand-in game: it reads
// the chat the way the core does (through the stand-in plug-in's server block, named with
// VORLAN_SHM_SUFFIX), answers the first line that contains a given word and, as the server's admin,
// kicks the player who wrote it a while later. With an empty WORD it says REPLY once it may and only
// reads until the time is up (the opening player of a native run). Everything it does is printed for
// the test script.
//
//   tablet_other_player WORD REPLY KICK_AFTER_MS TIMEOUT_S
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

int Fail(const char* what) {
    std::printf("[ander] %s\n", what);
    std::fflush(stdout);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace vorlan;
    if (argc != 5) return Fail("gebruik: tablet_other_player WOORD ANTWOORD KICK_NA_MS TIJD_S");
    const std::string word = argv[1], reply = argv[2];
    const auto kick_after = std::chrono::milliseconds(std::atol(argv[3]));
    const auto end = Clock::now() + std::chrono::seconds(std::atol(argv[4]));

    platform::SharedMemory memory;
    while (!(memory.Open(std::wstring(kServerBlockName), sizeof(ServerBlock)) &&
             IsServerBlockValid(*static_cast<ServerBlock*>(memory.Data())))) {
        memory.Close();
        if (Clock::now() > end) return Fail("geen serverblok van de plugin");
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    auto& block = *static_cast<ServerBlock*>(memory.Data());
    std::printf("[ander] serverblok open\n");
    std::fflush(stdout);

    RingCursor cursor;
    int32_t writer = 0;
    Clock::time_point seen{};
    bool replied = false;
    while (Clock::now() < end) {
        ReadChatEntries(block, cursor, [&](const ChatEntry& e) {
            char text[sizeof e.text + 1] = {}, name[sizeof e.name + 1] = {};
            std::memcpy(text, e.text, sizeof e.text);
            std::memcpy(name, e.name, sizeof e.name);
            std::printf("[ander] chat %u van #%d %s: %s\n", e.kind, e.sender_id, name, text);
            if (writer == 0 && e.kind == kChatOrdinary && e.sender_id != LoadField(block.own_id) &&
                std::strstr(text, word.c_str())) {
                writer = e.sender_id;
                seen = Clock::now();
            }
        });
        if (word.empty()) {
            if (!replied && QueueChatLine(block, reply)) {
                replied = true;
                std::printf("[ander] gezegd: %s\n", reply.c_str());
            }
            std::fflush(stdout);
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            continue;
        }
        if (writer != 0 && !replied) {
            // The plug-in takes chat only while welcomed; a refused line is tried again next round.
            replied = QueueChatLine(block, reply);
            if (replied) std::printf("[ander] antwoord verstuurd: %s\n", reply.c_str());
        }
        if (replied && Clock::now() - seen >= kick_after) {
            QueueAdminRequest(block, "kick", static_cast<uint32_t>(writer), 0, "proef van de tablet");
            std::printf("[ander] kick van #%d gevraagd\n", writer);
            std::fflush(stdout);
            return 0;
        }
        std::fflush(stdout);
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    if (word.empty()) return replied ? 0 : Fail("nooit iets kunnen zeggen");
    return Fail(writer ? "tijd om voor de kick" : "regel nooit gezien");
}
