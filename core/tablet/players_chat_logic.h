// What the player sees of the server connection, without a window: the chat history and connection
// view read from the server block, the notices over the game (welcome, refused or kicked,
// announcements, chat pop-ups) with their timing, sending a chat line, and the rows of the players
// page. players_chat.cpp draws them.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "core/tablet/tablet_logic.h"
#include "protocol/access.h"
#include "protocol/blocks.h"

namespace vorlan {

struct WebPlayer;
struct WebStand;

// ---- Chat history and connection -----------------------------------------------------------------
struct ChatLine {
    uint32_t kind = kChatOrdinary;  // ChatKind
    int32_t sender_id = 0;
    uint64_t tick = 0;         // when the core read it
    char time_of_day[6] = {};  // "%02d:%02d"
    std::string name;          // at most 31 bytes
    std::string text;          // at most 255 bytes
};

constexpr size_t kChatHistoryLines = 100;

struct ChatHistory {
    std::deque<ChatLine> lines;  // oldest first
    bool new_lines = false;      // the chat page scrolls to the end once
    bool has_announcement = false;
    std::string announcement;
    uint64_t announcement_tick = 0;
};

struct ConnectionView {
    uint32_t event_counter = 0;
    uint32_t state = kConnectionNone;
    uint64_t change_tick = 0;
    std::string server_name;   // at most 63 bytes
    std::string welcome_text;  // at most 255 bytes
    std::string reason;        // at most 255 bytes
};

struct ChatReader {
    RingCursor cursor;
    ChatHistory history;
    ConnectionView connection;
};

// One frame's read of the server block: new chat lines (stamped `now` and "hh:mm"), and the
// connection view. Logs "[chat] toegang ..." on a connection event.
void ReadServerBlock(const ServerBlock& block, ChatReader& reader, uint64_t now, int hour, int minute);
// Appends one line; drops the oldest beyond 100; a line of kind 2 becomes the last announcement.
void AddChatLine(ChatHistory& history, ChatLine line);

// The chat page's status line.
enum class ChatStatus { NoPlugin, Refused, Welcomed, Waiting };
ChatStatus ChatStatusOf(bool block_present, uint32_t block_state, uint32_t remembered_state);
// Sends the chat input through the outgoing queue; clears `input` when a line was queued.
bool SendChatInput(ServerBlock* block, char* input, size_t capacity);

// ---- Notices -------------------------------------------------------------------------------------
// 0 at or after the span, a 1.5 s fade-out at its end, else 1.
float Fade(uint64_t elapsed, uint64_t span);

enum class NoticeColour { Orange, Green, Red, Grey, LightBlue, White };
struct Notice {
    const char* id = "";  // window name
    NoticeColour colour = NoticeColour::White;
    std::string title;
    std::string body;
    float y = 0;
    float opacity = 1;
};
struct PopupLine {
    const ChatLine* line = nullptr;
    float opacity = 1;
};
struct NoticePlan {
    std::vector<Notice> notices;   // top to bottom
    std::vector<PopupLine> popup;  // oldest first
};
// What to draw this frame (only called while the server block exists); the first notice's top
// edge at `top`, the next 70 px (access) or 80 px (welcome) lower.
NoticePlan PlanNotices(const ChatReader& reader, uint64_t now, bool tablet_open, Translator tr, float top = 56);

// Colour of a chat line's sender name: own lines orange, others light blue.
NoticeColour SenderColour(const ChatLine& line, int32_t own_id);

// ---- Players page --------------------------------------------------------------------------------
struct OwnPosition {
    bool known = false;
    double x = 0;
    double z = 0;
};
constexpr double kUnknownDistance = 1e12;
double PlayerDistance(const WebPlayer& player, const OwnPosition& own);
// Indexes of the players, nearest first (unknown distances last).
std::vector<size_t> PlayersByDistance(const std::vector<WebPlayer>& players, const OwnPosition& own);

enum class PingColour { None, Green, Orange, Red };
PingColour PingColourOf(int ping_ms);
std::string PingText(int ping_ms);
std::string SpeedText(float speed_ms, Translator tr);
// "[%s]" tag colour from six hexadecimal digits; false when it is not such a colour.
bool ParseTagColour(std::string_view hex, uint8_t rgb[3]);

// The job another player drives, handed to the jobs module by "Rij mee".
struct RideAlongJob {
    std::string cargo_id;
    std::string source;       // company id "." city id
    std::string destination;  // company id "." city id
    std::string label;
};
// "Rij mee" is offered for another player with a job whose company ids are known.
bool OffersRideAlong(const WebPlayer& player, bool is_me);
RideAlongJob RideAlongJobOf(const WebPlayer& player, Translator tr);

}  // namespace vorlan
