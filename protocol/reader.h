// Reading the server's datagrams the way the client always has: no JSON tree, but searches for
// quoted keys in the text. Servers write their messages so that these rules hold; the rules and
// their odd corners (a quoted key also matches inside a string value or a nested object) are part
// of the protocol and kept exactly.
//
// Every function takes the datagram as received; the text ends at its first zero byte, as it does
// in the receive buffer.
//
// Index
//   Primitives      IsType, ScanNumber, ScanString, ReadRsName, ReadListName, ReadNumberArray,
//                   truncation helpers
//   Dispatch        ServerMessage, ClassifyDatagram (the client's order)
//   Messages        ParseRs, ParseVs, ParseVerkeer, ParseClockReply, ParseChat, ParseWereld,
//                   ParseRegels, ParseBeheerder, ParseWelkom, ParseWeiger, ParseKick,
//                   ParsePlayersList
//   Launcher test   IsPong, IsTestWelkom, IsTestWeiger, ReadExactInt
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "protocol/blocks.h"

namespace vorlan {

inline constexpr size_t kReceiveBufferSize = 8192;  // at most 8191 bytes + zero
inline constexpr size_t kMaxNameBytes = 31;
inline constexpr size_t kMaxVsRows = 200;
inline constexpr size_t kMaxServerNameBytes = 63;
inline constexpr size_t kMaxTextBytes = 255;

// ---- Primitives ----------------------------------------------------------------------------------

// True when the datagram starts with {"t":"<type>" exactly (no white space). Type words longer
// than 24 bytes never match.
bool IsType(std::string_view datagram, std::string_view type);

// The number after the first occurrence of "<key>" (quotes included) anywhere in the text, after
// skipping spaces and ':'. Nullopt when the key is missing or no number follows.
std::optional<double> ScanNumber(std::string_view datagram, std::string_view key);

// The unescaped string after the first "<key>", spaces and ':' (which must start with '"').
std::optional<std::string> ScanString(std::string_view datagram, std::string_view key);

// Name of a relayed state: "name", spaces/colons, '"', raw bytes up to the next '"' (no
// unescaping), at most 31 bytes cut at a character boundary; empty without a closing quote or
// without the member.
std::string ReadRsName(std::string_view datagram);
// Name inside one players-list object: the bytes after "name":" up to the next '"', at most 31
// bytes cut at the byte; empty without a closing quote.
std::string ReadListName(std::string_view object);

// Numbers of the array that starts with the exact bytes "<key>":[ , separated by ',' and/or
// spaces; stops at the first non-number or after `max`. Returns how many were read.
size_t ReadNumberArray(std::string_view datagram, std::string_view key, double* out, size_t max);

// Wire numbers to the integer widths the client keeps (toward zero, wrapped into the width;
// non-finite and far out-of-range values give 0).
uint32_t TruncateU32(double v);
int32_t TruncateI32(double v);
uint64_t TruncateU64(double v);

// ---- Dispatch ------------------------------------------------------------------------------------

enum class ServerMessage {
    Rs,
    Vs,
    Verkeer,
    ClockReply,
    Chat,
    Wereld,
    Regels,
    Beheerder,
    Wie,
    Welkom,
    Weiger,
    Kick,
    PlayersList,  // no known type, but contains "players"
    Unknown,
};
ServerMessage ClassifyDatagram(std::string_view datagram);
// True for the types the control dispatch handles (chat .. kick).
bool IsControlMessage(ServerMessage type);

// ---- Messages ------------------------------------------------------------------------------------
// Each parser assumes the type was already recognised; it applies the ranges and defaults.

// Fills every payload field of `out` (sequence and receive time are set to 0). False when "id",
// "ts", "x" or "z" is missing.
bool ParseRs(std::string_view datagram, RemoteSample& out);

struct VsMessage {
    uint64_t ts = 0;
    uint32_t count = 0;
    TrafficRow rows[kMaxVsRows];
};
// Always succeeds; `count` accepted rows (rows of fewer than 9 numbers skipped, speed 0 when
// missing).
void ParseVs(std::string_view datagram, VsMessage& out);

struct VerkeerMessage {
    bool shared = false;  // "delen" exactly 1
    bool leader = false;  // shared and "baas" exactly 1
};
VerkeerMessage ParseVerkeer(std::string_view datagram);

struct ClockReply {
    double client_ms = 0;  // "c"
    double server_ms = 0;  // "s"
};
std::optional<ClockReply> ParseClockReply(std::string_view datagram);

struct ChatMessage {
    std::string name;  // "naam", unescaped, not cut
    std::string text;  // "tekst", unescaped, not cut
    uint32_t kind = kChatOrdinary;
    int32_t sender_id = 0;
    uint32_t number = 0;  // "nr", 0 = none
};
ChatMessage ParseChat(std::string_view datagram);

struct WereldMessage {
    double time = -1;      // 0 <= tijd < 10,000,000, else -1
    double scale = 0;      // 0..1000, else 0
    int32_t weather = -1;  // exactly 0 or 1, else -1
};
WereldMessage ParseWereld(std::string_view datagram);

struct RegelsMessage {
    int32_t speed_limit = 0;  // whole number 30..300, else 0
    bool pause_blocked = false;
    bool console_blocked = false;
    double density = -1;       // 0.0..10.0, else -1 = own setting
    int32_t density_code = 0;  // 0, or int(density*10 + 0.5) + 1
};
RegelsMessage ParseRegels(std::string_view datagram);

bool ParseBeheerder(std::string_view datagram);  // "aan" exactly 1

struct WelkomMessage {
    int32_t id = 0;
    std::string server;  // at most 63 bytes (character boundary)
    std::string text;    // at most 255 bytes
    bool admin = false;
    // Read by the launcher's server test only.
    std::string code, reason;
    int32_t players = -1, max_players = -1;  // "spelers":, "max": exact bytes, -1 absent
};
WelkomMessage ParseWelkom(std::string_view datagram);

struct WeigerMessage {
    std::string reason;        // at most 255 bytes
    bool kicked_code = false;  // exact bytes "code":"gekickt"
    // Launcher only.
    std::string server;
    int32_t players = -1, max_players = -1;
};
WeigerMessage ParseWeiger(std::string_view datagram);

std::string ParseKick(std::string_view datagram);  // "reden", at most 255 bytes

struct PlayersList {
    std::optional<int32_t> you;     // before the first '['
    std::optional<int32_t> online;  // before the first '['
    uint32_t count = 0;
    PlayerEntry entries[kPlayerListCapacity];  // receive_time 0: the caller stamps it
};
void ParsePlayersList(std::string_view datagram, PlayersList& out);

// ---- Launcher test -------------------------------------------------------------------------------

bool IsPong(std::string_view datagram);        // contains "t":"pong"
bool IsTestWelkom(std::string_view datagram);  // contains "t":"welkom"
bool IsTestWeiger(std::string_view datagram);  // contains "t":"weiger"
// The integer right after the exact bytes `key_with_colon` (e.g. "\"spelers\":"); -1 when absent.
int32_t ReadExactInt(std::string_view datagram, std::string_view key_with_colon);

}  // namespace vorlan
