// ZIP files for the tests and the benchmark: only what the directory reader looks at (entry
// headers in the central directory and the end record); the entries' data is left out or zero.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vorlan::test {

struct ZipPlan {
    std::vector<std::string> names;
    uint64_t data_bytes = 0;         // zero bytes before the directory (a hole in a sparse file)
    std::string comment;             // the end record's comment
    bool zip64 = false;              // ZIP64 end record and locator, the 32-bit fields all ones
    int64_t lie_offset = 0;          // added to the directory offset in the end record
    int64_t lie_size = 0;            // added to the directory size in the end record
    uint16_t entry_count_field = 0;  // 0: the real count (capped at 0xFFFF)
};

// The central directory alone (its entries), as it lies at data_bytes.
std::string ZipDirectory(const std::vector<std::string>& names);
// The end records for a directory of `directory_size` bytes at `directory_at`.
std::string ZipEnd(const ZipPlan& plan, uint64_t directory_at, uint64_t directory_size, uint64_t entries);
// A whole file in memory (data_bytes zero bytes, directory, end).
std::string BuildZip(const ZipPlan& plan);

}  // namespace vorlan::test
