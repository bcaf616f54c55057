#include "core/tablet/tablet_logic.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <system_error>

#include "core/ui/hud_layout.h"
#include "foundation/lang/lang.h"
#include "platform/platform.h"
#include "protocol/utf8.h"

namespace vorlan {

namespace {

constexpr float kStatusBarHeight = 30;

float CandidateTile(float w, float available, int visible, int columns) {
    int rows = (visible + columns - 1) / columns;
    float by_width = (w - 40) / (1.9f * static_cast<float>(columns - 1) + 1);
    float by_height = rows > 0 ? available / static_cast<float>(rows) - 56 : 110.0f;
    return std::min({110.0f, by_width, by_height});
}

}  // namespace

bool TabletAppTable::Add(const TabletAppRow& row) {
    Remove(row.name);
    for (const TabletAppRow& r : rows_)
        if (r.place == row.place) return false;
    auto at = std::find_if(rows_.begin(), rows_.end(), [&](const TabletAppRow& r) { return r.place > row.place; });
    rows_.insert(at, row);
    return true;
}

void TabletAppTable::Remove(std::string_view name) {
    std::erase_if(rows_, [&](const TabletAppRow& r) { return name == r.name; });
}

const TabletAppRow* TabletAppTable::Find(int place) const {
    for (const TabletAppRow& r : rows_)
        if (r.place == place) return &r;
    return nullptr;
}

std::vector<int> TabletAppTable::Visible() const {
    std::vector<int> places;
    for (const TabletAppRow& r : rows_)
        if (!r.shown || r.shown()) places.push_back(r.place);
    return places;
}

void TabletSwitchTable::Add(const TabletSwitchRow& row) {
    Remove(row.label);
    auto at = std::find_if(rows_.begin(), rows_.end(), [&](const TabletSwitchRow& r) { return r.place > row.place; });
    rows_.insert(at, row);
}

void TabletSwitchTable::Remove(std::string_view label) {
    std::erase_if(rows_, [&](const TabletSwitchRow& r) { return label == r.label; });
}

std::vector<TabletSwitchRow> TabletSwitchTable::Group(TabletSwitchGroup group) const {
    std::vector<TabletSwitchRow> rows;
    for (const TabletSwitchRow& r : rows_)
        if (r.group == group) rows.push_back(r);
    return rows;
}

bool TabletKeyStep(TabletShell& shell, const TabletKeys& keys) {
    // Outside the game window nothing is held, so the first press after coming back is an edge.
    bool toggle = keys.foreground && keys.toggle_down;
    bool escape = keys.foreground && keys.escape_down;
    bool flip = toggle && !shell.toggle_was_down;
    if (shell.open && escape && !shell.escape_was_down && !keys.cb_binding) flip = true;
    shell.toggle_was_down = toggle;
    shell.escape_was_down = escape;
    return flip;
}

void ToggleTablet(TabletShell& shell) {
    shell.open = !shell.open;
    if (shell.open) shell.view = shell.lock_first ? kViewLock : kViewHome;
}

void UnlockTablet(TabletShell& shell) {
    if (shell.open && shell.view == kViewLock) shell.view = kViewHome;
}

void OpenApp(TabletShell& shell, const TabletAppTable& apps, int app) {
    if (shell.open && app >= 0 && apps.Find(app)) shell.view = app;
}

void GoHome(TabletShell& shell) {
    if (shell.open) shell.view = kViewHome;
}

TabletRect DefaultTabletRect(float width, float height) {
    // Centred where that leaves the panels over the game free, else below them.
    const HudBox b = CurrentHudLayout(width, height).tablet;
    return TabletRect{b.x, b.y, b.w, b.h};
}

bool SavedGeometryFits(const SavedGeometry& saved, float width, float height) {
    // As unsigned values: -1 (never saved) is far outside any display.
    double x = static_cast<uint32_t>(saved.x), y = static_cast<uint32_t>(saved.y);
    double w = static_cast<uint32_t>(saved.w), h = static_cast<uint32_t>(saved.h);
    return w >= kTabletMinWidth && h >= kTabletMinHeight && x + w <= width && y + h <= height;
}

FirstPlacement FirstTabletPlacement(const SavedGeometry& saved, float width, float height) {
    FirstPlacement p;
    if (SavedGeometryFits(saved, width, height)) {
        p.rect = {static_cast<float>(saved.x), static_cast<float>(saved.y), static_cast<float>(saved.w),
                  static_cast<float>(saved.h)};
        p.saved = true;
    } else {
        p.rect = DefaultTabletRect(width, height);
    }
    return p;
}

void TabletSizeLimits(float width, float height, float& min_w, float& min_h, float& max_w, float& max_h) {
    max_w = std::max(width, 1.0f);
    max_h = std::max(height, 1.0f);
    min_w = std::min(kTabletMinWidth, max_w);
    min_h = std::min(kTabletMinHeight, max_h);
}

bool TabletGeometryChanged(SavedGeometry& stored, const TabletRect& now, bool left_button_down) {
    if (left_button_down) return false;
    SavedGeometry rounded{static_cast<int>(std::lround(now.x)), static_cast<int>(std::lround(now.y)),
                          static_cast<int>(std::lround(now.w)), static_cast<int>(std::lround(now.h))};
    if (rounded.x == stored.x && rounded.y == stored.y && rounded.w == stored.w && rounded.h == stored.h) return false;
    stored = rounded;
    return true;
}

float HomeClockSize(float height) { return std::clamp(0.17f * height, 72.0f, 140.0f); }

HomeGrid LayoutHomeGrid(const TabletRect& window, int visible_apps) {
    HomeGrid g;
    float q = HomeClockSize(window.h);
    g.top = window.y + kStatusBarHeight + q;
    float available = (window.y + window.h - 26) - g.top;
    float four = CandidateTile(window.w, available, visible_apps, 4);
    float three = CandidateTile(window.w, available, visible_apps, 3);
    g.columns = three > four + 0.5f ? 3 : 4;
    g.tile = std::max(32.0f, g.columns == 3 ? three : four);
    g.rows = (visible_apps + g.columns - 1) / g.columns;
    g.pitch_x = 1.9f * g.tile;
    g.pitch_y = g.tile + 56;
    float grid_width = g.pitch_x * static_cast<float>(g.columns - 1) + g.tile;
    g.left = window.x + (window.w - grid_width) / 2;
    return g;
}

void HomeTilePosition(const HomeGrid& grid, int k, float& x, float& y) {
    x = grid.left + grid.pitch_x * static_cast<float>(k % grid.columns);
    y = grid.top + grid.pitch_y * static_cast<float>(k / grid.columns);
}

std::string ClockText(int game_minutes, int local_hour, int local_minute) {
    int h = local_hour, m = local_minute;
    if (game_minutes >= 0) {
        h = game_minutes / 60;
        m = game_minutes % 60;
    }
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d", h, m);
    return text;
}

std::string StatusCentreText(bool online, std::string_view server_name, Translator tr) {
    if (!online) return tr("geen server");
    return server_name.empty() ? std::string("Vorlan") : std::string(server_name);
}

std::string StatusRightText(bool online, unsigned online_count, Translator tr) {
    if (!online) return tr("offline");
    char text[128];
    std::snprintf(text, sizeof text, tr("%u online"), online_count);
    return text;
}

double DamageNotePercent(float damage) { return damage > 0.005f ? static_cast<double>(damage) * 100 : -1; }

std::string CleanPlayerName(std::string_view utf8) {
    std::string kept;
    for (char c : utf8) {
        auto byte = static_cast<unsigned char>(c);
        if (byte < 32 || c == '"' || c == '\\') continue;
        kept += c;
    }
    // Cut where a character starts, so that the name stays valid text on the wire and in the log.
    std::string name(CutUtf8(kept, 32));
    return name.empty() ? std::string("Trucker") : name;
}

FontPlan PlanFonts(int script, const FontExists& exists) {
    auto first = [&](std::initializer_list<const char*> files) -> std::string {
        for (const char* f : files)
            if (exists(f)) return f;
        return {};
    };
    FontPlan plan;
    plan.base = exists("segoeui.ttf");
    switch (script) {
        case 3:
            plan.extra = first({"sylfaen.ttf"});
            break;
        case 4:
            plan.extra = first({"LeelawUI.ttf", "tahoma.ttf"});
            break;
        case 5:
            plan.extra = first({"YuGothM.ttc", "msgothic.ttc"});
            break;
        case 6:
            plan.extra = first({"malgun.ttf"});
            break;
        case 7:
            plan.extra = first({"msyh.ttc"});
            break;
        case 8:
            plan.extra = first({"msjh.ttc"});
            break;
        default:
            break;
    }
    std::string slots[kNameFontSlots] = {first({"sylfaen.ttf"}), first({"LeelawUI.ttf", "tahoma.ttf"}),
                                         first({"malgun.ttf"}), first({"msyh.ttc", "YuGothM.ttc"})};
    for (int i = 0; i < kNameFontSlots; ++i)
        if (slots[i] != plan.extra) plan.names[i] = slots[i];
    return plan;
}

std::span<const int> NameFontScripts(int slot) {
    static const int kSlot0[] = {3}, kSlot1[] = {4}, kSlot2[] = {6}, kSlot3[] = {5, 7, 8};
    switch (slot) {
        case 0:
            return kSlot0;
        case 1:
            return kSlot1;
        case 2:
            return kSlot2;
        case 3:
            return kSlot3;
        default:
            return {};
    }
}

FontSource FontSourceFor(const FontPlan& plan, float size) {
    if (plan.base) return FontSource::Files;
    return size < 17 ? FontSource::BuiltIn : FontSource::None;
}

int ClockFontIndex(float size) {
    for (int i = 0; i < kClockFontCount; ++i)
        if (kClockFontSizes[i] >= size) return i;
    return kClockFontCount - 1;
}

bool IsPictureFile(std::string_view file_name) {
    size_t dot = file_name.rfind('.');
    if (dot == std::string_view::npos) return false;
    std::string ext(file_name.substr(dot));
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext == ".jpg" || ext == ".jpeg" || ext == ".png" || ext == ".bmp";
}

std::vector<std::string> ScanPictureFolder(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code type_error;
        if (!it->is_regular_file(type_error)) continue;
        std::string name = platform::PathUtf8(it->path().filename());
        if (IsPictureFile(name)) names.push_back(std::move(name));
    }
    std::sort(names.begin(), names.end());
    return names;
}

void ScaledPictureSize(uint32_t width, uint32_t height, uint32_t& out_width, uint32_t& out_height) {
    out_width = width;
    out_height = height;
    uint32_t longer = std::max(width, height);
    if (longer <= kMaxPictureSide) return;
    double scale = static_cast<double>(kMaxPictureSide) / longer;
    out_width = std::max<uint32_t>(1, static_cast<uint32_t>(std::lround(width * scale)));
    out_height = std::max<uint32_t>(1, static_cast<uint32_t>(std::lround(height * scale)));
}

void CropUv(float picture_w, float picture_h, float w, float h, float& u0, float& v0, float& u1, float& v1) {
    u0 = v0 = 0;
    u1 = v1 = 1;
    if (picture_w <= 0 || picture_h <= 0 || w <= 0 || h <= 0) return;
    float picture_aspect = picture_w / picture_h, aspect = w / h;
    if (picture_aspect > aspect) {
        float keep = aspect / picture_aspect;
        u0 = (1 - keep) / 2;
        u1 = 1 - u0;
    } else if (picture_aspect < aspect) {
        float keep = picture_aspect / aspect;
        v0 = (1 - keep) / 2;
        v1 = 1 - v0;
    }
}

}  // namespace vorlan
