// A private data folder per test: VORLAN_DOCUMENTS points at a fresh temporary folder, so the
// settings file and the logs of a test never touch the user's own.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "foundation/log.h"

#ifdef _WIN32
#include <windows.h>
#endif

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

inline void SetEnv(const char* name, const std::string& value) {
#ifdef _WIN32
    _putenv_s(name, value.c_str());
#else
    if (value.empty()) unsetenv(name);
    else setenv(name, value.c_str(), 1);
#endif
}

class TempDocuments {
public:
    TempDocuments() {
        std::random_device rd;
        root_ = std::filesystem::temp_directory_path() / ("vorlan-test-" + std::to_string(rd()) + std::to_string(rd()));
        std::filesystem::create_directories(root_);
        SetEnv("VORLAN_DOCUMENTS", root_.string());
    }
    ~TempDocuments() {
        vorlan::CloseLog();
        SetEnv("VORLAN_DOCUMENTS", "");
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
    const std::filesystem::path& Root() const { return root_; }
    std::filesystem::path Data() const { return root_ / "Vorlan"; }

private:
    std::filesystem::path root_;
};

inline std::string ReadAll(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void WriteAll(const std::filesystem::path& p, const std::string& data) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << data;
}
