#include "core/world/zip_directory.h"

#include <algorithm>
#include <fstream>
#include <set>

namespace vorlan {
namespace {

constexpr uint32_t kEndSignature = 0x06054B50;
constexpr uint32_t kEntrySignature = 0x02014B50;
constexpr uint32_t kZip64LocatorSignature = 0x07064B50;
constexpr uint32_t kZip64EndSignature = 0x06064B50;
constexpr size_t kEndSize = 22;
constexpr size_t kEntryHeaderSize = 46;
constexpr size_t kZip64LocatorSize = 20;
constexpr size_t kZip64EndSize = 56;
// The largest entry header (three 16-bit lengths) fits into one window.
constexpr size_t kWindow = 1u << 20;

uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t U32(const uint8_t* p) { return U16(p) | static_cast<uint32_t>(U16(p + 2)) << 16; }
uint64_t U64(const uint8_t* p) { return U32(p) | static_cast<uint64_t>(U32(p + 4)) << 32; }

// Reads the directory in windows through the caller's function.
class Cursor {
public:
    Cursor(const ZipReadAt& read, uint64_t end, uint64_t& counted) : read_(read), end_(end), counted_(counted) {}
    // The n bytes at `at`, or null when they pass the end or cannot be read.
    const uint8_t* At(uint64_t at, size_t n) {
        if (at > end_ || n > end_ - at) return nullptr;
        if (at < start_ || at + n > start_ + buffer_.size()) {
            const size_t take = static_cast<size_t>(std::min<uint64_t>(std::max(n, kWindow), end_ - at));
            buffer_.resize(take);
            if (!read_(at, buffer_.data(), take)) {
                buffer_.clear();
                return nullptr;
            }
            counted_ += take;
            start_ = at;
        }
        return buffer_.data() + (at - start_);
    }

private:
    const ZipReadAt& read_;
    uint64_t end_;
    uint64_t& counted_;
    uint64_t start_ = 0;
    std::vector<uint8_t> buffer_;
};

bool StartsWithDlc(std::string_view name) {
    if (name.size() < 4) return false;
    return (name[0] == 'd' || name[0] == 'D') && (name[1] == 'l' || name[1] == 'L') &&
           (name[2] == 'c' || name[2] == 'C') && name[3] == '_';
}

}  // namespace

bool IsUsableDlcFolder(std::string_view name) {
    if (!StartsWithDlc(name) || name.find("..") != std::string_view::npos) return false;
    return std::none_of(name.begin(), name.end(), [](char ch) {
        const auto c = static_cast<unsigned char>(ch);
        return c < ' ' || c == 0x7f || c == '/' || c == '\\' || c == ':';
    });
}

ZipDlcFolders ReadZipDlcFolders(uint64_t file_size, const ZipReadAt& read) {
    ZipDlcFolders out;
    if (file_size < kEndSize) {
        out.error = "te kort voor een zip-bestand";
        return out;
    }
    const size_t tail_size = static_cast<size_t>(std::min<uint64_t>(file_size, kZipEndSearch));
    const uint64_t tail_at = file_size - tail_size;
    std::vector<uint8_t> tail(tail_size);
    if (!read(tail_at, tail.data(), tail_size)) {
        out.error = "niet te lezen";
        return out;
    }
    out.bytes_read += tail_size;
    // The last record whose comment ends within the file: a comment may itself hold the signature.
    size_t end_at = SIZE_MAX;
    for (size_t i = tail_size - kEndSize + 1; i-- > 0;) {
        if (U32(&tail[i]) != kEndSignature) continue;
        if (i + kEndSize + U16(&tail[i + 20]) > tail_size) continue;
        end_at = i;
        break;
    }
    if (end_at == SIZE_MAX) {
        out.error = "geen eindrecord van een zip-bestand";
        return out;
    }
    const uint8_t* end = &tail[end_at];
    const uint64_t end_position = tail_at + end_at;
    uint64_t directory_size = U32(end + 12);
    uint64_t directory_at = U32(end + 16);
    uint64_t limit = end_position;
    if (directory_size == 0xFFFFFFFFu || directory_at == 0xFFFFFFFFu || U16(end + 10) == 0xFFFF) {
        // ZIP64: the locator lies right before the end record and points at the 64-bit record.
        if (end_at >= kZip64LocatorSize && U32(&tail[end_at - kZip64LocatorSize]) == kZip64LocatorSignature) {
            const uint64_t record_at = U64(&tail[end_at - kZip64LocatorSize + 8]);
            uint8_t record[kZip64EndSize];
            if (record_at > end_position - kZip64LocatorSize ||
                end_position - kZip64LocatorSize - record_at < kZip64EndSize ||
                !read(record_at, record, sizeof record) || U32(record) != kZip64EndSignature) {
                out.error = "het zip64-eindrecord klopt niet";
                return out;
            }
            out.bytes_read += sizeof record;
            directory_size = U64(record + 40);
            directory_at = U64(record + 48);
            limit = record_at;
        }
    }
    if (directory_at > limit || directory_size > limit - directory_at) {
        out.error = "de centrale map ligt buiten het bestand";
        return out;
    }

    std::set<std::string> seen;
    Cursor cursor(read, directory_at + directory_size, out.bytes_read);
    uint64_t at = directory_at;
    const uint64_t directory_end = directory_at + directory_size;
    while (at < directory_end) {
        const uint8_t* header = cursor.At(at, kEntryHeaderSize);
        if (!header || U32(header) != kEntrySignature) {
            out.error = "de centrale map is beschadigd";
            out.folders.clear();
            return out;
        }
        const size_t name_size = U16(header + 28);
        const size_t rest = name_size + U16(header + 30) + U16(header + 32);
        const uint8_t* name = cursor.At(at + kEntryHeaderSize, rest);  // name, extra field, comment
        if (!name) {
            out.error = "een naam loopt voorbij de centrale map";
            out.folders.clear();
            return out;
        }
        ++out.entries;
        const std::string_view full(reinterpret_cast<const char*>(name), name_size);
        const size_t slash = full.find('/');
        if (slash != std::string_view::npos && out.folders.size() < kZipMaxDlcFolders) {
            const std::string_view top = full.substr(0, slash);
            if (IsUsableDlcFolder(top) && seen.emplace(top).second) out.folders.emplace_back(top);
        }
        at += kEntryHeaderSize + rest;
    }
    out.ok = true;
    return out;
}

ZipDlcFolders ReadZipDlcFoldersFromFile(const std::filesystem::path& archive) {
    ZipDlcFolders out;
    std::error_code ec;
    const uint64_t size = std::filesystem::file_size(archive, ec);
    std::ifstream file(archive, std::ios::binary);
    if (ec || !file) {
        out.error = "niet te openen";
        return out;
    }
    return ReadZipDlcFolders(size, [&file](uint64_t offset, void* data, size_t n) {
        file.clear();
        file.seekg(static_cast<std::streamoff>(offset));
        file.read(static_cast<char*>(data), static_cast<std::streamsize>(n));
        return file.gcount() == static_cast<std::streamsize>(n);
    });
}

}  // namespace vorlan
