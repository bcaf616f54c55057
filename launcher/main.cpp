#include <windows.h>

#include "foundation/log.h"
#include "vorlan/version.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    vorlan::OpenLog(L"launcher");
    vorlan::Log(L"Vorlan launcher %s gestart", vorlan::kVersionText);
    vorlan::CloseLog();
    return 0;
}
