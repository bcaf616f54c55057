// A library that starts a detached task and can be unloaded while the task still runs.
#include <windows.h>

#include "platform/platform.h"

namespace {

void SlowTask(void* flag) {
    Sleep(400);
    InterlockedExchange(static_cast<volatile LONG*>(flag), 1);
}

}  // namespace

extern "C" __declspec(dllexport) int StartSlowTask(volatile LONG* done) {
    return vorlan::platform::RunDetached(&SlowTask, const_cast<LONG*>(done)) ? 1 : 0;
}
