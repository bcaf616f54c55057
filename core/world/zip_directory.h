// The DLC subfolders of a mod archive: the distinct top-level folders named "dlc_..." in the ZIP
// file's central directory. Only the end record and the central directory are read, never the
// entries' data, so a map archive of several gigabytes costs a few megabytes of reading.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace vorlan {

// Where the end record is looked for: the record itself and the longest comment it may carry.
constexpr size_t kZipEndSearch = 65557;
// More distinct DLC folders than any real archive has: the rest are not looked at.
constexpr size_t kZipMaxDlcFolders = 256;

struct ZipDlcFolders {
    bool ok = false;
    const char* error = "";            // a Dutch reason for the log when not ok
    std::vector<std::string> folders;  // in the order of their first entry
    uint64_t entries = 0;
    uint64_t bytes_read = 0;
};

// Reads `size` bytes at `offset` into `out`; false when they cannot be read.
using ZipReadAt = std::function<bool(uint64_t offset, void* out, size_t size)>;

// A folder name that may be handed to the game and joined to the game's folder: "dlc_" (any case)
// and no "..", slash, backslash, colon or control character.
bool IsUsableDlcFolder(std::string_view name);

// The archive of `file_size` bytes read through `read`. A lying end record, a directory that lies
// beyond it or beyond the file, or an entry that runs past the directory makes the whole archive
// count as having no subfolders (not ok).
ZipDlcFolders ReadZipDlcFolders(uint64_t file_size, const ZipReadAt& read);
ZipDlcFolders ReadZipDlcFoldersFromFile(const std::filesystem::path& archive);

}  // namespace vorlan
