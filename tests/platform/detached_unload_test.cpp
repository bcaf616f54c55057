// A detached task in a library that is unloaded while the task runs: the library must stay mapped
// until the task has returned, and go away right after.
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

}  // namespace
