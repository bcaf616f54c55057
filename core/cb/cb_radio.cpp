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

#include "core/cb/cb_panel_logic.h"
#include "foundation/log.h"
#include "foundation/settings.h"
#include "platform/platform.h"
#include "protocol/access.h"
#include "protocol/blocks.h"

#if defined(_WIN32)
#include "core/cb/audio_winmm.h"
#include "core/runtime/input.h"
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
    std::atomic<KeyBinding> bindings[kCbSlotCount] = {};
    // Slot of a binding capture in progress, -1 for none: push-to-talk pauses meanwhile.
    std::atomic<int> capture_slot{-1};
    std::atomic<bool> must_release{false};
    platform::Worker* worker = nullptr;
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

bool InputDown(KeyBinding binding) {
    if (IsControllerBinding(binding)) return ControllerButtonDown(BindingProduct(binding), BindingButton(binding));
    const int vk = BindingVirtualKey(binding);
    return vk != 0 && (GetAsyncKeyState(vk) & 0x8000) != 0;
}

void ReserveInput(KeyBinding binding, bool on) {
    if (IsControllerBinding(binding))
        ReserveJoystickButton(BindingProduct(binding), BindingButton(binding), on);
    else if (BindingVirtualKey(binding) != 0)
        ReserveKey(BindingVirtualKey(binding), on);
}

// Holding Caps Lock to talk toggles the keyboard's Caps Lock state; one more press and release
// puts it back as it was.
void RestoreCapsLock() {
    INPUT strokes[2] = {};
    strokes[0].type = strokes[1].type = INPUT_KEYBOARD;
    strokes[0].ki.wVk = strokes[1].ki.wVk = VK_CAPITAL;
    strokes[1].ki.dwFlags = KEYEVENTF_KEYUP;
    SendInput(2, strokes, sizeof(INPUT));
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
    [[maybe_unused]] bool was_down = false;
    [[maybe_unused]] uint64_t ignore_until = 0;
    while (!radio.stop.load()) {
        link.WaitForData(20);
        link.SetChannel(radio.channel.load());
        const uint32_t id = ReadOwnId(radio.block);
        radio.own_id.store(id);
        const uint64_t now = platform::SteadyMs();
        bool pressed = false;
#if defined(_WIN32)
        const KeyBinding toets = radio.bindings[kCbSlotToets].load();
        if (radio.capture_slot.load() < 0 && now >= ignore_until) {
            const bool down = InputDown(toets) && OurWindowInFront();
            const bool had_to_release = radio.must_release.load();
            bool must_release = had_to_release;
            pressed = PushToTalkPressed(down, must_release);
            bool expected = true;
            if (had_to_release && !must_release) radio.must_release.compare_exchange_strong(expected, false);
            if (toets == 0x14 && was_down && !down) {
                RestoreCapsLock();
                ignore_until = now + 150;
            }
            was_down = down;
        }
#endif
        link.Round(now, id, pressed);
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
    radio->bindings[kCbSlotToets].store(s.toets);
    radio->bindings[kCbSlotKanaalOp].store(s.kanaal_op);
    radio->bindings[kCbSlotKanaalNeer].store(s.kanaal_neer);
#if defined(_WIN32)
    for (KeyBinding b : {s.toets, s.kanaal_op, s.kanaal_neer}) ReserveInput(b, true);
#endif
    Log(L"[cb] aan: kanaal %d, praatknop %s (%s), kanaal %s/%s, volume %d%%, bakkie-klank %s, niveauregeling %s",
        s.link.channel, KeyDisplayName(s.toets).c_str(), FormatKeyBinding(s.toets).c_str(),
        KeyDisplayName(s.kanaal_op).c_str(), KeyDisplayName(s.kanaal_neer).c_str(), s.link.volume,
        s.link.effect ? "aan" : "uit", s.link.agc ? "aan" : "uit");
    radio->worker = platform::StartWorker([](void* r) { RunRadio(*static_cast<Radio*>(r)); }, radio.get());
    if (!radio->worker) {
        Log(L"[cb] CB-thread kon niet starten");
        return;
    }
    g_radio = std::move(radio);
}

void CbStop() {
    if (!g_radio) return;
    g_radio->stop.store(true);
    // A round lasts at most 20 ms plus the devices' clean-up; the limit only matters when a driver
    // hangs, and then the radio must stay allocated for the thread that still uses it.
    if (!platform::StopWorker(g_radio->worker, 5000)) {
        Log(L"[cb] CB-thread stopt niet binnen 5000 ms");
        g_radio.release();
        return;
    }
    g_radio.reset();
}

std::string KeyDisplayName(KeyBinding binding) {
#if defined(_WIN32)
    if (IsControllerBinding(binding)) return KeyDisplayNameFrom(binding, "", ControllerName(BindingProduct(binding)));
    const int vk = BindingVirtualKey(binding);
    LONG param = static_cast<LONG>(MapVirtualKeyW(static_cast<UINT>(vk), MAPVK_VK_TO_VSC)) << 16;
    switch (vk) {
        case VK_PRIOR:
        case VK_NEXT:
        case VK_END:
        case VK_HOME:
        case VK_LEFT:
        case VK_UP:
        case VK_RIGHT:
        case VK_DOWN:
        case VK_INSERT:
        case VK_DELETE:
        case VK_DIVIDE:
        case VK_NUMLOCK:
        case VK_RCONTROL:
        case VK_RMENU:
        case VK_LWIN:
        case VK_RWIN:
        case VK_APPS:
            param |= 1 << 24;  // the extended-key flag tells Page Up from keypad 9 and so on
            break;
        default:
            break;
    }
    wchar_t name[64] = {};
    const int n = (param >> 16) != 0 ? GetKeyNameTextW(param, name, 64) : 0;
    return KeyDisplayNameFrom(binding, n > 0 ? Utf8(std::wstring(name, static_cast<size_t>(n))) : std::string(), "");
#else
    return KeyDisplayNameFrom(binding, "", "");
#endif
}

KeyBinding CbBinding(int slot) {
    return g_radio && slot >= 0 && slot < kCbSlotCount ? g_radio->bindings[slot].load() : 0;
}

void SetCbBinding(int slot, KeyBinding binding) {
    if (!g_radio || slot < 0 || slot >= kCbSlotCount) return;
    CbBindings slots;
    for (int i = 0; i < kCbSlotCount; ++i) slots[i] = g_radio->bindings[i].load();
    const KeyBinding old = slots[slot];
    if (AssignBinding(slots, slot, binding)) {
#if defined(_WIN32)
        ReserveInput(old, false);
        ReserveInput(binding, false);
        for (KeyBinding b : slots) ReserveInput(b, true);
#endif
        for (int i = 0; i < kCbSlotCount; ++i) g_radio->bindings[i].store(slots[i]);
    }
    (void)old;
    // The new push-to-talk key is usually still down from the capture.
    g_radio->must_release.store(true);
    Log(L"[cb] %s = %s (%s)", CbSlotKey(slot), KeyDisplayName(binding).c_str(), FormatKeyBinding(binding).c_str());
}

int CbCaptureSlot() { return g_radio ? g_radio->capture_slot.load() : -1; }
void SetCbCaptureSlot(int slot) {
    if (g_radio) g_radio->capture_slot.store(slot >= 0 && slot < kCbSlotCount ? slot : -1);
}
bool CbOn() { return g_radio != nullptr; }

bool CbTransmitting() { return g_radio && g_radio->transmitting.load(); }
uint32_t CbOwnId() { return g_radio ? g_radio->own_id.load() : 0; }
CbStatus CbCurrentStatus() { return g_radio ? static_cast<CbStatus>(g_radio->status.load()) : CbStatus::Unknown; }
void SetCbChannel(int channel) {
    if (g_radio) g_radio->channel.store(WrapCbChannel(channel));
}

}  // namespace vorlan
