// The friends, company and admin pages, drawn with Dear ImGui. None of them talks to the network:
// every action is a request in the server block's admin queue, which the plug-in sends on; the
// server answers in the chat and in the social data of the next refresh. The rules are in
// social_logic.h.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <ctime>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/runtime/services.h"
#include "core/tablet/players_chat_logic.h"
#include "core/tablet/social_logic.h"
#include "core/tablet/tablet_internal.h"
#include "core/tablet/web_data.h"
#include "core/ui/colours.h"
#include "core/ui/format.h"
#include "foundation/log.h"
#include "imgui.h"
#include "platform/platform.h"
#include "protocol/access.h"
#include "protocol/blocks.h"

namespace vorlan {

namespace {

// The pages' inputs; render thread only.
struct SocialPages {
    std::shared_ptr<const std::string> source;
    SocialData data;

    std::string selected_friend;
    char dm[kDmInputBytes] = {};
    bool dm_focus = false;

    char tag[kTagInputBytes] = {};
    char company_name[kCompanyNameInputBytes] = {};
    float colour[3] = {1.0f, 0.55f, 0.1f};
    float edit_colour[3] = {1, 1, 1};
    std::string edit_colour_of;  // the company colour the edit was taken from
    bool leave_asked = false;

    uint32_t selected_player = 0;
    char reason[kReasonInputBytes] = {};
    char announcement[kAnnouncementInputBytes] = {};
    int ban_choice = 0;
    int mute_choice = 0;
    char time[kTimeInputBytes] = {};
    int speed_choice = 3;
    const char* time_error = nullptr;

    std::optional<AdminAction> pending;
    bool open_confirmation = false;
};

SocialPages& Pages() {
    static SocialPages pages;
    return pages;
}

const char* Tr(const char* text) { return T(text); }

void Footer() { ImGui::TextDisabled("%s", T("Antwoorden van de server verschijnen in de chat.")); }

// The social data of the latest fetch, read again only when a new one arrived.
const SocialData* Social() {
    SocialPages& s = Pages();
    std::shared_ptr<const std::string> text = GetWebSociaal();
    if (!text) return nullptr;
    if (text != s.source) {
        s.source = text;
        s.data = ParseSocial(*text);
    }
    return &s.data;
}

bool Reachable(const TabletPageInput& input) {
    if (input.stand.valid) return true;
    ImGui::TextColored(kMessageRed, "%s", T("De Vorlan-server is niet bereikbaar."));
    return false;
}

// A row's button is named by what the row stands for (a name, a company, a player id), never by
// where the row lies in memory: the lists are read again from every fetch of the social text and
// the tablet data, a click takes several frames, and a button whose name changed between the press
// and the release never reports its click.
bool SmallButton(const char* label, std::string_view key) {
    ImGui::PushID(key.data(), key.data() + key.size());
    bool pressed = ImGui::SmallButton(label);
    ImGui::PopID();
    return pressed;
}
bool SmallButton(const char* label, uint32_t player_id) {
    ImGui::PushID(static_cast<int>(player_id));
    bool pressed = ImGui::SmallButton(label);
    ImGui::PopID();
    return pressed;
}

AdminAction Request(const char* action, uint32_t target, std::string text, std::string target_name = {}) {
    AdminAction a;
    a.action = action;
    a.target_id = target;
    a.text = std::move(text);
    a.target_name = std::move(target_name);
    return a;
}

ImVec4 Colour(const std::string& hex, const ImVec4& otherwise) {
    uint8_t rgb[3];
    if (!ParseTagColour(hex, rgb)) return otherwise;
    return ImVec4(rgb[0] / 255.0f, rgb[1] / 255.0f, rgb[2] / 255.0f, 1);
}

void OnlineMarker(bool online) {
    ImGui::TextColored(online ? kMessageGreen : kMessageGrey, "%s", online ? "\xE2\x97\x8F" : "\xE2\x97\x8B");
    ImGui::SameLine();
}

// ---- Friends ------------------------------------------------------------------------------------

void FriendList(const TabletPageInput& input, const SocialData& d) {
    SocialPages& s = Pages();
    if (!d.requests.empty()) {
        ImGui::TextUnformatted(T("Vriendverzoeken"));
        for (const SocialRequest& r : d.requests) {
            ImGui::TextWrapped("%s", r.text.c_str());
            if (SmallButton(T("Accepteren"), r.name)) QueueAdminRequest(Request("vja", 0, r.name, r.name));
            ImGui::SameLine();
            if (SmallButton(T("Weigeren"), r.name)) QueueAdminRequest(Request("vnee", 0, r.name, r.name));
        }
        ImGui::Separator();
    }
    ImGui::TextUnformatted(T("Vrienden"));
    if (d.friends.empty()) ImGui::TextWrapped("%s", T("Nog geen vrienden. Voeg hieronder iemand toe die online is."));
    for (const SocialFriend& f : d.friends) {
        OnlineMarker(f.online);
        ImGui::PushID(f.name.c_str());
        if (ImGui::Selectable(f.display.c_str(), s.selected_friend == f.name)) {
            s.selected_friend = f.name;
            s.dm_focus = true;
        }
        ImGui::PopID();
    }
    ImGui::Separator();
    ImGui::TextUnformatted(T("Online spelers"));
    for (const WebPlayer& p : input.stand.players) {
        if (IsOwnListedName(p.name)) continue;
        bool friend_already = std::any_of(d.friends.begin(), d.friends.end(),
                                          [&](const SocialFriend& f) { return f.id != 0 && f.id == p.id; });
        if (friend_already) continue;
        ImGui::TextUnformatted(p.name.c_str());
        ImGui::SameLine();
        if (SmallButton(T("Vriend worden"), p.id)) QueueAdminRequest(Request("vriend", p.id, "", p.name));
    }
}

void Conversation(const SocialData& d) {
    SocialPages& s = Pages();
    const SocialFriend* f = nullptr;
    for (const SocialFriend& x : d.friends)
        if (x.name == s.selected_friend) f = &x;
    if (!f) {
        s.selected_friend.clear();
        ImGui::TextWrapped("%s", T("Kies links een vriend om berichten te sturen."));
        Footer();
        return;
    }
    ImGui::TextUnformatted(f->display.c_str());
    ImGui::SameLine();
    ImGui::TextDisabled("%s", f->online ? T("online") : T("offline"));
    ImGui::SameLine(std::max(0.0f, ImGui::GetWindowContentRegionMax().x - 120));
    if (ImGui::SmallButton(T("Vriend weghalen"))) {
        QueueAdminRequest(Request("vweg", 0, f->name, f->name));
        s.selected_friend.clear();
        return;
    }
    ImGui::Separator();
    const float input_height = ImGui::GetFrameHeightWithSpacing();
    if (ImGui::BeginChild("##berichten", ImVec2(0, std::max(1.0f, ImGui::GetContentRegionAvail().y - input_height)))) {
        const bool at_bottom = ImGui::GetScrollY() >= ImGui::GetScrollMaxY() - 20;
        for (const SocialMessage& m : d.messages) {
            if (m.friend_name != f->name) continue;
            // Render thread only: the C library's shared result is safe here.
            std::time_t t = static_cast<std::time_t>(m.time / 1000);
            char when[8] = "--:--";
            if (const std::tm* local = std::localtime(&t)) std::strftime(when, sizeof when, "%H:%M", local);
            ImGui::TextDisabled("%s", when);
            ImGui::SameLine();
            ImGui::TextColored(m.mine ? kMessageOrange : kMessageWhite, "%s:", m.mine ? T("Jij") : f->display.c_str());
            ImGui::SameLine();
            ImGui::TextWrapped("%s", m.text.c_str());
        }
        if (at_bottom) ImGui::SetScrollHereY(1.0f);
    }
    ImGui::EndChild();
    // The message and the friend's name must fit one request: the field takes no more than that.
    const size_t capacity = DmInputCapacity(f->name);
    s.dm[std::min(capacity, sizeof s.dm) - 1] = '\0';
    if (s.dm_focus) ImGui::SetKeyboardFocusHere();
    s.dm_focus = false;
    ImGui::SetNextItemWidth(std::max(40.0f, ImGui::GetContentRegionAvail().x - 90));
    bool entered = ImGui::InputTextWithHint("##dm", T("Typ een bericht en druk op Enter"), s.dm, capacity,
                                            ImGuiInputTextFlags_EnterReturnsTrue);
    ImGui::SameLine();
    bool pressed = ImGui::Button(T("Stuur"));
    if ((entered || pressed) && s.dm[0] != '\0') {
        QueueAdminRequest(DirectMessage(f->name, s.dm));
        s.dm[0] = '\0';
    }
    if (entered || pressed) s.dm_focus = true;
}

// ---- Company ------------------------------------------------------------------------------------

int TagFilter(ImGuiInputTextCallbackData* data) {
    unsigned int c = TagCharacter(data->EventChar);
    if (c == 0) return 1;
    data->EventChar = static_cast<ImWchar>(c);
    return 0;
}

void OwnCompany(const TabletPageInput& input, const SocialData& d) {
    SocialPages& s = Pages();
    ImGui::TextColored(Colour(d.colour, kMessageWhite), "[%s]", d.tag.c_str());
    ImGui::SameLine();
    ImGui::TextUnformatted(d.company_name.c_str());
    ImGui::SameLine();
    ImGui::TextDisabled(T("%zu leden"), d.members.size());
    ImGui::Separator();
    ImGui::TextUnformatted(T("Leden"));
    for (const SocialMember& m : d.members) {
        OnlineMarker(m.online);
        ImGui::TextUnformatted(m.name.c_str());
        if (m.owner) {
            ImGui::SameLine();
            ImGui::TextDisabled("%s", T("(eigenaar)"));
        }
        if (d.owner && !IsOwnListedName(m.name)) {
            ImGui::SameLine();
            if (SmallButton(T("Uit het bedrijf zetten"), m.name))
                QueueAdminRequest(Request("bkick", 0, m.name, m.name));
        }
    }
    if (d.owner) {
        ImGui::Separator();
        ImGui::TextUnformatted(T("Uitnodigen (online spelers zonder bedrijf)"));
        for (const WebPlayer& p : input.stand.players) {
            if (IsOwnListedName(p.name) || !p.tag.empty()) continue;
            ImGui::TextUnformatted(p.name.c_str());
            ImGui::SameLine();
            if (SmallButton(T("Uitnodigen"), p.id)) QueueAdminRequest(Request("bnodig", p.id, p.name, p.name));
        }
        ImGui::Separator();
        if (s.edit_colour_of != d.colour) {
            s.edit_colour_of = d.colour;
            uint8_t rgb[3];
            if (ParseTagColour(d.colour, rgb))
                for (int i = 0; i < 3; ++i) s.edit_colour[i] = rgb[i] / 255.0f;
        }
        ImGui::TextUnformatted(T("Kleur"));
        ImGui::SameLine();
        ImGui::ColorEdit3("##bkleur", s.edit_colour, ImGuiColorEditFlags_NoInputs);
        ImGui::SameLine();
        if (ImGui::Button(T("Kleur opslaan"))) QueueAdminRequest(Request("bkleur", 0, ColourHex(s.edit_colour)));
    }
    ImGui::Separator();
    if (!s.leave_asked) {
        if (ImGui::Button(T("Bedrijf verlaten"))) s.leave_asked = true;
    } else {
        ImGui::TextUnformatted(T("Weet je het zeker?"));
        ImGui::SameLine();
        if (ImGui::Button(T("Ja"))) {
            QueueAdminRequest(Request("bweg", 0, ""));
            s.leave_asked = false;
        }
        ImGui::SameLine();
        if (ImGui::Button(T("Nee"))) s.leave_asked = false;
    }
}

void NoCompany(const SocialData& d) {
    SocialPages& s = Pages();
    s.leave_asked = false;
    if (!d.invitations.empty()) {
        ImGui::TextUnformatted(T("Uitnodigingen"));
        for (const SocialInvitation& inv : d.invitations) {
            ImGui::Text(T("%s [%s] van %s"), inv.company.c_str(), inv.tag.c_str(), inv.inviter.c_str());
            ImGui::SameLine();
            if (SmallButton(T("Accepteren"), inv.company_id))
                QueueAdminRequest(Request("bja", 0, inv.company_id, inv.company));
            ImGui::SameLine();
            if (SmallButton(T("Weigeren"), inv.company_id))
                QueueAdminRequest(Request("bnee", 0, inv.company_id, inv.company));
        }
        ImGui::Separator();
    }
    ImGui::TextUnformatted(T("Eigen bedrijf oprichten"));
    ImGui::TextUnformatted(T("Afkorting (2-5)"));
    ImGui::SameLine();
    ImGui::SetNextItemWidth(90);
    ImGui::InputText("##tag", s.tag, sizeof s.tag, ImGuiInputTextFlags_CallbackCharFilter, TagFilter);
    ImGui::TextUnformatted(T("Naam"));
    ImGui::SameLine();
    ImGui::SetNextItemWidth(260);
    ImGui::InputText("##bnaam", s.company_name, sizeof s.company_name);
    ImGui::TextUnformatted(T("Kleur"));
    ImGui::SameLine();
    ImGui::ColorEdit3("##kleur", s.colour, ImGuiColorEditFlags_NoInputs);
    if (ImGui::Button(T("Oprichten"))) QueueAdminRequest(FoundCompany(s.tag, s.company_name, s.colour));
}

// ---- Admin --------------------------------------------------------------------------------------

void RuleButtons(const char* id, const char* action, std::initializer_list<std::pair<const char*, const char*>> rows,
                 const char* tooltip_for = nullptr, const char* tooltip = nullptr) {
    ImGui::PushID(id);
    for (const auto& [label, text] : rows) {
        ImGui::SameLine();
        if (ImGui::Button(label)) QueueAdminRequest(Request(action, 0, text, "iedereen"));
        if (tooltip && (!tooltip_for || std::strcmp(text, tooltip_for) == 0) && ImGui::IsItemHovered())
            ImGui::SetTooltip("%s", tooltip);
    }
    ImGui::PopID();
}

void Rules(const ServerBlock* block) {
    RulesRecord r;
    const bool known = block && ReadRules(*block, r);
    auto now = [&](const std::string& text) {
        ImGui::SameLine();
        ImGui::TextDisabled("%s", known ? text.c_str() : "");
    };
    ImGui::TextUnformatted(T("Begrenzer"));
    const std::string k90 = std::string("90") + T(" km/u"), k110 = std::string("110") + T(" km/u"),
                      k150 = std::string("150") + T(" km/u");
    RuleButtons("begrenzer", "begrenzer",
                {{k90.c_str(), "90"}, {k110.c_str(), "110"}, {k150.c_str(), "150"}, {T("Uit"), "uit"}});
    now(SpeedLimitNow(r, Tr));
    ImGui::TextUnformatted(T("Pauze"));
    RuleButtons("pauze", "pauze", {{T("Vrij"), "vrij"}, {T("Blok tijdens rijden"), "blok"}});
    now(PauseNow(r, Tr));
    ImGui::TextUnformatted(T("Console"));
    RuleButtons("console", "console", {{T("Open"), "open"}, {T("Dicht"), "dicht"}}, nullptr,
                T("Valsspeelcommando's in de console geweigerd. Beheerders mogen alles."));
    now(ConsoleNow(r, Tr));
    ImGui::TextUnformatted(T("Verkeer"));
    RuleButtons("verkeer", "verkeer",
                {{T("Uit"), "uit"},
                 {"0,5", "0.5"},
                 {T("1 normaal"), "1"},
                 {"2", "2"},
                 {"3", "3"},
                 {"5", "5"},
                 {T("Eigen"), "eigen"}},
                "eigen", T("Ieder zijn eigen instelling, zoals zonder server."));
    now(DensityNow(r, Tr));
}

void World(const ServerBlock* block) {
    SocialPages& s = Pages();
    WorldRecord w;
    const bool known = block && ReadWorld(*block, w);
    const uint64_t now = platform::TickMs();
    if (known) ImGui::TextDisabled("%s", WorldNow(w, now, Tr).c_str());
    ImGui::TextUnformatted(T("Tijd"));
    ImGui::SameLine();
    ImGui::SetNextItemWidth(70);
    ImGui::InputTextWithHint("##klok", "HH:MM", s.time, sizeof s.time);
    auto time = [&]() -> std::optional<std::string> {
        TimeInput in = ReadTimeInput(s.time, known ? ServerTimeNow(w, now) : std::nullopt);
        s.time_error = in.error;
        if (!in.ok) return std::nullopt;
        return in.time;
    };
    ImGui::SameLine();
    if (ImGui::Button(T("Vast")))
        if (auto t = time()) QueueAdminRequest(Request("tijd", 0, *t, "iedereen"));
    ImGui::SameLine();
    ImGui::SetNextItemWidth(110);
    if (ImGui::BeginCombo("##snelheid", T(kSpeedChoices[static_cast<size_t>(s.speed_choice)].label))) {
        for (size_t i = 0; i < kSpeedChoices.size(); ++i)
            if (ImGui::Selectable(T(kSpeedChoices[i].label), s.speed_choice == static_cast<int>(i)))
                s.speed_choice = static_cast<int>(i);
        ImGui::EndCombo();
    }
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", T("Hoe snel de lucht loopt: 60x = een uur per minuut."));
    ImGui::SameLine();
    if (ImGui::Button(T("Loopt")))
        if (auto t = time())
            QueueAdminRequest(
                Request("tijd", 0,
                        "loopt " + *t + " " + std::to_string(kSpeedChoices[static_cast<size_t>(s.speed_choice)].factor),
                        "iedereen"));
    ImGui::SameLine();
    ImGui::PushID("tijd");
    if (ImGui::Button(T("Eigen"))) {
        s.time_error = nullptr;
        QueueAdminRequest(Request("tijd", 0, "eigen", "iedereen"));
    }
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", T("Ieder zijn eigen tijd, zoals zonder server."));
    ImGui::PopID();
    if (s.time_error) ImGui::TextColored(kMessageRed, "%s", T(s.time_error));
    ImGui::TextUnformatted(T("Weer"));
    RuleButtons("weer", "weer", {{T("Droog"), "droog"}, {T("Regen"), "regen"}, {T("Eigen"), "eigen"}});
}

void Announcement() {
    SocialPages& s = Pages();
    ImGui::SetNextItemWidth(std::max(60.0f, ImGui::GetContentRegionAvail().x - 190));
    bool entered = ImGui::InputTextWithHint("##mededeling", T("Mededeling aan iedereen"), s.announcement,
                                            sizeof s.announcement, ImGuiInputTextFlags_EnterReturnsTrue);
    ImGui::SameLine();
    bool pressed = ImGui::Button(T("Aan iedereen"), ImVec2(180, 0));
    if ((entered || pressed) && s.announcement[0] != '\0') {
        QueueAdminRequest(Request("zeg", 0, s.announcement, "iedereen"));
        s.announcement[0] = '\0';
    }
}

template <size_t N>
bool Choice(const char* id, int& index, const std::array<DurationChoice, N>& table) {
    ImGui::SetNextItemWidth(130);
    bool changed = false;
    if (ImGui::BeginCombo(id, T(table[static_cast<size_t>(index)].label))) {
        for (size_t i = 0; i < N; ++i)
            if (ImGui::Selectable(T(table[i].label), index == static_cast<int>(i))) {
                index = static_cast<int>(i);
                changed = true;
            }
        ImGui::EndCombo();
    }
    return changed;
}

void PlayersTable(const TabletPageInput& input) {
    SocialPages& s = Pages();
    OwnPosition own;
    if (input.state) {
        own.known = true;
        own.x = input.state->x;
        own.z = input.state->z;
    }
    const float table_height =
        std::max(80.0f, ImGui::GetContentRegionAvail().y - 5 * ImGui::GetFrameHeightWithSpacing());
    if (!ImGui::BeginTable("beheer", 4,
                           ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingStretchProp | ImGuiTableFlags_ScrollY,
                           ImVec2(0, table_height)))
        return;
    ImGui::TableSetupScrollFreeze(0, 1);
    ImGui::TableSetupColumn(T("Naam"), ImGuiTableColumnFlags_WidthStretch, 2);
    ImGui::TableSetupColumn(T("Afstand"), ImGuiTableColumnFlags_WidthFixed, 100);
    ImGui::TableSetupColumn(T("Ping"), ImGuiTableColumnFlags_WidthFixed, 70);
    ImGui::TableSetupColumn(T("Rol"), ImGuiTableColumnFlags_WidthFixed, 110);
    ImGui::TableHeadersRow();
    ImGuiListClipper clipper;
    clipper.Begin(static_cast<int>(input.stand.players.size()));
    while (clipper.Step()) {
        for (int row = clipper.DisplayStart; row < clipper.DisplayEnd; ++row) {
            const WebPlayer& p = input.stand.players[static_cast<size_t>(row)];
            const bool me = IsOwnListedName(p.name);
            // By the player, not the row: a list that changed between press and release must not
            // hand the click to whoever took the row.
            ImGui::PushID(static_cast<int>(p.id));
            ImGui::TableNextRow();
            ImGui::TableNextColumn();
            const std::string label = me ? p.name + T(" (jij)") : p.name;
            if (ImGui::Selectable(label.c_str(), s.selected_player == p.id, ImGuiSelectableFlags_SpanAllColumns))
                s.selected_player = p.id;
            ImGui::TableNextColumn();
            if (!p.in_world)
                ImGui::TextDisabled("%s", T("in het menu"));
            else if (double distance = PlayerDistance(p, own); !me && distance < kUnknownDistance)
                ImGui::TextUnformatted(FormatDistance(distance).c_str());
            ImGui::TableNextColumn();
            if (p.ping < 0)
                ImGui::TextUnformatted("-");
            else if (p.ping > 149)
                ImGui::TextColored(kMessageOrange, "%d ms", p.ping);
            else
                ImGui::Text("%d ms", p.ping);
            ImGui::TableNextColumn();
            if (p.flag)
                ImGui::TextColored(kMessageLightBlue, "%s", T("beheerder"));
            else
                ImGui::TextUnformatted(T("speler"));
            ImGui::PopID();
        }
    }
    ImGui::EndTable();
}

void SelectedPlayer(const TabletPageInput& input) {
    SocialPages& s = Pages();
    const WebPlayer* p = nullptr;
    for (const WebPlayer& x : input.stand.players)
        if (x.id == s.selected_player && s.selected_player != 0) p = &x;
    if (!p) {
        ImGui::TextWrapped("%s", T("Klik op een speler om hem te kicken, te dempen, te bannen of beheerder te maken."));
        return;
    }
    if (IsOwnListedName(p->name)) {
        ImGui::TextUnformatted(T("Jij"));
        ImGui::SameLine();
        if (ImGui::Button(T("Geen beheerder meer"))) AskAdminConfirmation(Request("geenadmin", p->id, "", p->name));
        ImGui::SameLine();
        ImGui::TextDisabled("%s", T("(de laatste beheerder blijft altijd)"));
        return;
    }
    ImGui::TextUnformatted(p->name.c_str());
    ImGui::SameLine();
    ImGui::SetNextItemWidth(std::max(80.0f, ImGui::GetContentRegionAvail().x));
    ImGui::InputTextWithHint("##reden", T("Reden (zien ze bij kick en ban)"), s.reason, sizeof s.reason);
    if (ImGui::Button(T("Kick"))) AskAdminConfirmation(Request("kick", p->id, s.reason, p->name));
    ImGui::SameLine();
    Choice("##banduur", s.ban_choice, kBanChoices);
    ImGui::SameLine();
    if (ImGui::Button(T("Ban"))) {
        AdminAction a = Request("ban", p->id, s.reason, p->name);
        a.minutes = kBanChoices[static_cast<size_t>(s.ban_choice)].minutes;
        AskAdminConfirmation(a);
    }
    ImGui::SameLine();
    Choice("##muteduur", s.mute_choice, kMuteChoices);
    ImGui::SameLine();
    if (ImGui::Button(T("Demp"))) {
        AdminAction a = Request("mute", p->id, "", p->name);
        a.minutes = kMuteChoices[static_cast<size_t>(s.mute_choice)].minutes;
        QueueAdminRequest(a);
    }
    ImGui::SameLine();
    if (ImGui::Button(T("Mag weer chatten"))) QueueAdminRequest(Request("unmute", p->id, "", p->name));
    ImGui::SameLine();
    if (p->flag) {
        if (ImGui::Button(T("Geen beheerder meer"))) AskAdminConfirmation(Request("geenadmin", p->id, "", p->name));
    } else if (ImGui::Button(T("Maak beheerder"))) {
        AskAdminConfirmation(Request("admin", p->id, "", p->name));
    }
}

void ConfirmAction() {
    SocialPages& s = Pages();
    // The title in the player's language, the popup's identity the same in every one.
    const std::string title = std::string(T("Zeker weten?")) + "###zekerweten";
    if (s.open_confirmation) {
        ImGui::OpenPopup(title.c_str());
        s.open_confirmation = false;
    }
    ImVec2 centre = ImGui::GetMainViewport()->GetCenter();
    ImGui::SetNextWindowPos(centre, ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    if (!ImGui::BeginPopupModal(title.c_str(), nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
    if (!s.pending) {
        ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
        return;
    }
    ImGui::TextUnformatted(ConfirmQuestion(*s.pending, Tr).c_str());
    if (std::string reason = ConfirmReason(*s.pending, Tr); !reason.empty()) ImGui::TextUnformatted(reason.c_str());
    if (ImGui::Button(T("Ja"), ImVec2(90, 0))) {
        QueueAdminRequest(*s.pending);
        s.pending.reset();
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    if (ImGui::Button(T("Nee"), ImVec2(90, 0)) || ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape))) {
        s.pending.reset();
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

std::atomic<int> g_admin_shown{-1};

}  // namespace

bool IsAdmin() {
    const bool shown = AdminTileShown(SharedServerBlock());
    if (g_admin_shown.exchange(shown ? 1 : 0) != (shown ? 1 : 0))
        Log("[beheer] tabblad Beheer %s", shown ? "zichtbaar (je bent admin)" : "weg (geen admin)");
    return shown;
}

bool AdminConfirmationOpen() { return Pages().pending.has_value(); }

void AskAdminConfirmation(AdminAction a) {
    SocialPages& s = Pages();
    s.pending = std::move(a);
    s.open_confirmation = true;
}

bool QueueAdminRequest(const AdminAction& a) {
    if (!WriteAdminRequest(SharedServerBlock(), a)) return false;
    if (IsSocialAction(a.action)) {
        Log("[sociaal] verzoek %s (#%u)", a.action.c_str(), a.target_id);
        RequestWebRefresh();
    } else if (a.target_id != 0) {
        Log("[beheer] verzoek %s naar #%u (%s)", a.action.c_str(), a.target_id, a.target_name.c_str());
    } else {
        Log("[beheer] verzoek %s \"%s\"", a.action.c_str(), a.text.c_str());
    }
    return true;
}

void FriendsPage(const TabletPageInput& input) {
    if (!Reachable(input)) return;
    const SocialData* d = Social();
    if (!d) {
        ImGui::TextUnformatted(T("Laden..."));
        return;
    }
    const float left = std::min(0.42f * ImGui::GetContentRegionAvail().x, 340.0f);
    if (ImGui::BeginChild("##vriendenlijst", ImVec2(left, 0), true)) FriendList(input, *d);
    ImGui::EndChild();
    ImGui::SameLine();
    if (ImGui::BeginChild("##gesprek", ImVec2(0, 0), true)) Conversation(*d);
    ImGui::EndChild();
}

void CompanyPage(const TabletPageInput& input) {
    if (!Reachable(input)) return;
    const SocialData* d = Social();
    if (!d) {
        ImGui::TextUnformatted(T("Laden..."));
        return;
    }
    if (d->has_company)
        OwnCompany(input, *d);
    else
        NoCompany(*d);
    ImGui::Separator();
    Footer();
}

void AdminPage(const TabletPageInput& input) {
    const ServerBlock* block = SharedServerBlock();
    if (block && !IsServerBlockValid(*block)) block = nullptr;
    ImGui::TextUnformatted(T("Beheer"));
    ImGui::SameLine();
    ImGui::TextDisabled("%s", T("  Alleen beheerders zien dit. De server controleert elke actie."));
    Rules(block);
    ImGui::Separator();
    World(block);
    ImGui::Separator();
    Announcement();
    ImGui::Separator();
    if (Reachable(input)) {
        PlayersTable(input);
        SelectedPlayer(input);
        ImGui::TextDisabled(T("Server: %s"), input.stand.server_name.c_str());
    }
    ConfirmAction();
}

}  // namespace vorlan
