// The update list that the publisher signs: the announced version and, for every file of the
// update, its name, size and SHA-256. The launcher writes nothing that this list, checked against
// the publisher's key, does not vouch for.
//
// Text form (ASCII, every line ends in "\n", nothing else allowed):
//   vorlan-updatelijst 1
//   versie 122
//   geldig-tot <seconds since 1970-01-01 UTC>
//   bestand <64 lowercase hex digits> <size in bytes> <file name>
//   ...
// After "geldig-tot" the list is refused, so that an old signed list cannot be served again to keep
// launchers on a version with a known fault.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vorlan::launcher {

// Beside manifest.json in the server's update folder.
inline constexpr char kUpdateListName[] = "lijst.txt";
inline constexpr char kUpdateSignatureName[] = "lijst.sig";
inline constexpr char kUpdateListMagic[] = "vorlan-updatelijst 1";
inline constexpr size_t kUpdateListMaxFiles = 256;
inline constexpr uint64_t kUpdateFileMaxBytes = 512ull << 20;
inline constexpr size_t kUpdateListMaxBytes = 64u << 10;
inline constexpr size_t kUpdateSignatureTextMaxBytes = 1024;

inline constexpr size_t kUpdateKeyBytes = 65;        // uncompressed P-256 point: 04 || X || Y
inline constexpr size_t kUpdateSignatureBytes = 64;  // r || s, each 32 bytes big-endian
using UpdatePublicKey = std::array<uint8_t, kUpdateKeyBytes>;
using UpdateSignature = std::array<uint8_t, kUpdateSignatureBytes>;
using Sha256Value = std::array<uint8_t, 32>;

struct UpdateListFile {
    std::string name;
    uint64_t size = 0;
    Sha256Value sha256{};
};

struct UpdateList {
    int version = 0;
    int64_t geldig_tot = 0;  // seconds since 1970-01-01 UTC
    std::vector<UpdateListFile> files;
};

// The launcher's program file as the publisher ships it; every signed update holds it.
inline constexpr char kLauncherFileName[] = "vorlan_launcher.exe";

// A name that stays inside the launcher's folder: not empty, not "." or "..", printable ASCII
// without blanks, quotes, "\", "/" or ":", and not ending in ".tmp", ".bak" or ".new" (ignoring
// case), the names the update itself uses while it replaces files.
bool IsPlainUpdateName(std::string_view name);

// False for anything but the exact form above: a missing or repeated version or expiry, a version
// outside 1..999999999, an expiry of 0, a malformed line, a name that is not plain, a size above kUpdateFileMaxBytes,
// the same name twice (ignoring case), more than kUpdateListMaxFiles files or text above kUpdateListMaxBytes.
bool ReadUpdateList(std::string_view text, UpdateList& out);
std::string WriteUpdateList(const UpdateList& list);
// The entry whose name equals `name` ignoring ASCII case; nullptr when the list has none.
const UpdateListFile* FindUpdateFile(const UpdateList& list, std::string_view name);

std::string HexText(const uint8_t* data, size_t size);
// Exactly 2 * size hexadecimal digits (either case).
bool ReadHex(std::string_view text, uint8_t* out, size_t size);
// 130 hex digits of an uncompressed point; surrounding blanks and line ends are allowed.
bool ReadUpdateKey(std::string_view text, UpdatePublicKey& out);
// 128 hex digits (r then s); surrounding blanks and line ends are allowed.
bool ReadUpdateSignature(std::string_view text, UpdateSignature& out);

// ECDSA P-256 over the SHA-256 of `data` (CNG on Windows, libcrypto elsewhere). False for a key
// that is not a point of the curve and for every signature that does not verify.
bool VerifyUpdateSignature(const UpdatePublicKey& key, std::string_view data, const UpdateSignature& signature);

}  // namespace vorlan::launcher
