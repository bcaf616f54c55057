// The launcher's self-update: the check against the update server, the download of a signed
// update into the launcher's folder and the hand-over to the updater copy, which replaces the
// launcher's own program file once the old launcher has ended (`--apply-update`).
//
// Authenticity: beside manifest.json the update folder holds lijst.txt (see update_list.h) and
// lijst.sig, the publisher's signature over it. The manifest only says that something may be
// waiting; whether an update is needed, and what is written, is decided by the signed list alone.
// Nothing is written unless the signature verifies with the publisher's key built into the
// launcher, the signed version is above the running one, the list names the running launcher's
// own file, covers every file the manifest names and every body matches its signed size and hash.
//
// Writing is all or nothing: every body goes to a temporary name first, then all are moved into
// place (the old files kept as backups until the end); any failure, up to the updater's start,
// puts the folder back as it was.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "launcher/update_list.h"

namespace vorlan::launcher {

inline constexpr size_t kUpdateMinBodyBytes = 64;
inline constexpr uintmax_t kUpdateMinLauncherBytes = 1024;
inline constexpr int kApplyAttempts = 40;
inline constexpr int kApplyRetryMs = 250;
inline constexpr wchar_t kUpdaterFile[] = L"vorlan_update.exe";
// The manifest is fetched every 30 s by the window; no server gets to make that a large download.
inline constexpr size_t kManifestMaxBytes = 64u << 10;

struct UpdateUitkomst {
    bool bereikbaar = false;
    bool bijgewerkt = false;
    bool nieuwe_launcher = false;
    int32_t versie = 0;
    // The manifest announced a newer version that no acceptable signed list backs: nothing to do,
    // and no reason to keep the player from starting.
    bool geweigerd = false;
    std::wstring melding;
};

// What an update is checked against; the launcher uses the publisher's key and its own version.
struct UpdateTrust {
    UpdatePublicKey key{};
    int running_version = 0;
    std::string own_name;  // file name of the launcher's program file
    int64_t now = 0;       // seconds since 1970-01-01 UTC; a list that expired before is refused
    // The highest version this installation has taken (config.ini "update_versie"): a signed list
    // below it is an old one served again and is refused, also while the running launcher is older
    // (its replacement failed).
    int highest_applied = 0;
};
inline constexpr wchar_t kHighestAppliedKey[] = L"update_versie";
// The publisher's key from the build (the VORLAN_UPDATE_PUBLIC_KEY option), this version, the
// running program's file name, the clock and the highest version taken so far.
UpdateTrust PublisherTrust();

// The operating system as the update uses it; RealUpdateSystem() is the running one (the POSIX one
// writes and copies files but starts no programs).
struct UpdateSystem {
    // Creates or truncates `path` without sharing and writes all of `body`; else the system error.
    std::function<bool(const std::filesystem::path& path, std::string_view body, unsigned long& error)> write_file;
    std::function<bool(const std::filesystem::path& from, const std::filesystem::path& to, std::string& error)>
        copy_replacing;
    // Renames within one folder, replacing `to`; returns only when the move is on disk.
    std::function<bool(const std::filesystem::path& from, const std::filesystem::path& to, std::string& error)>
        move_replacing;
    std::function<bool(const std::filesystem::path& path, std::string& error)> remove;
    // Size in bytes; false when the file is missing or unreadable.
    std::function<bool(const std::filesystem::path& path, uintmax_t& size)> file_size;
    std::function<bool(const std::filesystem::path& path)> exists;
    // Starts a program (no handle inheritance, our environment) and closes its handles.
    std::function<bool(const std::filesystem::path& program, const std::wstring& command_line,
                       const std::filesystem::path& folder)>
        start;
    std::function<void(int ms)> sleep;
    std::function<std::filesystem::path()> own_program;
    std::function<void(const std::wstring& text)> set_status;  // may be empty
    // Records the version of an installed update as the highest taken (may be empty).
    std::function<void(int version)> remember_version;
    // Tells the player something and waits until it is read (may be empty).
    std::function<void(const std::wstring& text)> show_message;
};
const UpdateSystem& RealUpdateSystem();

// `text` holds `quoted_key` (with its double quotes), then "[" ... "]" with double-quoted entries;
// no escapes. Missing key or "[": empty.
std::vector<std::string> ReadStringArray(std::string_view text, std::string_view quoted_key);
// The number after the first ":" following "version" (blanks skipped, optional sign, digits); 0
// when the text is shorter than 9 bytes or has no such key.
int32_t ReadManifestVersion(std::string_view text);

UpdateUitkomst CheckForUpdate(const std::wstring& base, const std::filesystem::path& folder, bool download);
UpdateUitkomst CheckForUpdate(const std::wstring& base, const std::filesystem::path& folder, bool download,
                              const UpdateTrust& trust, const UpdateSystem& system = RealUpdateSystem());

// "Eerst bijwerken": true when the updater copy runs and the launcher must end now. `status` is
// the window's status line (or none); `refused` (may be null) tells whether the update was refused
// as untrusted, which lets the player start with the running version.
bool RunSelfUpdate(void* status, bool* refused);
bool RunSelfUpdate(const std::wstring& base, const UpdateSystem& system, const UpdateTrust& trust,
                   bool* refused = nullptr);
// The hand-over once program file + ".new" is in place: it becomes the updater copy beside the
// program file (kUpdaterFile), which is started on the program file. True when it runs.
bool StartUpdater(const UpdateSystem& system);

// Run by "--apply-update": replaces `target` with the running program (the updater copy) and
// starts it; on failure the old program is put back, the player is told and the old program is
// started again.
bool ApplyUpdate(const std::filesystem::path& target);
bool ApplyUpdate(const std::filesystem::path& target, const UpdateSystem& system);

}  // namespace vorlan::launcher
