#include <windows.h>

#include "core/tablet/jobs_game.h"

namespace vorlan {

namespace {

struct Search {
    DWORD process;
    HWND found;
};

BOOL CALLBACK OneWindow(HWND window, LPARAM param) {
    auto* s = reinterpret_cast<Search*>(param);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process != s->process || !IsWindowVisible(window) || GetWindow(window, GW_OWNER)) return TRUE;
    s->found = window;
    return FALSE;
}

}  // namespace

JobsThreads GameWindowThreads() {
    JobsThreads t;
    t.ours = GetCurrentThreadId();
    Search s{GetCurrentProcessId(), nullptr};
    EnumWindows(OneWindow, reinterpret_cast<LPARAM>(&s));
    if (!s.found) return t;
    t.window_found = true;
    t.window = GetWindowThreadProcessId(s.found, nullptr);
    wchar_t title[128] = {};
    GetWindowTextW(s.found, title, 128);
    char utf8[400] = {};
    WideCharToMultiByte(CP_UTF8, 0, title, -1, utf8, sizeof utf8, nullptr, nullptr);
    t.title = utf8;
    return t;
}

}  // namespace vorlan
