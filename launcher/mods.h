// The server's mods: its list, the downloads into the launcher's "mods" folder (resumable, checked
// by size and SHA-256), the search for the player's own archives, and the result the core reads
// from mods.txt.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/mods_txt.h"

namespace vorlan::launcher {

inline constexpr size_t kModsListLimit = 1u << 20;  // a longer mods.json aborts its transfer
inline constexpr int kModsListTimeoutMs = 8000;
inline constexpr int kModDownloadTimeoutMs = 30000;
inline constexpr size_t kHashBlock = 1u << 20;
inline constexpr uint64_t kProgressIntervalMs = 300;
inline constexpr size_t kModFileNameMax = 120;
inline constexpr size_t kArchiveDepth = 5;
inline constexpr size_t kLoggedEntryChars = 300;
inline constexpr char kModsTxtHeader[] =
    "# Vorlan: mods voor de core, bovenaan wint (zoals de Mod Manager). De launcher schrijft dit.";

struct Mod {
    std::string naam;
    std::string bestand;
    std::string sha256;
    std::string bron;
    std::string link;
    std::string url;
    uint64_t grootte = 0;
};

struct ModsUitkomst {
    bool ok = false;
    bool lijst = false;
    std::wstring melding;
    std::vector<std::wstring> links;
    std::string hash;
    std::vector<std::filesystem::path> bestanden;
    std::vector<std::vector<std::string>> profiel;
};

using ModsProgress = std::function<void(const std::wstring& text)>;

// ---- mods.json ------------------------------------------------------------------------------------
struct ModsList {
    std::vector<std::string> objects;  // the objects of the "mods" array, braces included
    std::string hash;                  // top-level "hash"
};
// Cuts the "mods" array into objects by brace depth (braces inside strings and escaped characters
// do not count). An object left open at the end of the text is not taken.
ModsList ReadModsList(std::string_view text);
Mod ReadMod(std::string_view object);
bool IsValidSha256(std::string_view text);
// A path below "/mods/" on the server without "..", blanks, control characters, "?", "#" or "\\".
bool IsSafeModPath(std::string_view url);
// The check shared with the core's reader of mods.txt (foundation/mods_txt.h).
using vorlan::IsPlainModText;
// A server mod needs a safe file name, a safe path and a size; a local one only its hash. Names,
// links and a local mod's file name must be plain text, and a local file name has no "|" (the
// separator of a profile group).
bool IsValidMod(const Mod& mod);
// `naam`, else `bestand`, else the first 12 characters of `sha256`.
std::string DisplayName(const Mod& mod);

// ---- Hash cache (modhash.txt) ---------------------------------------------------------------------
struct HashCacheEntry {
    uint64_t size = 0;
    uint64_t write_time = 0;  // FILETIME: 100 ns since 1601
    std::string hash;
    std::string path;  // UTF-8
};
struct HashCache {
    std::map<std::string, HashCacheEntry> entries;  // by lower-cased path
    bool changed = false;
};
void ParseHashCache(std::string_view text, HashCache& cache);
std::string FormatHashCache(const HashCache& cache);  // every entry, existing or not
HashCache LoadHashCache(const std::filesystem::path& file);
// Writes the entries whose file still exists, through "<file>.tmp"; only when changed.
bool SaveHashCache(HashCache& cache, const std::filesystem::path& file);
std::filesystem::path HashCachePath();  // DataFolder()/modhash.txt

// ---- Hashing --------------------------------------------------------------------------------------
std::string HexLower(const uint8_t* bytes, size_t size);
// The file's SHA-256 in lowercase hex, from the cache when size and write time still match; empty
// for a missing file, a folder or a read failure.
std::string FileSha256(HashCache& cache, const std::filesystem::path& path, const ModsProgress& progress,
                       std::string_view label);
// Size and last-write time (FILETIME) of a regular file.
bool FileStamp(const std::filesystem::path& path, uint64_t& size, uint64_t& write_time);
std::string CombinedModsHash(const std::vector<std::string>& hashes);

// ---- Names and archives ---------------------------------------------------------------------------
bool IsSafeModFileName(std::string_view name);
std::vector<std::filesystem::path> FindArchives(const std::vector<std::filesystem::path>& folders);
std::vector<std::string> ModPackageNames(const std::filesystem::path& archive, std::string_view bestand);

// ---- Download and preparation ---------------------------------------------------------------------
bool DownloadMod(const std::wstring& base, const Mod& mod, const std::filesystem::path& target,
                 const ModsProgress& progress, std::wstring& error, int receive_timeout_ms = kModDownloadTimeoutMs);

struct ModsTimeouts {
    int list_ms = kModsListTimeoutMs;
    int download_ms = kModDownloadTimeoutMs;
};
ModsUitkomst ModsVoorbereiden(const std::wstring& base, const std::filesystem::path& mods_dir,
                              const std::vector<std::filesystem::path>& search_dirs, const ModsProgress& progress,
                              const ModsTimeouts& timeouts = {});
ModsUitkomst PrepareServerMods(const ModsProgress& progress);

// ---- Result -----------------------------------------------------------------------------------------
// mods.txt from the outcome when it is ok, else from an empty one.
std::string FormatModsTxt(const ModsUitkomst& outcome);
// Writes through "<file>.tmp" and moves it over the old file; creates the folder first.
bool WriteModsTxt(const std::filesystem::path& file, const ModsUitkomst& outcome);
// mods.txt in the data folder, config.ini "mods" and the log line.
void StoreModsOutcome(const ModsUitkomst& outcome);
// "uitkomst.txt" of the test mode.
std::string FormatUitkomstTxt(const ModsUitkomst& outcome);

// What the player must read before the game starts although the preparation succeeded: the
// message when the server's list could not be fetched (the game starts without mods); else empty.
std::wstring ModsNoticeBeforeStart(const ModsUitkomst& outcome);

// What ShowModsFailure shows: the text, and whether it asks to open the links.
struct ModsFailureDialog {
    std::wstring text;
    bool ask_open = false;
    std::vector<std::wstring> open_links;  // only http:// and https:// links
};
ModsFailureDialog BuildModsFailureDialog(const ModsUitkomst& outcome);
void ShowModsFailure(void* owner, const ModsUitkomst& outcome);

}  // namespace vorlan::launcher
