#include "core/tablet/players_chat_logic.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/tablet/web_data.h"
#include "foundation/log.h"

namespace vorlan {

namespace {

// A fixed field as text: up to its first NUL and never past `max_bytes`.
template <size_t N>
std::string FieldText(const char (&field)[N], size_t max_bytes) {
    size_t n = 0;
    while (n < N && n < max_bytes && field[n] != '\0') ++n;
    return std::string(CutUtf8(std::string_view(field, n), max_bytes));
}

constexpr uint64_t kRefusedFullMs = 20000;
constexpr uint64_t kWelcomeMs = 10000;
constexpr uint64_t kAnnouncementMs = 12000;
constexpr uint64_t kPopupMs = 12000;
constexpr size_t kPopupLines = 6;

}  // namespace

void AddChatLine(ChatHistory& history, ChatLine line) {
    if (line.kind == kChatAnnouncement) {
        history.has_announcement = true;
        history.announcement = line.text;
        history.announcement_tick = line.tick;
    }
    history.lines.push_back(std::move(line));
    while (history.lines.size() > kChatHistoryLines) history.lines.pop_front();
    history.new_lines = true;
}

void ReadServerBlock(const ServerBlock& block, ChatReader& reader, uint64_t now, int hour, int minute) {
    ReadChatEntries(block, reader.cursor, [&](const ChatEntry& entry) {
        ChatLine line;
        line.kind = entry.kind;
        line.sender_id = entry.sender_id;
        line.tick = now;
        std::snprintf(line.time_of_day, sizeof line.time_of_day, "%02d:%02d", (hour % 24 + 24) % 24,
                      (minute % 60 + 60) % 60);
        line.name = FieldText(entry.name, 31);
        line.text = FieldText(entry.text, 255);
        AddChatLine(reader.history, std::move(line));
    });

    ConnectionView& view = reader.connection;
    uint32_t counter = LoadField(block.event_counter);
    uint32_t state = LoadField(block.connection_state);
    if (counter != view.event_counter) {
        view.event_counter = counter;
        view.state = state;
        view.change_tick = now;
        char name[64], welcome[256], reason[256];
        view.server_name = std::string(LoadTextField(block.server_name, name));
        view.welcome_text = std::string(LoadTextField(block.welcome_text, welcome));
        view.reason = std::string(LoadTextField(block.reason, reason));
        const std::string& what = state == kConnectionWelcomed ? view.server_name : view.reason;
        Log("[chat] toegang %ld: %s", static_cast<long>(state), what.c_str());
    } else if (state == kConnectionNone && view.state != kConnectionNone) {
        // The plug-in has shut down.
        view.state = kConnectionNone;
    }
}

ChatStatus ChatStatusOf(bool block_present, uint32_t block_state, uint32_t remembered_state) {
    if (!block_present) return ChatStatus::NoPlugin;
    if (remembered_state == kConnectionRefused || remembered_state == kConnectionKicked) return ChatStatus::Refused;
    if (block_state == kConnectionWelcomed) return ChatStatus::Welcomed;
    return ChatStatus::Waiting;
}

bool SendChatInput(ServerBlock* block, char* input, size_t capacity) {
    if (!block || !input || capacity == 0) return false;
    input[capacity - 1] = '\0';
    if (!QueueChatLine(*block, input)) return false;
    input[0] = '\0';
    return true;
}

float Fade(uint64_t elapsed, uint64_t span) {
    if (elapsed >= span) return 0;
    uint64_t left = span - elapsed;
    if (left <= 1500) return static_cast<float>(left) / 1500.0f;
    return 1;
}

NoticePlan PlanNotices(const ChatReader& reader, uint64_t now, bool tablet_open, Translator tr, float top) {
    NoticePlan plan;
    const ConnectionView& view = reader.connection;
    // A change tick from "the future" (another clock) must not read as a huge age.
    uint64_t since_change = now >= view.change_tick ? now - view.change_tick : 0;
    float y = top;

    if (view.state == kConnectionRefused || view.state == kConnectionKicked) {
        Notice n;
        n.id = "##vorlan_toegang";
        n.colour = NoticeColour::Red;
        n.title = tr(view.state == kConnectionRefused ? "Vorlan: de server laat je niet toe"
                                                      : "Vorlan: je bent uit de server gezet");
        if (since_change < kRefusedFullMs || tablet_open) {
            n.body = view.reason + tr("\nJe rijdt nu alleen; andere spelers zien je niet.");
            n.opacity = 1;
        } else {
            n.opacity = 0.8f;  // a small banner that stays
        }
        n.y = y;
        plan.notices.push_back(std::move(n));
        y = top + 70;
    } else if (view.state == kConnectionWelcomed && !tablet_open && since_change < kWelcomeMs) {
        Notice n;
        n.id = "##vorlan_welkom";
        n.colour = NoticeColour::Green;
        n.title = std::string(tr("Welkom op ")) + (view.server_name.empty() ? "Vorlan" : view.server_name);
        n.body = view.welcome_text;
        n.y = y;
        n.opacity = Fade(since_change, kWelcomeMs);
        plan.notices.push_back(std::move(n));
        y = top + 80;
    }

    if (tablet_open) return plan;

    const ChatHistory& history = reader.history;
    if (history.has_announcement) {
        uint64_t age = now >= history.announcement_tick ? now - history.announcement_tick : 0;
        if (age < kAnnouncementMs) {
            Notice n;
            n.id = "##vorlan_mededeling";
            n.colour = NoticeColour::Orange;
            n.title = tr("Mededeling van de server");
            n.body = history.announcement;
            n.y = y;
            n.opacity = Fade(age, kAnnouncementMs);
            plan.notices.push_back(std::move(n));
        }
    }

    for (auto it = history.lines.rbegin(); it != history.lines.rend() && plan.popup.size() < kPopupLines; ++it) {
        uint64_t age = now >= it->tick ? now - it->tick : 0;
        if (age >= kPopupMs) break;
        if (it->kind == kChatAnnouncement) continue;
        plan.popup.push_back({&*it, Fade(age, kPopupMs)});
    }
    std::reverse(plan.popup.begin(), plan.popup.end());
    return plan;
}

NoticeColour SenderColour(const ChatLine& line, int32_t own_id) {
    return line.sender_id == own_id ? NoticeColour::Orange : NoticeColour::LightBlue;
}

double PlayerDistance(const WebPlayer& player, const OwnPosition& own) {
    if (!player.in_world || !own.known) return kUnknownDistance;
    return std::hypot(player.x - own.x, player.z - own.z);
}

std::vector<size_t> PlayersByDistance(const std::vector<WebPlayer>& players, const OwnPosition& own) {
    std::vector<size_t> order(players.size());
    std::vector<double> distance(players.size());
    for (size_t i = 0; i < players.size(); ++i) {
        order[i] = i;
        distance[i] = PlayerDistance(players[i], own);
    }
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return distance[a] < distance[b]; });
    return order;
}

PingColour PingColourOf(int ping_ms) {
    if (ping_ms < 0) return PingColour::None;
    if (ping_ms < 150) return PingColour::Green;
    if (ping_ms < 300) return PingColour::Orange;
    return PingColour::Red;
}

std::string PingText(int ping_ms) {
    if (ping_ms < 0) return "-";
    char text[32];
    std::snprintf(text, sizeof text, "%d ms", ping_ms);
    return text;
}

std::string SpeedText(float speed_ms, Translator tr) {
    char text[64];
    std::snprintf(text, sizeof text, tr("%.0f km/u"), std::fabs(static_cast<double>(speed_ms)) * 3.6);
    return text;
}

bool ParseTagColour(std::string_view hex, uint8_t rgb[3]) {
    if (hex.size() != 6) return false;
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    for (int i = 0; i < 3; ++i) {
        int hi = nibble(hex[2 * i]), lo = nibble(hex[2 * i + 1]);
        if (hi < 0 || lo < 0) return false;
        rgb[i] = static_cast<uint8_t>(hi * 16 + lo);
    }
    return true;
}

bool OffersRideAlong(const WebPlayer& player, bool is_me) {
    return !is_me && player.has_job && !player.source_company_id.empty() && !player.destination_company_id.empty();
}

RideAlongJob RideAlongJobOf(const WebPlayer& player, Translator tr) {
    RideAlongJob job;
    job.cargo_id = player.cargo_id;
    job.source = player.source_company_id + "." + player.source_city_id;
    job.destination = player.destination_company_id + "." + player.destination_city_id;
    // One format, so that a language may put the places and the name in its own order.
    const char* format = tr("%s van %s naar %s, net als %s");
    const int length = std::snprintf(nullptr, 0, format, player.cargo.c_str(), player.source_city.c_str(),
                                     player.destination_city.c_str(), player.name.c_str());
    if (length > 0) {
        job.label.resize(static_cast<size_t>(length) + 1);
        std::snprintf(job.label.data(), job.label.size(), format, player.cargo.c_str(), player.source_city.c_str(),
                      player.destination_city.c_str(), player.name.c_str());
        job.label.resize(static_cast<size_t>(length));
    }
    return job;
}

}  // namespace vorlan
