#include "core/cb/cb_radio.h"

#if defined(_WIN32)
#include <windows.h>
#include <objbase.h>
#endif

#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

#include "foundation/log.h"
#include "foundation/settings.h"
#include "platform/platform.h"
#include "protocol/access.h"
#include "protocol/blocks.h"

#if defined(_WIN32)
#include "core/cb/audio_winmm.h"
#endif

namespace vorlan {

std::optional<KeyBinding> ParseKeyBinding(std::string_view text) {
    const std::string s(text);
    unsigned product = 0;
    int button = 0;
    char tail = 0;
    if (std::sscanf(s.c_str(), "joy:%x:%d%c", &product, &button, &tail) == 2) {
        if (button < 1 || button > 128) return std::nullopt;
        return (static_cast<KeyBinding>(product) << 32) | (static_cast<KeyBinding>(button) << 16);
    }
    if (s.empty()) return std::nullopt;
    char* end = nullptr;
    const long value = std::strtol(s.c_str(), &end, 0);
    if (end == s.c_str() || *end != '\0' || value < 1 || value > 255) return std::nullopt;
    return static_cast<KeyBinding>(value);
}

std::string FormatKeyBinding(KeyBinding binding) {
    char out[32];
    const unsigned button = static_cast<unsigned>((binding >> 16) & 0xFF);
    if (button != 0)
        std::snprintf(out, sizeof out, "joy:%08X:%u", static_cast<unsigned>(binding >> 32), button);
    else
        std::snprintf(out, sizeof out, "0x%02X", static_cast<unsigned>(binding & 0xFFFF));
    return out;
}

CbSettings ReadCbSettings() {
    CbSettings s;
    s.on = ConfigInt(L"cb", 1) != 0;
    s.link.channel = std::clamp(ConfigInt(L"cb_kanaal", 19), 1, kCbChannels);
    s.link.volume = std::clamp(ConfigInt(L"cb_volume", 100), 0, 200);
    s.link.effect = ConfigInt(L"cb_effect", 1) != 0;
    s.link.agc = ConfigInt(L"cb_agc", 1) != 0;
    s.link.piep = ConfigInt(L"cb_piep", 1) != 0;
    s.link.klik = ConfigInt(L"cb_klik", 1) != 0;
    s.in_beeld = ConfigInt(L"cb_in_beeld", 1) != 0;
    s.grootte = std::clamp(ConfigInt(L"cb_grootte", 100), 50, 200);
    s.zichtbaar = std::clamp(ConfigInt(L"cb_zichtbaar", 100), 20, 100);
    s.x = ConfigInt(L"cb_x", -1);
    s.y = ConfigInt(L"cb_y", -1);
    auto binding = [](std::string_view key, KeyBinding fallback) {
        return ParseKeyBinding(ConfigStringA(key, "")).value_or(fallback);
    };
    s.toets = binding("cb_toets", 0x14);
    s.kanaal_op = binding("cb_kanaal_op", 0x21);
    s.kanaal_neer = binding("cb_kanaal_neer", 0x22);
    s.microfoon = ConfigString(L"cb_microfoon", L"", 256);
    s.uitgang = ConfigString(L"cb_uitgang", L"", 256);
    s.server = ConfigStringA("server", "127.0.0.1:27500");
    s.tablet_key = ConfigInt(L"tablet_key", 9);
    return s;
}

namespace {

struct Radio {
    CbSettings settings;
    platform::SharedMemory remote;
    const RemoteBlock* block = nullptr;
    std::atomic<bool> stop{false};
    std::atomic<bool> transmitting{false};
    std::atomic<uint32_t> own_id{0};
    std::atomic<int> status{0};
    std::atomic<int> channel{19};
    std::thread thread;
};
std::unique_ptr<Radio> g_radio;

uint32_t ReadOwnId(const RemoteBlock* block) {
    if (!block || LoadField(block->version) == 0) return 0;
    return static_cast<uint32_t>(LoadField(block->own_id));
}

#if defined(_WIN32)
bool OurWindowInFront() {
    DWORD process = 0;
    GetWindowThreadProcessId(GetForegroundWindow(), &process);
    return process == GetCurrentProcessId();
}

// Keyboard keys and mouse buttons; controller buttons come with the panel's input work.
bool KeyDown(KeyBinding binding) {
    if (((binding >> 16) & 0xFF) != 0) return false;
    const int vk = static_cast<int>(binding & 0xFFFF);
    return vk != 0 && (GetAsyncKeyState(vk) & 0x8000) != 0 && OurWindowInFront();
}

std::string Utf8(const std::wstring& w) {
    if (w.empty()) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, w.c_str(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.c_str(), static_cast<int>(w.size()), out.data(), n, nullptr, nullptr);
    return out;
}

// A chosen device that fails gives way to the Windows default.
template <typename Device, typename Opener>
std::unique_ptr<Device> OpenDevice(const std::wstring& chosen, HANDLE event, Opener open, const wchar_t* topic,
                                   const wchar_t* opened_format, int& error) {
    std::unique_ptr<Device> device;
    if (!chosen.empty()) {
        device = open(chosen, event, error);
        if (!device)
            Log(L"[cb] %ls: \"%s\" kon niet open (fout %d): de standaard van Windows wordt gebruikt.", topic,
                Utf8(chosen).c_str(), error);
    }
    const bool fallback = !device;
    if (!device) device = open(L"", event, error);
    if (device) {
        const std::string name = fallback ? "de standaard van Windows" : Utf8(chosen);
        const char* quote = fallback ? "" : "\"";
        Log(opened_format, quote, name.c_str(), quote);
    }
    return device;
}

void LogDeviceNames() {
    const auto inputs = WaveCaptureNames();
    for (size_t i = 0; i < inputs.size(); ++i)
        Log(L"[cb] microfoon %u: %s", static_cast<unsigned>(i), Utf8(inputs[i]).c_str());
    const auto outputs = WavePlaybackNames();
    for (size_t i = 0; i < outputs.size(); ++i)
        Log(L"[cb] geluid uit %u: %s", static_cast<unsigned>(i), Utf8(outputs[i]).c_str());
}
#endif

void RunRadio(Radio& radio) {
#if defined(_WIN32)
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_HIGHEST);
    const HRESULT com = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
#endif
    VoiceLink link(radio.settings.link);
    if (!link.Open(radio.settings.server)) {
#if defined(_WIN32)
        if (SUCCEEDED(com)) CoUninitialize();
#endif
        return;
    }
    std::unique_ptr<CaptureDevice> capture;
    std::unique_ptr<PlaybackDevice> playback;
#if defined(_WIN32)
    HANDLE capture_event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    HANDLE playback_event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    LogDeviceNames();
    int error = 0;
    capture = OpenDevice<CaptureDevice>(radio.settings.microfoon, capture_event, OpenWaveCapture, L"microfoon",
                                        L"[cb] opnemen via %s%s%s (16 kHz mono)", error);
    if (!capture)
        Log(L"[cb] geen microfoon te openen (fout %u): je kunt wel luisteren, niet praten",
            static_cast<unsigned>(error));
    playback = OpenDevice<PlaybackDevice>(radio.settings.uitgang, playback_event, OpenWavePlayback, L"geluid uit",
                                          L"[cb] afspelen via %s%s%s", error);
    if (!playback)
        Log(L"[cb] geen geluidsuitgang te openen (fout %u): je hoort de anderen niet", static_cast<unsigned>(error));
#endif
    link.SetCapture(capture.get());
    link.SetPlayback(playback.get());
    while (!radio.stop.load()) {
        link.WaitForData(20);
        link.SetChannel(radio.channel.load());
        const uint32_t id = ReadOwnId(radio.block);
        radio.own_id.store(id);
#if defined(_WIN32)
        const bool pressed = KeyDown(radio.settings.toets);
#else
        const bool pressed = false;
#endif
        link.Round(platform::SteadyMs(), id, pressed);
        radio.transmitting.store(link.Transmitting());
        radio.status.store(static_cast<int>(link.Status()));
    }
    link.SetCapture(nullptr);
    link.SetPlayback(nullptr);
    capture.reset();
    playback.reset();
#if defined(_WIN32)
    CloseHandle(capture_event);
    CloseHandle(playback_event);
    if (SUCCEEDED(com)) CoUninitialize();
#endif
}

}  // namespace

void CbStart() {
    if (g_radio) return;
    auto radio = std::make_unique<Radio>();
    radio->settings = ReadCbSettings();
    if (!radio->settings.on) {
        Log(L"[cb] staat uit (cb=0 in config.ini)");
        return;
    }
    const CbSettings& s = radio->settings;
    radio->channel.store(s.link.channel);
    if (radio->remote.CreateOrOpen(std::wstring(BlockName(BlockKind::Remote)), sizeof(RemoteBlock)) &&
        radio->remote.Size() >= sizeof(RemoteBlock)) {
        radio->block = static_cast<const RemoteBlock*>(radio->remote.Data());
    } else {
        Log(L"[cb] geen gedeeld geheugen voor het speler-id (%lu)",
            static_cast<unsigned long>(platform::LastSystemError()));
    }
    const std::string toets = FormatKeyBinding(s.toets);
    Log(L"[cb] aan: kanaal %d, praatknop %s (%s), kanaal %s/%s, volume %d%%, bakkie-klank %s, niveauregeling %s",
        s.link.channel, toets.c_str(), toets.c_str(), FormatKeyBinding(s.kanaal_op).c_str(),
        FormatKeyBinding(s.kanaal_neer).c_str(), s.link.volume, s.link.effect ? "aan" : "uit",
        s.link.agc ? "aan" : "uit");
    Radio* r = radio.get();
    radio->thread = std::thread([r] { RunRadio(*r); });
    g_radio = std::move(radio);
}

void CbStop() {
    if (!g_radio) return;
    g_radio->stop.store(true);
    if (g_radio->thread.joinable()) g_radio->thread.join();
    g_radio.reset();
}

bool CbTransmitting() { return g_radio && g_radio->transmitting.load(); }
uint32_t CbOwnId() { return g_radio ? g_radio->own_id.load() : 0; }
CbStatus CbCurrentStatus() { return g_radio ? static_cast<CbStatus>(g_radio->status.load()) : CbStatus::Unknown; }
void SetCbChannel(int channel) {
    if (g_radio) g_radio->channel.store(WrapCbChannel(channel));
}

}  // namespace vorlan
