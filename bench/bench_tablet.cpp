// One frame of the tablet with Dear ImGui and no renderer: open on the players page of a full
// server (32 players, every one with a job) with a full chat history, and closed with the notices
// over the game (the kicked banner and the chat pop-ups), against an empty frame of the same
// context (same fonts and display) as the baseline. The web data comes from the real worker on a
// fetch of our own; the plug-in's server block is a private shared block filled here.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "core/runtime/lifecycle.h"
#include "core/tablet/tablet.h"
#include "core/tablet/tablet_logic.h"
#include "core/tablet/tablet_platform.h"
#include "core/tablet/web_data.h"
#include "imgui.h"
#include "platform/platform.h"
#include "protocol/access.h"
#include "protocol/blocks.h"
#include "tests/support/temp_documents.h"

namespace {

using namespace vorlan;

constexpr int kTab = 9;
constexpr int kEscape = 0x1B;
constexpr float kWidth = 1920, kHeight = 1080;
constexpr int kPlayers = 32;

std::string FullServerText() {
    std::string text = "O\t" + std::to_string(kPlayers) + "\nN\tProefserver\n";
    for (int i = 1; i <= kPlayers; ++i) {
        const std::string n = std::to_string(i);
        text += "P\t" + n + "\tRijder " + n + "\t1\t" + std::to_string(i * 731 % 9000 - 4500) + ".5\t" +
                std::to_string(i * 377 % 9000 - 4500) + ".25\t0.25\t22.5\t1\thout\tHout\tbouw\tBouwmarkt\tams\t" +
                "Amsterdam\thaven\tHaven\trot\tRotterdam\t12500\t80\t1\t" + std::to_string(20 + i * 7) +
                "\t1\tKLM\tff8800\n";
    }
    return text;
}

// The tablet, its documents folder and the plug-in's block, made once for every benchmark here.
class TabletHost {
public:
    TabletHost() {
        const std::string suffix = "_benchtablet" + std::to_string(platform::ProcessId());
        setenv("VORLAN_SHM_SUFFIX", suffix.c_str(), 1);
        test::WriteFile(docs_.Data() / "config.ini", "[Vorlan]\r\nname=Bank Tester\r\n");
        memory_.CreateOrOpen(std::wstring(BlockName(BlockKind::Server)), sizeof(ServerBlock));
        block_ = static_cast<ServerBlock*>(memory_.Data());
        if (!block_) return;
        StoreTextField(block_->server_name, "Proefserver");
        StoreTextField(block_->welcome_text, "Welkom, rij voorzichtig.");
        StoreField(block_->own_id, 1);
        StoreField(block_->connection_state, static_cast<uint32_t>(kConnectionWelcomed));
        IncrementField(block_->event_counter);
        StoreField(block_->version, kServerBlockVersion);

        const std::string text = FullServerText();
        WebPollerSetup setup;
        setup.address = "http://127.0.0.1:1";
        setup.fetch = [text](std::string_view path, std::string& body) {
            if (path != "/tablet.txt") return false;
            body = text;
            return true;
        };
        StartWebDataWith(std::move(setup));

        ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(kWidth, kHeight);
        TabletInit(nullptr);
        unsigned char* pixels;
        int w, h;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);  // a back end would upload this
        SetTestTabletFocus(true);

        // A full history: more lines than the ring holds, read over two frames.
        for (int i = 0; i < static_cast<int>(kChatHistoryLines); ++i) {
            Say(i);
            if (i == static_cast<int>(kChatRingSlots) - 1) Frame();
        }
        Frame();
        OpenPlayersPage();
    }
    ~TabletHost() {
        StopWebData();
        ImGui::DestroyContext();
        memory_.Close();
        platform::SharedMemory::Unlink(std::wstring(BlockName(BlockKind::Server)));
        unsetenv("VORLAN_SHM_SUFFIX");
    }

    bool Ready() const { return block_ && on_players_page_; }

    // One presented frame: input step, UI frame with the tablet and the notices.
    void Frame(int mouse_x = 0, int mouse_y = 0, bool left = false) {
        SetTestTabletMouse(mouse_x, mouse_y, left);
        ImGui::GetIO().DeltaTime = 1.0f / 60;
        TabletInputStep(kWidth, kHeight);
        ImGui::NewFrame();
        FrameContext frame;
        TabletFrameStep(frame);
        NoticesFrameStep(frame);
        ImGui::Render();
    }

    void CloseWithNotices() {
        if (IsTabletOpen()) Press(kEscape);
        StoreTextField(block_->reason, "Gekickt door Dirk (proef)");
        StoreField(block_->connection_state, static_cast<uint32_t>(kConnectionKicked));
        IncrementField(block_->event_counter);
        // Fresh lines for the pop-ups over the game.
        for (int i = 0; i < 6; ++i) Say(1000 + i);
        Frame();
    }

private:
    void Say(int i) {
        ChatEntry e{};
        e.kind = kChatOrdinary;
        e.sender_id = 2 + i % kPlayers;
        e.receive_time = platform::TickMs();
        const std::string name = "Rijder " + std::to_string(e.sender_id);
        const std::string text = "Regel " + std::to_string(i) + ": file bij Utrecht, neem de A12 richting Arnhem.";
        StoreTextField(e.name, name);
        StoreTextField(e.text, text);
        PushChatEntry(*block_, e);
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
    void OpenPlayersPage() {
        Press(kTab);
        Frame();
        Click(kWidth / 2, kHeight / 2);  // unlock
        std::vector<int> apps = VisibleApps(false);
        HomeGrid grid = LayoutHomeGrid(DefaultTabletRect(kWidth, kHeight), static_cast<int>(apps.size()));
        for (size_t k = 0; k < apps.size(); ++k) {
            if (apps[k] != kAppSpelers) continue;
            float x, y;
            HomeTilePosition(grid, static_cast<int>(k), x, y);
            Click(x + grid.tile / 2, y + grid.tile / 2);
        }
        // The worker fetches once the tablet is open.
        for (int i = 0; i < 500; ++i) {
            std::shared_ptr<const WebStand> stand = GetWebStand();
            if (stand && stand->players.size() == static_cast<size_t>(kPlayers)) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::shared_ptr<const WebStand> stand = GetWebStand();
        Frame();
        on_players_page_ = IsTabletOpen() && TabletCurrentView() == kAppSpelers && stand &&
                           stand->players.size() == static_cast<size_t>(kPlayers);
    }

    test::TempDocuments docs_;
    platform::SharedMemory memory_;
    ServerBlock* block_ = nullptr;
    bool on_players_page_ = false;
};

TabletHost& Host() {
    static TabletHost* host = new TabletHost();  // lives for the whole run, like the game's
    return *host;
}

void BM_TabletFrameBaseline(benchmark::State& st) {
    TabletHost& host = Host();
    if (!host.Ready()) {
        st.SkipWithError("tablet not on the players page");
        return;
    }
    for (auto _ : st) {
        ImGui::GetIO().DeltaTime = 1.0f / 60;
        ImGui::NewFrame();
        ImGui::Render();
        benchmark::DoNotOptimize(ImGui::GetDrawData());
    }
}
BENCHMARK(BM_TabletFrameBaseline);

void BM_TabletFrame(benchmark::State& st) {
    TabletHost& host = Host();
    if (!host.Ready()) {
        st.SkipWithError("tablet not on the players page");
        return;
    }
    const bool open = st.range(0) == 1;
    if (!open) host.CloseWithNotices();
    st.SetLabel(open ? "open, players page, 32 players, 100 chat lines" : "closed, kicked notice and chat pop-ups");
    for (auto _ : st) {
        host.Frame();
        benchmark::DoNotOptimize(ImGui::GetDrawData());
    }
    st.counters["vertices"] = static_cast<double>(ImGui::GetDrawData()->TotalVtxCount);
}
// Open first: the closed run leaves the tablet closed.
BENCHMARK(BM_TabletFrame)->Arg(1)->Arg(0);

}  // namespace
