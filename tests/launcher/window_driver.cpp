// Test helper under wine, doing what a player would with the launcher's windows:
//   box SECONDS [STOP] waits for the error box (caption "Vorlan"), prints its text as UTF-8 on one
//                      line and presses OK, so that an unattended start that failed can be checked
//                      and ends; gives up early once the file STOP exists
//   name SECONDS TEXT  waits for the main window, types TEXT as the name and presses Return
// Exit 0 when the window was found, 1 when none came within the given seconds.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

BOOL CALLBACK TakeText(HWND child, LPARAM param) {
    wchar_t cls[32] = {};
    GetClassNameW(child, cls, 32);
    if (lstrcmpiW(cls, L"Static") != 0) return TRUE;
    wchar_t text[2048] = {};
    if (GetWindowTextW(child, text, 2048) > 0) *reinterpret_cast<std::wstring*>(param) = text;
    return TRUE;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    const std::wstring mode = argc > 1 ? argv[1] : L"";
    const double seconds = argc > 2 ? _wtof(argv[2]) : 30.0;
    const DWORD until = GetTickCount() + static_cast<DWORD>(seconds * 1000);
    if (mode == L"name" && argc > 3) {
        HWND main = nullptr;
        while (!(main = FindWindowW(L"VorlanLauncher", nullptr)) && static_cast<LONG>(until - GetTickCount()) > 0)
            Sleep(100);
        if (!main) {
            std::printf("no launcher window\n");
            return 1;
        }
        SendMessageW(GetDlgItem(main, 101), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(argv[3]));
        PostMessageW(main, WM_COMMAND, IDOK, 0);  // Return in the name field
        return 0;
    }
    if (mode != L"box") {
        std::printf("usage: box SECONDS [STOP] | name SECONDS TEXT\n");
        return 2;
    }
    // The caller creates the stop file when the launcher ended without a box.
    const wchar_t* stop_file = argc > 3 ? argv[3] : nullptr;
    HWND box = nullptr;
    while (!(box = FindWindowW(L"#32770", L"Vorlan")) && static_cast<LONG>(until - GetTickCount()) > 0) {
        if (stop_file && GetFileAttributesW(stop_file) != INVALID_FILE_ATTRIBUTES) break;
        Sleep(100);
    }
    if (!box) {
        std::printf("no message box\n");
        return 1;
    }
    Sleep(300);  // let the box finish laying out its text
    std::wstring text;
    EnumChildWindows(box, TakeText, reinterpret_cast<LPARAM>(&text));
    char utf8[8192] = {};
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, utf8, sizeof utf8, nullptr, nullptr);
    std::printf("message box: %s\n", utf8);
    std::fflush(stdout);
    PostMessageW(box, WM_COMMAND, IDOK, 0);
    return 0;
}
