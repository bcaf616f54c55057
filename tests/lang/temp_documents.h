// A private Documents folder per test: VORLAN_DOCUMENTS points at a fresh temporary folder, so
// config.ini, the logs and the game's home folder of a test never touch the user's own.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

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

class TempDocuments {
public:
    TempDocuments() {
        static int counter = 0;
        root_ = std::filesystem::temp_directory_path() /
                ("vorlan_lang_" + std::to_string(platform::ProcessId()) + "_" + std::to_string(++counter));
        std::filesystem::remove_all(root_);
        std::filesystem::create_directories(root_ / "Vorlan");
        SetEnv("VORLAN_DOCUMENTS", root_.string());
    }
    ~TempDocuments() {
        SetEnv("VORLAN_DOCUMENTS", "");
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
    const std::filesystem::path& Root() const { return root_; }
    // The game's home folder as GameHome() sees it without "-homedir".
    std::filesystem::path GameHome() const { return root_ / "Euro Truck Simulator 2"; }

private:
    std::filesystem::path root_;
};

inline void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace vorlan::test
