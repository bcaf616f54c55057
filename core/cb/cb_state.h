// The CB's mutable state while the "cb" row runs, in one place: CbStart makes it, CbStop ends it.
// The CB thread and the render thread share it through atomics, the CB lock and request flags;
// the panel keeps its frame-to-frame memory in it as well.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "core/cb/cb_panel_logic.h"
#include "core/cb/cb_radio.h"
#include "platform/platform.h"

namespace vorlan {

struct RemoteBlock;

// Render thread only.
struct CbPanelState {
    // The channel keys of the previous frame, for their fresh presses.
    bool up_before = false, down_before = false;
    // The input state of the previous frame of a binding capture.
    InputSnapshot capture_before;
};

struct CbState {
    CbSettings settings;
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

    CbPanelState panel;
};

// Null while the radio is off or stopped.
CbState* TheCbState();

}  // namespace vorlan
