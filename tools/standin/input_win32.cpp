// What reaches the game from keyboard and mouse, on all three paths a game reads: DirectInput 8
// device state, DirectInput 8 buffered data, and the window procedure. Each path prints what it
// sees, so that a test can tell which path let an event through.
#define DIRECTINPUT_VERSION 0x0800
#include <dinput.h>
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "tools/standin/game_win32.h"

namespace vorlan::standin {
namespace {

constexpr DWORD kBufferSize = 64;

IDirectInput8W* g_input = nullptr;
IDirectInputDevice8W* g_keyboard = nullptr;
IDirectInputDevice8W* g_mouse = nullptr;
uint8_t g_keys[256] = {};
uint8_t g_buttons[8] = {};
int g_last_x = -1, g_last_y = -1;

void Line(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Line(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
    std::putchar('\n');
    std::fflush(stdout);
}

IDirectInputDevice8W* OpenDevice(REFGUID which, const DIDATAFORMAT* format, HWND window, const char* name) {
    IDirectInputDevice8W* device = nullptr;
    HRESULT hr = g_input->CreateDevice(which, &device, nullptr);
    if (FAILED(hr)) {
        Line("[standin] DirectInput %s: CreateDevice failed (0x%08lX)", name, static_cast<unsigned long>(hr));
        return nullptr;
    }
    DIPROPDWORD size{};
    size.diph.dwSize = sizeof size;
    size.diph.dwHeaderSize = sizeof size.diph;
    size.diph.dwHow = DIPH_DEVICE;
    size.dwData = kBufferSize;
    if (FAILED(hr = device->SetDataFormat(format)) ||
        FAILED(hr = device->SetCooperativeLevel(window, DISCL_NONEXCLUSIVE | DISCL_FOREGROUND)) ||
        FAILED(hr = device->SetProperty(DIPROP_BUFFERSIZE, &size.diph))) {
        Line("[standin] DirectInput %s: set-up failed (0x%08lX)", name, static_cast<unsigned long>(hr));
        device->Release();
        return nullptr;
    }
    hr = device->Acquire();
    Line("[standin] DirectInput %s ready (Acquire 0x%08lX)", name, static_cast<unsigned long>(hr));
    return device;
}

// A lost or not yet acquired device is acquired again and read next frame, as games do.
bool Readable(IDirectInputDevice8W* device, HRESULT hr) {
    if (hr == DIERR_INPUTLOST || hr == DIERR_NOTACQUIRED) device->Acquire();
    return SUCCEEDED(hr);
}

void ReadKeyboard() {
    uint8_t keys[256];
    if (Readable(g_keyboard, g_keyboard->GetDeviceState(sizeof keys, keys))) {
        for (int k = 0; k < 256; ++k) {
            const bool down = (keys[k] & 0x80) != 0, was = (g_keys[k] & 0x80) != 0;
            if (down != was) Line("[standin] key 0x%02X %s via state", k, down ? "down" : "up");
        }
        std::memcpy(g_keys, keys, sizeof keys);
    }
    DIDEVICEOBJECTDATA data[kBufferSize];
    DWORD count = kBufferSize;
    if (Readable(g_keyboard, g_keyboard->GetDeviceData(sizeof data[0], data, &count, 0))) {
        for (DWORD i = 0; i < count; ++i)
            Line("[standin] key 0x%02lX %s via buffer", data[i].dwOfs & 0xFF, (data[i].dwData & 0x80) ? "down" : "up");
    }
}

void ReadMouse() {
    DIMOUSESTATE2 state{};
    if (Readable(g_mouse, g_mouse->GetDeviceState(sizeof state, &state))) {
        if (state.lX || state.lY) Line("[standin] mouse move %ld %ld via state", state.lX, state.lY);
        if (state.lZ) Line("[standin] mouse wheel %ld via state", state.lZ);
        for (int b = 0; b < 8; ++b) {
            const bool down = (state.rgbButtons[b] & 0x80) != 0, was = (g_buttons[b] & 0x80) != 0;
            if (down != was) Line("[standin] mouse %d %s via state", b, down ? "down" : "up");
        }
        std::memcpy(g_buttons, state.rgbButtons, sizeof g_buttons);
    }
    DIDEVICEOBJECTDATA data[kBufferSize];
    DWORD count = kBufferSize;
    if (Readable(g_mouse, g_mouse->GetDeviceData(sizeof data[0], data, &count, 0))) {
        long dx = 0, dy = 0;
        for (DWORD i = 0; i < count; ++i) {
            const DWORD ofs = data[i].dwOfs;
            const long value = static_cast<long>(data[i].dwData);
            if (ofs == DIMOFS_X) {
                dx += value;
            } else if (ofs == DIMOFS_Y) {
                dy += value;
            } else if (ofs == DIMOFS_Z) {
                Line("[standin] mouse wheel %ld via buffer", value);
            } else if (ofs >= DIMOFS_BUTTON0 && ofs <= DIMOFS_BUTTON7) {
                Line("[standin] mouse %lu %s via buffer", ofs - DIMOFS_BUTTON0, (value & 0x80) ? "down" : "up");
            }
        }
        if (dx || dy) Line("[standin] mouse move %ld %ld via buffer", dx, dy);
    }
}

// The DIK code of a key message: scan code bits 16-23, +0x80 for an extended key (bit 24). Pause
// and Num Lock arrive with each other's scan codes and are set right.
int DikOfMessage(WPARAM vk, LPARAM lparam) {
    if (vk == VK_PAUSE) return 0xC5;
    if (vk == VK_NUMLOCK) return 0x45;
    int dik = static_cast<int>((lparam >> 16) & 0xFF);
    if (lparam & (1 << 24)) dik += 0x80;
    return dik;
}

}  // namespace

bool OpenInputDevices() {
    HWND window = nullptr;
    // The game window is the one of our class in this thread.
    window = FindWindowW(L"VorlanStandinWindow", nullptr);
    HRESULT hr = DirectInput8Create(GetModuleHandleW(nullptr), DIRECTINPUT_VERSION, IID_IDirectInput8W,
                                    reinterpret_cast<void**>(&g_input), nullptr);
    if (FAILED(hr)) {
        Line("[standin] DirectInput8Create failed (0x%08lX)", static_cast<unsigned long>(hr));
        return false;
    }
    g_keyboard = OpenDevice(GUID_SysKeyboard, &c_dfDIKeyboard, window, "keyboard");
    g_mouse = OpenDevice(GUID_SysMouse, &c_dfDIMouse2, window, "mouse");
    return g_keyboard && g_mouse;
}

void ReadInputDevices() {
    if (g_keyboard) ReadKeyboard();
    if (g_mouse) ReadMouse();
}

void CloseInputDevices() {
    for (IDirectInputDevice8W** d : {&g_keyboard, &g_mouse}) {
        if (*d) {
            (*d)->Unacquire();
            (*d)->Release();
            *d = nullptr;
        }
    }
    if (g_input) g_input->Release();
    g_input = nullptr;
}

bool PrintWindowInput(unsigned message, uintptr_t wparam, intptr_t lparam) {
    switch (message) {
        case WM_KEYDOWN:
        case WM_SYSKEYDOWN:
            if (lparam & (1 << 30)) return false;  // auto-repeat of a key already down
            Line("[standin] key 0x%02X down via window", DikOfMessage(wparam, lparam));
            return false;
        case WM_KEYUP:
        case WM_SYSKEYUP:
            Line("[standin] key 0x%02X up via window", DikOfMessage(wparam, lparam));
            return false;
        case WM_CHAR:
        case WM_SYSCHAR:
            // Characters too: the message loop makes them of every key-down it sees, whatever
            // the window procedure does with the key-down.
            Line("[standin] char 0x%02X via window", static_cast<unsigned>(wparam));
            return false;
        case WM_LBUTTONDOWN:
            Line("[standin] mouse 0 down via window");
            return true;
        case WM_LBUTTONUP:
            Line("[standin] mouse 0 up via window");
            return true;
        case WM_RBUTTONDOWN:
            Line("[standin] mouse 1 down via window");
            return true;
        case WM_RBUTTONUP:
            Line("[standin] mouse 1 up via window");
            return true;
        case WM_MBUTTONDOWN:
            Line("[standin] mouse 2 down via window");
            return true;
        case WM_MBUTTONUP:
            Line("[standin] mouse 2 up via window");
            return true;
        case WM_XBUTTONDOWN:
        case WM_XBUTTONUP:
            Line("[standin] mouse %d %s via window", HIWORD(wparam) == XBUTTON2 ? 4 : 3,
                 message == WM_XBUTTONDOWN ? "down" : "up");
            return false;  // DefWindowProc turns X buttons into app commands
        case WM_MOUSEWHEEL:
            Line("[standin] mouse wheel %d via window", static_cast<int>(GET_WHEEL_DELTA_WPARAM(wparam)));
            return true;
        case WM_MOUSEMOVE: {
            const int x = static_cast<short>(LOWORD(lparam)), y = static_cast<short>(HIWORD(lparam));
            if (x != g_last_x || y != g_last_y) {
                if (g_last_x >= 0) Line("[standin] mouse move to %d %d via window", x, y);
                g_last_x = x;
                g_last_y = y;
            }
            return true;
        }
    }
    return false;
}

bool SendScriptedInput(const InputAction& a) {
    INPUT in[2] = {};
    UINT count = 1;
    switch (a.kind) {
        case InputKind::KeyDown:
        case InputKind::KeyUp:
            in[0].type = INPUT_KEYBOARD;
            in[0].ki.wScan = static_cast<WORD>(a.code & 0x7F);
            // Windows ignores the virtual key of a scan-code event; wine needs it to keep the
            // asynchronous key state (GetAsyncKeyState) in step, which the tablet's toggle reads.
            in[0].ki.wVk =
                static_cast<WORD>(MapVirtualKeyW((a.code & 0x7F) | ((a.code & 0x80) ? 0xE000 : 0), MAPVK_VSC_TO_VK_EX));
            in[0].ki.dwFlags = KEYEVENTF_SCANCODE | ((a.code & 0x80) ? KEYEVENTF_EXTENDEDKEY : 0) |
                               (a.kind == InputKind::KeyUp ? KEYEVENTF_KEYUP : 0);
            break;
        case InputKind::MouseDown:
        case InputKind::MouseUp:
        case InputKind::Click: {
            static const DWORD kDown[5] = {MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_RIGHTDOWN, MOUSEEVENTF_MIDDLEDOWN,
                                           MOUSEEVENTF_XDOWN, MOUSEEVENTF_XDOWN};
            static const DWORD kUp[5] = {MOUSEEVENTF_LEFTUP, MOUSEEVENTF_RIGHTUP, MOUSEEVENTF_MIDDLEUP, MOUSEEVENTF_XUP,
                                         MOUSEEVENTF_XUP};
            const DWORD xdata = a.code == 3 ? XBUTTON1 : a.code == 4 ? XBUTTON2 : 0;
            in[0].type = in[1].type = INPUT_MOUSE;
            in[0].mi.mouseData = in[1].mi.mouseData = xdata;
            in[0].mi.dwFlags = a.kind == InputKind::MouseUp ? kUp[a.code] : kDown[a.code];
            in[1].mi.dwFlags = kUp[a.code];
            count = a.kind == InputKind::Click ? 2 : 1;
            break;
        }
        case InputKind::Move:
            in[0].type = INPUT_MOUSE;
            in[0].mi.dx = a.code;
            in[0].mi.dy = a.dy;
            in[0].mi.dwFlags = MOUSEEVENTF_MOVE;
            break;
        case InputKind::Wheel:
            in[0].type = INPUT_MOUSE;
            in[0].mi.mouseData = static_cast<DWORD>(a.code);
            in[0].mi.dwFlags = MOUSEEVENTF_WHEEL;
            break;
    }
    const UINT sent = SendInput(count, in, sizeof(INPUT));
    if (a.kind == InputKind::Move)
        Line("[standin] send-input %s %d %d (%u sent)", InputKindName(a.kind), a.code, a.dy, sent);
    else
        Line("[standin] send-input %s 0x%02X (%u sent)", InputKindName(a.kind), a.code, sent);
    return sent == count;
}

}  // namespace vorlan::standin

extern "C" void vorlan_standin_console_print(const char* text) {
    std::printf("[standin] console: %s\n", text ? text : "(null)");
    std::fflush(stdout);
}
