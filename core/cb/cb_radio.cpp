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
#include <mutex>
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
    std::atomic<uint64_t> channel_changed{0};
    std::atomic<KeyBinding> bindings[kCbSlotCount] = {};
    // Slot of a binding capture in progress, -1 for none: push-to-talk pauses meanwhile.
    std::atomic<int> capture_slot{-1};
    std::atomic<bool> must_release{false};
    std::atomic<bool> no_microphone{false};
    // Settings the panel and the page change; the CB thread applies and saves them.
    std::atomic<int> volume{100};
    std::atomic<bool> effect{true}, agc{true}, piep{true}, klik{true}, in_beeld{true};
    std::atomic<int> grootte{100}, zichtbaar{100}, x{-1}, y{-1};
    // Requests to the CB thread, taken with an exchange.
    std::atomic<bool> want_save{false}, want_device_list{false}, want_reopen[2] = {false, false};
    // The CB lock: what the CB thread and the render thread share beyond single values.
    std::mutex lock;
    std::string talker;
    std::vector<std::string> roster;
    std::string binding_names[kCbSlotCount];
    std::vector<std::wstring> devices[2];
    std::wstring chosen[2];
    std::string device_error[2];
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

void RefreshDevices(Radio& radio) {
    std::vector<std::wstring> inputs = WaveCaptureNames();
    std::vector<std::wstring> outputs = WavePlaybackNames();
    for (size_t i = 0; i < inputs.size(); ++i)
        Log("[cb] microfoon %u: %s", static_cast<unsigned>(i), Utf8(inputs[i]).c_str());
    for (size_t i = 0; i < outputs.size(); ++i)
        Log("[cb] geluid uit %u: %s", static_cast<unsigned>(i), Utf8(outputs[i]).c_str());
    std::lock_guard guard(radio.lock);
    radio.devices[kCbCapture] = std::move(inputs);
    radio.devices[kCbPlayback] = std::move(outputs);
}
#endif

[[maybe_unused]] void SetDeviceError(Radio& radio, CbDirection direction, std::string text) {
    std::lock_guard guard(radio.lock);
    radio.device_error[direction] = std::move(text);
}

// -1 for the Windows default; a chosen name that no device has says so in the error text.
int DeviceIdOf(Radio& radio, CbDirection direction) {
    std::lock_guard guard(radio.lock);
    const std::wstring& chosen = radio.chosen[direction];
    if (chosen.empty()) return -1;
    const int id = FindDevice(radio.devices[direction], chosen);
    if (id < 0)
        radio.device_error[direction] =
            "\"" + platform::Utf8FromWide(chosen) + "\" niet gevonden: de standaard van Windows wordt gebruikt.";
    return id;
}

#if defined(_WIN32)
// The radio's two wave devices and their events, opened and reopened on the CB thread only.
struct Devices {
    HANDLE event[2] = {nullptr, nullptr};
    std::unique_ptr<CaptureDevice> capture;
    std::unique_ptr<PlaybackDevice> playback;
};

// A chosen device that fails gives way to the Windows default; the error text under the tablet's
// combo tells why.
void OpenDirection(Radio& radio, CbDirection direction, Devices& devices, VoiceLink& link) {
    const bool capture = direction == kCbCapture;
    if (capture) {
        link.SetCapture(nullptr);
        devices.capture.reset();
    } else {
        link.SetPlayback(nullptr);
        devices.playback.reset();
    }
    SetDeviceError(radio, direction, {});
    const int id = DeviceIdOf(radio, direction);
    std::string name;
    {
        std::lock_guard guard(radio.lock);
        if (id >= 0 && static_cast<size_t>(id) < radio.devices[direction].size())
            name = Utf8(radio.devices[direction][static_cast<size_t>(id)]);
    }
    auto open = [&](int device_id, int& error) -> bool {
        if (capture) {
            devices.capture = OpenWaveCaptureId(device_id, devices.event[direction], error);
            return devices.capture != nullptr;
        }
        devices.playback = OpenWavePlaybackId(device_id, devices.event[direction], error);
        return devices.playback != nullptr;
    };
    int error = 0;
    bool opened = open(id, error);
    bool fallback = id < 0;
    if (!opened && id >= 0) {
        char text[512];
        std::snprintf(text, sizeof text, "\"%s\" kon niet open (fout %d): de standaard van Windows wordt gebruikt.",
                      name.c_str(), error);
        SetDeviceError(radio, direction, text);
        Log("[cb] %s: %s", capture ? "microfoon" : "geluid uit", text);
        opened = open(-1, error);
        fallback = true;
    }
    if (!opened) {
        if (capture) {
            SetDeviceError(radio, direction, "Geen microfoon te openen: je kunt wel luisteren, niet praten.");
            Log("[cb] geen microfoon te openen (fout %u): je kunt wel luisteren, niet praten",
                static_cast<unsigned>(error));
        } else {
            SetDeviceError(radio, direction, "Geen geluidsuitgang te openen: je hoort de anderen niet.");
            Log("[cb] geen geluidsuitgang te openen (fout %u): je hoort de anderen niet",
                static_cast<unsigned>(error));
        }
    } else {
        const std::string shown = fallback ? "de standaard van Windows" : name;
        const char* quote = fallback ? "" : "\"";
        if (capture)
            Log("[cb] opnemen via %s%s%s (16 kHz mono)", quote, shown.c_str(), quote);
        else
            Log("[cb] afspelen via %s%s%s", quote, shown.c_str(), quote);
    }
    if (capture) {
        radio.no_microphone.store(devices.capture == nullptr);
        link.SetCapture(devices.capture.get());
    } else {
        link.SetPlayback(devices.playback.get());
    }
}
#endif

void SaveSettings(Radio& radio) {
    auto flag = [](bool on) { return on ? L"1" : L"0"; };
    ConfigWriteInt(L"cb_kanaal", radio.channel.load());
    ConfigWriteInt(L"cb_volume", radio.volume.load());
    ConfigWrite(L"cb_effect", flag(radio.effect.load()));
    ConfigWrite(L"cb_agc", flag(radio.agc.load()));
    ConfigWrite(L"cb_piep", flag(radio.piep.load()));
    ConfigWrite(L"cb_klik", flag(radio.klik.load()));
    ConfigWrite(L"cb_in_beeld", flag(radio.in_beeld.load()));
    ConfigWriteInt(L"cb_grootte", radio.grootte.load());
    ConfigWriteInt(L"cb_zichtbaar", radio.zichtbaar.load());
    ConfigWriteInt(L"cb_x", radio.x.load());
    ConfigWriteInt(L"cb_y", radio.y.load());
    static const wchar_t* const kKeys[kCbSlotCount] = {L"cb_toets", L"cb_kanaal_op", L"cb_kanaal_neer"};
    for (int i = 0; i < kCbSlotCount; ++i)
        ConfigWrite(kKeys[i], platform::WideFromUtf8(FormatKeyBinding(radio.bindings[i].load())));
    std::wstring microfoon, uitgang;
    {
        std::lock_guard guard(radio.lock);
        microfoon = radio.chosen[kCbCapture];
        uitgang = radio.chosen[kCbPlayback];
    }
    ConfigWrite(L"cb_microfoon", microfoon);
    ConfigWrite(L"cb_uitgang", uitgang);
}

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
#if defined(_WIN32)
    Devices devices;
    devices.event[kCbCapture] = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    devices.event[kCbPlayback] = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    RefreshDevices(radio);
    OpenDirection(radio, kCbCapture, devices, link);
    OpenDirection(radio, kCbPlayback, devices, link);
#else
    radio.no_microphone.store(true);
#endif
    [[maybe_unused]] bool was_down = false;
    [[maybe_unused]] uint64_t ignore_until = 0;
    while (!radio.stop.load()) {
        link.WaitForData(20);
        link.SetChannel(radio.channel.load());
        link.SetVolume(radio.volume.load());
        link.SetEffect(radio.effect.load());
        link.SetAgc(radio.agc.load());
        link.SetPiep(radio.piep.load());
        link.SetKlik(radio.klik.load());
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
        {
            std::string talker = link.TalkerName();
            std::vector<std::string> roster = link.Roster();
            std::lock_guard guard(radio.lock);
            if (radio.talker != talker) radio.talker = std::move(talker);
            if (radio.roster != roster) radio.roster = std::move(roster);
        }
        if (radio.want_save.exchange(false)) SaveSettings(radio);
#if defined(_WIN32)
        if (radio.want_device_list.exchange(false)) {
            RefreshDevices(radio);
            for (CbDirection d : {kCbCapture, kCbPlayback}) {
                bool named = false;
                {
                    std::lock_guard guard(radio.lock);
                    named = !radio.chosen[d].empty();
                }
                if (named) radio.want_reopen[d].store(true);
            }
        }
        for (CbDirection d : {kCbCapture, kCbPlayback})
            if (radio.want_reopen[d].exchange(false)) OpenDirection(radio, d, devices, link);
#endif
    }
    // A save asked for in the last round still lands.
    if (radio.want_save.exchange(false)) SaveSettings(radio);
    link.SetCapture(nullptr);
    link.SetPlayback(nullptr);
#if defined(_WIN32)
    // The radio stops when the core unloads, inside the loader lock. Closing or even resetting a
    // wave device there waits for the sound driver's own threads, which need that lock as well, and
    // COM's clean-up may unload libraries: the unload would hang. So the devices are left open with
    // their buffers and events: the driver finishes the few buffers it holds (at most 160 ms) into
    // memory that stays allocated, and the system closes everything when the game ends.
    (void)devices.capture.release();
    (void)devices.playback.release();
    (void)com;
#endif
}

}  // namespace

void CbStart() {
    if (g_radio) return;
    auto radio = std::make_unique<Radio>();
    radio->settings = ReadCbSettings();
    if (!radio->settings.on) {
        Log("[cb] staat uit (cb=0 in config.ini)");
        return;
    }
    const CbSettings& s = radio->settings;
    radio->channel.store(s.link.channel);
    if (radio->remote.CreateOrOpen(std::wstring(BlockName(BlockKind::Remote)), sizeof(RemoteBlock)) &&
        radio->remote.Size() >= sizeof(RemoteBlock)) {
        radio->block = static_cast<const RemoteBlock*>(radio->remote.Data());
    } else {
        Log("[cb] geen gedeeld geheugen voor het speler-id (%lu)",
            static_cast<unsigned long>(platform::LastSystemError()));
    }
    radio->bindings[kCbSlotToets].store(s.toets);
    radio->bindings[kCbSlotKanaalOp].store(s.kanaal_op);
    radio->bindings[kCbSlotKanaalNeer].store(s.kanaal_neer);
    radio->binding_names[kCbSlotToets] = KeyDisplayName(s.toets);
    radio->binding_names[kCbSlotKanaalOp] = KeyDisplayName(s.kanaal_op);
    radio->binding_names[kCbSlotKanaalNeer] = KeyDisplayName(s.kanaal_neer);
    radio->volume.store(s.link.volume);
    radio->effect.store(s.link.effect);
    radio->agc.store(s.link.agc);
    radio->piep.store(s.link.piep);
    radio->klik.store(s.link.klik);
    radio->in_beeld.store(s.in_beeld);
    radio->grootte.store(s.grootte);
    radio->zichtbaar.store(s.zichtbaar);
    radio->x.store(s.x);
    radio->y.store(s.y);
    radio->chosen[kCbCapture] = s.microfoon;
    radio->chosen[kCbPlayback] = s.uitgang;
#if defined(_WIN32)
    for (KeyBinding b : {s.toets, s.kanaal_op, s.kanaal_neer}) ReserveInput(b, true);
#endif
    Log("[cb] aan: kanaal %d, praatknop %s (%s), kanaal %s/%s, volume %d%%, bakkie-klank %s, niveauregeling %s",
        s.link.channel, KeyDisplayName(s.toets).c_str(), FormatKeyBinding(s.toets).c_str(),
        KeyDisplayName(s.kanaal_op).c_str(), KeyDisplayName(s.kanaal_neer).c_str(), s.link.volume,
        s.link.effect ? "aan" : "uit", s.link.agc ? "aan" : "uit");
    radio->worker = platform::StartWorker([](void* r) { RunRadio(*static_cast<Radio*>(r)); }, radio.get());
    if (!radio->worker) {
        Log("[cb] CB-thread kon niet starten");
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
        Log("[cb] CB-thread stopt niet binnen 5000 ms");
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
        std::string names[kCbSlotCount];
        for (int i = 0; i < kCbSlotCount; ++i) names[i] = KeyDisplayName(slots[i]);
        std::lock_guard guard(g_radio->lock);
        for (int i = 0; i < kCbSlotCount; ++i) g_radio->binding_names[i] = std::move(names[i]);
    }
    (void)old;
    // The new push-to-talk key is usually still down from the capture.
    g_radio->must_release.store(true);
    g_radio->want_save.store(true);
    Log("[cb] %s = %s (%s)", CbSlotKey(slot), KeyDisplayName(binding).c_str(), FormatKeyBinding(binding).c_str());
}

int CbCaptureSlot() { return g_radio ? g_radio->capture_slot.load() : -1; }
void SetCbCaptureSlot(int slot) {
    if (g_radio) g_radio->capture_slot.store(slot >= 0 && slot < kCbSlotCount ? slot : -1);
}
bool CbOn() { return g_radio != nullptr; }
int CbTabletKey() { return g_radio ? g_radio->settings.tablet_key : 9; }

bool CbTransmitting() { return g_radio && g_radio->transmitting.load(); }
uint32_t CbOwnId() { return g_radio ? g_radio->own_id.load() : 0; }
CbStatus CbCurrentStatus() { return g_radio ? static_cast<CbStatus>(g_radio->status.load()) : CbStatus::Unknown; }
void SetCbChannel(int channel) {
    if (!g_radio) return;
    g_radio->channel.store(WrapCbChannel(channel));
    g_radio->channel_changed.store(platform::SteadyMs());
    g_radio->want_save.store(true);
}

int CbChannel() { return g_radio ? g_radio->channel.load() : 19; }
uint64_t CbChannelChangedMs() { return g_radio ? g_radio->channel_changed.load() : 0; }

std::string CbTalker() {
    if (!g_radio) return {};
    std::lock_guard guard(g_radio->lock);
    return g_radio->talker;
}

std::vector<std::string> CbRoster() {
    if (!g_radio) return {};
    std::lock_guard guard(g_radio->lock);
    return g_radio->roster;
}

bool CbNoMicrophone() { return g_radio && g_radio->no_microphone.load(); }

std::string CbBindingName(int slot) {
    if (!g_radio || slot < 0 || slot >= kCbSlotCount) return {};
    std::lock_guard guard(g_radio->lock);
    return g_radio->binding_names[slot];
}

CbSound CbSoundSettings() {
    CbSound s;
    if (!g_radio) return s;
    s.volume = g_radio->volume.load();
    s.effect = g_radio->effect.load();
    s.agc = g_radio->agc.load();
    s.piep = g_radio->piep.load();
    s.klik = g_radio->klik.load();
    return s;
}

void SetCbSoundSettings(const CbSound& s) {
    if (!g_radio) return;
    g_radio->volume.store(std::clamp(s.volume, 0, 200));
    g_radio->effect.store(s.effect);
    g_radio->agc.store(s.agc);
    g_radio->piep.store(s.piep);
    g_radio->klik.store(s.klik);
}

CbLook CbLookSettings() {
    CbLook l;
    if (!g_radio) return l;
    l.in_beeld = g_radio->in_beeld.load();
    l.grootte = g_radio->grootte.load();
    l.zichtbaar = g_radio->zichtbaar.load();
    l.x = g_radio->x.load();
    l.y = g_radio->y.load();
    return l;
}

void SetCbLookSettings(const CbLook& l) {
    if (!g_radio) return;
    g_radio->in_beeld.store(l.in_beeld);
    g_radio->grootte.store(std::clamp(l.grootte, 50, 200));
    g_radio->zichtbaar.store(std::clamp(l.zichtbaar, 20, 100));
    g_radio->x.store(l.x);
    g_radio->y.store(l.y);
}

void RequestCbSave() {
    if (g_radio) g_radio->want_save.store(true);
}

std::vector<std::string> CbDevices(CbDirection direction) {
    std::vector<std::string> out;
    if (!g_radio) return out;
    std::lock_guard guard(g_radio->lock);
    for (const std::wstring& name : g_radio->devices[direction]) out.push_back(platform::Utf8FromWide(name));
    return out;
}

std::string CbChosenDevice(CbDirection direction) {
    if (!g_radio) return {};
    std::lock_guard guard(g_radio->lock);
    return platform::Utf8FromWide(g_radio->chosen[direction]);
}

std::string CbDeviceError(CbDirection direction) {
    if (!g_radio) return {};
    std::lock_guard guard(g_radio->lock);
    return g_radio->device_error[direction];
}

void ChooseCbDevice(CbDirection direction, const std::string& name) {
    if (!g_radio) return;
    {
        std::lock_guard guard(g_radio->lock);
        g_radio->chosen[direction] = platform::WideFromUtf8(name).substr(0, 255);
    }
    g_radio->want_reopen[direction].store(true);
    g_radio->want_save.store(true);
    Log("[cb] tablet: %s = %s", direction == kCbCapture ? "microfoon" : "geluid uit",
        name.empty() ? "standaard van Windows" : name.c_str());
}

void RequestCbDeviceList() {
    if (g_radio) g_radio->want_device_list.store(true);
}

int DeviceIdFor(CbDirection direction) { return g_radio ? DeviceIdOf(*g_radio, direction) : -1; }

bool CbGameInFront() {
#if defined(_WIN32)
    return OurWindowInFront();
#else
    return false;
#endif
}

bool CbBindingDown(KeyBinding binding) {
#if defined(_WIN32)
    return InputDown(binding);
#else
    (void)binding;
    return false;
#endif
}

void TakeInputSnapshot(InputSnapshot& out) {
    out = InputSnapshot{};
#if defined(_WIN32)
    for (int vk = 1; vk <= 255; ++vk) out.keys[vk] = (GetAsyncKeyState(vk) & 0x8000) != 0;
    const int n = std::min(ControllerCount(), InputSnapshot::kMaxControllers);
    for (int i = 0; i < n; ++i) {
        out.controllers[i].product = ControllerProduct(i);
        ControllerButtons(i, out.controllers[i].buttons);
    }
    out.controller_count = n;
#endif
}

}  // namespace vorlan
