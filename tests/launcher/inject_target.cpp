// Stands in for the game in the start tests: reports what it found when it ran into "result.txt"
// in its working folder (whether the probe library was loaded before its first instruction, its
// Steam variables and its arguments).
#include <windows.h>

#include <cstdio>

int wmain(int argc, wchar_t** argv) {
    FILE* out = _wfopen(L"result.txt", L"w, ccs=UTF-8");
    if (!out) return 3;
    // The probe's entry ran before ours only if it was loaded while we were suspended.
    const bool probe = GetModuleHandleW(L"vorlan_core.dll") != nullptr || GetModuleHandleW(L"inject_probe.dll");
    wchar_t app_id[32] = {}, game_id[32] = {};
    GetEnvironmentVariableW(L"SteamAppId", app_id, 32);
    GetEnvironmentVariableW(L"SteamGameId", game_id, 32);
    fwprintf(out, L"core=%d\nappid=%ls\ngameid=%ls\n", probe ? 1 : 0, app_id, game_id);
    for (int i = 1; i < argc; ++i) fwprintf(out, L"arg=%ls\n", argv[i]);
    fclose(out);
    return probe ? 0 : 1;
}
