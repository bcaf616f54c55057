#include <windows.h>

#include "foundation/log.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    vorlan::OpenLog(L"launcher");
    vorlan::Log(L"Vorlan launcher %s gestart", "1.2.1");
    vorlan::CloseLog();
    return 0;
}
