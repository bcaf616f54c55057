// The three map views on the frame thread: the tablet's map page (drag, wheel zoom, follow, the
// driven-cell fallback, players, scale bar and status), the driving map under the game's map key,
// and names on the game's minimap.
//
// Index
//   Drawing      heading arrow, world-to-screen
//   Map page
//   Driving map
//   Minimap
#include "core/tablet/map_views.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/runtime/guard.h"
#include "core/runtime/input.h"
#include "core/runtime/lifecycle.h"
#include "core/runtime/memory.h"
#include "core/runtime/patch.h"
#include "core/runtime/scanner.h"
#include "core/runtime/services.h"
#include "core/tablet/map_views_logic.h"
#include "core/tablet/map_views_platform.h"
#include "core/tablet/road_map_view.h"
#include "core/tablet/tablet_internal.h"
#include "core/tablet/web_data.h"
#include "core/ui/format.h"
#include "foundation/controls.h"
#include "foundation/log.h"
#include "foundation/profiles.h"
#include "foundation/settings.h"
#include "platform/platform.h"
#include "protocol/blocks.h"

namespace vorlan {

// ---- Drawing ------------------------------------------------------------------------------------

namespace {

void DrawHeadingArrow(ImDrawList* dl, ImVec2 at, float heading, float size, ImU32 colour) {
    const ArrowPoints a = HeadingArrowPoints(at.x, at.y, heading, size);
    const ImVec2 p0(a.x[0], a.y[0]), p1(a.x[1], a.y[1]), p2(a.x[2], a.y[2]);
    dl->AddTriangleFilled(p0, p1, p2, colour);
    dl->AddTriangle(p0, p1, p2, IM_COL32(10, 14, 22, 255), 1.5f);
}

std::string NameOf(const PlayerEntry& p) { return std::string(p.name, strnlen(p.name, sizeof p.name)); }

// ---- Map page -----------------------------------------------------------------------------------

struct MapPageState {
    double centre_x = 0, centre_z = 0;
    float zoom = kMapPageStartZoom;
    bool follow = true;
    std::shared_ptr<const WebKaart> kaart;
    std::array<CellLevel, 4> levels;
};

MapPageState& Page() {
    static MapPageState state;
    return state;
}

}  // namespace

void MapPage(const TabletPageInput& input) {
    MapPageState& st = Page();
    std::shared_ptr<const WebKaart> kaart = GetWebKaart();
    if (kaart != st.kaart) {
        st.kaart = kaart;
        st.levels = kaart ? BuildCellLevels(*kaart) : std::array<CellLevel, 4>{};
    }
    const StateBlock* own = input.state;

    ImGui::Checkbox(T("Volg mij"), &st.follow);
    if (st.follow && own) {
        st.centre_x = own->x;
        st.centre_z = own->z;
    }
    ImGui::SameLine();
    ImGui::TextDisabled("%s", T("Slepen = schuiven, wieltje = zoomen."));

    const ImVec2 region = ImGui::GetContentRegionAvail();
    if (region.x < 50 || region.y < 50) return;
    const ImVec2 p0 = ImGui::GetCursorScreenPos();
    const ImVec2 p1(p0.x + region.x, p0.y + region.y);
    ImGui::InvisibleButton("kaart", region);
    ImGuiIO& io = ImGui::GetIO();
    const float mid_x = p0.x + region.x / 2, mid_y = p0.y + region.y / 2;
    if (ImGui::IsItemActive() && ImGui::IsMouseDragging(ImGuiMouseButton_Left, 0.0f) &&
        (io.MouseDelta.x != 0 || io.MouseDelta.y != 0)) {
        st.centre_x -= io.MouseDelta.x / st.zoom;
        st.centre_z -= io.MouseDelta.y / st.zoom;
        st.follow = false;
    }
    if (ImGui::IsItemHovered() && io.MouseWheel != 0) {
        const int notches = static_cast<int>(std::lround(io.MouseWheel));
        if (notches != 0) {
            const float zoom = WheelZoom(st.zoom, notches);
            if (!st.follow)
                KeepPointUnderMouse(st.centre_x, st.centre_z, st.zoom, zoom, io.MousePos.x - mid_x,
                                    io.MousePos.y - mid_y);
            st.zoom = zoom;
        }
    }

    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->PushClipRect(p0, p1, true);
    dl->AddRectFilled(p0, p1, IM_COL32(16, 22, 34, 255), 6.0f);
    const bool drawn = DrawRoadMap(dl, p0.x, p0.y, region.x, region.y, st.centre_x, st.centre_z, st.zoom);
    auto screen = [&](double x, double z) {
        return ImVec2(float((x - st.centre_x) * st.zoom) + mid_x, float((z - st.centre_z) * st.zoom) + mid_y);
    };
    if (!drawn && kaart) {
        const size_t li = ChooseCellLevel(st.levels, kaart->cell_size, st.zoom);
        const CellLevel& level = st.levels[li];
        const double cell = double(level.factor) * kaart->cell_size;
        const float side = std::max(float(cell * st.zoom), 1.5f);
        const ImU32 colour = IM_COL32(88, 104, 130, 255);
        for (auto [c, r] : level.cells) {
            const ImVec2 at = screen(c * cell, r * cell);
            if (at.x < p0.x - side || at.x > p1.x + side || at.y < p0.y - side || at.y > p1.y + side) continue;
            dl->AddRectFilled(ImVec2(at.x - side / 2, at.y - side / 2), ImVec2(at.x + side / 2, at.y + side / 2),
                              colour);
        }
        for (const WebCity& city : kaart->cities) {
            const ImVec2 at = screen(city.x, city.z);
            dl->AddCircleFilled(at, 3.5f, IM_COL32(230, 232, 236, 255), 12);
            dl->AddText(ImVec2(at.x + 6, at.y - 8), IM_COL32(230, 232, 236, 220), city.name.c_str());
        }
    }
    for (const WebPlayer& p : input.stand.players) {
        if (!p.in_world || IsOwnListedName(p.name)) continue;
        const ImVec2 at = screen(p.x, p.z);
        DrawHeadingArrow(dl, at, p.heading, 8, PlayerColour(p.id));
        dl->AddText(ImVec2(at.x + 10, at.y - 8), IM_COL32(255, 255, 255, 235), p.name.c_str());
    }
    if (own)
        DrawHeadingArrow(dl, screen(own->x, own->z), own->heading, 10,
                         ImGui::GetColorU32(ImVec4(1.0f, 0.62f, 0.16f, 1)));

    const double step = ScaleBarStep(st.zoom);
    const ImU32 light = IM_COL32(230, 232, 236, 255);
    const ImVec2 bar(p0.x + 14, p1.y - 18);
    const float bar_end = bar.x + float(step * st.zoom);
    dl->AddLine(bar, ImVec2(bar_end, bar.y), light, 2.0f);
    dl->AddText(ImVec2(bar_end + 8, bar.y - 9), light, FormatDistance(step).c_str());

    const ImVec2 status_at(p0.x + 14, p0.y + 12);
    const ImU32 status_colour = IM_COL32(200, 205, 215, 255);
    if (std::optional<std::string> status = RoadMapStatusText())
        dl->AddText(status_at, status_colour, status->c_str());
    else if (!drawn && (!kaart || kaart->cells.empty()))
        dl->AddText(status_at, status_colour, T("Nog geen wegen op de kaart: die komen erbij zodra er gereden wordt."));
    dl->PopClipRect();
}

// ---- Driving map --------------------------------------------------------------------------------

namespace {

struct DrivingMapState {
    bool on = false;
    float km = 40;
    bool shown = false;
    MapKeyLatch latch;
    std::vector<int> keys;
    bool keys_loaded = false;
    bool running = false;
    bool wheel_captured = false;
};

DrivingMapState& Driving() {
    static DrivingMapState state;
    return state;
}

std::atomic<bool> g_driving_map_shown{false};

void SetWheel(DrivingMapState& d, bool on) {
    if (d.wheel_captured == on) return;
    d.wheel_captured = on;
    CaptureWheel(on);
}

void LoadMapKeys(DrivingMapState& d) {
    d.keys_loaded = true;
    std::vector<int> codes = BoundKeyCodesInProfiles(GameHome(), "navmap");
    if (codes.empty()) codes = {kDefaultNavmapCode};
    for (int code : codes) {
        const int vk = VirtualKeyFromScanCode(ControlCodeToScanCode(code));
        if (vk != 0 && std::find(d.keys.begin(), d.keys.end(), vk) == d.keys.end()) d.keys.push_back(vk);
    }
    Log("[rijkaart] %zu toets(en) voor de kaart uit controls.sii (navmap)", d.keys.size());
}

}  // namespace

bool IsDrivingMapShown() { return g_driving_map_shown.load(); }

void DrivingMapStart() {
    DrivingMapState& d = Driving();
    d.on = ConfigInt(L"rijkaart", 1) != 0;
    d.km = ClampDrivingMapKm(float(ConfigInt(L"rijkaart_km", 40)));
    Log("[rijkaart] %s",
        d.on ? "kaart onder de kaarttoets aan (geen pauze)" : "uit (rijkaart=0): de kaarttoets gaat naar de game");
}

void DrivingMapFrameStep(FrameContext& frame) {
    DrivingMapState& d = Driving();
    if (!d.on) return;
    const StateBlock* own = frame.state;
    const bool running = own && own->paused == 0 && WorldReady();
    if (running && !d.keys_loaded) LoadMapKeys(d);
    if (running != d.running) {
        d.running = running;
        for (int vk : d.keys) {
            ReserveKey(vk, running);
            ReserveKeyInWindow(vk, running);
        }
    }
    if (!running) {
        d.latch.down_before = false;
        SetWheel(d, false);
        return;
    }
    const bool tablet_open = IsTabletOpen();
    if (!d.keys.empty()) {
        bool down = false;
        for (int vk : d.keys) down = down || LiveKeyDown(vk);
        d.latch.Step(OwnProcessInForeground(), down, tablet_open || ImGui::GetIO().WantTextInput, d.shown);
    }
    g_driving_map_shown.store(d.shown);
    if (d.shown && !tablet_open) {
        SetWebMapShown(true);
        SetWheel(d, true);
        if (int n = TakeWheelDelta(); n != 0) d.km = WheelKm(d.km, n);
    } else {
        SetWebMapShown(false);
        SetWheel(d, false);
    }

    const ImVec2 display = ImGui::GetIO().DisplaySize;
    const ScreenRect r = DrivingMapRect(display.x, display.y);
    const float width = r.right - r.left, height = r.bottom - r.top;
    const float zoom = height / (d.km * 1000);
    if (!d.shown || tablet_open) {
        if (!tablet_open) DrawRoadMap(nullptr, r.left, r.top, width, height, own->x, own->z, zoom);
        return;
    }
    ImDrawList* dl = ImGui::GetBackgroundDrawList();
    const ImVec2 p0(r.left, r.top), p1(r.right, r.bottom);
    dl->PushClipRect(p0, p1, true);
    dl->AddRectFilled(p0, p1, IM_COL32(10, 14, 22, 90), 8.0f);
    const int first_vertex = dl->VtxBuffer.Size;
    if (DrawRoadMap(dl, r.left, r.top, width, height, own->x, own->z, zoom)) {
        // The game shows through the map a little.
        for (int i = first_vertex; i < dl->VtxBuffer.Size; ++i) {
            ImU32& c = dl->VtxBuffer[i].col;
            const uint32_t a = (c >> IM_COL32_A_SHIFT) & 0xFF;
            c = (c & ~IM_COL32_A_MASK) | (uint32_t(float(a) * 0.6f) << IM_COL32_A_SHIFT);
        }
    } else if (std::optional<std::string> status = RoadMapStatusText()) {
        dl->AddText(ImVec2(r.left + 14, r.top + 12), IM_COL32(230, 232, 236, 255), status->c_str());
    }
    const float mid_x = (r.left + r.right) / 2, mid_y = (r.top + r.bottom) / 2;
    auto screen = [&](double x, double z) {
        return ImVec2(float((x - own->x) * zoom) + mid_x, float((z - own->z) * zoom) + mid_y);
    };
    auto marker = [&](ImVec2 at, float heading, uint32_t id, const char* name) {
        DrawHeadingArrow(dl, at, heading, 9, PlayerColour(id));
        dl->AddText(ImVec2(at.x + 12, at.y - 7), IM_COL32(0, 0, 0, 220), name);
        dl->AddText(ImVec2(at.x + 11, at.y - 8), IM_COL32(255, 255, 255, 245), name);
    };
    std::vector<std::string> drawn;
    const uint32_t count = std::min<uint32_t>(own->player_count, kPlayerListCapacity);
    for (uint32_t i = 0; i < count; ++i) {
        const PlayerEntry& p = own->players[i];
        const std::string name = NameOf(p);
        if (IsOwnListedName(name)) continue;
        marker(screen(p.x, p.z), p.heading, uint32_t(p.id), name.c_str());
        drawn.push_back(name);
    }
    if (std::shared_ptr<const WebStand> stand = GetWebStand())
        for (const WebPlayer& p : stand->players) {
            if (!p.in_world || IsOwnListedName(p.name)) continue;
            if (std::find(drawn.begin(), drawn.end(), p.name) != drawn.end()) continue;
            marker(screen(p.x, p.z), p.heading, p.id, p.name.c_str());
        }
    DrawHeadingArrow(dl, ImVec2(mid_x, mid_y), own->heading, 11, IM_COL32(255, 158, 41, 255));
    char km[32];
    std::snprintf(km, sizeof km, "%.0f km", d.km);
    dl->AddText(ImVec2(r.left + 14, r.bottom - 24), IM_COL32(230, 232, 236, 200), km);
    dl->PopClipRect();
}

// ---- Minimap ------------------------------------------------------------------------------------

namespace {

constexpr int kMinimapTries = 60;
constexpr int kMinimapKnown = 8;

struct MinimapState {
    bool on = false;
    std::atomic<bool> stop{false};
    std::atomic<bool> ready{false};
    std::atomic<uintptr_t> vtable{0};
    platform::Worker* search = nullptr;
    uintptr_t known[kMinimapKnown] = {};
    int next_known = 0;
    uintptr_t in_use = 0;
};

MinimapState& Minimap() {
    static MinimapState state;
    return state;
}

void MinimapSearch(void*) {
    MinimapState& m = Minimap();
    for (int attempt = 0; attempt < kMinimapTries && !m.stop.load(); ++attempt) {
        if (attempt > 0)
            for (int i = 0; i < 20 && !m.stop.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (m.stop.load()) return;
        const uintptr_t vtable = FindVtableByTypeName("[minimap]", "ui_map_u");
        if (!vtable) continue;
        if (!InstallSlotCaptureThunks("[minimap]", vtable)) {
            Log("[minimap] inhaken mislukt");
            return;
        }
        uintptr_t base = 0;
        mem::ModuleBase(reinterpret_cast<const void*>(vtable), &base);
        Log("[minimap] ui_map_u gevonden (vtable rva 0x%llx, %zu plekken), namen op de minimap aan",
            static_cast<unsigned long long>(vtable - base), SlotCaptureCount());
        m.vtable.store(vtable);
        m.ready.store(true);
        return;
    }
}

}  // namespace

void MinimapStart() {
    MinimapState& m = Minimap();
    m.on = ConfigInt(L"minimap_namen", 1) != 0;
    if (!m.on) {
        Log("[minimap] namen op de minimap uit (minimap_namen=0)");
        return;
    }
    m.stop.store(false);
    m.search = platform::StartWorker(&MinimapSearch, nullptr);
}

void MinimapStop() {
    MinimapState& m = Minimap();
    m.stop.store(true);
    if (m.search && !platform::StopWorker(m.search, 5000)) Log("[minimap] zoeken stopt niet");
    m.search = nullptr;
    const bool was_ready = m.ready.exchange(false);
    if (was_ready) RemoveSlotCaptureThunks();
}

void MinimapFrameStep(FrameContext& frame) {
    MinimapState& m = Minimap();
    const StateBlock* own = frame.state;
    if (!m.ready.load() || !own || own->paused != 0 || !DrivingView(IsDrivingMapShown())) return;
    const uintptr_t vtable = m.vtable.load();
    for (size_t i = 0; i < SlotCaptureCount(); ++i) {
        const uintptr_t object = SlotCaptureThis(i);
        if (!object || std::find(std::begin(m.known), std::end(m.known), object) != std::end(m.known)) continue;
        uint64_t first = 0;
        if (!SafeRead(object, &first) || first != vtable) continue;
        m.known[m.next_known] = object;
        m.next_known = (m.next_known + 1) % kMinimapKnown;
    }
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    MinimapProjection proj;
    uintptr_t used = 0;
    for (uintptr_t object : m.known) {
        if (!object) continue;
        static uint8_t copy[kMinimapWidgetBytes];
        if (!SafeRead(reinterpret_cast<const void*>(object), copy, sizeof copy)) continue;
        if (ReadMinimapProjection(copy, vtable, display.x, display.y, own->x, own->z, proj)) {
            used = object;
            break;
        }
    }
    if (used != m.in_use) {
        m.in_use = used;
        if (used)
            Log("[minimap] kaart in beeld: scherm %.0f,%.0f - %.0f,%.0f, projectie %.3f/%.3f", proj.screen.left,
                proj.screen.top, proj.screen.right, proj.screen.bottom, proj.scale_x, proj.scale_y);
    }
    if (!used) return;

    struct Near {
        const PlayerEntry* p;
        double d2;
    };
    std::vector<Near> near;
    const uint32_t count = std::min<uint32_t>(own->player_count, kPlayerListCapacity);
    for (uint32_t i = 0; i < count; ++i) {
        const PlayerEntry& p = own->players[i];
        if (IsOwnListedName(NameOf(p))) continue;
        near.push_back({&p, (p.x - own->x) * (p.x - own->x) + (p.z - own->z) * (p.z - own->z)});
    }
    std::stable_sort(near.begin(), near.end(), [](const Near& a, const Near& b) { return a.d2 < b.d2; });

    ImDrawList* dl = ImGui::GetBackgroundDrawList();
    const ScreenRect& s = proj.screen;
    dl->PushClipRect(ImVec2(s.left, s.top), ImVec2(s.right, s.bottom), true);
    LabelBoxes boxes;
    for (const Near& n : near) {
        const PlayerEntry& p = *n.p;
        float x, y;
        if (!ProjectOnMinimap(proj, p.x, p.z, x, y) || x < s.left || x > s.right || y < s.top || y > s.bottom) continue;
        float heading = p.heading;
        const double a = 2 * 3.14159265358979323846 * p.heading;
        float ax, ay;
        if (ProjectOnMinimap(proj, p.x - 20 * std::sin(a), p.z - 20 * std::cos(a), ax, ay) && (ax != x || ay != y))
            heading = float(std::atan2(-(ax - x), -(ay - y)) / (2 * 3.14159265358979323846));
        DrawHeadingArrow(dl, ImVec2(x, y), heading, 7, PlayerColour(uint32_t(p.id)));
        const std::string name = NameOf(p);
        const ImVec2 size = ImGui::CalcTextSize(name.c_str());
        const ScreenRect box{x - size.x / 2, y - 9 - size.y, x + size.x / 2, y - 9};
        if (!boxes.Place(box)) continue;
        dl->AddText(ImVec2(box.left + 1, box.top + 1), IM_COL32(0, 0, 0, 220), name.c_str());
        dl->AddText(ImVec2(box.left, box.top), IM_COL32(255, 255, 255, 240), name.c_str());
    }
    dl->PopClipRect();
}

void MapViewsBeforeUnhook() { StopRoadMapWorkers(); }

void MapViewsAfterLastFrame() { StopRoadMap(); }

}  // namespace vorlan
