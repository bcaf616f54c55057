// The server's rules in the running game: the limiter fields, the console window's call, the
// pause and menu keys and the traffic density reached through the signature table, guarded reads
// and writes, the input capture and the console queue. The decisions are in rules_logic.cpp.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/runtime/console.h"
#include "core/runtime/entry.h"
#include "core/runtime/game_functions.h"
#include "core/runtime/guard.h"
#include "core/runtime/input.h"
#include "core/runtime/lifecycle.h"
#include "core/runtime/patch.h"
#include "core/runtime/services.h"
#include "core/tablet/tablet.h"
#include "core/ui/hud_layout.h"
#include "core/world/rules_logic.h"
#include "core/world/traffic.h"
#include "core/world/world.h"
#include "foundation/lang/lang.h"
#include "foundation/log.h"
#include "foundation/profiles.h"
#include "foundation/settings.h"
#include "imgui.h"
#include "platform/platform.h"
#include "protocol/access.h"
#include "protocol/blocks.h"

namespace vorlan {

namespace {

// Step numbers of the guarded calls and writes, so that a fault report names them.
constexpr uint32_t kStepLimiterActive = 6101;
constexpr uint32_t kStepLimiterWrite = 6102;

constexpr wchar_t kOwnTrafficKey[] = L"verkeer_eigen";

bool GuardedWrite(uintptr_t address, const void* bytes, size_t n, uint32_t step) {
    struct Write {
        uintptr_t address;
        const void* bytes;
        size_t n;
    } w{address, bytes, n};
    SetStep(step);
    return RunGuarded(
        [](void* p) {
            auto* w = static_cast<Write*>(p);
            std::memcpy(reinterpret_cast<void*>(w->address), w->bytes, w->n);
        },
        &w, true);
}

// A file of the game read whole, or nothing when it is larger than `limit`.
bool ReadSmallFile(const std::filesystem::path& file, uint64_t limit, std::string& out) {
    std::error_code ec;
    const uintmax_t size = std::filesystem::file_size(file, ec);
    if (ec) return false;
    if (size > limit) {
        Log("[regels] %s is te groot (%ju bytes), overgeslagen", platform::Utf8FromWide(file.wstring()).c_str(), size);
        return false;
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), {});
    return true;
}

// ---- The game's limiter -------------------------------------------------------------------------
class GameLimiter : public LimiterPort {
public:
    bool found = false;
    uintptr_t global = 0;
    uint32_t object_offset = 0, speed_offset = 0, switch_offset = 0;
    uintptr_t active_function = 0;

    bool Found() override { return found; }
    uintptr_t Object() override {
        uintptr_t owner = 0, object = 0;
        int32_t word = 0;
        if (!found || !SafeRead(global, &owner) || !owner) return 0;
        if (!SafeRead(owner + object_offset, &object) || !object) return 0;
        if (!SafeRead(object + 8, &word) || word >= 0) return 0;
        return object;
    }
    bool Read(uintptr_t object, float& speed, uint8_t& on) override {
        return SafeRead(object + speed_offset, &speed) && SafeRead(object + switch_offset, &on);
    }
    bool Write(uintptr_t object, float speed, uint8_t on) override {
        if (!GuardedWrite(object + speed_offset, &speed, sizeof speed, kStepLimiterWrite) ||
            !GuardedWrite(object + switch_offset, &on, 1, kStepLimiterWrite)) {
            ReportFault("[regels]", "begrenzer schrijven");
            return false;
        }
        return true;
    }
    bool OwnActive() override {
        using Active = uint8_t(VORLAN_GAME_ABI*)(uintptr_t);
        const uintptr_t object = Object();
        uint8_t on = 0;
        if (!object || !active_function) return false;
        if (!GuardedCall(kStepLimiterActive, reinterpret_cast<Active>(active_function), &on, object)) {
            ReportFault("[regels]", "begrenzer actief");
            return false;
        }
        return on != 0;
    }
};

// ---- Traffic through the console ----------------------------------------------------------------
class GameTraffic : public TrafficPort {
public:
    bool ConsoleReady() override { return FindConsoleFunction(); }
    void Run(const std::string& command) override { QueueConsoleCommand(command); }
    std::string ReadOwn() override {
        std::string text;
        if (!ReadSmallFile(GameHome() / "config.cfg", kControlsFileMax, text)) return "1";
        return OwnTrafficOfCfg(text);
    }
    void SaveOwn(const std::string& text) override { ConfigWrite(kOwnTrafficKey, platform::WideFromUtf8(text)); }
    void ClearOwn() override { ConfigDelete(kOwnTrafficKey); }
};

// ---- Keys through the input capture -------------------------------------------------------------
class GameKeys : public KeyPort {
public:
    std::vector<uint8_t> BuildKeys() override {
        std::vector<std::string> texts;
        const std::filesystem::path home = GameHome();
        for (const char* folder : {"profiles", "steam_profiles"}) {
            std::error_code ec;
            for (const auto& entry : std::filesystem::directory_iterator(home / folder, ec)) {
                std::error_code dir_ec;
                if (!entry.is_directory(dir_ec)) continue;
                std::string text;
                if (ReadSmallFile(entry.path() / "controls.sii", kControlsFileMax, text))
                    texts.push_back(std::move(text));
            }
        }
        return PauseMenuKeys(texts);
    }
    void Withhold(uint8_t dik, bool on) override { BlockKey(dik, on); }
    int WithheldPresses() override { return BlockedKeyPresses(); }
};

// ---- The feature's state ------------------------------------------------------------------------
struct RulesFeature {
    RulesLogic logic;
    GameLimiter limiter;
    GameTraffic traffic;
    GameKeys keys;
    bool started = false;
    bool console_found = false;
    uintptr_t console_site = 0;
    CallSiteRedirect console_redirect;
    bool console_redirected = false;
};

// Never destroyed: a game thread may still be inside the console filter when the core stops.
RulesFeature& Rules() {
    static RulesFeature* rules = new RulesFeature;
    return *rules;
}

EntrySwitch g_console_entry("[regels] console-filter");

bool InstallConsoleFilter() {
    RulesFeature& r = Rules();
    if (!r.console_found) return false;
    CallSiteRedirect redirect;
    if (!RedirectRelativeCall(r.console_site, reinterpret_cast<const void*>(&ConsoleFilter), &redirect)) {
        Log(redirect.page ? "[regels] console: aanroep niet te vervangen, console dicht staat uit"
                          : "[regels] console: geen geheugen dichtbij, console dicht staat uit");
        return false;
    }
    r.console_redirect = redirect;
    r.console_redirected = true;
    Log("[regels] console: ingetypte commando's lopen nu via Vorlan");
    return true;
}

RulesPorts Ports(RulesFeature& r) { return RulesPorts{&r.limiter, &r.traffic, &r.keys, &InstallConsoleFilter}; }

void FindConsoleWindow(RulesFeature& r) {
    if (!LookupSignature(SigId::ConsoleWindow)) {
        const SignatureEntry e = GameFunction(SigId::ConsoleWindow);
        if (e.result == LookupResult::Missing)
            Log("[regels] consolevenster niet gevonden: console dicht werkt niet op deze versie");
        else
            Log("[regels] consolevenster: aanroep klopt niet, console dicht staat uit");
        return;
    }
    const uintptr_t site = GameValue(SigId::ConsoleWindow, 1);
    uint8_t opcode = 0;
    if (!SafeRead(site, &opcode) || opcode != 0xE8) {
        Log("[regels] consolevenster: aanroep klopt niet, console dicht staat uit");
        return;
    }
    r.console_site = site;
    r.logic.console.game.store(reinterpret_cast<GameConsoleFunction>(GameValue(SigId::ConsoleWindow, 0)));
    r.console_found = true;
}

void FindLimiter(RulesFeature& r) {
    const bool active = LookupSignature(SigId::LimiterActive);
    const bool set = LookupSignature(SigId::LimiterSet);
    if (!active || !set) {
        Log("[regels] begrenzer van de game niet gevonden: begrenzer van de server werkt niet op deze versie");
        return;
    }
    const auto o = static_cast<uint32_t>(GameValue(SigId::LimiterSet, 1));
    const auto s = static_cast<uint32_t>(GameValue(SigId::LimiterSet, 2));
    const auto v = static_cast<uint32_t>(GameValue(SigId::LimiterSet, 3));
    const auto other = static_cast<uint32_t>(GameValue(SigId::LimiterActive, 1));
    if (s != v + 4 || s != other || o < 256 || o > 0x100000 || v > 0x10000) {
        Log("[regels] begrenzer: velden kloppen niet (%X %X %X %X), begrenzer van de server staat uit", o, s, v, other);
        return;
    }
    r.limiter.global = GameValue(SigId::LimiterSet, 0);
    r.limiter.object_offset = o;
    r.limiter.switch_offset = s;
    r.limiter.speed_offset = v;
    r.limiter.active_function = GameValue(SigId::LimiterActive, 0);
    r.limiter.found = r.limiter.global != 0;
}

// In the place the shared layout keeps for the rules' notice, clear of the panels and the other
// notices; a long translation wraps inside it.
void NoticeWindow(const char* title, const char* body) {
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    const HudBox place = CurrentHudLayout(display.x, display.y).rules;
    ImFont* font = TabletFont();
    if (font) ImGui::PushFont(font);
    ImGui::SetNextWindowPos(ImVec2(place.x + place.w / 2, place.y), ImGuiCond_Always, ImVec2(0.5f, 0));
    ImGui::SetNextWindowSizeConstraints(ImVec2(0, 0), ImVec2(place.w, place.h));
    ImGui::SetNextWindowBgAlpha(0.85f);
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_AlwaysAutoResize |
                                   ImGuiWindowFlags_NoInputs | ImGuiWindowFlags_NoSavedSettings |
                                   ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav;
    if (ImGui::Begin("##vorlan_regels", nullptr, flags)) {
        ImGui::TextColored(ImVec4(1.0f, 0.65f, 0.2f, 1.0f), "%s", title);
        ImGui::PushTextWrapPos(place.w - 2 * ImGui::GetStyle().WindowPadding.x);
        ImGui::TextWrapped("%s", body);
        ImGui::PopTextWrapPos();
    }
    ImGui::End();
    if (font) ImGui::PopFont();
}

}  // namespace

int64_t VORLAN_GAME_ABI ConsoleFilter(const char** cell, int64_t mode) {
    RulesFeature& r = Rules();
    EntryCall inside(g_console_entry);
    int64_t result = 0;
    const bool ran = RunEntry(g_console_entry, [&] { result = FilterConsoleLine(r.logic.console, cell, mode); });
    if (ran) return result;
    // The filter is off after a failure: the game's own function runs every line.
    GameConsoleFunction game = r.logic.console.game.load(std::memory_order_acquire);
    return game ? game(cell, mode) : 0;
}

void SetRulesMaxAgeMs(uint64_t ms) { Rules().logic.max_age_ms = ms; }

void RulesInit() {
    RulesFeature& r = Rules();
    if (r.logic.max_age_ms != kRulesMaxAgeMs)
        Log("[regels] test: de regels van de server gelden %llu ms",
            static_cast<unsigned long long>(r.logic.max_age_ms));
    FindConsoleWindow(r);
    FindLimiter(r);
    r.logic.traffic.Recover(ConfigStringA("verkeer_eigen", "", kTrafficTextMax + 1));
    r.started = true;
    Log("[regels] klaar: alles uit tot de server iets stuurt");
}

void RulesFrameStep(FrameContext& frame) {
    RulesFeature& r = Rules();
    if (!r.started) return;
    RulesInput in;
    RulesRecord record;
    ServerBlock* block = SharedServerBlock();
    if (block && IsServerBlockValid(*block)) {
        uint32_t sequence = 0;
        in.have_rules = ReadRules(*block, record, &sequence);
        in.sequence = sequence;
        in.rules = &record;
        in.connection_state = LoadField(block->connection_state);
        in.admin = LoadField(block->admin) == 1;
    }
    in.own = OwnSnapshotOf(frame.state);
    in.shared_traffic = SharedTrafficActive();
    r.logic.Frame(Ports(r), in, platform::TickMs());
}

void RulesBannerStep(FrameContext& frame) {
    RulesFeature& r = Rules();
    if (!r.started || frame.tablet_open) return;
    const uint64_t now = platform::TickMs();
    const RulesLogic& l = r.logic;
    char title[128];
    if (l.console_notice_until > now) {
        const std::string word = RefusedWordShown(l.console);
        std::snprintf(title, sizeof title, lang::core::Tr("Console: \"%s\" staat uit"), word.c_str());
        NoticeWindow(title, lang::core::Tr("Op deze server zijn valsspeelcommando's in de console uitgezet."));
    } else if (l.pause.notice_until > now) {
        NoticeWindow(lang::core::Tr("Niet tijdens het rijden"),
                     lang::core::Tr("Op deze server kun je pas pauzeren of het menu openen als je stilstaat."));
    } else if (l.limiter.notice_until > now) {
        std::snprintf(title, sizeof title, lang::core::Tr("Snelheidsbegrenzer: %d km/u"), l.limiter.displayed);
        NoticeWindow(title, lang::core::Tr("Deze server begrenst je snelheid."));
    }
}

void RulesShutdown() {
    RulesFeature& r = Rules();
    if (!r.started) return;
    r.logic.Stop(Ports(r));
    if (r.console_redirected) {
        if (RestoreCallSite(&r.console_redirect))
            r.console_redirected = false;
        else
            Log("[regels] console: aanroep niet teruggezet");
    }
    r.started = false;
}

}  // namespace vorlan
