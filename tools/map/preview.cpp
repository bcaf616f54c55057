// The preview: an ImGui frame with the core's DrawRoadMap over the whole picture, repeated until
// every visible tile is its own (not an ancestor), then its triangles filled in software the way
// the overlay's renderer draws them (bilinear textures, colours multiplied, alpha blended).
#include "tools/map/preview.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "core/tablet/road_map_platform.h"
#include "core/tablet/road_map_view.h"
#include "imgui.h"

namespace vorlan {

namespace {

struct Canvas {
    int w, h;
    std::vector<float> px;  // RGB, 0..1
};

void Sample(const RoadMapCpuTexture& t, float u, float v, float out[4]) {
    float x = u * float(t.width) - 0.5f, y = v * float(t.height) - 0.5f;
    int x0 = int(std::floor(x)), y0 = int(std::floor(y));
    float fx = x - float(x0), fy = y - float(y0);
    auto at = [&](int xi, int yi, int c) {
        xi = std::clamp(xi, 0, int(t.width) - 1);
        yi = std::clamp(yi, 0, int(t.height) - 1);
        return float(t.rgba[(size_t(yi) * t.width + size_t(xi)) * 4 + size_t(c)]) / 255.0f;
    };
    for (int c = 0; c < 4; ++c)
        out[c] = (at(x0, y0, c) * (1 - fx) + at(x0 + 1, y0, c) * fx) * (1 - fy) +
                 (at(x0, y0 + 1, c) * (1 - fx) + at(x0 + 1, y0 + 1, c) * fx) * fy;
}

void Triangle(Canvas& cv, const ImDrawVert* v[3], const RoadMapCpuTexture* tex, const ImVec4& clip) {
    float area = (v[1]->pos.x - v[0]->pos.x) * (v[2]->pos.y - v[0]->pos.y) -
                 (v[2]->pos.x - v[0]->pos.x) * (v[1]->pos.y - v[0]->pos.y);
    if (std::fabs(area) < 1e-8f) return;
    int x0 = std::max(int(std::floor(std::min({v[0]->pos.x, v[1]->pos.x, v[2]->pos.x}))), std::max(0, int(clip.x)));
    int x1 = std::min(int(std::ceil(std::max({v[0]->pos.x, v[1]->pos.x, v[2]->pos.x}))),
                      std::min(cv.w, int(std::ceil(clip.z))));
    int y0 = std::max(int(std::floor(std::min({v[0]->pos.y, v[1]->pos.y, v[2]->pos.y}))), std::max(0, int(clip.y)));
    int y1 = std::min(int(std::ceil(std::max({v[0]->pos.y, v[1]->pos.y, v[2]->pos.y}))),
                      std::min(cv.h, int(std::ceil(clip.w))));
    auto colour = [](ImU32 c, int k) { return float((c >> (8 * k)) & 0xFF) / 255.0f; };
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const float px = float(x) + 0.5f, py = float(y) + 0.5f;
            float w[3];
            for (int i = 0; i < 3; ++i) {
                const ImDrawVert* a = v[(i + 1) % 3];
                const ImDrawVert* b = v[(i + 2) % 3];
                w[i] = ((b->pos.x - a->pos.x) * (py - a->pos.y) - (b->pos.y - a->pos.y) * (px - a->pos.x)) / area;
            }
            // Half-open on one side so that triangles sharing an edge do not both fill it.
            if (w[0] < 0 || w[1] < 0 || w[2] < 0 || (w[0] == 0 && w[1] == 0)) continue;
            float u = 0, t = 0, col[4] = {0, 0, 0, 0};
            for (int i = 0; i < 3; ++i) {
                u += w[i] * v[i]->uv.x;
                t += w[i] * v[i]->uv.y;
                for (int k = 0; k < 4; ++k) col[k] += w[i] * colour(v[i]->col, k);
            }
            float s[4] = {1, 1, 1, 1};
            if (tex) Sample(*tex, u, t, s);
            const float a = s[3] * col[3];
            float* d = &cv.px[(size_t(y) * size_t(cv.w) + size_t(x)) * 3];
            for (int k = 0; k < 3; ++k) d[k] = s[k] * col[k] * a + d[k] * (1 - a);
        }
}

void Rasterise(const ImDrawData* data, Canvas& cv) {
    for (int n = 0; n < data->CmdListsCount; ++n) {
        const ImDrawList* list = data->CmdLists[n];
        for (const ImDrawCmd& cmd : list->CmdBuffer) {
            const auto* tex = static_cast<const RoadMapCpuTexture*>(cmd.TextureId);
            for (unsigned i = 0; i + 2 < cmd.ElemCount; i += 3) {
                const ImDrawVert* v[3];
                for (int k = 0; k < 3; ++k)
                    v[k] = &list->VtxBuffer[int(cmd.VtxOffset + list->IdxBuffer[int(cmd.IdxOffset + i + unsigned(k))])];
                Triangle(cv, v, tex, cmd.ClipRect);
            }
        }
    }
}

}  // namespace

bool RenderPreview(std::shared_ptr<const RoadMap> map, const PreviewView& wanted, std::vector<uint8_t>& rgba) {
    PreviewView view = wanted;
    // The middle of the map and a zoom that shows all of it, unless given.
    MapBox all{0, 0, 0, 0};
    bool any = false;
    auto grow = [&](const MapBox& b) {
        if (!any) all = b;
        all.min_x = std::min(all.min_x, b.min_x), all.min_z = std::min(all.min_z, b.min_z);
        all.max_x = std::max(all.max_x, b.max_x), all.max_z = std::max(all.max_z, b.max_z);
        any = true;
    };
    for (const auto& a : map->areas) grow(a.box);
    for (const auto& r : map->roads) grow(r.box);
    for (const auto& c : map->cities) grow({c.x, c.z, c.x, c.z});
    if (std::isnan(view.centre_x) || std::isnan(view.centre_z)) {
        view.centre_x = (double(all.min_x) + all.max_x) / 2;
        view.centre_z = (double(all.min_z) + all.max_z) / 2;
    }
    if (!(view.zoom > 0)) {
        double span_x = std::max(1.0, double(all.max_x) - all.min_x),
               span_z = std::max(1.0, double(all.max_z) - all.min_z);
        view.zoom = std::min(view.width / span_x, view.height / span_z) * 0.95;
    }

    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(float(view.width), float(view.height));
    io.DeltaTime = 1.0f / 60;
    io.Fonts->AddFontDefault();
    unsigned char* font_pixels = nullptr;
    int fw = 0, fh = 0;
    io.Fonts->GetTexDataAsRGBA32(&font_pixels, &fw, &fh);
    RoadMapCpuTexture font{uint32_t(fw), uint32_t(fh),
                           std::vector<uint8_t>(font_pixels, font_pixels + size_t(fw) * fh * 4)};
    io.Fonts->SetTexID(&font);

    bool complete = false;
    {
        RoadMapSetup setup;
        setup.textures = CoreRoadMapTextures();
        setup.below_normal_priority = false;
        RoadMapTiles tiles(std::move(setup));
        tiles.Publish(map);
        const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        for (;;) {
            ImGui::NewFrame();
            ImDrawList* dl = ImGui::GetBackgroundDrawList();
            dl->AddRectFilled(ImVec2(0, 0), io.DisplaySize, IM_COL32(16, 22, 34, 255));
            tiles.Draw(dl, 0, 0, float(view.width), float(view.height), view.centre_x, view.centre_z, float(view.zoom));
            ImGui::Render();
            const RoadMapDrawStats& s = tiles.LastDraw();
            complete = s.cached == s.visible;
            if (complete || std::chrono::steady_clock::now() > limit) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        Canvas cv{view.width, view.height, std::vector<float>(size_t(view.width) * size_t(view.height) * 3, 0.0f)};
        Rasterise(ImGui::GetDrawData(), cv);
        rgba.assign(size_t(view.width) * size_t(view.height) * 4, 255);
        for (size_t i = 0; i < size_t(view.width) * size_t(view.height); ++i)
            for (int k = 0; k < 3; ++k)
                rgba[i * 4 + size_t(k)] = uint8_t(std::clamp(cv.px[i * 3 + size_t(k)], 0.0f, 1.0f) * 255.0f + 0.5f);
        tiles.Stop();
    }
    ImGui::DestroyContext();
    return complete;
}

}  // namespace vorlan
