// The stand-in game's Windows side: its window with a Direct3D 11 swap chain, the proxy swap
// chain of a replacement dxgi.dll, DirectInput 8 devices, synthetic input and the console function.
// Windows only; main.cpp drives these from its frame loop.
#pragma once

#include <cstdint>
#include <filesystem>

#include "tools/standin/input_script.h"

namespace vorlan::standin {

// The colour every frame is cleared to: RGB(32, 80, 128), #205080.
constexpr uint8_t kClearRed = 32, kClearGreen = 80, kClearBlue = 128;

struct WindowOptions {
    bool proxy = false;  // the game's dxgi.dll is a proxy that wraps factories and swap chains
    bool flip = false;   // flip-sequential with two buffers instead of discard with one
    bool rgba = false;   // R8G8B8A8 back buffers instead of B8G8R8A8
    int width = 800, height = 600;
};

// Proxy dxgi.dll: from now on CreateDXGIFactory, CreateDXGIFactory1 and CreateDXGIFactory2 of the
// loaded dxgi.dll return factories whose swap chains wrap the real ones (see proxy_dxgi_win32.cpp).
bool InstallProxyDxgi();

bool OpenGameWindow(const WindowOptions& options);
// Dispatches the window's pending messages (key and mouse messages print on the way).
void PumpWindowMessages();
// Clears the back buffer and presents it through the swap chain the game holds.
bool PresentFrame();
bool ResizeGameWindow(int width, int height);
// The window's content as last presented (overlay included), written as a PNG.
bool SaveScreenshot(const std::filesystem::path& file);
uint64_t PresentedFrames();
// True when the window's procedure is the stand-in's own (nobody's subclass left behind).
bool WindowProcedureIsOurs();
void CloseGameWindow();

// DirectInput 8 keyboard and mouse on the game window, read every frame through GetDeviceState and
// GetDeviceData; every change prints a "[standin] key|mouse ..." line.
bool OpenInputDevices();
void ReadInputDevices();
void CloseInputDevices();
// Window messages of keys and mouse buttons (from the window procedure). True when handled.
bool PrintWindowInput(unsigned message, uintptr_t wparam, intptr_t lparam);

// SendInput of one scripted action.
bool SendScriptedInput(const InputAction& action);

// The player's actor in the game's control object: there while driving, gone in the menus.
void SetPlayerInWorld(bool in_world);
// One frame of the world: the actor's update, the placements published, the actor rendered.
void RunGameWorldFrame();
// Trucks: the player sits in a complete truck (its data usable), "maak" makes vehicles, and the
// actor has its horn couplings and its sound object (`own_sound_set`, see MakePlayerSoundSet).
void SetPlayerTruck(bool on, void* own_sound_set);
// The player's horn button (and the actor's horn state): "[standin] toeter in|uit <ms> ms".
void SetOwnHorn(bool held);
// The machine's performance counter in ms, the same clock in every process.
double PerformanceMs();
// The game's sound functions (game_sounds.S): a sound set like the game builds for the player's
// truck, for the actor's sound object.
void* MakePlayerSoundSet();
// What the game does inside render and publish besides reading its objects (nothing by default):
// a host's model of a game that, say, looks up or loads a library there.
void SetGameWorldWork(void (*work)());

}  // namespace vorlan::standin

// The console function in the shape the core looks for (console_function.S); the C++ part prints.
extern "C" void vorlan_standin_console(const char** cell, int mode);
extern "C" void vorlan_standin_console_print(const char* text);
