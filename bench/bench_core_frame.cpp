// The overlay's frame: the frame schedule with the own-state copy inside an ImGui frame (no
// renderer), against the copy alone and an empty ImGui frame.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "core/core_main.h"
#include "core/runtime/lifecycle.h"
#include "core/runtime/overlay.h"
#include "imgui.h"
#include "platform/platform.h"
#include "protocol/blocks.h"

namespace {

using namespace vorlan;

void BM_OwnStateCopy(benchmark::State& st) {
    auto block = std::make_unique<StateBlock>();
    auto copy = std::make_unique<StateBlock>();
    block->active = 1;
    block->x = 1.0;
    for (auto _ : st) {
        benchmark::DoNotOptimize(CopyOwnState(block.get(), *copy));
        benchmark::ClobberMemory();
    }
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * static_cast<int64_t>(sizeof(StateBlock)));
}
BENCHMARK(BM_OwnStateCopy);

struct ImGuiFrameHost {
    ImGuiFrameHost() {
        IMGUI_CHECKVERSION();
        ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(1920, 1080);
        io.DeltaTime = 1.0f / 60.0f;
        unsigned char* pixels;
        int w, h;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);  // a back end would upload this
    }
    ~ImGuiFrameHost() { ImGui::DestroyContext(); }
};

void BM_ImGuiEmptyFrame(benchmark::State& st) {
    ImGuiFrameHost host;
    for (auto _ : st) {
        ImGui::NewFrame();
        ImGui::Render();
        benchmark::DoNotOptimize(ImGui::GetDrawData());
    }
}
BENCHMARK(BM_ImGuiEmptyFrame);

void BM_FrameSchedule(benchmark::State& st) {
    std::string suffix = "_bench" + std::to_string(platform::ProcessId());
    setenv("VORLAN_SHM_SUFFIX", suffix.c_str(), 1);
    if (!OwnStateOpen()) {
        st.SkipWithError("no shared memory");
        return;
    }
    platform::SharedMemory plugin;
    plugin.CreateOrOpen(std::wstring(BlockName(BlockKind::State)), sizeof(StateBlock));
    auto* block = static_cast<StateBlock*>(plugin.Data());
    block->version = kStateBlockVersion;
    block->active = 1;
    block->x = 1000.0;
    ImGuiFrameHost host;
    for (auto _ : st) {
        ImGui::NewFrame();
        FrameContext frame;
        RunFrameSchedule(CoreSubsystems(), frame);
        benchmark::DoNotOptimize(frame.state);
        ImGui::Render();
        benchmark::DoNotOptimize(ImGui::GetDrawData());
    }
    OwnStateClose();
    platform::SharedMemory::Unlink(std::wstring(BlockName(BlockKind::State)));
    unsetenv("VORLAN_SHM_SUFFIX");
}
BENCHMARK(BM_FrameSchedule);

}  // namespace
