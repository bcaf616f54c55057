// The real core in a small Direct3D 11 host: a window and a swap chain made through
// CreateSwapChainForHwnd, the library loaded with LoadLibraryW as the launcher's injection does,
// frames presented, the core's log read back, and the library unloaded while the host keeps
// presenting.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <dinput.h>
#include <cstdio>
#include <d3d11.h>
#include <dxgi1_2.h>
#include <string>
#include <thread>

#include "foundation/settings.h"
#include "platform/platform.h"
#include "tests/support/temp_documents.h"
#include "tools/standin/game_win32.h"

namespace vorlan {
namespace {

constexpr UINT kWidth = 640;
constexpr UINT kHeight = 480;
const float kClear[4] = {0.0f, 0.0f, 1.0f, 1.0f};  // pure blue

std::filesystem::path CorePath() {
    wchar_t exe[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, exe, MAX_PATH);
    return std::filesystem::path(exe).parent_path() / L"vorlan_core.dll";
}

class Host {
public:
    bool Create() {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"VorlanOverlayHost";
        RegisterClassExW(&wc);
        window_ = CreateWindowExW(0, wc.lpszClassName, L"host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, kWidth, kHeight,
                                  nullptr, nullptr, wc.hInstance, nullptr);
        if (!window_) return false;
        if (FAILED(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0, D3D11_SDK_VERSION,
                                     &device_, nullptr, &context_)))
            return false;
        IDXGIFactory2* factory = nullptr;
        if (FAILED(CreateDXGIFactory1(__uuidof(IDXGIFactory2), reinterpret_cast<void**>(&factory)))) return false;
        DXGI_SWAP_CHAIN_DESC1 desc{};
        desc.Width = kWidth;
        desc.Height = kHeight;
        desc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
        desc.SampleDesc.Count = 1;
        desc.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
        desc.BufferCount = 1;
        // Sequential: the back buffer keeps what was presented, so the test can read the overlay back.
        desc.SwapEffect = DXGI_SWAP_EFFECT_SEQUENTIAL;
        HRESULT hr = factory->CreateSwapChainForHwnd(device_, window_, &desc, nullptr, nullptr, &swap_chain_);
        factory->Release();
        return SUCCEEDED(hr) && swap_chain_;
    }
    ~Host() {
        if (swap_chain_) swap_chain_->Release();
        if (context_) context_->Release();
        if (device_) device_->Release();
        if (window_) DestroyWindow(window_);
    }

    // Clears the back buffer and presents it; the core, when loaded, draws in between.
    bool Frame() {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
        ID3D11Texture2D* buffer = nullptr;
        if (FAILED(swap_chain_->GetBuffer(0, __uuidof(ID3D11Texture2D), reinterpret_cast<void**>(&buffer))))
            return false;
        ID3D11RenderTargetView* view = nullptr;
        HRESULT hr = device_->CreateRenderTargetView(buffer, nullptr, &view);
        buffer->Release();
        if (FAILED(hr)) return false;
        context_->ClearRenderTargetView(view, kClear);
        view->Release();
        return SUCCEEDED(swap_chain_->Present(0, 0));
    }

    bool Resize(UINT width, UINT height) {
        return SUCCEEDED(swap_chain_->ResizeBuffers(0, width, height, DXGI_FORMAT_UNKNOWN, 0));
    }

    // Pixels of the back buffer as left by the last Present that differ from the clear colour.
    int PixelsOtherThanClear() {
        ID3D11Texture2D* buffer = nullptr;
        if (FAILED(swap_chain_->GetBuffer(0, __uuidof(ID3D11Texture2D), reinterpret_cast<void**>(&buffer)))) return -1;
        D3D11_TEXTURE2D_DESC desc{};
        buffer->GetDesc(&desc);
        desc.Usage = D3D11_USAGE_STAGING;
        desc.BindFlags = 0;
        desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
        desc.MiscFlags = 0;
        ID3D11Texture2D* staging = nullptr;
        int other = -1;
        if (SUCCEEDED(device_->CreateTexture2D(&desc, nullptr, &staging))) {
            context_->CopyResource(staging, buffer);
            D3D11_MAPPED_SUBRESOURCE mapped{};
            if (SUCCEEDED(context_->Map(staging, 0, D3D11_MAP_READ, 0, &mapped))) {
                other = 0;
                for (UINT y = 0; y < desc.Height; ++y) {
                    auto* row = static_cast<const uint8_t*>(mapped.pData) + y * mapped.RowPitch;
                    for (UINT x = 0; x < desc.Width; ++x)
                        if (row[x * 4] != 0 || row[x * 4 + 1] != 0 || row[x * 4 + 2] != 255) ++other;
                }
                context_->Unmap(staging, 0);
            }
            staging->Release();
        }
        buffer->Release();
        return other;
    }

private:
    HWND window_ = nullptr;
    ID3D11Device* device_ = nullptr;
    ID3D11DeviceContext* context_ = nullptr;
    IDXGISwapChain1* swap_chain_ = nullptr;
};

class OverlayHost : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(docs_.Data());
        test::SetEnv("VORLAN_SHM_SUFFIX", "_host" + std::to_string(platform::ProcessId()));
        ASSERT_TRUE(host_.Create()) << "no Direct3D 11 device or swap chain";
    }
    void TearDown() override {
        if (core_) FreeLibrary(core_);
        test::SetEnv("VORLAN_SHM_SUFFIX", "");
    }
    std::string CoreLog() {
        for (auto& entry : std::filesystem::directory_iterator(docs_.Data() / "logs"))
            if (entry.path().filename().string().rfind("core_", 0) == 0) return test::ReadFile(entry.path());
        return {};
    }
    // Presents frames until `text` is in the core log or the time is up.
    bool PresentUntil(const char* text, int max_ms) {
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(max_ms);
        while (std::chrono::steady_clock::now() < until) {
            host_.Frame();
            ++frames_;
            if (std::filesystem::exists(docs_.Data() / "logs") && CoreLog().find(text) != std::string::npos)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(15));
        }
        return false;
    }
    void Load() {
        core_ = LoadLibraryW(CorePath().c_str());
        ASSERT_NE(core_, nullptr) << "LoadLibraryW " << CorePath() << " failed: " << GetLastError();
    }
    void Unload() {
        ASSERT_TRUE(FreeLibrary(core_));
        core_ = nullptr;
    }

    test::TempDocuments docs_;
    Host host_;
    HMODULE core_ = nullptr;
    int frames_ = 0;
};

TEST_F(OverlayHost, DrawsEveryFrameSurvivesAResizeAndUnloads) {
    ConfigWrite(L"onderzoek", L"1");
    ASSERT_TRUE(host_.Frame());
    Load();
    ASSERT_TRUE(PresentUntil("Present-hook geplaatst", 20000)) << CoreLog();
    ASSERT_TRUE(PresentUntil("Overlay actief (venster 0x", 10000)) << CoreLog();
    std::string log = CoreLog();
    EXPECT_NE(log.find("=== Vorlan core geladen ==="), std::string::npos);
    EXPECT_NE(log.find("Game-versie: 1.53.3.14"), std::string::npos) << "the host's file version";
    EXPECT_NE(log.find("Swapchain-hook geplaatst"), std::string::npos) << log;

    // The research window covers part of the blue.
    for (int i = 0; i < 5; ++i) host_.Frame();
    int covered = host_.PixelsOtherThanClear();
    EXPECT_GT(covered, 20000) << "research window pixels over the clear colour";

    ASSERT_TRUE(host_.Resize(800, 600));
    EXPECT_TRUE(PresentUntil("Overlay: ", 8000)) << "a statistics line after a resize: " << CoreLog();
    for (int i = 0; i < 3; ++i) host_.Frame();
    EXPECT_GT(host_.PixelsOtherThanClear(), 20000) << "still drawing after the resize";

    Unload();
    log = CoreLog();
    EXPECT_NE(log.find("=== Vorlan core ontladen ==="), std::string::npos);
    std::printf("core log:\n%s", log.c_str());
    for (int i = 0; i < 30; ++i) ASSERT_TRUE(host_.Frame());
    EXPECT_EQ(host_.PixelsOtherThanClear(), 0) << "nothing drawn once the core is gone";
}

TEST_F(OverlayHost, OverlayOffPlacesNoHook) {
    ConfigWrite(L"overlay", L"0");
    Load();
    ASSERT_TRUE(PresentUntil("Overlay staat uit in config.ini", 20000)) << CoreLog();
    for (int i = 0; i < 20; ++i) host_.Frame();
    std::string log = CoreLog();
    EXPECT_EQ(log.find("Present-hook"), std::string::npos);
    EXPECT_EQ(log.find("Overlay actief"), std::string::npos);
    EXPECT_EQ(host_.PixelsOtherThanClear(), 0);
    Unload();
    EXPECT_NE(CoreLog().find("=== Vorlan core ontladen ==="), std::string::npos);
}

// The game unloads the core on another thread than the one that presents: frames go on on their own
// thread, DirectInput reads on a second and the game world's update, publish and render (the
// spawner's entries) on a third, while the library's stop sequence runs. Each round (a ctest case of
// its own: the core is loaded once per process) unloads at another moment after the overlay came
// up, the early ones while the start sequence still runs; every round must log the unload and the
// process must live on with all three threads.
TEST_F(OverlayHost, UnloadsWhileOtherThreadsPresentAndReadInput) {
    const char* round_text = std::getenv("VORLAN_UNLOAD_ROUND");
    const int round = round_text ? std::atoi(round_text) : 0;
    std::atomic<bool> stop{false}, overlay_up{false};
    std::atomic<int> frames{0}, reads{0}, world_frames{0};
    standin::SetPlayerInWorld(true);
    // In the last rounds the game's publish, called from inside the spawner's entry, also looks a
    // library up, which takes the loader lock: during the stop, the world's thread then waits
    // inside our code for the lock that the unload holds, and cannot leave before the unload ends.
    const bool world_takes_loader_lock = round >= 5;
    if (world_takes_loader_lock)
        standin::SetGameWorldWork([] {
            HMODULE module = nullptr;
            if (GetModuleHandleExW(0, L"kernel32.dll", &module)) FreeLibrary(module);
        });
    std::thread world([&] {
        while (!stop.load()) {
            standin::RunGameWorldFrame();
            world_frames.fetch_add(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    std::thread presenter([&] {
        while (!stop.load()) {
            host_.Frame();
            frames.fetch_add(1);
        }
    });
    std::thread reader([&] {
        IDirectInput8W* input = nullptr;
        IDirectInputDevice8W* keyboard = nullptr;
        if (FAILED(DirectInput8Create(GetModuleHandleW(nullptr), DIRECTINPUT_VERSION, IID_IDirectInput8W,
                                      reinterpret_cast<void**>(&input), nullptr)) ||
            FAILED(input->CreateDevice(GUID_SysKeyboard, &keyboard, nullptr))) {
            if (input) input->Release();
            return;
        }
        keyboard->SetDataFormat(&c_dfDIKeyboard);
        keyboard->Acquire();
        BYTE keys[256];
        while (!stop.load()) {
            keyboard->GetDeviceState(sizeof keys, keys);
            reads.fetch_add(1);
            if (!overlay_up.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        keyboard->Release();
        input->Release();
    });
    // The window belongs to this thread: it keeps pumping its messages while it waits.
    auto pump_for = [](int ms) {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        do {
            MSG msg;
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        } while (std::chrono::steady_clock::now() < end);
    };
    // The log folder appears with the core's first line.
    auto log_text = [&] { return std::filesystem::exists(docs_.Data() / "logs") ? CoreLog() : std::string(); };
    Load();
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < until && log_text().find("Overlay actief") == std::string::npos)
        pump_for(20);
    overlay_up = log_text().find("Overlay actief") != std::string::npos;
    EXPECT_TRUE(overlay_up.load()) << log_text();
    // The first rounds unload while the start sequence may still run; the later ones once the
    // spawner has hooked the world's functions (5 s after it saw the player), so that its entries
    // are in play.
    const bool with_spawner = round > 3;
    const char* spawner_hooked = "[spawn] haken op update, render en publiceren staan aan";
    if (with_spawner) {
        until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < until && log_text().find(spawner_hooked) == std::string::npos)
            pump_for(20);
        EXPECT_NE(log_text().find(spawner_hooked), std::string::npos) << log_text();
    }
    // Rounds unload at spread moments: right away, within a frame or two, and after a while.
    pump_for((round * 37) % 400);
    const int frames_before = frames.load();
    const auto unload_asked = std::chrono::steady_clock::now();
    Unload();
    // Asked for while the start sequence still runs, the unload happens when the start thread has
    // finished and lets go of the library.
    auto unload_until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < unload_until &&
           log_text().find("=== Vorlan core ontladen ===") == std::string::npos)
        pump_for(20);
    const auto unload_ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - unload_asked).count();
    const int frames_at_unload = frames.load(), reads_at_unload = reads.load();
    const int world_at_unload = world_frames.load();
    pump_for(300);
    stop = true;
    presenter.join();
    reader.join();
    world.join();
    std::string log = CoreLog();
    EXPECT_NE(log.find("=== Vorlan core ontladen ==="), std::string::npos) << log;
    EXPECT_GT(frames.load(), frames_at_unload) << "the game presents on after the unload";
    EXPECT_GT(reads.load(), reads_at_unload) << "DirectInput reads go on after the unload";
    EXPECT_GT(world_frames.load(), world_at_unload) << "the world's update, publish and render go on";
    // Which way the unload went: the library freed, or kept for a thread that could not leave.
    const bool kept = log.find("de core blijft geladen tot het proces stopt") != std::string::npos;
    if (world_takes_loader_lock) {
        EXPECT_NE(log.find("[spawn] haken: na "), std::string::npos) << "the world's thread was not inside: " << log;
        EXPECT_TRUE(kept) << "a thread inside our code when the library went";
    }
    std::printf(
        "round %d: %d frames before the unload, %d after; %d DirectInput reads, %d world frames; unloaded "
        "%lld ms after the request, library %s\n",
        round, frames_before, frames.load() - frames_at_unload, reads.load(), world_frames.load(),
        static_cast<long long>(unload_ms), kept ? "kept mapped" : "freed");
}

}  // namespace
}  // namespace vorlan
