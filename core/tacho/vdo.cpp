// The VDO's state and settings, the beeps, and the frame step that ties the counting to the game:
// one record for the tachograph, read and written on the render thread (the beeper seam excepted).
//
// Index
//   Panel settings  config.ini's vdo_* values
//   Panel layout    nearby players, rows, placement, fitting text
//   State           the tachograph's one record
//   Beeps           the system beeper or a test's recorder
//   Running         the frame step, the settings' setters, start and stop
#include "core/tacho/vdo.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>

#include "core/runtime/lifecycle.h"
#include "core/runtime/services.h"
#include "core/tablet/tablet.h"
#include "core/tacho/vdo_internal.h"
#include "core/ui/hud_layout.h"
#include "foundation/lang/lang.h"
#include "foundation/log.h"
#include "foundation/settings.h"
#include "platform/platform.h"
#include "protocol/blocks.h"

namespace vorlan {

// ---- Panel settings -----------------------------------------------------------------------------

VdoToon ParseVdoToon(std::string_view text) {
    VdoToon toon = VdoSettings::DefaultToon();
    for (size_t i = 0; i < text.size() && i < toon.size(); ++i) toon[i] = text[i] == '1';
    return toon;
}

std::string FormatVdoToon(const VdoToon& toon) {
    std::string text;
    for (bool shown : toon) text += shown ? '1' : '0';
    return text;
}

VdoSettings ReadVdoSettings() {
    VdoSettings s;
    s.aan = ConfigInt(L"vdo", 1) != 0;
    s.grootte = std::clamp(ConfigInt(L"vdo_grootte", 100), 50, 200);
    s.zichtbaar = std::clamp(ConfigInt(L"vdo_zichtbaar", 100), 20, 100);
    s.x = ConfigInt(L"vdo_x", -1);
    s.y = ConfigInt(L"vdo_y", -1);
    s.toon = ParseVdoToon(ConfigStringA("vdo_toon", "", kVdoRowCount + 1));
    s.chauffeur =
        std::string(CutUtf8(platform::Utf8FromWide(ConfigString(L"vdo_chauffeur", L"", 64)), kVdoChauffeurMax));
    return s;
}

// ---- Panel layout -------------------------------------------------------------------------------

std::vector<VdoBuur> NearbyPlayers(const VdoWeb& web, std::string_view own_name, bool own_known, double own_x,
                                   double own_z) {
    std::vector<VdoBuur> list;
    for (const VdoSpeler& p : web.players) {
        if (p.name == own_name) continue;
        VdoBuur b;
        b.name = p.name;
        b.ping = p.ping;
        b.distance_known = own_known && p.position_known;
        if (b.distance_known) b.distance = std::hypot(p.x - own_x, p.z - own_z);
        list.push_back(std::move(b));
    }
    std::stable_sort(list.begin(), list.end(), [](const VdoBuur& a, const VdoBuur& b) {
        if (a.distance_known != b.distance_known) return a.distance_known;
        return a.distance_known && a.distance < b.distance;
    });
    if (list.size() > kVdoMaxBuren) list.resize(kVdoMaxBuren);
    return list;
}

int VdoPanelRows(const VdoToon& toon, size_t nearby_listed, bool warning) {
    int rows = 0;
    for (int r = kRowKlok; r <= kRowOnline; ++r) rows += toon[r] ? 1 : 0;
    if (toon[kRowBuurt]) rows += static_cast<int>(std::max<size_t>(nearby_listed, 1));
    if (warning) ++rows;
    return rows;
}

VdoGeometry PlaceVdoPanel(float display_width, float display_height, const VdoSettings& settings, int rows) {
    VdoGeometry g;
    g.scale = std::max(display_height / 1080.0f, 1.0f) * static_cast<float>(settings.grootte) / 100.0f;
    g.width = kVdoWidth * g.scale;
    g.height = VdoPanelHeight(rows) * g.scale;
    if (settings.x >= 0 && settings.y >= 0) {
        g.x = static_cast<float>(settings.x);
        g.y = static_cast<float>(settings.y);
    } else {
        // Right of the CB panel, clear of it and of everything else over the game.
        HudPanelSizes sizes = CurrentHudPanelSizes(display_height);
        sizes.vdo_w = g.width;
        sizes.vdo_h = g.height;
        const HudBox place = DefaultHudLayout(display_width, display_height, sizes).vdo;
        g.x = place.x;
        g.y = place.y;
    }
    g.x = std::clamp(g.x, 0.0f, std::max(display_width - g.width, 0.0f));
    g.y = std::clamp(g.y, 0.0f, std::max(display_height - g.height, 0.0f));
    return g;
}

std::string FitWidth(std::string_view text, float max_width, const std::function<float(std::string_view)>& width_of) {
    std::string out(text);
    auto characters = [](const std::string& s) {
        size_t n = 0;
        for (unsigned char c : s) n += (c & 0xC0) != 0x80;
        return n;
    };
    while (characters(out) > 1 && width_of(out) > max_width) {
        size_t end = out.size() - 1;
        while (end > 0 && (static_cast<unsigned char>(out[end]) & 0xC0) == 0x80) --end;
        out.resize(end);
    }
    return out;
}

// ---- State --------------------------------------------------------------------------------------

namespace {

// What the tachograph keeps beside the card: the card and settings once loaded, the last actor
// state, whether saving fails, and what the page remembers between frames.
struct VdoSession {
    bool loaded = false;
    TachoCard card;
    VdoSettings settings;
    bool actor_existed = false;
    bool save_failing = false;
    VdoPageMemory page;
};

struct TachoContext {
    VdoSession session;
    std::atomic<TachoBeeper*> beeper{nullptr};  // any thread
};

TachoContext& TheTacho() {
    static TachoContext context;
    return context;
}

VdoSession& TheVdo() { return TheTacho().session; }

}  // namespace

// ---- Beeps --------------------------------------------------------------------------------------

namespace {

constexpr unsigned kBeepHz = 2300;
constexpr unsigned kBeepMs = 140;
constexpr unsigned kBeepGapMs = 90;

void BeepTask(void* argument) {
    int count = static_cast<int>(reinterpret_cast<intptr_t>(argument));
    for (int i = 0; i < count; ++i) {
        platform::SystemBeep(kBeepHz, kBeepMs);
        std::this_thread::sleep_for(std::chrono::milliseconds(kBeepGapMs));
    }
}

}  // namespace

void SetTachoBeeper(TachoBeeper* beeper) { TheTacho().beeper = beeper; }

void PlayTachoBeeps(int count) {
    if (count <= 0) return;
    count = std::min(count, 3);  // the longest warning: its whole rhythm stays under a second
    if (TachoBeeper* beeper = TheTacho().beeper.load()) {
        beeper->Play(count);
        return;
    }
    platform::RunDetached(&BeepTask, reinterpret_cast<void*>(static_cast<intptr_t>(count)));
}

// ---- Running ------------------------------------------------------------------------------------

namespace {

void Save(const TachoCard& card) {
    // One line when saving starts failing, one when it works again: not one every 30 seconds.
    bool& failing = TheVdo().save_failing;
    bool saved = SaveTachoCard(TachoPath(), card);
    if (saved == !failing) return;
    failing = !saved;
    if (failing)
        Log("[tacho] tacho.ini opslaan mislukt (fout %lu): de vorige kaart blijft staan", platform::LastSystemError());
    else
        Log("[tacho] tacho.ini weer opgeslagen");
}

void EnsureLoaded() {
    VdoSession& v = TheVdo();
    if (v.loaded) return;
    v.loaded = true;
    std::wstring tijd = ConfigString(L"vdo_tijd", L"spel", 16);
    std::transform(tijd.begin(), tijd.end(), tijd.begin(),
                   [](wchar_t c) { return c >= L'A' && c <= L'Z' ? c + 32 : c; });
    v.card.tijd = tijd == L"echt" ? TachoTijd::Echt : TachoTijd::Spel;
    v.card.piep = ConfigInt(L"vdo_piep", 1) != 0;
    LoadTachoCard(TachoPath(), v.card);
    v.settings = ReadVdoSettings();
}

}  // namespace

void TachoStep(const StateBlock* state, bool actor_exists, const TachoNow& now) {
    EnsureLoaded();
    VdoSession& v = TheVdo();
    if (actor_exists && !v.actor_existed) lang::core::RedetectLanguage();
    v.actor_existed = actor_exists;

    TachoSnapshot snapshot;
    const TachoSnapshot* given = nullptr;
    if (state && actor_exists) {
        snapshot.version = state->version;
        snapshot.paused = state->paused != 0;
        snapshot.speed = state->speed;
        snapshot.game_time = state->game_time;
        given = &snapshot;
    }
    TachoEffects effects = TachoUpdate(v.card, given, now);
    PlayTachoBeeps(effects.beeps);
    if (effects.save) Save(v.card);
}

void VdoFrame(const StateBlock* state, bool actor_exists, std::string_view player_name, bool tablet_open,
              bool driving_view, const VdoWeb* web) {
    TachoStep(state, actor_exists, ReadTachoNow());
    VdoSession& v = TheVdo();
    if (!v.settings.aan || !driving_view) return;
    DrawVdoPanel(v.card.stand, v.settings, player_name, tablet_open, web, actor_exists ? state : nullptr);
}

VdoInput ReadVdoInput() {
    VdoInput input;
    input.player_name = PlayerName();
    // The online and nearby rows come from the server's status text, fetched while they are shown.
    const bool wants_web = VdoNeedsWebData();
    KeepServerStatusFresh(wants_web);
    ServerStatusView status;
    if (!wants_web || !LatestServerStatus(status)) return input;
    input.web_known = true;
    input.web.online = status.online;
    for (const ServerPlayerSpot& p : status.players)
        if (!IsOwnListedName(p.name)) input.web.players.push_back({p.name, p.in_world, p.x, p.z, p.ping});
    return input;
}

void TachoFrameStep(FrameContext& frame) {
    VdoInput input = ReadVdoInput();
    VdoFrame(frame.state, WorldReady(), input.player_name, frame.tablet_open, DrivingView(IsDrivingMapShown()),
             input.web_known ? &input.web : nullptr);
}

const TachoStand& TachoRead() { return TheVdo().card.stand; }

int TachoClockMinutes() {
    const TachoStand& s = TheVdo().card.stand;
    return s.time_known ? s.clock : -1;
}

bool VdoShown() {
    EnsureLoaded();
    return TheVdo().settings.aan;
}

void SetVdoShown(bool on) {
    EnsureLoaded();
    TheVdo().settings.aan = on;
    ConfigWrite(L"vdo", on ? L"1" : L"0");
}

TachoTijd VdoTijd() {
    EnsureLoaded();
    return TheVdo().card.tijd;
}

void SetVdoTijd(TachoTijd tijd) {
    EnsureLoaded();
    TachoCard& card = TheVdo().card;
    ConfigWrite(L"vdo_tijd", tijd == TachoTijd::Echt ? L"echt" : L"spel");
    card.tijd = tijd;
    ResetCard(card.stand);
    card.laatste = -1;
    Save(card);
}

bool VdoPiep() {
    EnsureLoaded();
    return TheVdo().card.piep;
}

void SetVdoPiep(bool on) {
    EnsureLoaded();
    TachoCard& card = TheVdo().card;
    ConfigWrite(L"vdo_piep", on ? L"1" : L"0");
    card.piep = on;
    if (on) PlayTachoBeeps(RequestBeeps(card, 1, platform::TickMs()));
}

void VdoManualReset() {
    EnsureLoaded();
    TachoCard& card = TheVdo().card;
    ResetCard(card.stand);
    card.previous_level = 0;
    Save(card);
    Log("[tacho] handmatig gewist");
}

bool VdoNeedsWebData() {
    EnsureLoaded();
    const VdoSettings& s = TheVdo().settings;
    return s.aan && (s.toon[kRowOnline] || s.toon[kRowBuurt]);
}

VdoSettings& VdoPanelSettings() {
    EnsureLoaded();
    return TheVdo().settings;
}

TachoCard& VdoCard() {
    EnsureLoaded();
    return TheVdo().card;
}

VdoPageMemory& VdoPageMemoryNow() { return TheVdo().page; }

void TachoStart() {
    TabletAppRow app;
    app.name = "VDO";
    app.place = 6;
    app.light = {120, 200, 110};
    app.dark = {40, 110, 50};
    app.icon = VdoIcon;
    app.page = [](const TabletPageInput&) { VdoPage(); };
    RegisterTabletApp(app);

    TabletSwitchRow shown;
    shown.label = "VDO laten zien";
    shown.group = TabletSwitchGroup::Panels;
    shown.place = 2;
    shown.get = VdoShown;
    shown.set = SetVdoShown;
    RegisterTabletSwitch(shown);

    SetTabletClock(TachoClockMinutes);
}

void TachoStop() {
    SetTabletClock(nullptr);
    UnregisterTabletSwitch("VDO laten zien");
    UnregisterTabletApp("VDO");
}

void ResetTachoForTests() { TheVdo() = VdoSession{}; }

}  // namespace vorlan
