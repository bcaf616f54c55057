// A private Documents folder per test: VORLAN_DOCUMENTS points at a fresh temporary folder, so
// config.ini, the logs and the game's home folder of a test never touch the user's own.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#ifdef _WIN32
#include <windows.h>
#endif

#include "foundation/log.h"
#include "platform/platform.h"

namespace vorlan::test {

inline void SetEnv(const char* name, const std::string& value) {
#ifdef _WIN32
    _putenv_s(name, value.c_str());
#else
    if (value.empty())
        unsetenv(name);
    else
        setenv(name, value.c_str(), 1);
#endif
}

// Wine stands in for Windows in the tests; a few Windows behaviours it lacks are checked only on
// the real thing.
inline bool RunningUnderWine() {
#ifdef _WIN32
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
#else
    return false;
#endif
}

class TempDocuments {
public:
    TempDocuments() {
        static int counter = 0;
        root_ = std::filesystem::temp_directory_path() /
                ("vorlan_test_" + std::to_string(platform::ProcessId()) + "_" + std::to_string(++counter));
        std::filesystem::remove_all(root_);
        std::filesystem::create_directories(root_);
        SetEnv("VORLAN_DOCUMENTS", root_.string());
    }
    ~TempDocuments() {
        CloseLog();
        SetEnv("VORLAN_DOCUMENTS", "");
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
    const std::filesystem::path& Root() const { return root_; }
    // DataFolder() as the code under test sees it.
    std::filesystem::path Data() const { return root_ / "Vorlan"; }
    // The game's home folder as GameHome() sees it without "-homedir".
    std::filesystem::path GameHome() const { return root_ / "Euro Truck Simulator 2"; }

private:
    std::filesystem::path root_;
};

inline void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

inline std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace vorlan::test
