// The tablet run headless for the draw tests and the benchmark: a Dear ImGui context without a
// renderer, the features tied to the tablet as in the game, and frames driven through the native
// input seam (held keys, focus, the tablet's mouse). Header only, like the other helpers here.
#pragma once

#include <vector>

#include "core/core_main.h"
#include "core/runtime/lifecycle.h"
#include "core/tablet/tablet.h"
#include "core/tablet/tablet_internal.h"
#include "core/tablet/tablet_logic.h"
#include "core/tablet/tablet_platform.h"
#include "imgui.h"
#include "imgui_internal.h"

namespace vorlan::test {

class TabletDriver {
public:
    static constexpr int kTab = 9;
    static constexpr int kEscape = 0x1B;

    TabletDriver(float width, float height) : width_(width), height_(height) {}

    // The UI context and the tablet's first-frame setup (config.ini must be in place by now).
    void Start() {
        ConnectCoreFeatures();
        ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(width_, height_);
        TabletInit(nullptr);
        unsigned char* pixels;
        int w, h;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);  // a back end would upload this
        SetTestTabletFocus(true);
    }
    void Stop() { ImGui::DestroyContext(); }

    // One presented frame: input step, UI frame with the tablet and the notices.
    void Frame(int mouse_x = 0, int mouse_y = 0, bool left = false, const StateBlock* state = nullptr) {
        SetTestTabletMouse(mouse_x, mouse_y, left);
        ImGui::GetIO().DeltaTime = 1.0f / 60;
        TabletInputStep(width_, height_);
        ImGui::NewFrame();
        FrameContext frame;
        frame.state = state;
        TabletFrameStep(frame);
        NoticesFrameStep(frame);
        ImGui::Render();
    }
    void Press(int key) {
        SetTestTabletKey(key, true);
        Frame();
        SetTestTabletKey(key, false);
        Frame();
    }
    void Click(float x, float y) {
        int ix = static_cast<int>(x), iy = static_cast<int>(y);
        Frame(ix, iy, false);
        Frame(ix, iy, true);
        Frame(ix, iy, false);
    }

    // From closed to the home screen: the key, then a click on the lock screen.
    bool OpenHome() {
        if (IsTabletOpen()) return false;
        Press(kTab);
        if (!IsTabletOpen()) return false;
        Frame();
        if (TabletCurrentView() == kViewLock) Click(width_ / 2, height_ / 2);
        Frame();
        return TabletCurrentView() == kViewHome;
    }

    // The places of the tiles on the home screen, in order.
    static std::vector<int> Tiles() { return AppsNow()->Visible(); }
    // Where the tablet window is now (it may have been moved), or its default place.
    TabletRect Window() const {
        if (ImGuiWindow* w = ImGui::FindWindowByName("Vorlan tablet"))
            return TabletRect{w->Pos.x, w->Pos.y, w->Size.x, w->Size.y};
        return DefaultTabletRect(width_, height_);
    }
    // The centre of the tile of the app at `place`; false when it has no tile.
    bool TileCentre(int place, float& x, float& y) const {
        std::vector<int> tiles = Tiles();
        HomeGrid grid = LayoutHomeGrid(Window(), static_cast<int>(tiles.size()));
        for (size_t k = 0; k < tiles.size(); ++k) {
            if (tiles[k] != place) continue;
            HomeTilePosition(grid, static_cast<int>(k), x, y);
            x += grid.tile / 2;
            y += grid.tile / 2;
            return true;
        }
        return false;
    }
    // From the home screen: a click on the app's tile.
    bool OpenApp(int place) {
        float x, y;
        if (!TileCentre(place, x, y)) return false;
        Click(x, y);
        return TabletCurrentView() == place;
    }

private:
    float width_;
    float height_;
};

}  // namespace vorlan::test
