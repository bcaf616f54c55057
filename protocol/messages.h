// Messages the client sends to the server: text sanitising, the pose maths of "state", and one
// formatter per message. Each formatter writes into a caller's fixed buffer of the message's size
// and returns the datagram length (no trailing zero is sent), or 0 when the message must not be sent.
//
// Index
//   Constants        protocol/client version, buffer sizes, fixed datagrams (bye, ping)
//   Sanitising       EscapeText, CleanValue, CleanDlcName, DlcNameFromFile, AppendDlcName,
//                    CleanModsDigest (CutUtf8 comes from protocol/utf8.h)
//   Pose maths       Quat, QuatFromTurns, QuatMultiply, QuatConjugate, RotateByInverse,
//                    RelativeTrailerPose (60 m rule)
//   Lights           LightInputs, LightsMask
//   Formatters       hello, test hello, state, clock, alive, job, vracht, chat, beheer, vk batch
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/blocks.h"
#include "protocol/utf8.h"
#include "vorlan/version.h"

namespace vorlan {

inline constexpr unsigned kProtocolVersion = 1;        // "pv"
inline constexpr int kClientVersion = kVersionNumber;  // "cv"

inline constexpr size_t kHelloBufferSize = 4096;
inline constexpr size_t kStateBufferSize = 768;
inline constexpr size_t kClockBufferSize = 160;
inline constexpr size_t kAliveBufferSize = 256;
inline constexpr size_t kJobBufferSize = 1024;
inline constexpr size_t kVrachtBufferSize = 768;
inline constexpr size_t kBeheerHeadSize = 128;
// Chat and beheer: head + escaped text (at most twice its bytes) + closing; always fits.
inline constexpr size_t kChatBufferSize = 544;
inline constexpr size_t kBeheerBufferSize = 544;

inline constexpr size_t kMaxDlcListBytes = 3000;
inline constexpr size_t kMaxCleanValueBytes = 48;
inline constexpr size_t kMaxChatTextBytes = 255;
inline constexpr size_t kMaxAdminActionBytes = 15;
inline constexpr size_t kMaxAdminReasonBytes = 199;
inline constexpr size_t kTrafficRowsPerDatagram = 25;
inline constexpr size_t kTrafficRowsPerBatch = 64;
inline constexpr double kTrailerTailRange = 60.0;  // metres, per axis

inline constexpr std::string_view kByeMessage = "{\"t\":\"bye\"}";
inline constexpr std::string_view kPingMessage = "{\"t\":\"ping\"}";

// ---- Sanitising ----------------------------------------------------------------------------------

// Cuts below go through CutUtf8 (protocol/utf8.h), so no text is split inside a character.

// Chat text, admin action word and admin reason: '"' and '\' get a backslash, bytes below 0x20
// become a space.
std::string EscapeText(std::string_view text);
// Into a buffer; returns the bytes written (stops early, never mid-escape, when `out` is full).
size_t EscapeTextInto(std::string_view text, char* out, size_t capacity);

// Job strings from the game: control bytes, '"' and '\' dropped, then cut to 48 bytes (at a UTF-8
// character boundary, so the datagram stays valid UTF-8).
std::string CleanValue(std::string_view text);

// DLC names keep only 0x21-0x7E other than '"', '\' and ','.
std::string CleanDlcName(std::string_view text);
// The DLC name of a game-root file name: longer than 8 characters, "dlc_" prefix and ".scs" suffix
// (any case); empty when it does not qualify.
std::string DlcNameFromFile(std::string_view file_name);
// Appends a non-empty name (comma-separated) while the list stays within 3000 bytes.
bool AppendDlcName(std::string& list, std::string_view name);

// Mods digest: hexadecimal digits only, lower-cased, at most 64.
std::string CleanModsDigest(std::string_view text);

// ---- Pose maths ----------------------------------------------------------------------------------

struct Quat {
    double w = 1, x = 0, y = 0, z = 0;
};
struct Vec3 {
    double x = 0, y = 0, z = 0;
};

// From heading, pitch, roll in turns: heading about the vertical axis, then pitch about the lateral
// axis, then roll about the longitudinal axis.
Quat QuatFromTurns(double heading, double pitch, double roll);
Quat QuatMultiply(const Quat& a, const Quat& b);  // Hamilton product a ⊗ b
Quat QuatConjugate(const Quat& q);
// `d` expressed in the axes of the frame whose orientation is `q`.
Vec3 RotateByInverse(const Quat& q, const Vec3& d);

struct TrailerPose {
    Vec3 position;  // relative to the truck, in the truck's axes
    Quat rotation;  // conj(q_truck) ⊗ q_trailer
};
// Nullopt when any axis of (trailer - truck) exceeds 60 m in absolute value.
std::optional<TrailerPose> RelativeTrailerPose(const Vec3& truck_position, const Quat& truck_rotation,
                                               const Vec3& trailer_position, const Quat& trailer_rotation);

// ---- Lights --------------------------------------------------------------------------------------

struct LightInputs {
    bool parking = false, low_beam = false, high_beam = false, brake = false, reverse = false;
    bool left_indicator = false, right_indicator = false, hazard = false, beacon = false;
    uint32_t aux_front = 0, aux_roof = 0;
};
uint32_t LightsMask(const LightInputs& in);

// ---- Formatters ----------------------------------------------------------------------------------

struct HelloMessage {
    std::string_view name;     // SanitizeName'd
    std::string_view sleutel;  // 32-character key
    std::string_view dlc;      // comma-separated, at most 3000 bytes
    std::string_view mods;     // digest or empty
    bool traffic = false;      // traffic block exists: adds ,"vk":1
};
size_t FormatHello(const HelloMessage& m, char (&out)[kHelloBufferSize]);

// The launcher's server-test hello: "dlc" empty, no "vk", "proef":1 at the end.
struct TestHelloMessage {
    std::string_view name;
    std::string_view sleutel;
    std::string_view mods;
};
size_t FormatTestHello(const TestHelloMessage& m, char (&out)[kHelloBufferSize]);

struct StateMessage {
    std::string_view name;
    double x = 0, y = 0, z = 0;
    double heading = 0, pitch = 0, roll = 0;  // turns
    double speed = 0;                         // m/s, signed
    bool paused = false;
    uint32_t lights = 0;
    uint32_t horn = 0;  // only the low two bits are sent
    double rpm = 0, gas = 0, steering = 0;
    uint64_t ts = 0;  // estimated server time, ms
    uint32_t n = 0;   // sequence number of this state
    bool nep = false;
    bool trailer_attached = false;
    double trailer_x = 0, trailer_y = 0, trailer_z = 0;
    double trailer_heading = 0, trailer_pitch = 0, trailer_roll = 0;
};
size_t FormatState(const StateMessage& m, char (&out)[kStateBufferSize]);

// `rtt_ms` below 0 (no measurement yet) is sent as 0.
size_t FormatClock(std::string_view name, uint64_t client_ms, double rtt_ms, char (&out)[kClockBufferSize]);
size_t FormatAlive(std::string_view name, char (&out)[kAliveBufferSize]);

struct JobMessage {
    bool active = false;
    std::string_view cargo_id, cargo, source_company_id, source_company, source_city_id, source_city,
        destination_company_id, destination_company, destination_city_id, destination_city;
    uint64_t income = 0;
    uint32_t planned_km = 0;
    bool loaded = false;
};
// Text members pass through CleanValue (idempotent for already clean values).
size_t FormatJob(std::string_view name, const JobMessage& job, char (&out)[kJobBufferSize]);

struct VrachtMessage {
    bool delivered = true;  // "afgeleverd", else "geannuleerd"
    std::string_view cargo, source_city, destination_city;
    int64_t revenue = 0;  // minus the penalty for a cancellation
    double km = 0;
    double damage = 0;
    double x = 0, z = 0;
};
size_t FormatVracht(std::string_view name, const VrachtMessage& m, char (&out)[kVrachtBufferSize]);

// Text cut to 255 bytes (character boundary), then escaped.
size_t FormatChat(std::string_view text, char (&out)[kChatBufferSize]);
// Action cut to 15 bytes and reason to 199 (character boundaries), both escaped.
size_t FormatBeheer(std::string_view action, uint32_t target_id, uint32_t minutes, std::string_view reason,
                    char (&out)[kBeheerBufferSize]);

// The datagrams of one "vk" batch: at most 64 rows (more are ignored), 25 per datagram; an empty
// batch is one datagram with an empty array.
std::vector<std::string> BuildTrafficBatch(uint64_t server_ts, uint32_t batch_number, std::span<const TrafficRow> rows);

}  // namespace vorlan
