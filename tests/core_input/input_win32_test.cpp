// The Windows side of input capture on a real window and real DirectInput devices (under wine):
// messages for held-back keys never reach the window's own procedure, others do, the tablet's
// handler gets what focus gives it, reads go through the hooks, and removal puts the window's
// procedure back.
#define DIRECTINPUT_VERSION 0x0800
#include <windows.h>
#include <dinput.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "core/runtime/hook.h"
#include "core/runtime/input.h"
#include "foundation/log.h"
#include "tests/support/temp_documents.h"

namespace vorlan {
namespace {

std::vector<UINT> g_gameMessages;
std::vector<UINT> g_handlerMessages;

LRESULT CALLBACK GameWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message >= WM_KEYFIRST && message <= WM_MOUSELAST) g_gameMessages.push_back(message);
    return DefWindowProcW(window, message, wparam, lparam);
}

intptr_t TabletHandler(void*, unsigned message, uintptr_t, intptr_t) {
    g_handlerMessages.push_back(message);
    return 0;
}

LPARAM KeyLparam(UINT scan, bool up) { return 1 | (static_cast<LPARAM>(scan) << 16) | (up ? (3ll << 30) : 0); }

std::string ReadLog() {
    std::ifstream in(LogFilePath());
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Reads each kind of device once through an interface, so that the hooked functions run.
bool ReadDevices(HWND window, bool wide) {
    HINSTANCE instance = GetModuleHandleW(nullptr);
    void* object = nullptr;
    if (FAILED(DirectInput8Create(instance, DIRECTINPUT_VERSION, wide ? IID_IDirectInput8W : IID_IDirectInput8A,
                                  &object, nullptr)))
        return false;
    bool read = false;
    if (wide) {
        auto* di = static_cast<IDirectInput8W*>(object);
        IDirectInputDevice8W* keyboard = nullptr;
        if (SUCCEEDED(di->CreateDevice(GUID_SysKeyboard, &keyboard, nullptr))) {
            keyboard->SetDataFormat(&c_dfDIKeyboard);
            keyboard->SetCooperativeLevel(window, DISCL_BACKGROUND | DISCL_NONEXCLUSIVE);
            keyboard->Acquire();
            BYTE keys[256] = {};
            read = SUCCEEDED(keyboard->GetDeviceState(sizeof keys, keys));
            keyboard->Release();
        }
        di->Release();
    } else {
        auto* di = static_cast<IDirectInput8A*>(object);
        IDirectInputDevice8A* mouse = nullptr;
        if (SUCCEEDED(di->CreateDevice(GUID_SysMouse, &mouse, nullptr))) {
            mouse->SetDataFormat(&c_dfDIMouse2);
            mouse->SetCooperativeLevel(window, DISCL_BACKGROUND | DISCL_NONEXCLUSIVE);
            mouse->Acquire();
            DIMOUSESTATE2 state = {};
            read = SUCCEEDED(mouse->GetDeviceState(sizeof state, &state));
            mouse->Release();
        }
        di->Release();
    }
    return read;
}

void SendKeys(std::initializer_list<std::pair<WORD, bool>> keys) {
    std::vector<INPUT> in;
    for (auto [vk, up] : keys) {
        INPUT i{};
        i.type = INPUT_KEYBOARD;
        i.ki.wVk = vk;
        i.ki.wScan = static_cast<WORD>(MapVirtualKeyW(vk, MAPVK_VK_TO_VSC));
        i.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
        in.push_back(i);
    }
    SendInput(static_cast<UINT>(in.size()), in.data(), sizeof(INPUT));
}

// Synthetic key presses through the system, read back by a game-like reader of the keyboard's
// state and buffer: the blocked key never shows, the free one does, and the held blocked key is
// one attempt however often it is read. False when this system gives DirectInput no synthetic
// input (nothing can be checked then).
bool SyntheticKeysThroughDirectInput(HWND window) {
    void* object = nullptr;
    if (FAILED(
            DirectInput8Create(GetModuleHandleW(nullptr), DIRECTINPUT_VERSION, IID_IDirectInput8W, &object, nullptr)))
        return false;
    auto* di = static_cast<IDirectInput8W*>(object);
    IDirectInputDevice8W* keyboard = nullptr;
    bool delivered = false;
    if (SUCCEEDED(di->CreateDevice(GUID_SysKeyboard, &keyboard, nullptr))) {
        keyboard->SetDataFormat(&c_dfDIKeyboard);
        keyboard->SetCooperativeLevel(window, DISCL_BACKGROUND | DISCL_NONEXCLUSIVE);
        DIPROPDWORD size{};
        size.diph.dwSize = sizeof size;
        size.diph.dwHeaderSize = sizeof size.diph;
        size.diph.dwHow = DIPH_DEVICE;
        size.dwData = 64;
        keyboard->SetProperty(DIPROP_BUFFERSIZE, &size.diph);
        keyboard->Acquire();
        const int before = BlockedKeyPresses();
        SendKeys({{'A', false}, {'B', false}});
        BYTE keys[256] = {};
        std::vector<DWORD> events;
        for (int i = 0; i < 200 && !delivered; ++i) {
            Sleep(10);
            if (FAILED(keyboard->GetDeviceState(sizeof keys, keys))) continue;
            EXPECT_EQ(keys[0x1E], 0) << "blocked key seen by the game (state)";
            delivered = (keys[0x30] & 0x80) != 0;
        }
        if (delivered) {
            for (int i = 0; i < 5; ++i) {
                Sleep(10);
                keyboard->GetDeviceState(sizeof keys, keys);
                EXPECT_EQ(keys[0x1E], 0);
                EXPECT_EQ(keys[0x30], 0x80);
            }
            DIDEVICEOBJECTDATA data[64];
            DWORD count = 64;
            if (SUCCEEDED(keyboard->GetDeviceData(sizeof data[0], data, &count, 0)))
                for (DWORD i = 0; i < count; ++i) events.push_back(data[i].dwOfs);
            EXPECT_NE(std::find(events.begin(), events.end(), 0x30u), events.end());
            EXPECT_EQ(std::find(events.begin(), events.end(), 0x1Eu), events.end());
            EXPECT_EQ(BlockedKeyPresses(), before + 1);
        }
        SendKeys({{'A', true}});
        if (delivered) {
            // B is still held when the tablet takes the input: its release reaches the game, while
            // C, pressed meanwhile, never does.
            SetTabletFocus(true);
            DWORD drain = INFINITE;
            keyboard->GetDeviceData(sizeof(DIDEVICEOBJECTDATA), nullptr, &drain, 0);
            SendKeys({{'C', false}, {'B', true}});
            bool released = false;
            for (int i = 0; i < 200 && !released; ++i) {
                Sleep(10);
                if (SUCCEEDED(keyboard->GetDeviceState(sizeof keys, keys))) {
                    EXPECT_EQ(keys[0x2E], 0) << "key seen by the game under focus (state)";
                    EXPECT_EQ(keys[0x30], 0);
                }
                DIDEVICEOBJECTDATA data[64];
                DWORD count = 64;
                if (FAILED(keyboard->GetDeviceData(sizeof data[0], data, &count, 0))) continue;
                for (DWORD e = 0; e < count; ++e) {
                    EXPECT_FALSE(data[e].dwData & 0x80) << "press seen by the game under focus: " << data[e].dwOfs;
                    if (data[e].dwOfs == 0x30) released = true;
                }
            }
            EXPECT_TRUE(released) << "the release of a key held before focus did not reach the game";
            SendKeys({{'C', true}});
            Sleep(50);
            SetTabletFocus(false);
        } else {
            SendKeys({{'B', true}});
        }
        keyboard->Release();
    }
    di->Release();
    return delivered;
}

// Synthetic mouse movement while the tablet has the input: the game's mouse reads show none of it,
// the tablet's cursor moves. False when this system gives DirectInput no synthetic movement.
bool SyntheticMouseUnderFocus(HWND window) {
    void* object = nullptr;
    if (FAILED(
            DirectInput8Create(GetModuleHandleW(nullptr), DIRECTINPUT_VERSION, IID_IDirectInput8W, &object, nullptr)))
        return false;
    auto* di = static_cast<IDirectInput8W*>(object);
    IDirectInputDevice8W* mouse = nullptr;
    bool moved = false;
    if (SUCCEEDED(di->CreateDevice(GUID_SysMouse, &mouse, nullptr))) {
        mouse->SetDataFormat(&c_dfDIMouse2);
        mouse->SetCooperativeLevel(window, DISCL_BACKGROUND | DISCL_NONEXCLUSIVE);
        mouse->Acquire();
        SetTabletFocus(true);
        (void)TabletMouse(1000, 1000);  // centres the cursor
        INPUT in{};
        in.type = INPUT_MOUSE;
        in.mi.dx = 40;
        in.mi.dy = 25;
        in.mi.dwFlags = MOUSEEVENTF_MOVE;
        SendInput(1, &in, sizeof in);
        for (int i = 0; i < 200 && !moved; ++i) {
            Sleep(10);
            DIMOUSESTATE2 state{};
            if (SUCCEEDED(mouse->GetDeviceState(sizeof state, &state))) {
                EXPECT_EQ(state.lX, 0) << "mouse movement seen by the game under focus";
                EXPECT_EQ(state.lY, 0);
            }
            TabletMouseState cursor = TabletMouse(1000, 1000);
            moved = cursor.x != 500 || cursor.y != 500;
            if (moved) {
                EXPECT_GT(cursor.x, 500);
                EXPECT_GT(cursor.y, 500);
            }
        }
        SetTabletFocus(false);
        mouse->Release();
    }
    di->Release();
    return moved;
}

TEST(InputCaptureWindows, WindowMessagesHooksAndRemoval) {
    test::TempDocuments documents;
    test::SetEnv("VORLAN_TEST_BLOCK_DIK", "0x1E");
    test::SetEnv("VORLAN_TEST_FOCUS", "0-0");
    OpenLog(L"core");
    ASSERT_EQ(MH_Initialize(), MH_OK);  // as the overlay does before the tablet installs this

    WNDCLASSW wc{};
    wc.lpfnWndProc = &GameWindowProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"VorlanInputTest";
    ASSERT_NE(RegisterClassW(&wc), 0);
    HWND window = CreateWindowExW(0, wc.lpszClassName, L"", WS_OVERLAPPEDWINDOW, 0, 0, 200, 200, nullptr, nullptr,
                                  wc.hInstance, nullptr);
    ASSERT_NE(window, nullptr);
    const LONG_PTR own = GetWindowLongPtrW(window, GWLP_WNDPROC);

    ASSERT_TRUE(InstallInputCapture(window));
    SendMessageW(window, WM_NULL, 0, 0);  // the test focus switch goes on ...
    EXPECT_TRUE(TabletFocus());
    SendMessageW(window, WM_NULL, 0, 0);  // ... and off again
    EXPECT_NE(GetWindowLongPtrW(window, GWLP_WNDPROC), own);
    SetInputMessageHandler(&TabletHandler);
    ReserveKeyInWindow('M', true);
    const UINT scanM = MapVirtualKeyW('M', MAPVK_VK_TO_VSC);
    const UINT scanA = MapVirtualKeyW('A', MAPVK_VK_TO_VSC);
    const UINT scanB = MapVirtualKeyW('B', MAPVK_VK_TO_VSC);
    ASSERT_EQ(scanA, 0x1Eu);

    struct Step {
        UINT message;
        WPARAM wparam;
        LPARAM lparam;
        bool game;  // reaches the window's own procedure
    } no_focus[] = {
        {WM_KEYDOWN, 'M', KeyLparam(scanM, false), false},  // reserved in the window
        {WM_KEYUP, 'M', KeyLparam(scanM, true), false},
        {WM_KEYDOWN, 'A', KeyLparam(scanA, false), false},  // blocked by the test switch
        {WM_KEYDOWN, 'A', KeyLparam(scanA, false), false},  // auto-repeat
        {WM_KEYUP, 'A', KeyLparam(scanA, true), true},
        {WM_KEYDOWN, 'B', KeyLparam(scanB, false), true},
        {WM_KEYUP, 'B', KeyLparam(scanB, true), true},
        {WM_MOUSEWHEEL, static_cast<WPARAM>(120) << 16, 0, true},
    };
    for (const auto& s : no_focus) {
        g_gameMessages.clear();
        SendMessageW(window, s.message, s.wparam, s.lparam);
        EXPECT_EQ(!g_gameMessages.empty(), s.game) << std::hex << s.message << " " << s.wparam;
    }
    EXPECT_EQ(BlockedKeyPresses(), 1);
    // The test focus switch ("0-0") went on at the first message and off at the next.
    EXPECT_FALSE(TabletFocus());

    const bool synthetic = SyntheticKeysThroughDirectInput(window);
    if (!SyntheticMouseUnderFocus(window))
        std::printf("[ note ] synthetic mouse movement does not reach DirectInput here\n");
    if (!synthetic) std::printf("[ note ] synthetic input does not reach DirectInput here\n");

    CaptureWheel(true);
    g_gameMessages.clear();
    SendMessageW(window, WM_MOUSEWHEEL, static_cast<WPARAM>(120) << 16, 0);
    EXPECT_TRUE(g_gameMessages.empty());
    CaptureWheel(false);

    SetTabletFocus(true);
    struct FocusStep {
        UINT message;
        WPARAM wparam;
        LPARAM lparam;
        bool game;
        bool handler;
    } focus[] = {
        {WM_KEYDOWN, 'B', KeyLparam(scanB, false), false, true},
        {WM_CHAR, 'b', KeyLparam(scanB, false), false, true},
        {WM_KEYUP, 'B', KeyLparam(scanB, true), true, true},
        {WM_MOUSEMOVE, 0, MAKELPARAM(5, 5), false, false},
        {WM_LBUTTONDOWN, MK_LBUTTON, 0, false, false},
        {WM_MOUSEWHEEL, static_cast<WPARAM>(120) << 16, 0, false, false},
    };
    for (const auto& s : focus) {
        g_gameMessages.clear();
        g_handlerMessages.clear();
        SendMessageW(window, s.message, s.wparam, s.lparam);
        EXPECT_EQ(!g_gameMessages.empty(), s.game) << std::hex << s.message;
        EXPECT_EQ(!g_handlerMessages.empty(), s.handler) << std::hex << s.message;
    }

    // The reads of both interfaces pass through the hooks: with focus on they are noticed.
    bool wide_read = ReadDevices(window, true);
    bool narrow_read = ReadDevices(window, false);

    // Escape pressed while the tablet has the input closes it before the window sees the press:
    // the key-down that follows, its character and its auto-repeat stay from the game, its release
    // and the next press do not.
    SendKeys({{VK_ESCAPE, false}});
    bool escape_held = false;
    for (int i = 0; i < 200 && !escape_held; ++i) {
        escape_held = (GetAsyncKeyState(VK_ESCAPE) & 0x8000) != 0;
        if (!escape_held) Sleep(10);
    }
    SetTabletFocus(false);
    if (escape_held) {
        const UINT scanEsc = MapVirtualKeyW(VK_ESCAPE, MAPVK_VK_TO_VSC);
        struct Step {
            UINT message;
            WPARAM wparam;
            LPARAM lparam;
            bool game;
        } closing[] = {
            {WM_KEYDOWN, VK_ESCAPE, KeyLparam(scanEsc, false), false},
            {WM_CHAR, 0x1B, KeyLparam(scanEsc, false), false},
            {WM_KEYDOWN, VK_ESCAPE, KeyLparam(scanEsc, false) | (1ll << 30), false},  // auto-repeat
            {WM_KEYUP, VK_ESCAPE, KeyLparam(scanEsc, true), true},
            {WM_KEYDOWN, VK_ESCAPE, KeyLparam(scanEsc, false), true},
            {WM_CHAR, 0x1B, KeyLparam(scanEsc, false), true},
        };
        for (const auto& s : closing) {
            g_gameMessages.clear();
            SendMessageW(window, s.message, s.wparam, s.lparam);
            EXPECT_EQ(!g_gameMessages.empty(), s.game) << std::hex << s.message << " " << s.lparam;
        }
    } else {
        std::printf("[ note ] synthetic keys do not reach the live key state here\n");
    }
    SendKeys({{VK_ESCAPE, true}});

    const int presses = BlockedKeyPresses();
    RemoveInputCapture();
    EXPECT_EQ(GetWindowLongPtrW(window, GWLP_WNDPROC), own);
    g_gameMessages.clear();
    SendMessageW(window, WM_KEYDOWN, 'M', KeyLparam(scanM, false));
    EXPECT_EQ(g_gameMessages.size(), 1u);

    std::string log = ReadLog();
    EXPECT_NE(log.find("[invoer] test: toets DIK 0x1E geblokt"), std::string::npos) << log;
    EXPECT_NE(log.find("[invoer] test: tablet-focus van 0 tot 0 ms na de start"), std::string::npos) << log;
    EXPECT_NE(log.find("[invoer] test: tablet-focus aan"), std::string::npos) << log;
    EXPECT_NE(log.find("[invoer] test: tablet-focus uit"), std::string::npos) << log;
    EXPECT_NE(log.find("[invoer] klaar (DirectInput ja, venster ja)"), std::string::npos) << log;
    EXPECT_NE(log.find("[regels] geblokte toets kwam via het venster (VK 0x41, DIK 0x1E)"), std::string::npos) << log;
    EXPECT_NE(log.find("[invoer] toets 0x4D (DIK 0x32) via het venster geblokt"), std::string::npos) << log;
    EXPECT_NE(log.find("[invoer] " + std::to_string(presses) + " keer een geblokte toets tegengehouden"),
              std::string::npos)
        << log;
    if (synthetic) {
        EXPECT_NE(log.find("[regels] geblokte toets kwam via DirectInput (staat)"), std::string::npos) << log;
    }
    if (wide_read) {
        EXPECT_NE(log.find("[invoer] toetsenbord gezien (staat)"), std::string::npos) << log;
    } else {
        std::printf("[ note ] no keyboard state read through DirectInput here\n");
    }
    if (narrow_read) {
        EXPECT_NE(log.find("[invoer] muis gezien (staat)"), std::string::npos) << log;
    } else {
        std::printf("[ note ] no mouse state read through DirectInput here\n");
    }

    DestroyWindow(window);
    UnregisterClassW(wc.lpszClassName, wc.hInstance);
    EXPECT_EQ(MH_DisableHook(MH_ALL_HOOKS), MH_OK);
    EXPECT_EQ(MH_Uninitialize(), MH_OK);
    CloseLog();
    test::SetEnv("VORLAN_TEST_BLOCK_DIK", "");
    test::SetEnv("VORLAN_TEST_FOCUS", "");
}

LRESULT CALLBACK LaterSubclassProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    return DefWindowProcW(window, message, wparam, lparam);
}

// A program that subclasses the game window after the capture keeps its procedure when the capture
// goes: only our own is ever put back.
TEST(InputCaptureWindows, RemovalLeavesALaterSubclassInPlace) {
    test::TempDocuments documents;
    OpenLog(L"core");
    MH_Initialize();
    WNDCLASSW wc{};
    wc.lpfnWndProc = &GameWindowProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"VorlanInputTestLater";
    ASSERT_NE(RegisterClassW(&wc), 0);
    HWND window = CreateWindowExW(0, wc.lpszClassName, L"", WS_OVERLAPPEDWINDOW, 0, 0, 200, 200, nullptr, nullptr,
                                  wc.hInstance, nullptr);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(InstallInputCapture(window));
    const LONG_PTR later = reinterpret_cast<LONG_PTR>(&LaterSubclassProc);
    SetWindowLongPtrW(window, GWLP_WNDPROC, later);
    RemoveInputCapture();
    EXPECT_EQ(GetWindowLongPtrW(window, GWLP_WNDPROC), later);
    EXPECT_NE(ReadLog().find("[invoer] de vensterprocedure is na ons door een ander vervangen; die blijft staan"),
              std::string::npos)
        << ReadLog();
    DestroyWindow(window);
    UnregisterClassW(wc.lpszClassName, wc.hInstance);
    MH_DisableHook(MH_ALL_HOOKS);
    MH_Uninitialize();
    CloseLog();
}

}  // namespace
}  // namespace vorlan
