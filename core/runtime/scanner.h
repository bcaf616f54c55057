// Byte-signature search over the executable sections of a PE image, operand resolution and the
// function-start check against the exception directory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "core/runtime/pe_image.h"

namespace vorlan {

constexpr size_t kMaxSignatureTokens = 256;

struct Signature {
    std::vector<uint8_t> bytes;  // wildcard positions hold 0
    std::vector<uint8_t> mask;   // 0xFF concrete, 0x00 wildcard
    size_t size() const { return bytes.size(); }
};

// Tokens separated by blanks: two hex digits, "?" or "??". Tokens after the 256th are ignored.
// False (and an empty signature) for an empty text or a token that is neither.
bool ParseSignature(std::string_view text, Signature* out);

// Calls `onMatch` (may be null) for each match in [begin, end) and returns the count. A match
// needs the whole signature inside the range and a concrete first token equal to the first byte.
size_t ScanRange(const Signature& sig, const uint8_t* begin, const uint8_t* end, void (*onMatch)(const uint8_t*, void*),
                 void* ctx);
// The plain per-position compare (benchmarks and tests compare the fast path with it).
size_t NaiveScanRange(const Signature& sig, const uint8_t* begin, const uint8_t* end,
                      void (*onMatch)(const uint8_t*, void*), void* ctx);

// Counts matches over every executable section of `image`; `first` receives the first match.
size_t CountSignature(const PeImage& image, const Signature& sig, const uint8_t** first);

// Lookups in the game image, with the log lines "<topic> %s op RVA 0x%llX" and
// "<topic> %s: %d treffers, verwacht 1 - staat uit". `topic` is the caller's bracketed log topic
// ("[zoek]" for the signature table).
uintptr_t FindSignature(const char* topic, const char* pattern, const char* name);
uintptr_t FindSignatureIn(const PeImage& image, const char* topic, const char* pattern, const char* name);

// address + length + the signed 32-bit value at address + dispOffset.
uintptr_t ResolveRel32(uintptr_t address, int dispOffset, int length);

bool IsFunctionStart(uintptr_t address);
bool IsFunctionStartIn(const PeImage& image, uintptr_t address);

// Vtable of the reflected class `name` (narrow); null unless exactly one is found, which is logged
// as "<topic> %zu vtables gevonden voor %s, verwacht 1".
uintptr_t FindVtableByTypeName(const char* topic, const char* name);
uintptr_t FindVtableByTypeNameIn(const PeImage& image, const char* topic, const char* name);
uint32_t TypeNameHash(const char* name);

// Processor paths of the search.
enum class ScannerPathKind { Sse2, Avx2 };
// Which path the scanner uses ("avx2" or "sse2"): the best one the processor supports, unless a
// test or benchmark forced another.
const char* ScannerPath();
// Uses `path` when the processor supports it (true), else the best path (false).
bool ForceScannerPath(ScannerPathKind path);
void ResetScannerPath();

}  // namespace vorlan
