// One frame of the tablet with Dear ImGui and no renderer: open on the players page of a full
// server (32 players, every one with a job) with a full chat history, on the players page and the
// delivery log of a very busy one (2,000 rows each), and closed with the notices over the game (the
// kicked banner and the chat pop-ups), against an empty frame of the same context (same fonts and
// display) as the baseline. The web data comes from the real worker on a fetch of our own; the
// plug-in's server block is a private shared block filled here.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "core/tablet/players_chat_logic.h"
#include "core/tablet/tablet.h"
#include "core/tablet/tablet_logic.h"
#include "core/tablet/web_data.h"
#include "imgui.h"
#include "platform/platform.h"
#include "protocol/access.h"
#include "protocol/blocks.h"
#include "tests/support/tablet_driver.h"
#include "tests/support/temp_documents.h"

namespace {

using namespace vorlan;

constexpr float kWidth = 1920, kHeight = 1080;
constexpr int kPlayers = 32;

std::string ServerText(int rows) {
    std::string text = "O\t" + std::to_string(rows) + "\nN\tProefserver\n";
    for (int i = 1; i <= rows; ++i) {
        const std::string n = std::to_string(i);
        text += "P\t" + n + "\tRijder " + n + "\t1\t" + std::to_string(i * 731 % 9000 - 4500) + ".5\t" +
                std::to_string(i * 377 % 9000 - 4500) + ".25\t0.25\t22.5\t1\thout\tHout\tbouw\tBouwmarkt\tams\t" +
                "Amsterdam\thaven\tHaven\trot\tRotterdam\t12500\t80\t1\t" + std::to_string(20 + i * 7) +
                "\t1\tKLM\tff8800\n";
        text += "L\t" + std::to_string(1765000000000 + int64_t{i} * 60000) + "\tRijder " + n +
                "\tafgeleverd\tHout\tAmsterdam\tRotterdam\t" + std::to_string(1000 + i) + "\t80\t0.02\n";
    }
    return text;
}

// The tablet, its documents folder and the plug-in's block, made once for every benchmark here.
class TabletHost {
public:
    TabletHost() : driver_(kWidth, kHeight) {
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

        text_ = std::make_shared<const std::string>(ServerText(kPlayers));
        WebPollerSetup setup;
        setup.address = "http://127.0.0.1:1";
        setup.fetch = [this](std::string_view path, std::string& body) {
            if (path != "/tablet.txt") return false;
            std::lock_guard<std::mutex> hold(text_lock_);
            body = *text_;
            return true;
        };
        StartWebDataWith(std::move(setup));
        driver_.Start();

        // A full history: more lines than the ring holds, read over two frames.
        for (int i = 0; i < static_cast<int>(kChatHistoryLines); ++i) {
            Say(i);
            if (i == static_cast<int>(kChatRingSlots) - 1) driver_.Frame();
        }
        driver_.Frame();
        driver_.OpenHome();
    }
    ~TabletHost() {
        StopWebData();
        driver_.Stop();
        memory_.Close();
        platform::SharedMemory::Unlink(std::wstring(BlockName(BlockKind::Server)));
        unsetenv("VORLAN_SHM_SUFFIX");
    }

    // The page at `place` open with `rows` players and deliveries on the server; false when it
    // could not be reached.
    bool Show(int place, int rows) {
        if (!block_) return false;
        {
            std::lock_guard<std::mutex> hold(text_lock_);
            text_ = std::make_shared<const std::string>(ServerText(rows));
        }
        if (TabletCurrentView() != place) {
            TabletRect r = driver_.Window();
            if (TabletCurrentView() >= 0) driver_.Click(r.x + r.w / 2, r.y + r.h - 13);  // the home bar
            if (!driver_.OpenApp(place)) return false;
        }
        // The worker fetches again while the tablet is open.
        for (int i = 0; i < 1000; ++i) {
            std::shared_ptr<const WebStand> stand = GetWebStand();
            if (stand && stand->players.size() == static_cast<size_t>(rows)) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::shared_ptr<const WebStand> stand = GetWebStand();
        Frame();
        Frame();
        return IsTabletOpen() && TabletCurrentView() == place && stand &&
               stand->players.size() == static_cast<size_t>(rows);
    }

    void Frame() { driver_.Frame(); }

    void CloseWithNotices() {
        if (IsTabletOpen()) driver_.Press(test::TabletDriver::kEscape);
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

    test::TempDocuments docs_;
    platform::SharedMemory memory_;
    ServerBlock* block_ = nullptr;
    std::mutex text_lock_;
    std::shared_ptr<const std::string> text_;
    test::TabletDriver driver_;
};

TabletHost& Host() {
    static TabletHost* host = new TabletHost();  // lives for the whole run, like the game's
    return *host;
}

void BM_TabletFrameBaseline(benchmark::State& st) {
    TabletHost& host = Host();
    if (!host.Show(kAppSpelers, kPlayers)) {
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

// Arguments: the page open (-1 closed) and the rows on the server.
void BM_TabletFrame(benchmark::State& st) {
    TabletHost& host = Host();
    const int page = static_cast<int>(st.range(0));
    const int rows = static_cast<int>(st.range(1));
    if (page < 0) {
        host.CloseWithNotices();
        st.SetLabel("closed, kicked notice and chat pop-ups");
    } else {
        if (!host.Show(page, rows)) {
            st.SkipWithError("tablet not on its page");
            return;
        }
        st.SetLabel(std::string("open, ") + (page == kAppSpelers ? "players page, " : "delivery log, ") +
                    std::to_string(rows) + (page == kAppSpelers ? " players" : " deliveries") + ", 100 chat lines");
    }
    for (auto _ : st) {
        host.Frame();
        benchmark::DoNotOptimize(ImGui::GetDrawData());
    }
    st.counters["vertices"] = static_cast<double>(ImGui::GetDrawData()->TotalVtxCount);
}
// Open first: the closed run leaves the tablet closed.
BENCHMARK(BM_TabletFrame)
    ->Args({kAppSpelers, kPlayers})
    ->Args({kAppSpelers, 2000})
    ->Args({kAppVrachtlog, 2000})
    ->Args({-1, kPlayers});

}  // namespace
