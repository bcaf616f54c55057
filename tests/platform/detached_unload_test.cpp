// A detached task in a library that is unloaded while the task runs: the library must stay mapped
// until the task has returned, and go away right after. A worker that the library's unload cannot
// stop keeps the library mapped for good, and a worker that never began is called off.
#include <gtest/gtest.h>

#include <windows.h>

namespace {

constexpr wchar_t kProbe[] = L"platform_detached_probe.dll";

TEST(Detached, TaskKeepsItsLibraryMappedUntilItEnds) {
    HMODULE probe = LoadLibraryW(kProbe);
    ASSERT_NE(probe, nullptr);
    auto start = reinterpret_cast<int (*)(volatile LONG*)>(GetProcAddress(probe, "StartSlowTask"));
    ASSERT_NE(start, nullptr);
    static volatile LONG done = 0;
    ASSERT_EQ(start(&done), 1);
    FreeLibrary(probe);
    // Unloaded by its only user, yet still there: the task's code is still running.
    EXPECT_NE(GetModuleHandleW(kProbe), nullptr);
    for (int i = 0; i < 300 && done == 0; ++i) Sleep(10);
    EXPECT_EQ(done, 1);
    for (int i = 0; i < 300 && GetModuleHandleW(kProbe); ++i) Sleep(10);
    EXPECT_EQ(GetModuleHandleW(kProbe), nullptr);
}

// The worker is still inside its task when the unload's stop gives up (3 s): the library stays, so
// the task returns into code that is still there and the process lives on.
TEST(Detached, AWorkerTheUnloadCannotStopKeepsItsLibraryMapped) {
    HMODULE probe = LoadLibraryW(kProbe);
    ASSERT_NE(probe, nullptr);
    auto start = reinterpret_cast<int (*)(volatile LONG*, HANDLE)>(GetProcAddress(probe, "StartHeldWorker"));
    ASSERT_NE(start, nullptr);
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    static volatile LONG state = 0;
    ASSERT_EQ(start(&state, release), 1);
    for (int i = 0; i < 300 && state == 0; ++i) Sleep(10);
    ASSERT_EQ(state, 1) << "the worker's task did not begin";
    FreeLibrary(probe);
    EXPECT_EQ(GetModuleHandleW(kProbe), probe) << "unloaded under a running worker";
    SetEvent(release);
    for (int i = 0; i < 300 && state != 2; ++i) Sleep(10);
    EXPECT_EQ(state, 2);
    Sleep(100);  // the worker goes on to its parking place in the library's code
    EXPECT_EQ(GetModuleHandleW(kProbe), probe);
    CloseHandle(release);
}

// Started and stopped inside the unload, the worker's thread cannot begin before the unload is
// over: the stop calls it off instead of waiting its whole limit and giving up (after which the
// task would run in a library whose unload is over), and the library stays for the thread that
// still passes through it.
TEST(Detached, AWorkerThatCannotBeginIsCalledOff) {
    HMODULE probe = LoadLibraryW(kProbe);
    ASSERT_NE(probe, nullptr);
    auto arm = reinterpret_cast<void (*)(volatile LONG*)>(GetProcAddress(probe, "StartWorkerAtUnload"));
    ASSERT_NE(arm, nullptr);
    static volatile LONG ran = 0;
    arm(&ran);
    FreeLibrary(probe);
    Sleep(300);
    EXPECT_EQ(ran, 0) << "a called-off task ran";
    EXPECT_EQ(GetModuleHandleW(kProbe), probe);
}

}  // namespace
