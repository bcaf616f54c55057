// Signature scanner.
//
// Index: ParseSignature - anchor choice - SIMD pair search (AVX2 / SSE2) - ScanRange and the plain
// compare - FindSignature - ResolveRel32 - IsFunctionStart - FindVtableByTypeName.
//
// The search looks for the two adjacent concrete bytes of the pattern that are least likely in
// x86-64 code, with 32 or 16 positions per compare, and verifies the whole pattern only where that
// pair occurs. That keeps a scan of the game's code close to memory speed. (An AVX-512 form, one
// aligned 64-byte load and a byte permute per block, was 1.6 times as fast on data in cache but 5
// to 10 % slower on a 64 MiB scan: on code of a game's size memory speed decides.)
#include "core/runtime/scanner.h"

#include <emmintrin.h>
#include <immintrin.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <unordered_set>

#include "foundation/log.h"

namespace vorlan {
namespace {

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Rough weight of a byte value in compiled x86-64 code: 1 for ordinary bytes, more for the
// opcodes, prefixes, ModRM/SIB values and immediates that fill most of a code section.
uint32_t ByteWeight(uint8_t b) {
    switch (b) {
        case 0x00:
            return 64;
        case 0xFF:
        case 0x48:
        case 0xCC:
            return 32;
        case 0x8B:
        case 0x89:
        case 0x24:
            return 24;
        case 0x0F:
        case 0x4C:
        case 0x8D:
        case 0x44:
        case 0x85:
        case 0xC0:
        case 0x83:
        case 0xE8:
            return 16;
        case 0x01:
        case 0x10:
        case 0x20:
        case 0x08:
        case 0x74:
        case 0x49:
        case 0x4D:
        case 0x45:
        case 0x41:
        case 0x5C:
        case 0x54:
        case 0x05:
        case 0x0D:
        case 0x15:
        case 0x33:
        case 0xC3:
        case 0x90:
        case 0x28:
        case 0x30:
        case 0x40:
        case 0x18:
        case 0x38:
        case 0x50:
        case 0x75:
        case 0x84:
        case 0xC7:
        case 0xC1:
        case 0xF8:
        case 0xEB:
        case 0x02:
        case 0x04:
        case 0x0C:
        case 0x8E:
        case 0xD8:
        case 0x80:
        case 0x60:
        case 0x70:
        case 0xE9:
        case 0x03:
        case 0xF0:
            return 6;
        default:
            return 1;
    }
}

struct Anchor {
    size_t offset = 0;
    bool pair = false;  // bytes at offset and offset + 1, else one byte at offset
    uint8_t a = 0, b = 0;
};

Anchor ChooseAnchor(const Signature& sig) {
    Anchor best;
    uint64_t best_score = ~uint64_t{0};
    for (size_t i = 0; i + 1 < sig.size(); ++i) {
        if (!sig.mask[i] || !sig.mask[i + 1]) continue;
        uint64_t s = uint64_t{ByteWeight(sig.bytes[i])} * ByteWeight(sig.bytes[i + 1]);
        if (s < best_score) {
            best_score = s;
            best = Anchor{i, true, sig.bytes[i], sig.bytes[i + 1]};
        }
    }
    if (best.pair) return best;
    for (size_t i = 0; i < sig.size(); ++i) {
        if (!sig.mask[i]) continue;
        uint64_t s = ByteWeight(sig.bytes[i]);
        if (s < best_score) {
            best_score = s;
            best = Anchor{i, false, sig.bytes[i], 0};
        }
    }
    return best;
}

struct Verifier {
    const Signature* sig;
    size_t anchor;
    void (*onMatch)(const uint8_t*, void*);
    void* ctx;
    size_t count = 0;

    // `at` is the anchor position; the caller guarantees that the whole pattern fits.
    inline void Check(const uint8_t* at) {
        const uint8_t* s = at - anchor;
        const uint8_t* bytes = sig->bytes.data();
        const uint8_t* mask = sig->mask.data();
        size_t n = sig->size();
        for (size_t i = 0; i < n; ++i)
            if ((s[i] & mask[i]) != bytes[i]) return;
        ++count;
        if (onMatch) onMatch(s, ctx);
    }
};

// Anchor positions j in [lo, hi] (inclusive); byte j + 1 is readable for every such j.
__attribute__((target("avx2"))) void PairScanAvx2(const uint8_t* lo, const uint8_t* hi, uint8_t a, uint8_t b,
                                                  Verifier& v) {
    const __m256i va = _mm256_set1_epi8(static_cast<char>(a));
    const __m256i vb = _mm256_set1_epi8(static_cast<char>(b));
    const uint8_t* j = lo;
    while (hi - j >= 63) {
        __m256i x0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(j));
        __m256i y0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(j + 1));
        __m256i x1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(j + 32));
        __m256i y1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(j + 33));
        __m256i m0 = _mm256_and_si256(_mm256_cmpeq_epi8(x0, va), _mm256_cmpeq_epi8(y0, vb));
        __m256i m1 = _mm256_and_si256(_mm256_cmpeq_epi8(x1, va), _mm256_cmpeq_epi8(y1, vb));
        if (!_mm256_testz_si256(_mm256_or_si256(m0, m1), _mm256_or_si256(m0, m1))) {
            uint64_t bits = static_cast<uint32_t>(_mm256_movemask_epi8(m0)) |
                            (uint64_t{static_cast<uint32_t>(_mm256_movemask_epi8(m1))} << 32);
            while (bits) {
                v.Check(j + __builtin_ctzll(bits));
                bits &= bits - 1;
            }
        }
        j += 64;
    }
    for (; j <= hi; ++j)
        if (j[0] == a && j[1] == b) v.Check(j);
}

void PairScanSse2(const uint8_t* lo, const uint8_t* hi, uint8_t a, uint8_t b, Verifier& v) {
    const __m128i va = _mm_set1_epi8(static_cast<char>(a));
    const __m128i vb = _mm_set1_epi8(static_cast<char>(b));
    const uint8_t* j = lo;
    while (hi - j >= 31) {
        __m128i x0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(j));
        __m128i y0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(j + 1));
        __m128i x1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(j + 16));
        __m128i y1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(j + 17));
        __m128i m0 = _mm_and_si128(_mm_cmpeq_epi8(x0, va), _mm_cmpeq_epi8(y0, vb));
        __m128i m1 = _mm_and_si128(_mm_cmpeq_epi8(x1, va), _mm_cmpeq_epi8(y1, vb));
        uint32_t bits =
            static_cast<uint32_t>(_mm_movemask_epi8(m0)) | (static_cast<uint32_t>(_mm_movemask_epi8(m1)) << 16);
        while (bits) {
            v.Check(j + __builtin_ctz(bits));
            bits &= bits - 1;
        }
        j += 32;
    }
    for (; j <= hi; ++j)
        if (j[0] == a && j[1] == b) v.Check(j);
}

void ByteScan(const uint8_t* lo, const uint8_t* hi, uint8_t a, Verifier& v) {
    const uint8_t* j = lo;
    while (j <= hi) {
        const void* f = std::memchr(j, a, static_cast<size_t>(hi - j) + 1);
        if (!f) break;
        j = static_cast<const uint8_t*>(f);
        v.Check(j);
        ++j;
    }
}

bool Supports(ScannerPathKind path) {
    if (path == ScannerPathKind::Sse2) return true;
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

ScannerPathKind BestPath() { return Supports(ScannerPathKind::Avx2) ? ScannerPathKind::Avx2 : ScannerPathKind::Sse2; }

std::atomic<int> g_path{-1};  // -1 undecided, else a ScannerPathKind

ScannerPathKind CurrentPath() {
    int p = g_path.load(std::memory_order_relaxed);
    if (p < 0) {
        p = static_cast<int>(BestPath());
        g_path.store(p, std::memory_order_relaxed);
    }
    return static_cast<ScannerPathKind>(p);
}

}  // namespace

const char* ScannerPath() { return CurrentPath() == ScannerPathKind::Avx2 ? "avx2" : "sse2"; }

bool ForceScannerPath(ScannerPathKind path) {
    const bool available = Supports(path);
    g_path = static_cast<int>(available ? path : BestPath());
    return available;
}

void ResetScannerPath() { g_path = static_cast<int>(BestPath()); }

bool ParseSignature(std::string_view text, Signature* out) {
    out->bytes.clear();
    out->mask.clear();
    size_t i = 0;
    while (i < text.size() && out->bytes.size() < kMaxSignatureTokens) {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
        if (i >= text.size()) break;
        size_t start = i;
        while (i < text.size() && text[i] != ' ' && text[i] != '\t') ++i;
        std::string_view tok = text.substr(start, i - start);
        if (tok == "?" || tok == "??") {
            out->bytes.push_back(0);
            out->mask.push_back(0);
            continue;
        }
        int hi = tok.size() >= 1 ? HexDigit(tok[0]) : -1;
        int lo = tok.size() == 2 ? HexDigit(tok[1]) : 0;
        if (tok.size() > 2 || hi < 0 || lo < 0) {
            out->bytes.clear();
            out->mask.clear();
            return false;
        }
        out->bytes.push_back(static_cast<uint8_t>(tok.size() == 2 ? hi * 16 + lo : hi));
        out->mask.push_back(0xFF);
    }
    return !out->bytes.empty();
}

size_t ScanRange(const Signature& sig, const uint8_t* begin, const uint8_t* end, void (*onMatch)(const uint8_t*, void*),
                 void* ctx) {
    size_t n = sig.size();
    if (n == 0 || !sig.mask[0] || end < begin || static_cast<size_t>(end - begin) < n) return 0;
    Anchor an = ChooseAnchor(sig);
    Verifier v{&sig, an.offset, onMatch, ctx};
    const uint8_t* lo = begin + an.offset;    // first anchor position
    const uint8_t* hi = end - n + an.offset;  // last anchor position
    if (an.pair) {
        if (CurrentPath() == ScannerPathKind::Avx2)
            PairScanAvx2(lo, hi, an.a, an.b, v);
        else
            PairScanSse2(lo, hi, an.a, an.b, v);
    } else {
        ByteScan(lo, hi, an.a, v);
    }
    return v.count;
}

size_t NaiveScanRange(const Signature& sig, const uint8_t* begin, const uint8_t* end,
                      void (*onMatch)(const uint8_t*, void*), void* ctx) {
    size_t n = sig.size();
    if (n == 0 || !sig.mask[0] || end < begin || static_cast<size_t>(end - begin) < n) return 0;
    size_t count = 0;
    for (const uint8_t* s = begin; s + n <= end; ++s) {
        if (s[0] != sig.bytes[0]) continue;
        size_t i = 1;
        while (i < n && (!sig.mask[i] || s[i] == sig.bytes[i])) ++i;
        if (i == n) {
            ++count;
            if (onMatch) onMatch(s, ctx);
        }
    }
    return count;
}

size_t CountSignature(const PeImage& image, const Signature& sig, const uint8_t** first) {
    struct Ctx {
        const uint8_t* first = nullptr;
    } c;
    size_t total = 0;
    for (const PeSection& s : image.sections) {
        if (!(s.characteristics & kSectionExecute)) continue;
        const uint8_t* b = image.base + s.rva;
        total += ScanRange(
            sig, b, b + s.size,
            [](const uint8_t* at, void* p) {
                auto* cc = static_cast<Ctx*>(p);
                if (!cc->first) cc->first = at;
            },
            &c);
    }
    if (first) *first = c.first;
    return total;
}

uintptr_t FindSignatureIn(const PeImage& image, const char* topic, const char* pattern, const char* name) {
    Signature sig;
    if (!pattern || !ParseSignature(pattern, &sig)) {
        // An empty pattern is no lookup at all; a malformed one is a fault in our own table.
        if (pattern && *pattern && std::string_view(pattern).find_first_not_of(" \t") != std::string_view::npos)
            Log("%s %s: ongeldig patroon - staat uit", topic, name);
        return 0;
    }
    const uint8_t* first = nullptr;
    size_t count = image.base ? CountSignature(image, sig, &first) : 0;
    if (count == 1) {
        Log("%s %s op RVA 0x%llX", topic, name, static_cast<unsigned long long>(first - image.base));
        return reinterpret_cast<uintptr_t>(first);
    }
    Log("%s %s: %d treffers, verwacht 1 - staat uit", topic, name, static_cast<int>(count));
    return 0;
}

uintptr_t FindSignature(const char* topic, const char* pattern, const char* name) {
    return FindSignatureIn(GameImage(), topic, pattern, name);
}

uintptr_t ResolveRel32(uintptr_t address, int dispOffset, int length) {
    int32_t disp;
    std::memcpy(&disp, reinterpret_cast<const void*>(address + dispOffset), sizeof disp);
    return address + static_cast<uintptr_t>(length) + static_cast<uintptr_t>(static_cast<intptr_t>(disp));
}

bool IsFunctionStartIn(const PeImage& image, uintptr_t address) {
    uintptr_t base = reinterpret_cast<uintptr_t>(image.base);
    if (!image.base || image.exception_rva == 0 || address < base || address - base >= image.size) return false;
    uint32_t rva = static_cast<uint32_t>(address - base);
    const uint8_t* dir = image.base + image.exception_rva;
    size_t lo = 0, hi = image.exception_size / 12;
    while (lo < hi) {
        size_t mid = lo + (hi - lo) / 2;
        uint32_t begin;
        std::memcpy(&begin, dir + mid * 12, 4);
        if (begin == rva) return true;
        if (begin < rva)
            lo = mid + 1;
        else
            hi = mid;
    }
    return false;
}

bool IsFunctionStart(uintptr_t address) { return IsFunctionStartIn(GameImage(), address); }

uint32_t TypeNameHash(const char* name) {
    uint32_t h = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p; ++p) h = h * 31 + *p;
    return h;
}

uintptr_t FindVtableByTypeNameIn(const PeImage& image, const char* topic, const char* name) {
    const PeSection* data = FindSection(image, ".data");
    const PeSection* rdata = FindSection(image, ".rdata");
    const PeSection* text = FindSection(image, ".text");
    if (!image.base || !data || !rdata || !text) return 0;
    const uint8_t* base = image.base;
    const uint32_t hash = TypeNameHash(name);

    auto u64At = [](const uint8_t* p) {
        uint64_t v;
        std::memcpy(&v, p, 8);
        return v;
    };
    // Aligned 8-byte slots of .rdata holding one of `values`.
    auto rdataSlotsHolding = [&](const std::unordered_set<uint64_t>& values) {
        std::vector<uintptr_t> slots;
        uintptr_t b = reinterpret_cast<uintptr_t>(base + rdata->rva);
        uintptr_t e = b + rdata->size;
        for (uintptr_t p = (b + 7) & ~uintptr_t{7}; p + 8 <= e; p += 8)
            if (values.count(u64At(reinterpret_cast<const uint8_t*>(p)))) slots.push_back(p);
        return slots;
    };

    // 1. places in .data holding the name's hash
    std::unordered_set<uint64_t> hash_places;
    const uint8_t* d = base + data->rva;
    for (size_t off = 0; off + 4 <= data->size; off += 4) {
        uint32_t v;
        std::memcpy(&v, d + off, 4);
        if (v == hash) hash_places.insert(reinterpret_cast<uintptr_t>(d + off));
    }
    if (hash_places.empty()) {
        Log("%s %zu vtables gevonden voor %s, verwacht 1", topic, size_t{0}, name);
        return 0;
    }
    // 2. type descriptors: the hash pointer sits 40 bytes into the descriptor
    std::unordered_set<uint64_t> descriptors;
    for (uintptr_t slot : rdataSlotsHolding(hash_places)) descriptors.insert(slot - 40);
    // 3. functions "lea rax, [descriptor]; ret"
    std::unordered_set<uint64_t> getters;
    if (!descriptors.empty()) {
        Signature lea;
        ParseSignature("48 8D 05 ?? ?? ?? ?? C3", &lea);
        struct Ctx {
            const std::unordered_set<uint64_t>* descriptors;
            std::unordered_set<uint64_t>* getters;
        } c{&descriptors, &getters};
        const uint8_t* t = base + text->rva;
        ScanRange(
            lea, t, t + text->size,
            [](const uint8_t* at, void* p) {
                auto* cc = static_cast<Ctx*>(p);
                uintptr_t target = ResolveRel32(reinterpret_cast<uintptr_t>(at), 3, 7);
                if (cc->descriptors->count(target)) cc->getters->insert(reinterpret_cast<uintptr_t>(at));
            },
            &c);
    }
    // 4. slot 5 of a vtable holds such a function
    std::vector<uintptr_t> vtables;
    if (!getters.empty())
        for (uintptr_t slot : rdataSlotsHolding(getters)) vtables.push_back(slot - 40);
    std::sort(vtables.begin(), vtables.end());
    vtables.erase(std::unique(vtables.begin(), vtables.end()), vtables.end());
    if (vtables.size() == 1) return vtables[0];
    Log("%s %zu vtables gevonden voor %s, verwacht 1", topic, vtables.size(), name);
    return 0;
}

uintptr_t FindVtableByTypeName(const char* topic, const char* name) {
    return FindVtableByTypeNameIn(GameImage(), topic, name);
}

}  // namespace vorlan
