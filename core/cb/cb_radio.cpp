#include "core/cb/cb_radio.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>

#include "core/cb/cb_devices.h"
#include "core/cb/cb_panel_logic.h"
#include "core/cb/cb_state.h"
#include "core/runtime/entry.h"
#include "core/runtime/input.h"
#include "core/runtime/services.h"
#include "foundation/log.h"
#include "platform/platform.h"
#include "protocol/access.h"
#include "protocol/blocks.h"

namespace vorlan {

namespace {

constexpr int kCapsLock = 0x14;
// After the synthetic Caps Lock press that puts the light back, the key reads as down for a moment.
constexpr uint64_t kCapsLockSettleMs = 150;
constexpr int kRoundMs = 20;

// The one owner of the CB's state, from CbStart to CbStop.
std::unique_ptr<CbState> g_cb;
// The state of the last stop. The stop runs at the second step of the unload while the frame
// thread may still be drawing the panel with a pointer it took earlier (the overlay goes at the
// tenth): the memory stays until the next start or the library's end, never under such a frame.
std::unique_ptr<CbState> g_cb_retired;

uint32_t ReadOwnId(const RemoteBlock* block) {
    if (!block || LoadField(block->version) == 0) return 0;
    return static_cast<uint32_t>(LoadField(block->own_id));
}

bool InputDown(KeyBinding binding) {
    if (IsControllerBinding(binding)) return ControllerButtonDown(BindingProduct(binding), BindingButton(binding));
    return LiveKeyDown(BindingVirtualKey(binding));
}

void ReserveInput(KeyBinding binding, bool on) {
    if (IsControllerBinding(binding))
        ReserveJoystickButton(BindingProduct(binding), BindingButton(binding), on);
    else if (BindingVirtualKey(binding) != 0)
        ReserveKey(BindingVirtualKey(binding), on);
}

void SetDeviceError(CbState& cb, CbDirection direction, std::string text) {
    std::lock_guard guard(cb.lock);
    cb.device_error[direction] = std::move(text);
}

// -1 for the Windows default; a chosen name that no device has says so in the error text.
int DeviceIdOf(CbState& cb, CbDirection direction) {
    std::lock_guard guard(cb.lock);
    const std::wstring& chosen = cb.chosen[direction];
    if (chosen.empty()) return -1;
    const int id = FindDevice(cb.devices[direction], chosen);
    if (id < 0)
        cb.device_error[direction] =
            "\"" + platform::Utf8FromWide(chosen) + "\" niet gevonden: de standaard van Windows wordt gebruikt.";
    return id;
}

void RefreshDevices(CbState& cb, CbSoundCard& card) {
    std::vector<std::wstring> inputs = card.Names(kCbCapture);
    std::vector<std::wstring> outputs = card.Names(kCbPlayback);
    for (size_t i = 0; i < inputs.size(); ++i)
        Log("[cb] microfoon %u: %s", static_cast<unsigned>(i), platform::Utf8FromWide(inputs[i]).c_str());
    for (size_t i = 0; i < outputs.size(); ++i)
        Log("[cb] geluid uit %u: %s", static_cast<unsigned>(i), platform::Utf8FromWide(outputs[i]).c_str());
    std::lock_guard guard(cb.lock);
    cb.devices[kCbCapture] = std::move(inputs);
    cb.devices[kCbPlayback] = std::move(outputs);
}

// A chosen device that fails gives way to the Windows default; the error text under the tablet's
// combo tells why.
void OpenDirection(CbState& cb, CbDirection direction, CbSoundCard& card, VoiceLink& link) {
    const bool capture = direction == kCbCapture;
    if (capture)
        link.SetCapture(nullptr);
    else
        link.SetPlayback(nullptr);
    card.Close(direction);
    SetDeviceError(cb, direction, {});
    const int id = DeviceIdOf(cb, direction);
    std::string name;
    {
        std::lock_guard guard(cb.lock);
        if (id >= 0 && static_cast<size_t>(id) < cb.devices[direction].size())
            name = platform::Utf8FromWide(cb.devices[direction][static_cast<size_t>(id)]);
    }
    int error = 0;
    bool opened = card.Open(direction, id, error);
    bool fallback = id < 0;
    if (!opened && id >= 0) {
        char text[512];
        std::snprintf(text, sizeof text, "\"%s\" kon niet open (fout %d): de standaard van Windows wordt gebruikt.",
                      name.c_str(), error);
        SetDeviceError(cb, direction, text);
        Log("[cb] %s: %s", capture ? "microfoon" : "geluid uit", text);
        opened = card.Open(direction, -1, error);
        fallback = true;
    }
    if (!opened) {
        if (capture) {
            SetDeviceError(cb, direction, "Geen microfoon te openen: je kunt wel luisteren, niet praten.");
            Log("[cb] geen microfoon te openen (fout %u): je kunt wel luisteren, niet praten",
                static_cast<unsigned>(error));
        } else {
            SetDeviceError(cb, direction, "Geen geluidsuitgang te openen: je hoort de anderen niet.");
            Log("[cb] geen geluidsuitgang te openen (fout %u): je hoort de anderen niet", static_cast<unsigned>(error));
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
        cb.no_microphone.store(card.Capture() == nullptr);
        link.SetCapture(card.Capture());
    } else {
        link.SetPlayback(card.Playback());
    }
}

CbSettings CurrentSettings(CbState& cb) {
    CbSettings s = cb.settings;
    s.link.channel = cb.channel.load();
    s.link.volume = cb.volume.load();
    s.link.effect = cb.effect.load();
    s.link.agc = cb.agc.load();
    s.link.piep = cb.piep.load();
    s.link.klik = cb.klik.load();
    s.in_beeld = cb.in_beeld.load();
    s.grootte = cb.grootte.load();
    s.zichtbaar = cb.zichtbaar.load();
    s.x = cb.x.load();
    s.y = cb.y.load();
    s.toets = cb.bindings[kCbSlotToets].load();
    s.kanaal_op = cb.bindings[kCbSlotKanaalOp].load();
    s.kanaal_neer = cb.bindings[kCbSlotKanaalNeer].load();
    std::lock_guard guard(cb.lock);
    s.microfoon = cb.chosen[kCbCapture];
    s.uitgang = cb.chosen[kCbPlayback];
    return s;
}

// The push-to-talk key of one round, on the CB thread.
struct PushToTalk {
    bool was_down = false;
    uint64_t ignore_until = 0;

    bool Pressed(CbState& cb, uint64_t now) {
        if (cb.capture_slot.load() >= 0 || now < ignore_until) return false;
        const KeyBinding toets = cb.bindings[kCbSlotToets].load();
        const bool down = InputDown(toets) && OwnProcessInForeground();
        const bool had_to_release = cb.must_release.load();
        bool must_release = had_to_release;
        const bool pressed = PushToTalkPressed(down, must_release);
        // Only this thread clears the flag; a binding set meanwhile raises it again and stays.
        bool expected = true;
        if (had_to_release && !must_release) cb.must_release.compare_exchange_strong(expected, false);
        // Holding Caps Lock to talk toggles the keyboard's Caps Lock state; one more press and
        // release puts it back as it was.
        if (toets == kCapsLock && was_down && !down) {
            SendKeyPressAndRelease(kCapsLock);
            ignore_until = now + kCapsLockSettleMs;
        }
        was_down = down;
        return pressed;
    }
};

void RunRadio(CbState& cb) {
    CbSoundCard card;
    VoiceLink link(cb.settings.link);
    if (!link.Open(cb.settings.server)) return;
    RefreshDevices(cb, card);
    OpenDirection(cb, kCbCapture, card, link);
    OpenDirection(cb, kCbPlayback, card, link);
    PushToTalk push_to_talk;
    while (!cb.stop.load()) {
        card.Wait(link, kRoundMs);
        link.SetChannel(cb.channel.load());
        link.SetVolume(cb.volume.load());
        link.SetEffect(cb.effect.load());
        link.SetAgc(cb.agc.load());
        link.SetPiep(cb.piep.load());
        link.SetKlik(cb.klik.load());
        const uint32_t id = ReadOwnId(cb.block);
        cb.own_id.store(id);
        const uint64_t now = platform::SteadyMs();
        link.Round(now, id, push_to_talk.Pressed(cb, now));
        cb.transmitting.store(link.Transmitting());
        cb.status.store(static_cast<int>(link.Status()));
        {
            std::string talker = link.TalkerName();
            std::vector<std::string> roster = link.Roster();
            std::lock_guard guard(cb.lock);
            if (cb.talker != talker) cb.talker = std::move(talker);
            if (cb.roster != roster) cb.roster = std::move(roster);
        }
        if (cb.want_save.exchange(false)) WriteCbSettings(CurrentSettings(cb));
        if (cb.want_device_list.exchange(false)) {
            RefreshDevices(cb, card);
            for (CbDirection d : {kCbCapture, kCbPlayback}) {
                bool named = false;
                {
                    std::lock_guard guard(cb.lock);
                    named = !cb.chosen[d].empty();
                }
                if (named) cb.want_reopen[d].store(true);
            }
        }
        for (CbDirection d : {kCbCapture, kCbPlayback})
            if (cb.want_reopen[d].exchange(false)) OpenDirection(cb, d, card, link);
    }
    // A save asked for in the last round still lands.
    if (cb.want_save.exchange(false)) WriteCbSettings(CurrentSettings(cb));
    link.SetCapture(nullptr);
    link.SetPlayback(nullptr);
}

}  // namespace

CbState* TheCbState() { return g_cb.get(); }

void CbStart() {
    if (g_cb) return;
    auto cb = std::make_unique<CbState>();
    cb->settings = ReadCbSettings();
    if (!cb->settings.on) {
        Log("[cb] staat uit (cb=0 in config.ini)");
        return;
    }
    const CbSettings& s = cb->settings;
    cb->channel.store(s.link.channel);
    cb->block = SharedRemoteBlock();
    if (!cb->block)
        Log("[cb] geen gedeeld geheugen voor het speler-id (%lu)",
            static_cast<unsigned long>(platform::LastSystemError()));
    cb->bindings[kCbSlotToets].store(s.toets);
    cb->bindings[kCbSlotKanaalOp].store(s.kanaal_op);
    cb->bindings[kCbSlotKanaalNeer].store(s.kanaal_neer);
    cb->binding_names[kCbSlotToets] = KeyDisplayName(s.toets);
    cb->binding_names[kCbSlotKanaalOp] = KeyDisplayName(s.kanaal_op);
    cb->binding_names[kCbSlotKanaalNeer] = KeyDisplayName(s.kanaal_neer);
    cb->volume.store(s.link.volume);
    cb->effect.store(s.link.effect);
    cb->agc.store(s.link.agc);
    cb->piep.store(s.link.piep);
    cb->klik.store(s.link.klik);
    cb->in_beeld.store(s.in_beeld);
    cb->grootte.store(s.grootte);
    cb->zichtbaar.store(s.zichtbaar);
    cb->x.store(s.x);
    cb->y.store(s.y);
    cb->chosen[kCbCapture] = s.microfoon;
    cb->chosen[kCbPlayback] = s.uitgang;
    for (KeyBinding b : {s.toets, s.kanaal_op, s.kanaal_neer}) ReserveInput(b, true);
    Log("[cb] aan: kanaal %d, praatknop %s (%s), kanaal %s/%s, volume %d%%, bakkie-klank %s, niveauregeling %s",
        s.link.channel, KeyDisplayName(s.toets).c_str(), FormatKeyBinding(s.toets).c_str(),
        KeyDisplayName(s.kanaal_op).c_str(), KeyDisplayName(s.kanaal_neer).c_str(), s.link.volume,
        s.link.effect ? "aan" : "uit", s.link.agc ? "aan" : "uit");
    cb->worker = platform::StartWorker([](void* state) { RunRadio(*static_cast<CbState*>(state)); }, cb.get());
    if (!cb->worker) {
        Log("[cb] CB-thread kon niet starten");
        return;
    }
    g_cb = std::move(cb);
}

void CbStop() {
    if (!g_cb) return;
    g_cb->stop.store(true);
    // A round lasts at most 20 ms plus the devices' clean-up; the limit only matters when a driver
    // hangs, and then the state must stay allocated for the thread that still uses it.
    if (!platform::StopWorker(g_cb->worker, 5000)) {
        Log("[cb] CB-thread is niet op tijd gestopt; zijn gegevens blijven staan");
        NoteThreadLeftInside();
        (void)g_cb.release();
        return;
    }
    g_cb_retired = std::move(g_cb);
}

std::string KeyDisplayName(KeyBinding binding) {
    if (IsControllerBinding(binding)) return KeyDisplayNameFrom(binding, "", ControllerName(BindingProduct(binding)));
    return KeyDisplayNameFrom(binding, KeyLayoutName(BindingVirtualKey(binding)), "");
}

KeyBinding CbBinding(int slot) { return g_cb && slot >= 0 && slot < kCbSlotCount ? g_cb->bindings[slot].load() : 0; }

void SetCbBinding(int slot, KeyBinding binding) {
    if (!g_cb || slot < 0 || slot >= kCbSlotCount) return;
    CbBindings slots;
    for (int i = 0; i < kCbSlotCount; ++i) slots[i] = g_cb->bindings[i].load();
    const KeyBinding old = slots[slot];
    if (AssignBinding(slots, slot, binding)) {
        ReserveInput(old, false);
        ReserveInput(binding, false);
        for (KeyBinding b : slots) ReserveInput(b, true);
        for (int i = 0; i < kCbSlotCount; ++i) g_cb->bindings[i].store(slots[i]);
        std::string names[kCbSlotCount];
        for (int i = 0; i < kCbSlotCount; ++i) names[i] = KeyDisplayName(slots[i]);
        std::lock_guard guard(g_cb->lock);
        for (int i = 0; i < kCbSlotCount; ++i) g_cb->binding_names[i] = std::move(names[i]);
    }
    // The new push-to-talk key is usually still down from the capture.
    g_cb->must_release.store(true);
    g_cb->want_save.store(true);
    Log("[cb] %s = %s (%s)", CbSlotKey(slot), KeyDisplayName(binding).c_str(), FormatKeyBinding(binding).c_str());
}

int CbCaptureSlot() { return g_cb ? g_cb->capture_slot.load() : -1; }
void SetCbCaptureSlot(int slot) {
    if (g_cb) g_cb->capture_slot.store(slot >= 0 && slot < kCbSlotCount ? slot : -1);
}
bool CbOn() { return g_cb != nullptr; }
int CbTabletKey() { return g_cb ? g_cb->settings.tablet_key : 9; }

bool CbTransmitting() { return g_cb && g_cb->transmitting.load(); }
uint32_t CbOwnId() { return g_cb ? g_cb->own_id.load() : 0; }
CbStatus CbCurrentStatus() { return g_cb ? static_cast<CbStatus>(g_cb->status.load()) : CbStatus::Unknown; }
void SetCbChannel(int channel) {
    if (!g_cb) return;
    g_cb->channel.store(WrapCbChannel(channel));
    g_cb->channel_changed.store(platform::SteadyMs());
    g_cb->want_save.store(true);
}

int CbChannel() { return g_cb ? g_cb->channel.load() : 19; }
uint64_t CbChannelChangedMs() { return g_cb ? g_cb->channel_changed.load() : 0; }

std::string CbTalker() {
    if (!g_cb) return {};
    std::lock_guard guard(g_cb->lock);
    return g_cb->talker;
}

std::vector<std::string> CbRoster() {
    if (!g_cb) return {};
    std::lock_guard guard(g_cb->lock);
    return g_cb->roster;
}

bool CbNoMicrophone() { return g_cb && g_cb->no_microphone.load(); }

std::string CbBindingName(int slot) {
    if (!g_cb || slot < 0 || slot >= kCbSlotCount) return {};
    std::lock_guard guard(g_cb->lock);
    return g_cb->binding_names[slot];
}

CbSound CbSoundSettings() {
    CbSound s;
    if (!g_cb) return s;
    s.volume = g_cb->volume.load();
    s.effect = g_cb->effect.load();
    s.agc = g_cb->agc.load();
    s.piep = g_cb->piep.load();
    s.klik = g_cb->klik.load();
    return s;
}

void SetCbSoundSettings(const CbSound& s) {
    if (!g_cb) return;
    g_cb->volume.store(std::clamp(s.volume, 0, 200));
    g_cb->effect.store(s.effect);
    g_cb->agc.store(s.agc);
    g_cb->piep.store(s.piep);
    g_cb->klik.store(s.klik);
}

CbLook CbLookSettings() {
    CbLook l;
    if (!g_cb) return l;
    l.in_beeld = g_cb->in_beeld.load();
    l.grootte = g_cb->grootte.load();
    l.zichtbaar = g_cb->zichtbaar.load();
    l.x = g_cb->x.load();
    l.y = g_cb->y.load();
    return l;
}

void SetCbLookSettings(const CbLook& l) {
    if (!g_cb) return;
    g_cb->in_beeld.store(l.in_beeld);
    g_cb->grootte.store(std::clamp(l.grootte, 50, 200));
    g_cb->zichtbaar.store(std::clamp(l.zichtbaar, 20, 100));
    g_cb->x.store(l.x);
    g_cb->y.store(l.y);
}

bool CbInBeeld() { return CbLookSettings().in_beeld; }

void SetCbInBeeld(bool shown) {
    CbLook look = CbLookSettings();
    look.in_beeld = shown;
    SetCbLookSettings(look);
    RequestCbSave();
}

void RequestCbSave() {
    if (g_cb) g_cb->want_save.store(true);
}

std::vector<std::string> CbDevices(CbDirection direction) {
    std::vector<std::string> out;
    if (!g_cb) return out;
    std::lock_guard guard(g_cb->lock);
    for (const std::wstring& name : g_cb->devices[direction]) out.push_back(platform::Utf8FromWide(name));
    return out;
}

std::string CbChosenDevice(CbDirection direction) {
    if (!g_cb) return {};
    std::lock_guard guard(g_cb->lock);
    return platform::Utf8FromWide(g_cb->chosen[direction]);
}

std::string CbDeviceError(CbDirection direction) {
    if (!g_cb) return {};
    std::lock_guard guard(g_cb->lock);
    return g_cb->device_error[direction];
}

void ChooseCbDevice(CbDirection direction, const std::string& name) {
    if (!g_cb) return;
    {
        std::lock_guard guard(g_cb->lock);
        g_cb->chosen[direction] = platform::WideFromUtf8(name).substr(0, 255);
    }
    g_cb->want_reopen[direction].store(true);
    g_cb->want_save.store(true);
    Log("[cb] tablet: %s = %s", direction == kCbCapture ? "microfoon" : "geluid uit",
        name.empty() ? "standaard van Windows" : name.c_str());
}

void RequestCbDeviceList() {
    if (g_cb) g_cb->want_device_list.store(true);
}

int DeviceIdFor(CbDirection direction) { return g_cb ? DeviceIdOf(*g_cb, direction) : -1; }

bool CbGameInFront() { return OwnProcessInForeground(); }

bool CbBindingDown(KeyBinding binding) { return InputDown(binding); }

void TakeInputSnapshot(InputSnapshot& out) {
    out = InputSnapshot{};
    for (int vk = 1; vk <= 255; ++vk) out.keys[vk] = LiveKeyDown(vk);
    const int n = std::min(ControllerCount(), InputSnapshot::kMaxControllers);
    for (int i = 0; i < n; ++i) {
        out.controllers[i].product = ControllerProduct(i);
        ControllerButtons(i, out.controllers[i].buttons);
    }
    out.controller_count = n;
}

}  // namespace vorlan
