// The VDO: the tachograph as the player meets it. The panel on screen while driving, the tablet's
// "VDO" page, the settings behind both, the beeps, and the card's read access for the tablet clock.
// All of it runs on the render thread; only the beeps play on short threads of their own.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/tacho/tacho.h"
#include "core/tacho/tacho_logic.h"
#include "protocol/utf8.h"

struct ImDrawList;

namespace vorlan {

struct StateBlock;
struct FrameContext;

// ---- Panel settings (config.ini) ----------------------------------------------------------------

// The panel's rows, in the order of the VDO page's toggles and of the characters of `vdo_toon`.
enum VdoRow : int { kRowKlok, kRowRijtijd, kRowPauze, kRowDag, kRowWeek, kRowOnline, kRowBuurt, kVdoRowCount };
using VdoToon = std::array<bool, kVdoRowCount>;

constexpr int kVdoChauffeurMax = 31;  // bytes of UTF-8

struct VdoSettings {
    bool aan = true;
    int grootte = 100;    // 50..200 %
    int zichtbaar = 100;  // 20..100 %
    int x = -1, y = -1;   // -1: the default place
    VdoToon toon = DefaultToon();
    std::string chauffeur;  // empty: the player's name

    static constexpr VdoToon DefaultToon() { return {true, true, true, true, true, true, false}; }
};

// "1" shows a row, any other character hides it; rows past the text keep their defaults.
VdoToon ParseVdoToon(std::string_view text);
std::string FormatVdoToon(const VdoToon& toon);
VdoSettings ReadVdoSettings();

// ---- Panel layout -------------------------------------------------------------------------------

constexpr float kVdoWidth = 330;  // base units
constexpr float kVdoRowHeight = 18;

// A player of the web data as the panel sees it.
struct VdoSpeler {
    std::string name;
    bool position_known = false;
    double x = 0, z = 0;
    int ping = -1;  // ms, -1 unknown
};
struct VdoWeb {
    int online = 0;
    std::vector<VdoSpeler> players;
};
struct VdoBuur {
    std::string name;
    bool distance_known = false;
    double distance = 0;  // metres, horizontal
    int ping = -1;
};
constexpr size_t kVdoMaxBuren = 3;

// Everyone but the player, nearest first (unknown distances last), at most three.
std::vector<VdoBuur> NearbyPlayers(const VdoWeb& web, std::string_view own_name, bool own_known, double own_x,
                                   double own_z);
// Rows the panel's height counts: the shown rows among clock, the four counters and online; the
// nearby list as max(1, listed) when shown; one more for an active warning.
int VdoPanelRows(const VdoToon& toon, size_t nearby_listed, bool warning);
inline float VdoPanelHeight(int rows) { return static_cast<float>(rows < 1 ? 1 : rows) * kVdoRowHeight + 48; }

struct VdoGeometry {
    float x = 0, y = 0;  // pixels
    float scale = 1;
    float width = 0, height = 0;  // pixels
};
// Scale from the display height and `vdo_grootte`, the default place right of the CB panel's,
// `vdo_x`/`vdo_y` when both are set, kept on the display.
VdoGeometry PlaceVdoPanel(float display_width, float display_height, const VdoSettings& settings, int rows);

// Shortens from the end, whole UTF-8 characters at a time, while longer than one character and
// wider than `max_width` as `width_of` measures it.
std::string FitWidth(std::string_view text, float max_width, const std::function<float(std::string_view)>& width_of);

// ---- Beeps --------------------------------------------------------------------------------------

// Where warning beeps go: the system beeper, or a test's recorder.
class TachoBeeper {
public:
    virtual ~TachoBeeper() = default;
    virtual void Play(int count) = 0;
};
// Null puts the system beeper back: `count` tones of 2300 Hz for 140 ms with 90 ms of silence after
// each, on a short detached thread that keeps the library mapped until it has finished.
void SetTachoBeeper(TachoBeeper* beeper);
void PlayTachoBeeps(int count);

// ---- The running tachograph ---------------------------------------------------------------------

// The frame's work: loads the card and the settings once, re-detects the game language when the
// player's actor appears, counts, plays the beeps, saves the card when due. `state` only while the
// player's actor exists.
void TachoStep(const StateBlock* state, bool actor_exists, const TachoNow& now);
// What the frame takes from the rest of the core: the player's name as the tablet shows it, and
// the server's status without the player (null while not wanted or not reached).
struct VdoInput {
    std::string player_name;
    bool web_known = false;
    VdoWeb web;
};
VdoInput ReadVdoInput();
// TachoStep, then the panel when it is on and the driving view shows.
void VdoFrame(const StateBlock* state, bool actor_exists, std::string_view player_name, bool tablet_open,
              bool driving_view, const VdoWeb* web);
// The tablet's "VDO" app page, and its tile's picture.
void VdoPage();
void VdoIcon(ImDrawList* draw, float left, float top, float size);

// What the panel, the page and the tablet clock read.
const TachoStand& TachoRead();
TachoTijd VdoTijd();
// Writes `vdo_tijd`, and starts a new card: minutes of one kind are never added to the other's.
void SetVdoTijd(TachoTijd tijd);
bool VdoPiep();
// Writes `vdo_piep`; switching on plays one beep.
void SetVdoPiep(bool on);
void VdoManualReset();
// The web data is wanted while the tablet is closed: the panel is on and shows online or nearby.
bool VdoNeedsWebData();

// Tests: forget everything loaded, so the next step loads the card and settings again.
void ResetTachoForTests();

}  // namespace vorlan
