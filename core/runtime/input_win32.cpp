// Input capture, Windows side: the DirectInput 8 detours and the window procedure. They only call
// the game's functions and hand buffers and messages to the rules in input_logic.cpp.
#define DIRECTINPUT_VERSION 0x0800
#include <windows.h>
#include <dinput.h>

#include <atomic>
#include <cstddef>
#include <span>
#include <string>

#include "core/runtime/entry.h"
#include "core/runtime/hook.h"
#include "core/runtime/input.h"
#include "core/runtime/input_logic.h"
#include "foundation/log.h"
#include "platform/platform.h"

namespace vorlan {

using input::BufferedEvent;
using input::DeviceKind;
using input::Route;

// The filters read the system's records and state blocks through these layouts.
static_assert(sizeof(DIDEVICEOBJECTDATA) == sizeof(BufferedEvent));
static_assert(offsetof(DIDEVICEOBJECTDATA, dwOfs) == offsetof(BufferedEvent, offset));
static_assert(offsetof(DIDEVICEOBJECTDATA, dwData) == offsetof(BufferedEvent, data));
static_assert(offsetof(DIDEVICEOBJECTDATA, dwTimeStamp) == offsetof(BufferedEvent, timestamp));
static_assert(offsetof(DIDEVICEOBJECTDATA, dwSequence) == offsetof(BufferedEvent, sequence));
static_assert(offsetof(DIDEVICEOBJECTDATA, uAppData) == offsetof(BufferedEvent, app_data));
static_assert(sizeof(DIDEVICEOBJECTDATA_DX3) == input::kMinEventRecord);
static_assert(sizeof(DIMOUSESTATE) == input::kMouseStateSize);
static_assert(sizeof(DIMOUSESTATE2) == input::kMouseState2Size);
static_assert(sizeof(DIJOYSTATE) == input::kJoystickStateSize);
static_assert(sizeof(DIJOYSTATE2) == input::kJoystick2StateSize);
static_assert(offsetof(DIMOUSESTATE, rgbButtons) == input::kMouseButtonOffset);
static_assert(offsetof(DIJOYSTATE, rgbButtons) == input::kControllerButtonOffset);
static_assert(offsetof(DIJOYSTATE2, rgbButtons) == input::kControllerButtonOffset);

namespace {

constexpr int kSlotGetDeviceState = 9;
constexpr int kSlotGetDeviceData = 10;

using GetDeviceStateFn = HRESULT(WINAPI*)(void* self, DWORD size, void* data);
using GetDeviceDataFn = HRESULT(WINAPI*)(void* self, DWORD record_size, DIDEVICEOBJECTDATA* records, DWORD* count,
                                         DWORD flags);

input::InputState g_state;
std::atomic<GetDeviceStateFn> g_state_wide{nullptr}, g_state_narrow{nullptr};
std::atomic<GetDeviceDataFn> g_data_wide{nullptr}, g_data_narrow{nullptr};

HWND g_window = nullptr;
std::atomic<WNDPROC> g_previous{nullptr};
std::atomic<InputMessageHandler> g_handler{nullptr};

// A test build's controls (see SetInputTestTick); none in the shipped library.
std::atomic<InputTestTick> g_test_tick{nullptr};

void TestTick() {
    if (InputTestTick tick = g_test_tick.load(std::memory_order_acquire)) tick();
}

int DikOfVirtualKey(UINT vk);

// The keys held right now, as DIK codes, from the same live key state that the tablet's toggle
// reads. Mouse buttons and the unsided Shift, Ctrl and Alt are left out (their left and right forms
// are asked instead), so that no key is named that is not down.
size_t HeldKeys(uint8_t (&out)[256]) {
    size_t n = 0;
    for (UINT vk = 0x08; vk < 0xFF; ++vk) {
        if (vk == VK_SHIFT || vk == VK_CONTROL || vk == VK_MENU) continue;
        if (!(GetAsyncKeyState(static_cast<int>(vk)) & 0x8000)) continue;
        int dik = DikOfVirtualKey(vk);
        if (dik > 0 && dik < 256 && n < 256) out[n++] = static_cast<uint8_t>(dik);
    }
    return n;
}

void SwitchFocus(bool on) {
    if (on) {
        g_state.SetFocus(true);
        return;
    }
    uint8_t held[256];
    size_t n = HeldKeys(held);
    g_state.SetFocus(false, std::span<const uint8_t>(held, n));
}

int DikOfVirtualKey(UINT vk) {
    if (vk == VK_PAUSE) return 0xC5;
    if (vk == VK_NUMLOCK) return 0x45;
    UINT sc = MapVirtualKeyW(vk, MAPVK_VK_TO_VSC_EX);
    if (sc == 0) sc = MapVirtualKeyW(vk, MAPVK_VK_TO_VSC);
    return static_cast<int>((sc & 0xFF) + ((sc & 0xFF00) ? 0x80 : 0)) & 0xFF;
}

// Name and product id of a controller: the wide form first, the narrow one when the device is
// a narrow interface (which refuses the wide record).
int ControllerIndex(void* device) {
    int index = g_state.FindController(device);
    if (index >= 0 || g_state.ControllerCount() >= input::kMaxControllers) return index;
    DIDEVICEINSTANCEW wide{};
    wide.dwSize = sizeof wide;
    if (SUCCEEDED(static_cast<IDirectInputDevice8W*>(device)->GetDeviceInfo(&wide))) {
        wide.tszProductName[63] = L'\0';
        return g_state.RegisterController(device, wide.guidProduct.Data1,
                                          platform::Utf8FromWide(wide.tszProductName).c_str());
    }
    DIDEVICEINSTANCEA narrow{};
    narrow.dwSize = sizeof narrow;
    if (SUCCEEDED(static_cast<IDirectInputDevice8A*>(device)->GetDeviceInfo(&narrow))) {
        wchar_t name[64] = {};
        MultiByteToWideChar(CP_ACP, 0, narrow.tszProductName, -1, name, 63);
        return g_state.RegisterController(device, narrow.guidProduct.Data1, platform::Utf8FromWide(name).c_str());
    }
    return -1;
}

DeviceKind KindOf(void* device) {
    DeviceKind kind = DeviceKind::Unknown;
    if (g_state.CachedKind(device, &kind)) return kind;
    DIDEVCAPS caps{};
    caps.dwSize = sizeof caps;  // the same record for both interfaces
    if (FAILED(static_cast<IDirectInputDevice8W*>(device)->GetCapabilities(&caps))) return DeviceKind::Unknown;
    kind = input::KindFromDeviceType(caps.dwDevType);
    g_state.CacheKind(device, kind);
    return kind;
}

HRESULT AfterState(void* self, HRESULT result, DWORD size, void* data) {
    TestTick();
    if (FAILED(result) || !data) return result;
    int controller = -1;
    if (size == input::kJoystickStateSize || size == input::kJoystick2StateSize) controller = ControllerIndex(self);
    g_state.FilterState(static_cast<uint8_t*>(data), size, controller);
    return result;
}

HRESULT AfterData(void* self, HRESULT result, DWORD record_size, DIDEVICEOBJECTDATA* records, DWORD* count,
                  DWORD flags) {
    TestTick();
    // An empty read is passed on as well: it tells the tablet which way the game reads the mouse.
    if (FAILED(result) || !records || !count || (flags & DIGDD_PEEK)) return result;
    DeviceKind kind = KindOf(self);
    int controller = kind == DeviceKind::Controller ? g_state.FindController(self) : -1;
    *count = g_state.FilterEvents(reinterpret_cast<uint8_t*>(records), record_size, *count, kind, controller);
    return result;
}

// The game's DirectInput reads and window messages: what our rules throw stays here, and the game
// then gets its input unfiltered for the rest of the process.
EntrySwitch g_input_entry{"[invoer] invoer"};

HRESULT StateDetour(GetDeviceStateFn original, void* self, DWORD size, void* data) {
    EntryCall call(g_input_entry);
    HRESULT result = original(self, size, data);
    RunEntry(g_input_entry, [&] { result = AfterState(self, result, size, data); });
    return result;
}
HRESULT DataDetour(GetDeviceDataFn original, void* self, DWORD record_size, DIDEVICEOBJECTDATA* records, DWORD* count,
                   DWORD flags) {
    EntryCall call(g_input_entry);
    HRESULT result = original(self, record_size, records, count, flags);
    RunEntry(g_input_entry, [&] { result = AfterData(self, result, record_size, records, count, flags); });
    return result;
}

HRESULT WINAPI StateDetourWide(void* self, DWORD size, void* data) {
    return StateDetour(g_state_wide.load(), self, size, data);
}
HRESULT WINAPI StateDetourNarrow(void* self, DWORD size, void* data) {
    return StateDetour(g_state_narrow.load(), self, size, data);
}
HRESULT WINAPI DataDetourWide(void* self, DWORD record_size, DIDEVICEOBJECTDATA* records, DWORD* count, DWORD flags) {
    return DataDetour(g_data_wide.load(), self, record_size, records, count, flags);
}
HRESULT WINAPI DataDetourNarrow(void* self, DWORD record_size, DIDEVICEOBJECTDATA* records, DWORD* count, DWORD flags) {
    return DataDetour(g_data_narrow.load(), self, record_size, records, count, flags);
}

LRESULT CALLBACK CaptureWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    EntryCall call(g_input_entry);
    Route route = Route::Game;
    RunEntry(g_input_entry, [&] {
        TestTick();
        int dik = 0;
        if (message == WM_KEYDOWN || message == WM_KEYUP || message == WM_SYSKEYDOWN || message == WM_SYSKEYUP) {
            int fallback = ((lparam >> 16) & 0xFF) ? 0 : DikOfVirtualKey(static_cast<UINT>(wparam));
            dik = input::DikFromKeyMessage(static_cast<uint32_t>(wparam), lparam, fallback);
        }
        route = g_state.RouteMessage(message, wparam, dik);
        if (route == Route::Handler || route == Route::HandlerAndGame) {
            if (InputMessageHandler handler = g_handler.load()) handler(window, message, wparam, lparam);
        }
    });
    if (route == Route::Swallow || route == Route::Handler) return 0;
    return CallWindowProcW(g_previous.load(), window, message, wparam, lparam);
}

struct DevicePair {
    void* state = nullptr;
    void* data = nullptr;
};

// A throw-away system-mouse device of one interface, for its vtable.
DevicePair ProbeDevice(HINSTANCE instance, REFIID interface_id, bool wide) {
    DevicePair pair;
    void* object = nullptr;
    if (FAILED(DirectInput8Create(instance, DIRECTINPUT_VERSION, interface_id, &object, nullptr)) || !object)
        return pair;
    void* device = nullptr;
    HRESULT hr = wide ? static_cast<IDirectInput8W*>(object)->CreateDevice(
                            GUID_SysMouse, reinterpret_cast<IDirectInputDevice8W**>(&device), nullptr)
                      : static_cast<IDirectInput8A*>(object)->CreateDevice(
                            GUID_SysMouse, reinterpret_cast<IDirectInputDevice8A**>(&device), nullptr);
    if (SUCCEEDED(hr) && device) {
        void** vtable = *static_cast<void***>(device);
        pair.state = vtable[kSlotGetDeviceState];
        pair.data = vtable[kSlotGetDeviceData];
        static_cast<IUnknown*>(device)->Release();
    }
    static_cast<IUnknown*>(object)->Release();
    return pair;
}

// The detour calls the game's function through `original`: it is stored before the hook is enabled,
// so a game thread that arrives at once never finds it empty.
template <class Fn>
bool Hook(const char* name, void* target, void* detour, std::atomic<Fn>& original) {
    void* trampoline = nullptr;
    if (CreateNamedHook(name, target, detour, &trampoline) != MH_OK) return false;
    original.store(reinterpret_cast<Fn>(trampoline), std::memory_order_release);
    if (MH_EnableHook(target) == MH_OK) return true;
    MH_RemoveHook(target);
    return false;
}

enum class HookResult { NoDevice, Failed, Placed };

HookResult PlaceHooks() {
    HMODULE self = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&PlaceHooks), &self);
    DevicePair wide = ProbeDevice(self, IID_IDirectInput8W, true);
    DevicePair narrow = ProbeDevice(self, IID_IDirectInput8A, false);
    if (!wide.state || !wide.data) {
        Log("[invoer] geen DirectInput-apparaat te maken; de tablet werkt zonder muis");
        return HookResult::NoDevice;
    }
    MH_STATUS init = MH_Initialize();
    if (init != MH_OK && init != MH_ERROR_ALREADY_INITIALIZED) {
        Log("[invoer] MinHook start niet (%d)", static_cast<int>(init));
        return HookResult::Failed;
    }
    bool ok = Hook("GetDeviceState (W)", wide.state, reinterpret_cast<void*>(&StateDetourWide), g_state_wide);
    bool ok_data = Hook("GetDeviceData (W)", wide.data, reinterpret_cast<void*>(&DataDetourWide), g_data_wide);
    if (!ok || !ok_data) {
        Log("[invoer] hook op DirectInput mislukt");
        return HookResult::Failed;
    }
    // Where the narrow interface shares the wide functions, the wide detours already cover it.
    if (narrow.state && narrow.state != wide.state &&
        !Hook("GetDeviceState (A)", narrow.state, reinterpret_cast<void*>(&StateDetourNarrow), g_state_narrow))
        Log("[invoer] hook op DirectInput mislukt");
    if (narrow.data && narrow.data != wide.data &&
        !Hook("GetDeviceData (A)", narrow.data, reinterpret_cast<void*>(&DataDetourNarrow), g_data_narrow))
        Log("[invoer] hook op DirectInput mislukt");
    return HookResult::Placed;
}

}  // namespace

bool InstallInputCapture(void* window) {
    // DirectInput is hooked once per process; the window may be subclassed again after a removal.
    static HookResult hooks = PlaceHooks();
    if (hooks == HookResult::NoDevice) return false;
    HWND hwnd = static_cast<HWND>(window);
    if (hwnd && IsWindow(hwnd) && !g_window) {
        // The previous procedure is known before ours can be called.
        g_previous.store(reinterpret_cast<WNDPROC>(GetWindowLongPtrW(hwnd, GWLP_WNDPROC)));
        LONG_PTR before = SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CaptureWindowProc));
        if (before) {
            g_previous.store(reinterpret_cast<WNDPROC>(before));
            g_window = hwnd;
        }
    }
    Log("[invoer] klaar (DirectInput %ls, venster %ls)", hooks == HookResult::Placed ? L"ja" : L"nee",
        g_window ? L"ja" : L"nee");
    return true;
}

void RemoveInputCapture() {
    if (g_window) {
        // Only our own procedure is put back: a program that subclassed the window after us would
        // otherwise be cut out of its chain. The previous procedure stays remembered: a message
        // already inside ours still finds it.
        const LONG_PTR current = GetWindowLongPtrW(g_window, GWLP_WNDPROC);
        if (current == reinterpret_cast<LONG_PTR>(&CaptureWindowProc))
            SetWindowLongPtrW(g_window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(g_previous.load()));
        else
            Log("[invoer] de vensterprocedure is na ons door een ander vervangen; die blijft staan");
        g_window = nullptr;
    }
    Log("[invoer] %d keer een geblokte toets tegengehouden", g_state.BlockedKeyPresses());
}

void SetInputMessageHandler(InputMessageHandler handler) { g_handler.store(handler); }
void SetInputTestTick(InputTestTick tick) { g_test_tick.store(tick, std::memory_order_release); }

void SetTabletFocus(bool on) { SwitchFocus(on); }
bool TabletFocus() { return g_state.Focus(); }

TabletMouseState TabletMouse(int display_width, int display_height) {
    return g_state.TabletMouse(display_width, display_height);
}

void ReserveKey(int virtual_key, bool on) {
    g_state.ReserveKey(virtual_key, DikOfVirtualKey(static_cast<UINT>(virtual_key)), on);
}
void ReserveKeyInWindow(int virtual_key, bool on) {
    g_state.ReserveKeyInWindow(virtual_key, DikOfVirtualKey(static_cast<UINT>(virtual_key)), on);
}
void ReserveJoystickButton(uint32_t product_id, int button, bool on) {
    g_state.ReserveJoystickButton(product_id, button, on);
}
void BlockKey(int dik, bool on) { g_state.BlockKey(dik, on); }
int BlockedKeyPresses() { return g_state.BlockedKeyPresses(); }
void CaptureWheel(bool on) { g_state.CaptureWheel(on); }
int TakeWheelDelta() { return g_state.TakeWheelDelta(); }

bool GameWindowInForeground() { return g_window && GetForegroundWindow() == g_window; }
bool KeyDown(int virtual_key) {
    return g_window && virtual_key > 0 && virtual_key < 256 && (GetAsyncKeyState(virtual_key) & 0x8000) != 0;
}

bool OwnProcessInForeground() {
    DWORD process = 0;
    GetWindowThreadProcessId(GetForegroundWindow(), &process);
    return process == GetCurrentProcessId();
}

bool LiveKeyDown(int virtual_key) {
    return virtual_key > 0 && virtual_key < 256 && (GetAsyncKeyState(virtual_key) & 0x8000) != 0;
}

void SendKeyPressAndRelease(int virtual_key) {
    INPUT strokes[2] = {};
    strokes[0].type = strokes[1].type = INPUT_KEYBOARD;
    strokes[0].ki.wVk = strokes[1].ki.wVk = static_cast<WORD>(virtual_key);
    strokes[1].ki.dwFlags = KEYEVENTF_KEYUP;
    SendInput(2, strokes, sizeof(INPUT));
}

int ControllerCount() { return g_state.ControllerCount(); }
uint32_t ControllerProduct(int index) { return g_state.ControllerProduct(index); }
void ControllerButtons(int index, uint64_t out_mask[2]) { g_state.ControllerButtons(index, out_mask); }
const char* ControllerName(uint32_t product_id) { return g_state.ControllerName(product_id); }
bool ControllerButtonDown(uint32_t product_id, int button) { return g_state.ControllerButtonDown(product_id, button); }

}  // namespace vorlan
