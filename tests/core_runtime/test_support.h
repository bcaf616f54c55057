// Helpers shared by the core runtime tests: a private log file, and PE images built in memory.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/runtime/memory.h"
#include "foundation/log.h"

namespace vorlan::test {

// Points the data folder at a temporary place once and opens the core log there.
inline void UseTempLog() {
    static bool done = false;
    if (done) return;
    done = true;
    auto dir = std::filesystem::temp_directory_path() / ("vorlan_core_test_" + std::to_string(std::rand()) + "_" +
                                                         std::to_string(reinterpret_cast<uintptr_t>(&done) & 0xFFFF));
    std::filesystem::create_directories(dir);
#ifdef _WIN32
    _putenv_s("VORLAN_DOCUMENTS", dir.string().c_str());
#else
    setenv("VORLAN_DOCUMENTS", dir.string().c_str(), 1);
#endif
    OpenLog(L"core");
}

inline std::string LogText() {
    std::ifstream f(LogFilePath(), std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// Log lines written from now on.
struct LogMark {
    size_t at;
    LogMark() : at((UseTempLog(), LogText().size())) {}
    std::string Since() const {
        std::string all = LogText();
        return all.size() > at ? all.substr(at) : std::string();
    }
};

struct SectionSpec {
    const char* name;
    uint32_t rva;
    uint32_t size;
    uint32_t characteristics;
};

constexpr uint32_t kCode = 0x60000020;   // code, execute, read
constexpr uint32_t kRdata = 0x40000040;  // initialised data, read
constexpr uint32_t kData = 0xC0000040;   // initialised data, read, write

// A PE32+ image as the loader would map it, in page-aligned memory of its own.
class SyntheticPe {
public:
    SyntheticPe(uint32_t imageSize, const std::vector<SectionSpec>& sections, uint32_t exception_rva = 0,
                uint32_t exception_size = 0)
        : size_(imageSize) {
        base_ = static_cast<uint8_t*>(mem::Alloc(imageSize, mem::Prot::ReadWrite));
        std::memset(base_, 0, imageSize);
        base_[0] = 'M';
        base_[1] = 'Z';
        Put32(0x3C, 0x80);
        std::memcpy(base_ + 0x80, "PE\0\0", 4);
        Put16(0x84, 0x8664);
        Put16(0x86, static_cast<uint16_t>(sections.size()));
        Put16(0x94, 240);
        const uint32_t opt = 0x98;
        Put16(opt, 0x20B);
        Put32(opt + 56, imageSize);
        Put32(opt + 108, 16);
        Put32(opt + 112 + 3 * 8, exception_rva);
        Put32(opt + 112 + 3 * 8 + 4, exception_size);
        uint32_t sec = opt + 240;
        for (const SectionSpec& s : sections) {
            std::memcpy(base_ + sec, s.name, std::min<size_t>(8, std::strlen(s.name)));
            Put32(sec + 8, s.size);
            Put32(sec + 12, s.rva);
            Put32(sec + 36, s.characteristics);
            sec += 40;
        }
    }
    ~SyntheticPe() { mem::Free(base_, size_); }
    SyntheticPe(const SyntheticPe&) = delete;
    SyntheticPe& operator=(const SyntheticPe&) = delete;

    uint8_t* base() const { return base_; }
    uint32_t size() const { return size_; }
    uint8_t* at(uint32_t rva) const { return base_ + rva; }
    uintptr_t addr(uint32_t rva) const { return reinterpret_cast<uintptr_t>(base_) + rva; }
    void Put(uint32_t rva, const std::vector<uint8_t>& bytes) { std::memcpy(base_ + rva, bytes.data(), bytes.size()); }
    void Put16(uint32_t rva, uint16_t v) { std::memcpy(base_ + rva, &v, 2); }
    void Put32(uint32_t rva, uint32_t v) { std::memcpy(base_ + rva, &v, 4); }
    void Put64(uint32_t rva, uint64_t v) { std::memcpy(base_ + rva, &v, 8); }
    // A RIP-relative displacement at `dispRva` for an instruction of `length` bytes at `insnRva`.
    void PutRel(uint32_t insnRva, uint32_t dispOffset, uint32_t length, uint32_t targetRva) {
        Put32(insnRva + dispOffset, static_cast<uint32_t>(static_cast<int32_t>(targetRva - (insnRva + length))));
    }
    // Deterministic filler that contains none of the test patterns' long runs.
    void Fill(uint32_t rva, uint32_t n, uint32_t seed) {
        uint32_t x = seed * 2654435761u + 1;
        for (uint32_t i = 0; i < n; ++i) {
            x = x * 1103515245u + 12345u;
            base_[rva + i] = static_cast<uint8_t>(x >> 16);
        }
    }

private:
    uint8_t* base_;
    uint32_t size_;
};

inline std::vector<uint8_t> Bytes(std::initializer_list<int> l) {
    std::vector<uint8_t> v;
    for (int b : l) v.push_back(static_cast<uint8_t>(b));
    return v;
}

}  // namespace vorlan::test
