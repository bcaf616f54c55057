// The rules of the friends, company and admin pages, without ImGui: the server's social text read
// into records, the requests the pages queue, the admin test, the time field, the confirmation's
// question and the "Nu:" lines of the rules and the world. The pages (social_pages.cpp) draw these.
//
// Index
//   Social data     SocialData and ParseSocial
//   Requests        AdminAction, the builders and the writer into the server block
//   Admin page      tables, time field, server time, confirmation, rules and world lines
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/ui/format.h"

namespace vorlan {

struct ServerBlock;
struct WorldRecord;
struct RulesRecord;

// ---- Social data ----------------------------------------------------------------------------------

struct SocialRequest {
    std::string name;  // the requester, as the server knows him (the action's text)
    std::string text;  // what the page shows
};
struct SocialFriend {
    std::string name;
    std::string display;
    bool online = false;
    uint32_t id = 0;  // 0 while offline
};
struct SocialMessage {
    std::string friend_name;
    std::string text;
    int64_t time = 0;  // ms since 1970 UTC
    bool mine = false;
};
struct SocialMember {
    std::string name;
    bool online = false;
    bool owner = false;
};
struct SocialInvitation {
    std::string company_id;
    std::string tag;
    std::string company;
    std::string inviter;
};
struct SocialData {
    std::vector<SocialRequest> requests;
    std::vector<SocialFriend> friends;
    std::vector<SocialMessage> messages;  // oldest first
    bool has_company = false;
    std::string company_id, tag, company_name, colour;  // colour: six hex digits as sent
    bool owner = false;
    std::vector<SocialMember> members;
    std::vector<SocialInvitation> invitations;
};

// A server's social text holds at most this many rows of each kind and fields of at most these
// sizes (well above any real server's); more is not read, so a hostile text cannot grow the
// tablet's memory or its pages without end.
constexpr size_t kMaxSocialRows = 2000;
constexpr size_t kSocialNameBytes = 64;
constexpr size_t kSocialTextBytes = 400;

// "/sociaal.txt": lines of TAB-separated fields, the first the kind (R request, F friend,
// M message, C company, L member, U invitation); unknown kinds and short lines are skipped, control
// bytes dropped, fields cut at a character boundary.
SocialData ParseSocial(std::string_view text);

// ---- Requests -------------------------------------------------------------------------------------

// One request of the pages: what goes into the server block's admin queue.
struct AdminAction {
    std::string action;  // at most 15 bytes
    uint32_t target_id = 0;
    uint32_t minutes = 0;
    std::string text;         // at most 199 bytes
    std::string target_name;  // for the log only
};

// Friends and company actions (the rest are admin actions).
bool IsSocialAction(std::string_view action);

// The largest reason a request carries; a longer one would be cut by the queue.
constexpr size_t kRequestTextBytes = 199;
// The direct-message field: 189 bytes, fewer when the friend's name and the "|" would otherwise
// push the message past what a request carries, so that a message is always sent whole. The
// capacity of the input buffer, terminator included.
constexpr size_t kDmInputBytes = 190;
size_t DmInputCapacity(std::string_view friend_name);
AdminAction DirectMessage(const std::string& friend_name, std::string_view message);

// The company form: tag field filter (letters become capitals; anything else is not typed), the
// colour as "rrggbb" from 0..1 channels, the founding request.
constexpr size_t kTagInputBytes = 6;
constexpr size_t kCompanyNameInputBytes = 33;
unsigned int TagCharacter(unsigned int typed);
std::string ColourHex(const float rgb[3]);
AdminAction FoundCompany(std::string_view tag, std::string_view name, const float rgb[3]);

// Whether the "Beheer" tile shows: the block is there and valid, the player welcomed, and the
// plug-in says he is an admin. The server checks every action again.
bool AdminTileShown(const ServerBlock* block);
// Appends the request to the block's admin queue. False (nothing queued) without a valid block.
bool WriteAdminRequest(ServerBlock* block, const AdminAction& a);

// ---- Admin page -----------------------------------------------------------------------------------

struct DurationChoice {
    const char* label;  // Dutch, translated when drawn
    uint32_t minutes;
};
struct SpeedChoice {
    const char* label;
    int factor;
};
inline constexpr std::array<DurationChoice, 5> kBanChoices = {
    {{"10 minuten", 10}, {"1 uur", 60}, {"1 dag", 1440}, {"1 week", 10080}, {"voor altijd", 0}}};
inline constexpr std::array<DurationChoice, 4> kMuteChoices = {
    {{"tot opheffen", 0}, {"5 minuten", 5}, {"30 minuten", 30}, {"1 uur", 60}}};
inline constexpr std::array<SpeedChoice, 4> kSpeedChoices = {{{"1x (echt)", 1}, {"10x", 10}, {"20x", 20}, {"60x", 60}}};

constexpr size_t kTimeInputBytes = 6;  // "HH:MM"
constexpr size_t kReasonInputBytes = 121;
constexpr size_t kAnnouncementInputBytes = 201;

// The server's time of day now: the received time carried forward by the minutes since its
// receipt times the speed, modulo a day. None while the server sets no time.
std::optional<double> ServerTimeNow(const WorldRecord& world, uint64_t now_tick);
std::string ClockText(double minutes);  // "%02d:%02d"

// The time field read: empty means the server's time now; otherwise hours 0..23, ':' and minutes
// 0..59 (one or two digits each) and nothing else, normalised to "HH:MM". On failure `error` is the
// Dutch text the page shows.
struct TimeInput {
    bool ok = false;
    std::string time;
    const char* error = nullptr;
};
TimeInput ReadTimeInput(std::string_view input, std::optional<double> server_minutes);

// The confirmation popup's question (already through "%s?") and its reason line (empty: none).
std::string ConfirmQuestion(const AdminAction& a, Translator tr);
std::string ConfirmReason(const AdminAction& a, Translator tr);
// Actions that ask first.
bool NeedsConfirmation(std::string_view action);

// The "Nu:" lines.
std::string SpeedLimitNow(const RulesRecord& r, Translator tr);
std::string PauseNow(const RulesRecord& r, Translator tr);
std::string ConsoleNow(const RulesRecord& r, Translator tr);
std::string DensityNow(const RulesRecord& r, Translator tr);
std::string WorldNow(const WorldRecord& w, uint64_t now_tick, Translator tr);

}  // namespace vorlan
