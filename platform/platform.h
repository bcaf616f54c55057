// The operating-system seam. Everything above this header is portable; each function here has a
// Win32 implementation (platform/win32) and a POSIX one (platform/posix) with the same observable
// behaviour, so that the portable logic runs in the native tests exactly as it runs in the game.
//
// Index
//   Text        wide <-> UTF-8 conversion
//   Paths       known folders, executable folder, command line, user name
//   Process     loaded modules, the last system error, the user-interface language
//   Settings    private-profile (INI) files
//   Debugger    the debugger echo of the log
//   Clocks      steady, tick and local wall clocks
//   Shared mem  named shared memory
//   UDP         connected / bound datagram sockets
//   HTTP        one blocking request with callbacks
//   Crypto      random bytes, SHA-256, AES-256-CBC
//   Registry    string values (absent on POSIX)
//   Files       whole-file replacement that never leaves half a file
//   Threads     detached tasks that keep their library mapped
//   Sound       the system beeper
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vorlan::platform {

// ---- Text ---------------------------------------------------------------------------------------
std::string Utf8FromWide(std::wstring_view text);
std::wstring WideFromUtf8(std::string_view text);
// A path as UTF-8 (Windows: from its UTF-16 form; POSIX: its bytes as they are).
std::string PathUtf8(const std::filesystem::path& path);

// ---- Paths --------------------------------------------------------------------------------------
// The user's Documents folder; empty when it cannot be determined. POSIX: $HOME/Documents.
// Both platforms honour the environment variable VORLAN_DOCUMENTS when it is set (a portable
// install, and the tests under wine, where the Documents folder would be the user's real one).
std::filesystem::path DocumentsFolder();
std::filesystem::path TempFolder();
// Folder of the running executable (the game's folder inside the game process).
std::filesystem::path ExecutableFolder();
// Folder of the module (DLL / shared object) that contains `address_in_module`.
std::filesystem::path ModuleFolder(const void* address_in_module);
// The process's command line split into arguments; argument 0 is the program.
std::vector<std::wstring> CommandLineArguments();
// Tests: replaces what CommandLineArguments returns (an empty list restores the real one).
void OverrideCommandLine(std::vector<std::wstring> arguments);
// The signed-in user's name; empty when the query fails.
std::wstring UserName();
uint32_t ProcessId();
// High-resolution performance counter (QueryPerformanceCounter / CLOCK_MONOTONIC in ns).
uint64_t HighResolutionCounter();

// ---- Process ------------------------------------------------------------------------------------
// The calling thread's last system error (GetLastError / errno), for log lines.
unsigned long LastSystemError();
// True when a library of this base name (no folder, no extension) is loaded in the process; the
// platform's extension is added (".dll" / ".so"). Nothing is loaded by asking.
bool IsLibraryLoaded(std::wstring_view base_name);
// An exported function of a library already loaded in the process (same naming as above); null
// when the library is not loaded or has no such export. Nothing is loaded by asking.
void* LoadedLibraryExport(std::wstring_view base_name, const char* export_name);
// The user-interface language as a lower-case ISO 639 code ("nl", "sv", ...; empty when unknown).
// Windows: GetUserDefaultUILanguage; POSIX: the language part of the environment's LANG.
std::string UserInterfaceLanguage();

// ---- Settings (private-profile files) -----------------------------------------------------------
// The rules of the Windows private-profile functions: a missing file, section or key yields the
// default; integers are read like GetPrivateProfileIntW (leading white space, optional sign, digits
// in the base that a "0x", "0o" or "0b" prefix gives, else decimal, up to the first character that
// is not a digit of that base; text that does not start with a number yields 0); the file and
// section are created on the first write. Section and key names compare case-insensitively. `capacity` mirrors the
// caller's buffer size in characters: at most capacity - 1 characters are returned.
std::wstring IniReadString(const std::filesystem::path& file, std::wstring_view section, std::wstring_view key,
                           std::wstring_view fallback, size_t capacity = 1024);
std::string IniReadStringA(const std::filesystem::path& file, std::string_view section, std::string_view key,
                           std::string_view fallback, size_t capacity = 1024);
int IniReadInt(const std::filesystem::path& file, std::wstring_view section, std::wstring_view key, int fallback);
bool IniWriteString(const std::filesystem::path& file, std::wstring_view section, std::wstring_view key,
                    std::wstring_view value);
bool IniDeleteKey(const std::filesystem::path& file, std::wstring_view section, std::wstring_view key);

// ---- Debugger -----------------------------------------------------------------------------------
// OutputDebugStringW on Windows; on POSIX written to stderr when VORLAN_DEBUG_ECHO is set (so the
// native tests can capture it), otherwise nowhere.
void DebugEcho(const wchar_t* text);

// An append-only text file for the log: UTF-8, a byte-order mark at the start of a new file, other
// processes may read but not write it while it is open (Windows: share mode deny-write), each line
// on disk when WriteLine returns, the platform's line end appended.
class LogFile {
public:
    LogFile() = default;
    ~LogFile();
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;
    bool Open(const std::filesystem::path& path);
    bool WriteLine(std::string_view utf8_line);
    void Close();
    bool IsOpen() const { return handle_ != kInvalid; }
    static constexpr intptr_t kInvalid = -1;

private:
    intptr_t handle_ = kInvalid;
};

// ---- Clocks -------------------------------------------------------------------------------------
uint64_t SteadyMs();  // monotonic, arbitrary epoch
uint64_t TickMs();    // GetTickCount64 (POSIX: CLOCK_MONOTONIC in ms)
struct LocalTime {
    int year, month, day, hour, minute, second, millisecond;
};
LocalTime LocalNow();

// ---- Shared memory ------------------------------------------------------------------------------
// A named, zero-initialised mapping shared by every process (and every library) that opens the same
// name. Windows: CreateFileMappingW on the paging file with the name as given ("Local\\..."); POSIX:
// shm_open with the name stripped of any "Local\\" prefix and the value of the environment variable
// VORLAN_SHM_SUFFIX appended on both platforms (so that tests running side by side do not share
// blocks; unset in normal use).
class SharedMemory {
public:
    SharedMemory() = default;
    ~SharedMemory();
    SharedMemory(const SharedMemory&) = delete;
    SharedMemory& operator=(const SharedMemory&) = delete;

    // Creates the mapping or opens an existing one. `created` tells which happened.
    bool CreateOrOpen(const std::wstring& name, size_t size);
    // Opens an existing mapping only.
    bool Open(const std::wstring& name, size_t size);
    void Close();
    void* Data() const { return data_; }
    size_t Size() const { return size_; }
    bool Created() const { return created_; }
    // POSIX only: removes the name so that the next CreateOrOpen starts fresh (tests).
    static void Unlink(const std::wstring& name);

private:
    void* data_ = nullptr;
    size_t size_ = 0;
    bool created_ = false;
    [[maybe_unused]] intptr_t handle_ = 0;
};

// ---- UDP ----------------------------------------------------------------------------------------
// WSAStartup on Windows, nothing elsewhere. Every successful call must be matched by one
// NetworkCleanup, so that a library that is loaded and unloaded again leaves Winsock as it found
// it. Sockets and ResolveAddress hold their own reference while they need one.
bool NetworkStartup();
void NetworkCleanup();

struct SocketAddress {
    uint8_t storage[128] = {};
    uint32_t length = 0;
    std::string ToString() const;  // "1.2.3.4:27500" / "[::1]:27500"
    uint16_t Port() const;
    bool operator==(const SocketAddress& other) const;
};
// Resolves host and port (numeric or name, IPv4 or IPv6) to the first usable address.
bool ResolveAddress(const std::string& host, const std::string& port, SocketAddress& out);

class UdpSocket {
public:
    UdpSocket() = default;
    ~UdpSocket();
    UdpSocket(UdpSocket&& other) noexcept;
    UdpSocket& operator=(UdpSocket&& other) noexcept;
    UdpSocket(const UdpSocket&) = delete;
    UdpSocket& operator=(const UdpSocket&) = delete;

    // A non-blocking socket connected to `peer`: it only receives datagrams from that address.
    // False, with no socket left open, when either step fails.
    bool Connect(const SocketAddress& peer);
    // As Connect, but a connect that fails (no route to the peer yet, for example) keeps the
    // socket: Send then retries the connect first and fails until it succeeds, and Receive takes
    // nothing until then. False only when no socket could be created. `connected` tells whether the
    // connect succeeded now; `error` is the socket error of the step that failed (0 when none did).
    bool ConnectLater(const SocketAddress& peer, bool& connected, int& error);
    // A non-blocking socket bound to `local` (port 0 picks a free port).
    bool Bind(const SocketAddress& local);
    void Close();
    bool IsOpen() const { return handle_ != kInvalid; }

    // Results: bytes sent / received; 0 when nothing is waiting (non-blocking); -1 on error.
    int Send(const void* data, size_t size);
    int Receive(void* buffer, size_t capacity);
    int SendTo(const void* data, size_t size, const SocketAddress& to);
    int ReceiveFrom(void* buffer, size_t capacity, SocketAddress& from);
    // Waits until a datagram is readable or the time-out passes. True when readable.
    bool WaitReadable(int timeout_ms);
    bool LocalAddress(SocketAddress& out) const;

    static constexpr intptr_t kInvalid = -1;

private:
    enum : int { kConnectDone, kConnectPending, kConnectBusy };
    bool Open(int family);
    bool ConnectNow();     // connects handle_ to peer_
    void DropQueued();     // discards every datagram waiting on the socket
    bool FinishConnect();  // one thread retries a pending connect; true once connected
    intptr_t handle_ = kInvalid;
    SocketAddress peer_;
    // Both plug-in threads send and receive on one socket, so the pending connect is claimed.
    std::atomic<int> connect_state_{kConnectDone};
    bool network_held_ = false;  // this socket holds a NetworkStartup reference
};

// ---- HTTP ---------------------------------------------------------------------------------------
struct HttpTimeouts {
    int resolve_ms, connect_ms, send_ms, receive_ms;
};
enum class HttpProxy { Automatic, Default };
struct HttpCall {
    std::wstring method = L"GET";
    std::wstring host;
    uint16_t port = 80;
    bool secure = false;
    std::wstring path = L"/";
    std::wstring extra_headers;         // one or more "Name: value" lines, may be empty
    const std::string* body = nullptr;  // request body, or none
    HttpTimeouts timeouts{3000, 3000, 5000, 15000};
    HttpProxy proxy = HttpProxy::Default;
    bool accept_gzip = false;       // ask for gzip and decode it transparently
    size_t chunk_size = 64 * 1024;  // largest piece handed to on_data at once
    // Called once with the status code; false means: do not read the body.
    std::function<bool(int status)> on_status;
    // Called with each piece of the body; false stops reading.
    std::function<bool(const char* data, size_t size)> on_data;
};
// Result: the HTTP status; 0 when no status was obtained or reading failed; -1 when on_data stopped.
int HttpExecute(const HttpCall& call);

// ---- Crypto -------------------------------------------------------------------------------------
// The system's preferred random generator; false when it fails.
bool RandomBytes(void* out, size_t size);
// Tests: makes RandomBytes fail (true) or work again (false), to reach the paths that must cope.
void SimulateRandomFailure(bool fail);
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;
    bool Update(const void* data, size_t size);
    bool Final(uint8_t digest[32]);  // the object cannot be reused afterwards
    bool Ok() const { return state_ != nullptr; }

private:
    void* state_ = nullptr;
    [[maybe_unused]] void* extra_ = nullptr;
};
bool Sha256Digest(const void* data, size_t size, uint8_t digest[32]);
// AES-256 in CBC mode over whole 16-byte blocks; no padding is removed. `size` must be a multiple
// of 16.
bool Aes256CbcDecrypt(const uint8_t key[32], const uint8_t iv[16], const uint8_t* in, size_t size, uint8_t* out);
bool Aes256CbcEncrypt(const uint8_t key[32], const uint8_t iv[16], const uint8_t* in, size_t size, uint8_t* out);

// ---- Registry -----------------------------------------------------------------------------------
enum class RegistryRoot { CurrentUser, LocalMachine };
// Reads a REG_SZ value. POSIX: always false.
bool RegistryReadString(RegistryRoot root, const std::wstring& subkey, const std::wstring& value, std::wstring& out,
                        size_t capacity_bytes = 1024);

// ---- Files --------------------------------------------------------------------------------------
// The name WriteFileReplacing writes first: `file` with ".tmp" appended to its full name.
std::filesystem::path ReplacementPath(const std::filesystem::path& file);
// Writes `bytes` as the new content of `file` so that a crash or power cut at any moment leaves
// either the old file or the new one under that name, never a mix: the bytes go to
// ReplacementPath(file), are flushed to disk, and that file is then moved over `file` (Windows:
// MoveFileExW with replace and write-through; POSIX: rename). A leftover from an earlier attempt
// is overwritten. False when any step fails; `file` then still holds what it held before.
bool WriteFileReplacing(const std::filesystem::path& file, std::string_view bytes);

// ---- Threads ------------------------------------------------------------------------------------
// Runs `task(argument)` on a new thread that nobody joins. Windows: the thread holds a reference
// to the module this code is linked into and gives it back as its very last act
// (FreeLibraryAndExitThread), so a library unloaded while the task runs stays mapped until the task
// has returned instead of pulling the code from under it. Keep tasks short: an unload waits for
// them. False (and the task does not run) when no thread could be started.
bool RunDetached(void (*task)(void*), void* argument);

// A long-running thread that a library's unload can stop from under the Windows loader lock.
// Joining a thread there can deadlock (a thread's exit takes that lock), and a thread that is told
// "done" but still returns through this library's code crashes once the library is unmapped.
// Windows: after `task` returns, the thread announces the end and parks inside the system in one
// call (SignalObjectAndWait), so it never runs this library's code again; StopWorker then ends the
// parked thread. POSIX: an ordinary join. Null when no thread could be started.
struct Worker;
Worker* StartWorker(void (*task)(void*), void* argument);
// Waits up to `limit_ms` for the task to return (the caller has asked it to by its own means) and
// releases the worker. False when the task is still running: the worker and whatever the task uses
// must then stay alive (leaked), as the thread still uses them. Windows: a task that has not begun
// after half a second (its thread is held up at the system's thread start, as it is while the
// caller holds the loader lock) is called off and never runs; that is also false, as the thread
// still passes through this library's code when it is let in.
bool StopWorker(Worker* worker, unsigned limit_ms);

// Keeps the library that holds `address_in_module` mapped until the process ends, with every
// library its import tables name (recursively): for a library being unloaded while one of its
// threads could not leave in time. Called from the library's own unload notification, it stops
// the unload that is under way (the system's loader skips pinned libraries when it frees what the
// unload released). POSIX: false, nothing done.
bool KeepModuleMapped(const void* address_in_module);

// ---- Sound --------------------------------------------------------------------------------------
// A tone on the system beeper; returns when it has played. POSIX: silence of the same length.
void SystemBeep(unsigned frequency_hz, unsigned duration_ms);

}  // namespace vorlan::platform
