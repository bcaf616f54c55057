// Paths, clocks, the debugger echo, shared memory and the (absent) registry on POSIX.
#include <dlfcn.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>

#include "platform/platform.h"
#include "platform/platform_internal.h"

namespace vorlan::platform {

std::filesystem::path DocumentsFolder() {
    if (const char* over = std::getenv("VORLAN_DOCUMENTS"); over && *over) return over;
    const char* home = std::getenv("HOME");
    if (!home || !*home) {
        struct passwd* pw = getpwuid(getuid());
        if (!pw || !pw->pw_dir) return {};
        home = pw->pw_dir;
    }
    return std::filesystem::path(home) / "Documents";
}

std::filesystem::path TempFolder() {
    std::error_code ec;
    auto p = std::filesystem::temp_directory_path(ec);
    return ec ? std::filesystem::path("/tmp") : p;
}

std::filesystem::path ExecutableFolder() {
    std::error_code ec;
    auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : p.parent_path();
}

std::filesystem::path ModuleFolder(const void* address_in_module) {
    Dl_info info{};
    if (!dladdr(address_in_module, &info) || !info.dli_fname) return ExecutableFolder();
    std::error_code ec;
    auto p = std::filesystem::absolute(info.dli_fname, ec);
    return p.parent_path();
}

std::vector<std::wstring> CommandLineArguments() {
    std::vector<std::wstring> args;
    if (CommandLineOverridden(args)) return args;
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string arg;
    while (std::getline(in, arg, '\0')) args.push_back(WideFromUtf8(arg));
    return args;
}

std::wstring UserName() {
    if (struct passwd* pw = getpwuid(geteuid()); pw && pw->pw_name) return WideFromUtf8(pw->pw_name);
    if (const char* u = std::getenv("USER")) return WideFromUtf8(u);
    return {};
}

uint32_t ProcessId() { return static_cast<uint32_t>(getpid()); }

uint64_t HighResolutionCounter() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
}

// ---- Process ------------------------------------------------------------------------------------
unsigned long LastSystemError() { return static_cast<unsigned long>(errno); }

bool IsLibraryLoaded(std::wstring_view base_name) {
    const std::string file = Utf8FromWide(base_name) + ".so";
    void* handle = dlopen(file.c_str(), RTLD_LAZY | RTLD_NOLOAD);
    if (handle) dlclose(handle);
    return handle != nullptr;
}

void* LoadedLibraryExport(std::wstring_view base_name, const char* export_name) {
    const std::string file = Utf8FromWide(base_name) + ".so";
    void* handle = dlopen(file.c_str(), RTLD_LAZY | RTLD_NOLOAD);
    if (!handle) return nullptr;
    // The library stays loaded by whoever loaded it; our extra reference goes again.
    void* entry = dlsym(handle, export_name);
    dlclose(handle);
    return entry;
}

std::string UserInterfaceLanguage() {
    std::string code;
    if (const char* lang = std::getenv("LANG"))
        for (const char* p = lang; (*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z'); ++p)
            code.push_back(static_cast<char>(*p | 0x20));
    if (code.size() < 2 || code.size() > 3) code.clear();  // "C", "POSIX", nothing
    return code;
}

void DebugEcho(const wchar_t* text) {
    static const bool enabled = std::getenv("VORLAN_DEBUG_ECHO") != nullptr;
    if (!enabled || !text) return;
    std::string s = Utf8FromWide(text);
    std::fwrite(s.data(), 1, s.size(), stderr);
}

uint64_t SteadyMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000ull + static_cast<uint64_t>(ts.tv_nsec) / 1000000ull;
}

uint64_t TickMs() { return SteadyMs(); }

LocalTime LocalNow() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    time_t secs = ts.tv_sec;
    struct tm tm {};
    localtime_r(&secs, &tm);
    return LocalTime{tm.tm_year + 1900,
                     tm.tm_mon + 1,
                     tm.tm_mday,
                     tm.tm_hour,
                     tm.tm_min,
                     tm.tm_sec,
                     static_cast<int>(ts.tv_nsec / 1000000)};
}

// ---- Shared memory ------------------------------------------------------------------------------
namespace {
std::string ShmName(const std::wstring& name) {
    std::string n = Utf8FromWide(name);
    if (n.rfind("Local\\", 0) == 0) n.erase(0, 6);
    if (n.rfind("Global\\", 0) == 0) n.erase(0, 7);
    for (char& c : n)
        if (c == '/' || c == '\\') c = '_';
    if (const char* suffix = std::getenv("VORLAN_SHM_SUFFIX")) n += suffix;
    return "/" + n;
}
}  // namespace

SharedMemory::~SharedMemory() { Close(); }

bool SharedMemory::CreateOrOpen(const std::wstring& name, size_t size) {
    Close();
    std::string n = ShmName(name);
    bool created = true;
    int fd = shm_open(n.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    if (fd < 0 && errno == EEXIST) {
        created = false;
        fd = shm_open(n.c_str(), O_RDWR, 0600);
    }
    if (fd < 0) return false;
    struct stat st {};
    if (fstat(fd, &st) != 0 ||
        (static_cast<size_t>(st.st_size) < size && ftruncate(fd, static_cast<off_t>(size)) != 0)) {
        ::close(fd);
        return false;
    }
    void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ::close(fd);
    if (p == MAP_FAILED) return false;
    data_ = p;
    size_ = size;
    created_ = created;
    return true;
}

bool SharedMemory::Open(const std::wstring& name, size_t size) {
    Close();
    int fd = shm_open(ShmName(name).c_str(), O_RDWR, 0600);
    if (fd < 0) return false;
    struct stat st {};
    if (fstat(fd, &st) != 0 || static_cast<size_t>(st.st_size) < size) {
        ::close(fd);
        return false;
    }
    void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ::close(fd);
    if (p == MAP_FAILED) return false;
    data_ = p;
    size_ = size;
    created_ = false;
    return true;
}

void SharedMemory::Close() {
    if (data_) munmap(data_, size_);
    data_ = nullptr;
    size_ = 0;
    created_ = false;
}

void SharedMemory::Unlink(const std::wstring& name) { shm_unlink(ShmName(name).c_str()); }

// ---- Registry -----------------------------------------------------------------------------------
bool RegistryReadString(RegistryRoot, const std::wstring&, const std::wstring&, std::wstring&, size_t) { return false; }

}  // namespace vorlan::platform

namespace vorlan::platform {

LogFile::~LogFile() { Close(); }

bool LogFile::Open(const std::filesystem::path& path) {
    Close();
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    struct stat st {};
    if (fstat(fd, &st) == 0 && st.st_size == 0) {
        if (::write(fd, "\xEF\xBB\xBF", 3) != 3) {
            ::close(fd);
            return false;
        }
    }
    handle_ = fd;
    return true;
}

bool LogFile::WriteLine(std::string_view utf8_line) {
    if (handle_ == kInvalid) return false;
    std::string line(utf8_line);
    line += '\n';
    // One write per line: with O_APPEND the line lands whole even when another process appends.
    return ::write(static_cast<int>(handle_), line.data(), line.size()) == static_cast<ssize_t>(line.size());
}

void LogFile::Close() {
    if (handle_ != kInvalid) ::close(static_cast<int>(handle_));
    handle_ = kInvalid;
}

}  // namespace vorlan::platform
