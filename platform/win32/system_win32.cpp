// Text, paths, private-profile files, the debugger echo, clocks, shared memory, the log file and the
// registry on Windows.
#include <windows.h>
#include <lmcons.h>
#include <shellapi.h>
#include <shlobj.h>
#include <knownfolders.h>

#include <cstdlib>
#include <mutex>

#include "platform/platform.h"
#include "platform/platform_internal.h"

namespace vorlan::platform {

// ---- Text ---------------------------------------------------------------------------------------
std::string Utf8FromWide(std::wstring_view text) {
    if (text.empty()) return {};
    int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(n > 0 ? static_cast<size_t>(n) : 0, '\0');
    if (n > 0)
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

std::wstring WideFromUtf8(std::string_view text) {
    if (text.empty()) return {};
    int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(n > 0 ? static_cast<size_t>(n) : 0, L'\0');
    if (n > 0) MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

std::string PathUtf8(const std::filesystem::path& path) { return Utf8FromWide(path.native()); }

// ---- Paths --------------------------------------------------------------------------------------
std::filesystem::path DocumentsFolder() {
    if (const wchar_t* over = _wgetenv(L"VORLAN_DOCUMENTS"); over && *over) return over;
    PWSTR path = nullptr;
    std::filesystem::path result;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Documents, 0, nullptr, &path)) && path) result = path;
    if (path) CoTaskMemFree(path);
    return result;
}

std::filesystem::path TempFolder() {
    std::error_code ec;
    auto p = std::filesystem::temp_directory_path(ec);
    return ec ? std::filesystem::path(L"C:\\Windows\\Temp") : p;
}

std::filesystem::path ExecutableFolder() {
    wchar_t buffer[MAX_PATH * 4];
    DWORD n = GetModuleFileNameW(nullptr, buffer, static_cast<DWORD>(std::size(buffer)));
    if (n == 0 || n >= std::size(buffer)) return {};
    return std::filesystem::path(buffer).parent_path();
}

std::filesystem::path ModuleFolder(const void* address_in_module) {
    HMODULE module = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            static_cast<LPCWSTR>(address_in_module), &module))
        return ExecutableFolder();
    wchar_t buffer[MAX_PATH * 4];
    DWORD n = GetModuleFileNameW(module, buffer, static_cast<DWORD>(std::size(buffer)));
    if (n == 0 || n >= std::size(buffer)) return {};
    return std::filesystem::path(buffer).parent_path();
}

std::vector<std::wstring> CommandLineArguments() {
    std::vector<std::wstring> args;
    if (CommandLineOverridden(args)) return args;
    int count = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!argv) return args;
    for (int i = 0; i < count; ++i) args.emplace_back(argv[i]);
    LocalFree(argv);
    return args;
}

std::wstring UserName() {
    wchar_t buffer[UNLEN + 1];
    DWORD size = UNLEN + 1;
    if (!GetUserNameW(buffer, &size) || size == 0) return {};
    return std::wstring(buffer, size - 1);
}

uint32_t ProcessId() { return GetCurrentProcessId(); }

uint64_t HighResolutionCounter() {
    LARGE_INTEGER v{};
    QueryPerformanceCounter(&v);
    return static_cast<uint64_t>(v.QuadPart);
}

// ---- Process ------------------------------------------------------------------------------------
unsigned long LastSystemError() { return GetLastError(); }

bool IsLibraryLoaded(std::wstring_view base_name) {
    return GetModuleHandleW((std::wstring(base_name) + L".dll").c_str()) != nullptr;
}

void* LoadedLibraryExport(std::wstring_view base_name, const char* export_name) {
    HMODULE module = GetModuleHandleW((std::wstring(base_name) + L".dll").c_str());
    return module ? reinterpret_cast<void*>(GetProcAddress(module, export_name)) : nullptr;
}

std::string UserInterfaceLanguage() {
    wchar_t name[16] = {};
    if (GetLocaleInfoW(MAKELCID(GetUserDefaultUILanguage(), SORT_DEFAULT), LOCALE_SISO639LANGNAME, name, 16) <= 0)
        return {};
    std::string code = Utf8FromWide(name);
    for (char& c : code)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return code;
}

// ---- Settings -----------------------------------------------------------------------------------
namespace {
std::wstring Z(std::wstring_view s) { return std::wstring(s); }
}  // namespace

std::wstring IniReadString(const std::filesystem::path& file, std::wstring_view section, std::wstring_view key,
                           std::wstring_view fallback, size_t capacity) {
    if (capacity == 0) return {};
    std::wstring buffer(capacity, L'\0');
    DWORD n = GetPrivateProfileStringW(Z(section).c_str(), Z(key).c_str(), Z(fallback).c_str(), buffer.data(),
                                       static_cast<DWORD>(capacity), file.c_str());
    buffer.resize(n);
    return buffer;
}

std::string IniReadStringA(const std::filesystem::path& file, std::string_view section, std::string_view key,
                           std::string_view fallback, size_t capacity) {
    if (capacity == 0) return {};
    // GetPrivateProfileStringA itself converts its arguments from the ANSI code page and the
    // result back to it; doing that here keeps the file name wide, so a Documents folder with
    // characters outside the code page (or given as UTF-8, as std::filesystem hands it out)
    // still finds config.ini.
    auto wide = [](std::string_view s) {
        if (s.empty()) return std::wstring();
        int n = MultiByteToWideChar(CP_ACP, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
        std::wstring w(n > 0 ? static_cast<size_t>(n) : 0, L'\0');
        if (n > 0) MultiByteToWideChar(CP_ACP, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
        return w;
    };
    std::wstring buffer(capacity, L'\0');
    DWORD n = GetPrivateProfileStringW(wide(section).c_str(), wide(key).c_str(), wide(fallback).c_str(), buffer.data(),
                                       static_cast<DWORD>(capacity), file.c_str());
    buffer.resize(n);
    std::string out;
    if (n > 0) {
        int m = WideCharToMultiByte(CP_ACP, 0, buffer.data(), static_cast<int>(n), nullptr, 0, nullptr, nullptr);
        out.assign(m > 0 ? static_cast<size_t>(m) : 0, '\0');
        if (m > 0) WideCharToMultiByte(CP_ACP, 0, buffer.data(), static_cast<int>(n), out.data(), m, nullptr, nullptr);
    }
    if (out.size() > capacity - 1) out.resize(capacity - 1);  // the caller's buffer counts bytes
    return out;
}

int IniReadInt(const std::filesystem::path& file, std::wstring_view section, std::wstring_view key, int fallback) {
    return static_cast<int>(GetPrivateProfileIntW(Z(section).c_str(), Z(key).c_str(), fallback, file.c_str()));
}

bool IniWriteString(const std::filesystem::path& file, std::wstring_view section, std::wstring_view key,
                    std::wstring_view value) {
    std::error_code ec;
    if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), ec);
    return WritePrivateProfileStringW(Z(section).c_str(), Z(key).c_str(), Z(value).c_str(), file.c_str()) != 0;
}

bool IniDeleteKey(const std::filesystem::path& file, std::wstring_view section, std::wstring_view key) {
    return WritePrivateProfileStringW(Z(section).c_str(), Z(key).c_str(), nullptr, file.c_str()) != 0 ||
           GetFileAttributesW(file.c_str()) == INVALID_FILE_ATTRIBUTES;
}

// ---- Debugger and clocks ------------------------------------------------------------------------
void DebugEcho(const wchar_t* text) {
    if (text) OutputDebugStringW(text);
}

uint64_t SteadyMs() {
    static const uint64_t frequency = [] {
        LARGE_INTEGER f{};
        QueryPerformanceFrequency(&f);
        return static_cast<uint64_t>(f.QuadPart ? f.QuadPart : 1);
    }();
    LARGE_INTEGER v{};
    QueryPerformanceCounter(&v);
    uint64_t c = static_cast<uint64_t>(v.QuadPart);
    return (c / frequency) * 1000 + (c % frequency) * 1000 / frequency;
}

uint64_t TickMs() { return GetTickCount64(); }

LocalTime LocalNow() {
    SYSTEMTIME st{};
    GetLocalTime(&st);
    return LocalTime{st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond, st.wMilliseconds};
}

// ---- Shared memory ------------------------------------------------------------------------------
namespace {
std::wstring MappingName(const std::wstring& name) {
    std::wstring n = name;
    if (const wchar_t* suffix = _wgetenv(L"VORLAN_SHM_SUFFIX")) n += suffix;
    return n;
}
}  // namespace

SharedMemory::~SharedMemory() { Close(); }

bool SharedMemory::CreateOrOpen(const std::wstring& name, size_t size) {
    Close();
    HANDLE h =
        CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, static_cast<DWORD>(uint64_t(size) >> 32),
                           static_cast<DWORD>(size & 0xFFFFFFFFu), MappingName(name).c_str());
    if (!h) return false;
    bool created = GetLastError() != ERROR_ALREADY_EXISTS;
    void* p = MapViewOfFile(h, FILE_MAP_ALL_ACCESS, 0, 0, size);
    if (!p) {
        CloseHandle(h);
        return false;
    }
    data_ = p;
    size_ = size;
    created_ = created;
    handle_ = reinterpret_cast<intptr_t>(h);
    return true;
}

bool SharedMemory::Open(const std::wstring& name, size_t size) {
    Close();
    HANDLE h = OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, MappingName(name).c_str());
    if (!h) return false;
    void* p = MapViewOfFile(h, FILE_MAP_ALL_ACCESS, 0, 0, size);
    if (!p) {
        CloseHandle(h);
        return false;
    }
    data_ = p;
    size_ = size;
    created_ = false;
    handle_ = reinterpret_cast<intptr_t>(h);
    return true;
}

void SharedMemory::Close() {
    if (data_) UnmapViewOfFile(data_);
    if (handle_) CloseHandle(reinterpret_cast<HANDLE>(handle_));
    data_ = nullptr;
    handle_ = 0;
    size_ = 0;
    created_ = false;
}

void SharedMemory::Unlink(const std::wstring&) {}

// ---- Log file -----------------------------------------------------------------------------------
LogFile::~LogFile() { Close(); }

bool LogFile::Open(const std::filesystem::path& path) {
    Close();
    // Deny-write sharing: others may read the log while the deliverable runs, nobody else writes it.
    HANDLE h = CreateFileW(path.c_str(), FILE_APPEND_DATA | FILE_READ_ATTRIBUTES, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    LARGE_INTEGER size{};
    if (GetFileSizeEx(h, &size) && size.QuadPart == 0) {
        DWORD written = 0;
        WriteFile(h, "\xEF\xBB\xBF", 3, &written, nullptr);
    }
    handle_ = reinterpret_cast<intptr_t>(h);
    return true;
}

bool LogFile::WriteLine(std::string_view utf8_line) {
    if (handle_ == kInvalid) return false;
    std::string line(utf8_line);
    line += "\r\n";  // text-mode line end; WriteFile is unbuffered, so the line is with the OS at once
    DWORD written = 0;
    HANDLE h = reinterpret_cast<HANDLE>(handle_);
    bool ok = WriteFile(h, line.data(), static_cast<DWORD>(line.size()), &written, nullptr) && written == line.size();
    return ok;
}

void LogFile::Close() {
    if (handle_ != kInvalid) CloseHandle(reinterpret_cast<HANDLE>(handle_));
    handle_ = kInvalid;
}

// ---- Registry -----------------------------------------------------------------------------------
bool RegistryReadString(RegistryRoot root, const std::wstring& subkey, const std::wstring& value, std::wstring& out,
                        size_t capacity_bytes) {
    HKEY hive = root == RegistryRoot::CurrentUser ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
    std::wstring buffer(capacity_bytes / sizeof(wchar_t) + 1, L'\0');
    DWORD size = static_cast<DWORD>(capacity_bytes);
    if (RegGetValueW(hive, subkey.c_str(), value.c_str(), RRF_RT_REG_SZ, nullptr, buffer.data(), &size) !=
        ERROR_SUCCESS)
        return false;
    buffer.resize(wcsnlen(buffer.c_str(), buffer.size()));
    out = buffer;
    return true;
}

}  // namespace vorlan::platform
