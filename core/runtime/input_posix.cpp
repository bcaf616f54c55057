// Input capture off Windows: there is no game window and no DirectInput, so the answers are what
// the native tests set. Reservations and controllers go through the same rules as on Windows, so
// that what a feature withholds or reads behaves as it would in the game.
#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "core/runtime/input.h"
#include "core/runtime/input_logic.h"

namespace vorlan {

namespace {

struct TestInput {
    std::unique_ptr<input::InputState> state = std::make_unique<input::InputState>();
    std::array<std::atomic<bool>, 256> keys{};
    std::atomic<bool> in_front{false};
    std::mutex lock;
    std::vector<int> sent;
    // Stand-ins for the DirectInput devices the capture would have seen, one per product.
    std::vector<uint32_t> products;
    std::vector<std::array<uint8_t, input::kJoystick2StateSize>> pads;
};

TestInput& Input() {
    // Never destroyed: a worker that still asks after the test's end finds it.
    static TestInput* input = new TestInput;
    return *input;
}

// The US layout's set-1 scan codes (0x80 added for extended keys) for the keys the tests bind;
// 0 for the others, as MapVirtualKey answers for keys a layout lacks.
int DikOfVirtualKey(int vk) {
    if (vk >= 'A' && vk <= 'Z') {
        static constexpr uint8_t kLetters[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                                 0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                                 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
        return kLetters[vk - 'A'];
    }
    if (vk >= '1' && vk <= '9') return 0x02 + (vk - '1');
    if (vk >= 0x70 && vk <= 0x79) return 0x3B + (vk - 0x70);  // F1..F10
    struct Pair {
        uint8_t vk, dik;
    };
    static constexpr Pair kOthers[] = {
        {'0', 0x0B},  {0x08, 0x0E}, {0x09, 0x0F}, {0x0D, 0x1C}, {0x10, 0x2A}, {0xA0, 0x2A}, {0xA1, 0x36}, {0x11, 0x1D},
        {0xA2, 0x1D}, {0xA3, 0x9D}, {0x12, 0x38}, {0xA4, 0x38}, {0xA5, 0xB8}, {0x13, 0xC5}, {0x14, 0x3A}, {0x1B, 0x01},
        {0x20, 0x39}, {0x21, 0xC9}, {0x22, 0xD1}, {0x23, 0xCF}, {0x24, 0xC7}, {0x25, 0xCB}, {0x26, 0xC8}, {0x27, 0xCD},
        {0x28, 0xD0}, {0x2D, 0xD2}, {0x2E, 0xD3}, {0x7A, 0x57}, {0x7B, 0x58}, {0x90, 0x45},
    };
    for (const Pair& p : kOthers)
        if (p.vk == vk) return p.dik;
    return 0;
}

int PadIndex(TestInput& in, uint32_t product_id, const char* name) {
    for (size_t i = 0; i < in.products.size(); ++i)
        if (in.products[i] == product_id) return static_cast<int>(i);
    in.products.push_back(product_id);
    in.pads.emplace_back();
    in.pads.back().fill(0);
    // The product's slot in the list stands for its device.
    const void* device = reinterpret_cast<const void*>(static_cast<uintptr_t>(in.products.size()));
    in.state->RegisterController(device, product_id, name);
    return static_cast<int>(in.products.size() - 1);
}

}  // namespace

bool InstallInputCapture(void*) { return false; }
void RemoveInputCapture() {}
void SetInputMessageHandler(InputMessageHandler) {}

void SetTabletFocus(bool on) { Input().state->SetFocus(on); }
bool TabletFocus() { return Input().state->Focus(); }

TabletMouseState TabletMouse(int display_width, int display_height) {
    return Input().state->TabletMouse(display_width, display_height);
}

void ReserveKey(int virtual_key, bool on) { Input().state->ReserveKey(virtual_key, DikOfVirtualKey(virtual_key), on); }
void ReserveKeyInWindow(int virtual_key, bool on) {
    Input().state->ReserveKeyInWindow(virtual_key, DikOfVirtualKey(virtual_key), on);
}
void ReserveJoystickButton(uint32_t product_id, int button, bool on) {
    Input().state->ReserveJoystickButton(product_id, button, on);
}
void BlockKey(int dik, bool on) { Input().state->BlockKey(dik, on); }
int BlockedKeyPresses() { return Input().state->BlockedKeyPresses(); }
void CaptureWheel(bool on) { Input().state->CaptureWheel(on); }
int TakeWheelDelta() { return Input().state->TakeWheelDelta(); }

// Like the Windows side before the tablet has set the capture up: no game window known.
bool GameWindowInForeground() { return false; }
bool KeyDown(int) { return false; }

bool OwnProcessInForeground() { return Input().in_front.load(); }
bool LiveKeyDown(int virtual_key) {
    return virtual_key > 0 && virtual_key < 256 && Input().keys[static_cast<size_t>(virtual_key)].load();
}
void SendKeyPressAndRelease(int virtual_key) {
    TestInput& in = Input();
    std::lock_guard hold(in.lock);
    in.sent.push_back(virtual_key);
}

int ControllerCount() { return Input().state->ControllerCount(); }
uint32_t ControllerProduct(int index) { return Input().state->ControllerProduct(index); }
void ControllerButtons(int index, uint64_t out_mask[2]) { Input().state->ControllerButtons(index, out_mask); }
const char* ControllerName(uint32_t product_id) { return Input().state->ControllerName(product_id); }
bool ControllerButtonDown(uint32_t product_id, int button) {
    return Input().state->ControllerButtonDown(product_id, button);
}

void SetTestKeyDown(int virtual_key, bool down) {
    if (virtual_key > 0 && virtual_key < 256) Input().keys[static_cast<size_t>(virtual_key)].store(down);
}

void SetTestOwnProcessInForeground(bool in_front) { Input().in_front.store(in_front); }

void SetTestControllerButton(uint32_t product_id, const char* name, int button, bool down) {
    if (button < 0 || button >= 128) return;
    TestInput& in = Input();
    std::lock_guard hold(in.lock);
    const int pad = PadIndex(in, product_id, name);
    auto& block = in.pads[static_cast<size_t>(pad)];
    block[input::kControllerButtonOffset + static_cast<size_t>(button)] = down ? 0x80 : 0;
    // The game's read of the state, which the capture sees (and filters) on its way to the game.
    std::array<uint8_t, input::kJoystick2StateSize> copy = block;
    const void* device = reinterpret_cast<const void*>(static_cast<uintptr_t>(pad + 1));
    in.state->FilterState(copy.data(), copy.size(), in.state->FindController(device));
}

std::vector<int> TakeTestSentKeys() {
    TestInput& in = Input();
    std::lock_guard hold(in.lock);
    return std::exchange(in.sent, {});
}

bool TestKeyReserved(int virtual_key) {
    const input::InputState& state = *Input().state;
    if (virtual_key >= 4 && virtual_key <= 6) return state.MouseButtonReserved(virtual_key - 2);
    return state.KeyReserved(DikOfVirtualKey(virtual_key));
}

bool TestJoystickButtonReserved(uint32_t product_id, int button) {
    return Input().state->JoystickButtonReserved(product_id, button);
}

void ResetTestInput() {
    TestInput& in = Input();
    for (auto& key : in.keys) key.store(false);
    in.in_front.store(false);
    std::lock_guard hold(in.lock);
    in.sent.clear();
    in.products.clear();
    in.pads.clear();
    in.state = std::make_unique<input::InputState>();
}

}  // namespace vorlan
