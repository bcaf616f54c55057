// Test helper under wine: waits for the launcher's error box (caption "Vorlan"), prints its text as
// UTF-8 on one line and presses OK, so that an unattended start that failed can be checked and
// ends. Exit 0 when a box was found, 1 when none came within the given seconds.
//
//   launcher_message_box_reader.exe SECONDS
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
    const double seconds = argc > 1 ? _wtof(argv[1]) : 30.0;
    const DWORD until = GetTickCount() + static_cast<DWORD>(seconds * 1000);
    HWND box = nullptr;
    while (!(box = FindWindowW(L"#32770", L"Vorlan")) && static_cast<LONG>(until - GetTickCount()) > 0) Sleep(100);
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
