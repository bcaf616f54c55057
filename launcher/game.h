// Finding the game through Steam, installing the telemetry plug-in and starting the game with the
// core loaded. The operating system is reached through GameSystem, so that every decision here runs
// in the native tests with a stand-in system.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorlan::launcher {

inline constexpr wchar_t kSteamAppId[] = L"227300";
inline constexpr wchar_t kGameExecutable[] = L"eurotrucks2.exe";
inline constexpr wchar_t kCoreFile[] = L"vorlan_core.dll";
inline constexpr wchar_t kPluginFile[] = L"vorlan_telemetry.dll";
inline constexpr uint32_t kInjectWaitMs = 15000;
inline constexpr size_t kSteamPathBytes = 520;

struct ProcessEntry {
    std::wstring executable;          // file name only
    std::optional<uint32_t> session;  // none: the session could not be read
};

// A created game process; the handles are the system's (opaque here).
struct GameProcess {
    void* process = nullptr;
    void* thread = nullptr;
    uint32_t pid = 0;
};

struct GameSystem {
    // The registry value SteamPath of HKEY_CURRENT_USER\Software\Valve\Steam.
    std::function<std::optional<std::wstring>()> steam_path_value;
    std::function<std::vector<ProcessEntry>()> processes;
    std::function<uint32_t()> own_session;
    // Sets a variable of the launcher's environment (the game inherits it).
    std::function<bool(const std::wstring& name, const std::wstring& value)> set_environment;
    // Creates the process suspended; on failure `error` is the system's error number.
    std::function<bool(const std::filesystem::path& application, const std::wstring& command_line,
                       const std::filesystem::path& folder, GameProcess& out, unsigned long& error)>
        create_suspended;
    // Loads the core into the process (a remote thread running LoadLibraryW).
    std::function<bool(const GameProcess& game, const std::filesystem::path& core)> inject;
    std::function<void(const GameProcess& game)> resume;
    std::function<void(const GameProcess& game)> terminate;
    std::function<void(GameProcess& game)> close;
};
// The real system (Windows); elsewhere one without Steam, processes or process creation.
const GameSystem& RealGameSystem();

// ---- Steam ----------------------------------------------------------------------------------------
// The library folders named in the text of a libraryfolders.vdf: on each line the first
// "path" <white space> "<value>", doubled backslashes made single. Values that are not absolute
// paths, hold control characters or climb with ".." are left out.
std::vector<std::wstring> ParseLibraryFolders(std::string_view vdf_text);
bool IsUsableLibraryPath(std::wstring_view path);

std::optional<std::filesystem::path> FindSteamPath(const GameSystem& system = RealGameSystem());
// `steam` first, then every library of steamapps/libraryfolders.vdf (duplicates kept).
std::vector<std::filesystem::path> ReadSteamLibraries(const std::filesystem::path& steam);
std::optional<std::filesystem::path> FindGame(const GameSystem& system = RealGameSystem());
// The game's local mod folder, then each library's Workshop folder of the game, existing or not.
std::vector<std::filesystem::path> FindWorkshopFolders(const GameSystem& system = RealGameSystem());

// ---- Start ----------------------------------------------------------------------------------------
// True when eurotrucks2.exe runs in this Windows session.
bool IsGameRunning(const GameSystem& system = RealGameSystem());

// Copies `source` over `target` (replacing it). On failure `error` holds the system's message.
// Windows: CopyFileW (the C++ library's copy refuses to replace a file on this platform).
bool CopyFileReplacing(const std::filesystem::path& source, const std::filesystem::path& target, std::string& error);

// Copies the plug-in beside the launcher into the game's plugins folder. A copy that fails because
// the game of another session holds the file still counts as installed.
bool InstallTelemetryPlugin(const std::filesystem::path& game, const std::filesystem::path& launcher_folder);

// One argument quoted for the Windows command-line splitter: it comes back exactly as given.
std::wstring QuoteArgument(std::wstring_view argument);
// "<game>" -pure -nointro [-homedir "<home>"]
std::wstring GameCommandLine(const std::filesystem::path& game, const std::filesystem::path& home);

// Starts the game suspended, loads the core and lets it run. Empty on success, else the text for
// the player. `home` may be empty (the game's own home folder).
std::wstring StartGame(const std::optional<std::filesystem::path>& game, const std::filesystem::path& home,
                       const GameSystem& system, const std::filesystem::path& launcher_folder);
std::wstring StartGame(const std::optional<std::filesystem::path>& game, const std::filesystem::path& home);

}  // namespace vorlan::launcher
