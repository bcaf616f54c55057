// The client's datagram readers. They run on the game's main thread for every datagram, so each
// message parser finds all the keys it needs in one pass over the text (FindKeys) instead of one
// search per key, and numbers in the wire's own short formats skip the general conversion.
//
// Index
//   Text helpers     FindChar, Clip (C-string end), FindQuoted, SkipSpacesColons, ParseNumberAt
//   Key index        KeySet, MakeKeys, bit masks, FindKeys
//   At a position    NumberAfter, StringAfter (escapes), StringViewAfter, StringInto, name
//                    readers, arrays, exact integers
//   Primitives       IsType, ScanNumber, ScanString, ReadRsName, ReadListName, arrays, truncation
//   Dispatch         ClassifyDatagram
//   Messages         rs, vs, verkeer, clock_reply, chat, wereld, regels, beheerder, welkom, weiger,
//                    kick, players list
//   Launcher test    IsPong, IsTestWelkom, IsTestWeiger, ReadExactInt
#include "protocol/reader.h"
#include "protocol/utf8.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vorlan {
namespace {

constexpr size_t npos = std::string_view::npos;

// Needles and keys are a few bytes long: a plain loop beats a library call.
inline bool SameBytes(const char* a, const char* b, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        if (a[i] != b[i]) return false;
    }
    return true;
}

// Position of the first byte `c` in text[from, limit), or npos. Inline, 16 bytes at a time: the
// distances in a datagram are short, and a library call costs more than the search itself.
[[gnu::always_inline]] inline size_t FindChar(std::string_view text, char c, size_t from, size_t limit = npos) {
    const char* s = text.data();
    const size_t n = std::min(limit, text.size());
    size_t p = from;
#if defined(__SSE2__)
    const __m128i wanted = _mm_set1_epi8(c);
    for (; p + 16 <= n; p += 16) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + p));
        const uint32_t mask = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, wanted)));
        if (mask) return p + static_cast<size_t>(std::countr_zero(mask));
    }
    if (p < n && n >= 16) {
        // The last 16 bytes of the range, without the ones already seen.
        const size_t base = n - 16;
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + base));
        const uint32_t mask = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, wanted))) >> (p - base);
        return mask ? p + static_cast<size_t>(std::countr_zero(mask)) : npos;
    }
#endif
    for (; p < n; ++p) {
        if (s[p] == c) return p;
    }
    return npos;
}

// The received text ends at its first zero byte. Most datagrams are short: their first 256 bytes
// are searched inline, the rest of a long one by the library's search.
std::string_view Clip(std::string_view s) {
    constexpr size_t kInline = 256;
    const size_t z = FindChar(s, '\0', 0, kInline);
    if (z != npos) return s.substr(0, z);
    if (s.size() <= kInline) return s;
    const void* far = std::memchr(s.data() + kInline, 0, s.size() - kInline);
    return far ? s.substr(0, static_cast<size_t>(static_cast<const char*>(far) - s.data())) : s;
}

// Position of the first occurrence of `needle` at or after `from`, or npos. string_view::find
// walks multi-byte needles byte by byte; a search for the first byte skips ahead much faster.
size_t FindBytes(std::string_view text, std::string_view needle, size_t from = 0) {
    if (needle.empty()) return from <= text.size() ? from : npos;
    while (from < text.size() && needle.size() <= text.size() - from) {
        const size_t span = text.size() - from - needle.size() + 1;
        const size_t p = FindChar(text, needle[0], from, from + span);
        if (p == npos) return npos;
        if (SameBytes(text.data() + p + 1, needle.data() + 1, needle.size() - 1)) return p;
        from = p + 1;
    }
    return npos;
}

// Position of the first "<key>" (with quotes) or npos. Searching for the key's own bytes first
// skips the many quotes of a JSON text that cannot start a match.
size_t FindQuoted(std::string_view text, std::string_view key) {
    if (key.empty() || key.size() > 60) return npos;
    char buf[64];
    std::memcpy(buf, key.data(), key.size());
    buf[key.size()] = '"';
    const std::string_view needle(buf, key.size() + 1);
    size_t from = 1;
    while (true) {
        const size_t p = FindBytes(text, needle, from);
        if (p == npos) return npos;
        if (text[p - 1] == '"') return p - 1;
        from = p + 1;
    }
}

size_t SkipSpacesColons(std::string_view text, size_t p) {
    while (p < text.size() && (text[p] == ' ' || text[p] == ':')) ++p;
    return p;
}

size_t SkipSpacesCommas(std::string_view text, size_t p) {
    while (p < text.size() && (text[p] == ' ' || text[p] == ',')) ++p;
    return p;
}

bool IsCSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Decimal exponent of the leading significant digit of a number text that from_chars found out
// of range: positive means too large, negative too small. The exponent is clamped so that absurd
// lengths cannot overflow it.
int64_t OrderOfMagnitude(const char* first, const char* last) {
    bool seen_digit = false, in_fraction = false;
    int64_t integer_digits = 0, fraction_zeros = 0;
    const char* c = first;
    for (; c < last; ++c) {
        if (*c == '.') {
            in_fraction = true;
        } else if (*c >= '0' && *c <= '9') {
            if (!in_fraction) {
                if (seen_digit || *c != '0') ++integer_digits;
            } else if (integer_digits == 0 && !seen_digit) {
                if (*c == '0') ++fraction_zeros;
            }
            if (*c != '0') seen_digit = true;
        } else {
            break;
        }
    }
    // Position of the first non-zero digit relative to the decimal point.
    const int64_t leading = integer_digits > 0 ? integer_digits - 1 : -(fraction_zeros + 1);
    int64_t exponent = 0;
    if (c < last && (*c == 'e' || *c == 'E')) {
        ++c;
        bool negative = false;
        if (c < last && (*c == '+' || *c == '-')) negative = *c++ == '-';
        for (; c < last && *c >= '0' && *c <= '9'; ++c) {
            if (exponent < 1'000'000'000) exponent = exponent * 10 + (*c - '0');
        }
        if (negative) exponent = -exponent;
    }
    return leading + exponent;
}

// strtod's decimal grammar (leading white space, optional sign, digits with optional fraction and
// exponent, inf, nan) without its locale: a game that switched the C locale to a decimal comma
// must not change what the protocol means. On success `p` moves past the number.
[[gnu::noinline]] bool ReadNumberGeneral(std::string_view text, size_t& p, double& out) {
    size_t q = p;
    while (q < text.size() && IsCSpace(text[q])) ++q;
    bool negative = false;
    if (q < text.size() && (text[q] == '+' || text[q] == '-')) {
        negative = text[q] == '-';
        ++q;
        if (q < text.size() && (text[q] == '+' || text[q] == '-')) return false;
    }
    double v = 0;
    const char* first = text.data() + q;
    const char* last = text.data() + text.size();
    auto r = std::from_chars(first, last, v, std::chars_format::general);
    if (r.ec == std::errc::invalid_argument) return false;
    if (r.ec == std::errc::result_out_of_range) {
        // As strtod: a value too large becomes infinity, one too small becomes zero (both keep the
        // sign). Which of the two is decided by the magnitude, not by the exponent's sign alone:
        // "1000...0e-10" with enough zeros is still too large.
        v = OrderOfMagnitude(first, r.ptr) > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    }
    p = static_cast<size_t>(r.ptr - text.data());
    out = negative ? -v : v;
    return true;
}

// Powers of ten that a double holds exactly.
constexpr double kExactPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                        1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The same result as ReadNumberGeneral. Wire numbers are short ("%.3f" and friends): with at most
// 19 digits, a mantissa below 2^53 and a power of ten up to 22, one multiplication or
// division of two exact doubles is already the correctly rounded value that strtod gives. Anything
// else (white space, inf, nan, long or far-out numbers) takes the general path. Inlined: a traffic
// datagram holds 250 numbers, and a call keeps the position in memory between them.
[[gnu::always_inline]] inline bool ReadNumber(std::string_view text, size_t& p, double& out) {
    const char* s = text.data();
    const size_t n = text.size();
    size_t q = p;
    bool negative = false;
    if (q < n && (s[q] == '-' || s[q] == '+')) negative = s[q++] == '-';
    // Up to 19 digits fit a 64-bit mantissa; longer numbers wrap here and take the general path.
    uint64_t mantissa = 0;
    size_t digits = 0, fraction_digits = 0;
    for (; q < n && static_cast<unsigned char>(s[q] - '0') < 10; ++q, ++digits) {
        mantissa = mantissa * 10 + static_cast<unsigned char>(s[q] - '0');
    }
    if (q < n && s[q] == '.') {
        const size_t fraction = ++q;
        for (; q < n && static_cast<unsigned char>(s[q] - '0') < 10; ++q) {
            mantissa = mantissa * 10 + static_cast<unsigned char>(s[q] - '0');
        }
        fraction_digits = q - fraction;
        digits += fraction_digits;
    }
    if (digits > 19) return ReadNumberGeneral(text, p, out);
    if (digits == 0) return ReadNumberGeneral(text, p, out);
    int exponent = 0;
    if (q < n && (s[q] == 'e' || s[q] == 'E')) {
        size_t e = q + 1;
        bool exponent_negative = false;
        if (e < n && (s[e] == '+' || s[e] == '-')) exponent_negative = s[e++] == '-';
        if (e >= n || s[e] < '0' || s[e] > '9') return ReadNumberGeneral(text, p, out);
        for (; e < n && s[e] >= '0' && s[e] <= '9'; ++e) {
            if (exponent > 1000) return ReadNumberGeneral(text, p, out);
            exponent = exponent * 10 + (s[e] - '0');
        }
        if (exponent_negative) exponent = -exponent;
        q = e;
    }
    double v = 0;
    if (mantissa != 0) {
        const int power = exponent - static_cast<int>(fraction_digits);
        if (mantissa > (uint64_t(1) << 53) || power < -22 || power > 22) return ReadNumberGeneral(text, p, out);
        v = power >= 0 ? double(mantissa) * kExactPowersOfTen[power] : double(mantissa) / kExactPowersOfTen[-power];
    }
    p = q;
    out = negative ? -v : v;
    return true;
}

// Returned through a reference above: an optional<double> built inside a function that is not
// inlined costs a store-forwarding stall on every number.
[[gnu::always_inline]] inline std::optional<double> ParseNumberAt(std::string_view text, size_t& p) {
    double v;
    if (!ReadNumber(text, p, v)) return std::nullopt;
    return v;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Four hex digits at text[p..p+4), or -1.
int32_t Hex4(std::string_view text, size_t p) {
    if (p + 4 > text.size()) return -1;
    int32_t v = 0;
    for (size_t i = 0; i < 4; ++i) {
        int h = HexValue(text[p + i]);
        if (h < 0) return -1;
        v = v * 16 + h;
    }
    return v;
}

bool IsExactly(const std::optional<double>& v, double x) { return v && *v == x; }

// ---- Key index -----------------------------------------------------------------------------------
//
// The rules say "the first occurrence of the quoted key anywhere". Keys hold no '"', so every
// occurrence of "<key>" is a pair of neighbouring quote bytes of the text with exactly the key's
// bytes between them (escaped quotes included: the search never knew about escapes). One pass over
// the quote bytes therefore finds the first occurrence of every key a message needs, where the
// old way searched the whole text once per key.

constexpr size_t kMaxKeyBytes = 15;
constexpr size_t kMissing = npos;

struct Key {
    std::string_view name;
    // Exact bytes that must follow the closing quote ("q":[ , "name":" , "spelers": ...): the first
    // occurrence of the whole sequence counts then.
    std::string_view then = {};
};

template <size_t N>
struct KeySet {
    static_assert(N <= 32, "one bit per key");
    Key keys[N];
    uint64_t packed[N] = {};       // the first 8 bytes of each name, little-endian
    uint64_t then_packed[N] = {};  // the first 8 "then" bytes, little-endian
    uint64_t then_mask[N] = {};    // the bytes of then_packed that count
    // The key's name, the closing quote and the "then" bytes, to be compared with one load, when
    // they fit 16 bytes: whole_size is their length (else 0), whole_bits one bit per byte.
    char whole[N][16] = {};
    uint32_t whole_bits[N] = {};
    uint8_t whole_size[N] = {};
    uint32_t by_first[256] = {};
    uint32_t by_size[kMaxKeyBytes + 1] = {};
    unsigned char first_low = 255, first_span = 0;  // the names' first bytes lie in low .. low + span
    bool then_long = false;                         // some key's "then" is longer than 8 bytes
};

constexpr uint64_t PackLittleEndian(std::string_view bytes) {
    uint64_t v = 0;
    for (size_t j = 0; j < bytes.size() && j < 8; ++j) v |= uint64_t(static_cast<unsigned char>(bytes[j])) << (8 * j);
    return v;
}

constexpr uint64_t LowBytesMask(size_t bytes) { return bytes >= 8 ? ~uint64_t(0) : (uint64_t(1) << (8 * bytes)) - 1; }

template <size_t N>
consteval KeySet<N> MakeKeys(const Key (&keys)[N]) {
    KeySet<N> set{};
    for (size_t i = 0; i < N; ++i) {
        const std::string_view name = keys[i].name;
        if (name.empty() || name.size() > kMaxKeyBytes || name.find('"') != npos) throw "unusable key";
        set.keys[i] = keys[i];
        set.packed[i] = PackLittleEndian(name);
        set.then_packed[i] = PackLittleEndian(keys[i].then);
        set.then_mask[i] = LowBytesMask(keys[i].then.size());
        if (keys[i].then.size() > 8) set.then_long = true;
        const size_t whole = name.size() + 1 + keys[i].then.size();
        if (whole <= 16) {
            for (size_t j = 0; j < name.size(); ++j) set.whole[i][j] = name[j];
            set.whole[i][name.size()] = '"';
            for (size_t j = 0; j < keys[i].then.size(); ++j) set.whole[i][name.size() + 1 + j] = keys[i].then[j];
            set.whole_bits[i] = (1u << whole) - 1;
            set.whole_size[i] = static_cast<uint8_t>(whole);
        }
        for (size_t j = 0; j < i; ++j) {
            if (keys[j].name == name) throw "a name twice";  // one key per segment
        }
        set.by_first[static_cast<unsigned char>(name[0])] |= 1u << i;
        set.by_size[name.size()] |= 1u << i;
    }
    unsigned char high = 0;
    for (size_t i = 0; i < N; ++i) {
        const auto c = static_cast<unsigned char>(keys[i].name[0]);
        set.first_low = std::min(set.first_low, c);
        high = std::max(high, c);
    }
    set.first_span = static_cast<unsigned char>(high - set.first_low);
    return set;
}

// Byte tests for Mask16: a quote, or a byte in low .. low + span (unsigned).
struct Quotes {
#if defined(__SSE2__)
    uint32_t operator()(__m128i chunk) const {
        return static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, _mm_set1_epi8('"'))));
    }
#endif
    bool operator()(char c) const { return c == '"'; }
};
struct InRange {
    unsigned char low, span;
#if defined(__SSE2__)
    uint32_t operator()(__m128i chunk) const {
        const __m128i offset = _mm_sub_epi8(chunk, _mm_set1_epi8(static_cast<char>(low)));
        const __m128i top = _mm_set1_epi8(static_cast<char>(span));
        return static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(offset, top), top)));
    }
#endif
    bool operator()(char c) const { return static_cast<unsigned char>(c - low) <= span; }
};

// Bit k set when s[pos + k] passes `match`, for the bytes pos .. pos + 15 that lie before n. Near
// the end the 16 bytes before n are read and shifted down, so nothing past the text is touched.
template <class Match>
[[gnu::always_inline]] inline uint64_t Mask16(const char* s, size_t n, size_t pos, Match match) {
    if (pos >= n) return 0;
#if defined(__SSE2__)
    if (pos + 16 <= n) return match(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + pos)));
    if (n >= 16) return match(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + n - 16))) >> (pos - (n - 16));
#endif
    uint64_t mask = 0;
    for (size_t k = pos; k < n && k < pos + 16; ++k) mask |= uint64_t(match(s[k])) << (k - pos);
    return mask;
}

// Bits for the 64 bytes from pos (those before n). Bytes up to `readable` (at least n) may be
// read, and are when that saves the careful reads near n; their bits are dropped.
template <class Match>
[[gnu::always_inline]] inline uint64_t Mask64(const char* s, size_t n, size_t readable, size_t pos, Match match) {
#if defined(__SSE2__)
    if (pos + 64 <= readable) {
        auto at = [&](size_t k) __attribute__((always_inline)) {
            return uint64_t(match(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + pos + k))));
        };
        const uint64_t bits = at(0) | (at(16) << 16) | (at(32) << 32) | (at(48) << 48);
        if (pos + 64 <= n) return bits;
        return pos < n ? bits & ((uint64_t(1) << (n - pos)) - 1) : 0;
    }
#endif
    return Mask16(s, n, pos, match) | (Mask16(s, n, pos + 16, match) << 16) | (Mask16(s, n, pos + 32, match) << 32) |
           (Mask16(s, n, pos + 48, match) << 48);
}

// Whether the segment s[begin, begin + size), which the size and first-byte tables already let
// through for key i, is the key followed by its "then" bytes from `after` on.
template <size_t N>
[[gnu::always_inline]] inline bool KeyAt(const char* s, size_t n, const KeySet<N>& set, int i, size_t begin,
                                         size_t size, size_t after) {
    const char* segment = s + begin;
    if (std::endian::native == std::endian::little && size <= 8 && begin + 8 <= n) {
        // One load instead of a byte loop; the bytes past the segment are masked off.
        uint64_t word;
        std::memcpy(&word, segment, 8);
        if (((word ^ set.packed[i]) & LowBytesMask(size)) != 0) return false;
    } else if (!SameBytes(segment, set.keys[i].name.data(), size)) {
        return false;
    }
    const std::string_view then = set.keys[i].then;
    if (then.size() > n - after) return false;
    if (std::endian::native == std::endian::little && !set.then_long && after + 8 <= n) {
        uint64_t word;
        std::memcpy(&word, s + after, 8);
        return ((word ^ set.then_packed[i]) & set.then_mask[i]) == 0;
    }
    return SameBytes(s + after, then.data(), then.size());
}

// at[i] = the position right after the first occurrence of key i (after its "then" bytes), or
// kMissing. A key's occurrence is a quote, the key's bytes without a quote among them, and a
// quote: so only the quotes followed by a byte that can start a key are looked at, with the
// distance to the next quote taken from the same bit mask. The text is read in windows of 64
// bytes that start 48 apart: a segment that starts in the first 48 closes inside the window or
// is longer than any key. In ascending order, so the first occurrence counts.
//
// `readable`, when above the text's size, is how many bytes from its start may be read all the
// same (the rest of the datagram around a players-list object).
template <size_t N>
void FindKeys(std::string_view text, const KeySet<N>& set, size_t (&at)[N], size_t readable = 0) {
    for (size_t& a : at) a = kMissing;
    const char* const s = text.data();
    const size_t n = text.size();
    readable = std::max(readable, n);
    uint32_t open = N == 32 ? ~0u : (1u << N) - 1;
    const InRange first{set.first_low, set.first_span};
    for (size_t i = 0; i + 1 < n; i += 48) {
        const bool last = i + 64 >= n;
        const uint64_t quotes = Mask64(s, n, readable, i, Quotes{});
        if (!quotes) {
            if (last) return;
            continue;
        }
        // Quotes followed by a possible first byte (bit k: s[i + k] and s[i + k + 1]).
        uint64_t starts = quotes & Mask64(s, n, readable, i + 1, first);
        if (!last) starts &= (uint64_t(1) << 48) - 1;
        for (; starts; starts &= starts - 1) {
            const int k = std::countr_zero(starts);
            const uint64_t after = quotes >> (k + 1);  // k < 63, as s[i + k + 1] lies in the text
            if (!after) continue;                      // no closing quote, or one too far
            const size_t size = static_cast<size_t>(std::countr_zero(after));
            if (size > kMaxKeyBytes) continue;
            const size_t q = i + static_cast<size_t>(k);
            uint32_t candidates = set.by_size[size] & set.by_first[static_cast<unsigned char>(s[q + 1])] & open;
            while (candidates) {
                const int key = std::countr_zero(candidates);
                candidates &= candidates - 1;
#if defined(__SSE2__)
                if (set.whole_size[key] != 0 && set.whole_size[key] <= n - q - 1 && q + 17 <= readable) {
                    const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + q + 1));
                    const __m128i want = _mm_loadu_si128(reinterpret_cast<const __m128i*>(set.whole[key]));
                    const uint32_t same = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(here, want)));
                    if ((same & set.whole_bits[key]) != set.whole_bits[key]) continue;
                    at[key] = q + 1 + set.whole_size[key];
                } else
#endif
                {
                    if (!KeyAt(s, n, set, key, q + 1, size, q + 2 + size)) continue;
                    at[key] = q + 2 + size + set.keys[key].then.size();
                }
                open &= ~(1u << key);
                if (open == 0) return;
                break;  // names differ: no other key has these bytes
            }
        }
        if (last) return;
    }
}

// ---- Readers at a known position -----------------------------------------------------------------

// Inlined for the same reason as ParseNumberAt.
[[gnu::always_inline]] inline std::optional<double> NumberAfter(std::string_view text, size_t at) {
    if (at == kMissing) return std::nullopt;
    size_t p = SkipSpacesColons(text, at);
    return ParseNumberAt(text, p);
}

[[gnu::always_inline]] inline double NumberAfterOr(std::string_view text, size_t at, double fallback) {
    if (at == kMissing) return fallback;
    size_t p = SkipSpacesColons(text, at);
    double v;
    return ReadNumber(text, p, v) ? v : fallback;
}

// Position of the first '"' or '\\' at or after `p`, or `n`.
[[gnu::always_inline]] inline size_t FindQuoteOrBackslash(const char* s, size_t p, size_t n) {
#if defined(__SSE2__)
    const __m128i quotes = _mm_set1_epi8('"');
    const __m128i backslashes = _mm_set1_epi8('\\');
    for (; p + 16 <= n; p += 16) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + p));
        const uint32_t mask = static_cast<uint32_t>(
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(chunk, quotes), _mm_cmpeq_epi8(chunk, backslashes))));
        if (mask) return p + std::countr_zero(mask);
    }
#endif
    for (; p < n; ++p) {
        if (s[p] == '"' || s[p] == '\\') return p;
    }
    return n;
}

// Decodes the string body that starts at `p` (after its opening quote) into `o`, which has room for
// `room` bytes. Returns the bytes written, or nothing when they would not fit.
std::optional<size_t> DecodeString(std::string_view text, size_t p, char* o, size_t room) {
    const char* s = text.data();
    const size_t n = text.size();
    char* const begin = o;
    char* const limit = o + room;
    while (p < n) {
#if defined(__SSE2__)
        // Scan and copy in one: 16 bytes are stored whole while there is room for them, and the
        // output moves on only past the plain ones.
        bool special = false;
        while (p + 16 <= n && limit - o >= 16) {
            const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + p));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o), chunk);
            const uint32_t mask = static_cast<uint32_t>(_mm_movemask_epi8(
                _mm_or_si128(_mm_cmpeq_epi8(chunk, _mm_set1_epi8('"')), _mm_cmpeq_epi8(chunk, _mm_set1_epi8('\\')))));
            if (mask) {
                const size_t k = static_cast<size_t>(std::countr_zero(mask));
                p += k;
                o += k;
                special = true;
                break;
            }
            p += 16;
            o += 16;
        }
        if (!special)
#endif
        {
            const size_t run = FindQuoteOrBackslash(s, p, n);
            if (run - p > static_cast<size_t>(limit - o)) return std::nullopt;
            std::memcpy(o, s + p, run - p);
            o += run - p;
            p = run;
        }
        if (p >= n || s[p] == '"') break;
        if (p + 1 >= n) break;  // backslash at the very end
        if (limit - o < 4) return std::nullopt;
        const char e = s[p + 1];
        p += 2;
        if (e == 'n' || e == 't') {
            *o++ = ' ';
        } else if (e == 'r') {
            // dropped
        } else if (e == 'u') {
            int32_t cp = Hex4(text, p);
            if (cp < 0) break;  // a bad digit ends the string
            p += 4;
            if (cp >= 0xD800 && cp <= 0xDBFF && p + 1 < n && s[p] == '\\' && s[p + 1] == 'u') {
                const int32_t low = Hex4(text, p + 2);
                if (low >= 0xDC00 && low <= 0xDFFF) {
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                    p += 6;
                }
            }
            if (cp >= 0x20) o += EncodeUtf8(uint32_t(cp), o);
        } else {
            *o++ = e;
        }
    }
    return static_cast<size_t>(o - begin);
}

std::optional<std::string> StringAfter(std::string_view text, size_t at) {
    if (at == kMissing) return std::nullopt;
    size_t p = SkipSpacesColons(text, at);
    if (p >= text.size() || text[p] != '"') return std::nullopt;
    ++p;
    const size_t run = FindQuoteOrBackslash(text.data(), p, text.size());
    if (run == text.size() || text[run] == '"') return std::string(text.substr(p, run - p));  // no escapes
    // Most strings are short: decode them on the stack and allocate once for the result.
    char small[512];
    if (const auto size = DecodeString(text, p, small, sizeof small)) return std::string(small, *size);
    // A long one: the decoded text is never longer than the bytes it comes from (plus the room
    // DecodeString keeps free for one escape).
    const char* s = text.data();
    const size_t n = text.size();
    size_t end = p;
    while ((end = FindQuoteOrBackslash(s, end, n)) < n && s[end] == '\\') end += 2;
    std::string out(std::min(end, n) - p + 4, '\0');
    out.resize(DecodeString(text, p, out.data(), out.size()).value_or(0));
    return out;
}

// The decoded string value at `at` without a copy where it can: a view of the text itself when the
// value holds no escape, else of `small` (or, for a long one, of `spill`). The same value as
// StringAfter; nullopt when there is none.
[[gnu::noinline]] std::string_view DecodedView(std::string_view text, size_t at, size_t p, char (&small)[512],
                                               std::string& spill) {
    if (const auto size = DecodeString(text, p, small, sizeof small)) return std::string_view(small, *size);
    spill = *StringAfter(text, at);
    return std::string_view(spill);
}

[[gnu::always_inline]] inline std::optional<std::string_view> StringViewAfter(std::string_view text, size_t at,
                                                                              char (&small)[512], std::string& spill) {
    if (at == kMissing) return std::nullopt;
    size_t p = SkipSpacesColons(text, at);
    if (p >= text.size() || text[p] != '"') return std::nullopt;
    ++p;
    const size_t run = FindQuoteOrBackslash(text.data(), p, text.size());
    if (run == text.size() || text[run] == '"') return text.substr(p, run - p);
    return DecodedView(text, at, p, small, spill);
}

// A value with escapes, whose body starts at p.
[[gnu::noinline]] void EscapedStringInto(std::string_view text, size_t at, size_t p, std::string& out, size_t max) {
    char small[512];
    std::string spill;
    out.assign(CutUtf8(DecodedView(text, at, p, small, spill), max));
}

[[gnu::always_inline]] inline void StringInto(std::string_view text, size_t at, std::string& out, size_t max = npos) {
    if (at == kMissing) return;
    size_t p = SkipSpacesColons(text, at);
    if (p >= text.size() || text[p] != '"') return;
    ++p;
    const size_t run = FindQuoteOrBackslash(text.data(), p, text.size());
    if (run == text.size() || text[run] == '"') {
        out.assign(CutUtf8(text.substr(p, run - p), max));  // no escapes: the text's own bytes
        return;
    }
    EscapedStringInto(text, at, p, out, max);
}

// A relayed state's name: spaces and colons, '"', raw bytes up to the next '"'. The remote
// sample's name is a text field of the shared block, so it is cut at a character boundary (unlike
// the players list's, which is cut at the byte).
std::string_view RsNameAfter(std::string_view text, size_t at) {
    if (at == kMissing) return {};
    const size_t p = SkipSpacesColons(text, at);
    if (p >= text.size() || text[p] != '"') return {};
    const size_t end = FindChar(text, '"', p + 1);
    if (end == npos) return {};
    return CutUtf8(text.substr(p + 1, end - p - 1), kMaxNameBytes);
}

// A players-list name: `at` is right after "name":" ; the bytes up to the next '"'.
std::string_view ListNameAfter(std::string_view text, size_t at) {
    if (at == kMissing) return {};
    const size_t end = FindChar(text, '"', at);
    if (end == npos) return {};
    return text.substr(at, std::min(end - at, kMaxNameBytes));
}

size_t NumbersAfter(std::string_view text, size_t at, double* out, size_t max) {
    if (at == kMissing) return 0;
    size_t p = at;
    size_t n = 0;
    while (n < max) {
        p = SkipSpacesCommas(text, p);
        if (!ReadNumber(text, p, out[n])) break;
        ++n;
    }
    return n;
}

// The integer right after an exact key: white space, sign, decimal digits; -1 without digits.
int32_t IntegerAfter(std::string_view text, size_t at) {
    if (at == kMissing) return -1;
    size_t p = at;
    while (p < text.size() && IsCSpace(text[p])) ++p;
    bool negative = false;
    if (p < text.size() && (text[p] == '-' || text[p] == '+')) negative = text[p++] == '-';
    int64_t v = 0;
    size_t digits = 0;
    while (p < text.size() && text[p] >= '0' && text[p] <= '9') {
        if (v < 10000000000LL) v = v * 10 + (text[p] - '0');
        ++p;
        ++digits;
    }
    if (digits == 0) return -1;
    if (negative) v = -v;
    if (v > std::numeric_limits<int32_t>::max()) v = std::numeric_limits<int32_t>::max();
    if (v < std::numeric_limits<int32_t>::min()) v = std::numeric_limits<int32_t>::min();
    return int32_t(v);
}

template <size_t N>
void CopyName(char (&dst)[N], std::string_view name) {
    static_assert(N > kMaxNameBytes);
    if (!name.empty()) std::memcpy(dst, name.data(), name.size());  // an empty view may hold null
}

}  // namespace

// ---- Primitives ----------------------------------------------------------------------------------

namespace {

// The type word of a datagram: the bytes between {"t":" and the next '"', when the text starts
// that way and the word is at most 24 bytes (the prefix buffer the rule describes).
std::string_view TypeWord(std::string_view text) {
    constexpr std::string_view kHead = "{\"t\":\"";
    if (!text.starts_with(kHead)) return {};
    const std::string_view rest = text.substr(kHead.size(), 25);
    const size_t end = rest.find('"');
    if (end == npos || end > 24) return {};
    return rest.substr(0, end);
}

// The rule as written: {"t":"<type>" formatted into a 32-byte buffer and compared with the start.
bool IsTypeIn(std::string_view text, std::string_view type) {
    if (type.size() > 24) return false;
    char prefix[32];
    std::memcpy(prefix, "{\"t\":\"", 6);
    std::memcpy(prefix + 6, type.data(), type.size());
    prefix[6 + type.size()] = '"';
    return text.starts_with(std::string_view(prefix, type.size() + 7));
}

}  // namespace

bool IsType(std::string_view datagram, std::string_view type) { return IsTypeIn(Clip(datagram), type); }

std::optional<double> ScanNumber(std::string_view datagram, std::string_view key) {
    const std::string_view text = Clip(datagram);
    const size_t p = FindQuoted(text, key);
    return p == npos ? std::nullopt : NumberAfter(text, p + key.size() + 2);
}

std::optional<std::string> ScanString(std::string_view datagram, std::string_view key) {
    const std::string_view text = Clip(datagram);
    const size_t p = FindQuoted(text, key);
    return p == npos ? std::nullopt : StringAfter(text, p + key.size() + 2);
}

std::string ReadRsName(std::string_view datagram) {
    const std::string_view text = Clip(datagram);
    const size_t p = FindQuoted(text, "name");
    return std::string(RsNameAfter(text, p == npos ? kMissing : p + 6));
}

std::string ReadListName(std::string_view object) {
    const std::string_view text = Clip(object);
    constexpr std::string_view key = "\"name\":\"";
    const size_t p = FindBytes(text, key);
    return std::string(ListNameAfter(text, p == npos ? kMissing : p + key.size()));
}

size_t ReadNumberArray(std::string_view datagram, std::string_view key, double* out, size_t max) {
    if (key.size() > 56) return 0;
    const std::string_view text = Clip(datagram);
    char buf[64];
    buf[0] = '"';
    std::memcpy(buf + 1, key.data(), key.size());
    std::memcpy(buf + 1 + key.size(), "\":[", 3);
    const size_t p = FindBytes(text, std::string_view(buf, key.size() + 4));
    return NumbersAfter(text, p == npos ? kMissing : p + key.size() + 4, out, max);
}

uint32_t TruncateU32(double v) {
    if (!std::isfinite(v) || std::fabs(v) >= 9.2e18) return 0;
    return static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(v)));
}

int32_t TruncateI32(double v) { return static_cast<int32_t>(TruncateU32(v)); }

uint64_t TruncateU64(double v) {
    if (!std::isfinite(v)) return 0;
    if (v >= 0) return v < 18446744073709551616.0 ? static_cast<uint64_t>(v) : 0;
    return v > -9.2e18 ? static_cast<uint64_t>(static_cast<int64_t>(v)) : 0;
}

// ---- Dispatch ------------------------------------------------------------------------------------

ServerMessage ClassifyDatagram(std::string_view datagram) {
    // The client tries the types in a fixed order, but a datagram has one type word, so looking
    // the word up once gives the same answer as trying each prefix in turn.
    static constexpr std::pair<std::string_view, ServerMessage> kTypes[] = {
        {"rs", ServerMessage::Rs},           {"vs", ServerMessage::Vs},
        {"verkeer", ServerMessage::Verkeer}, {"clock_reply", ServerMessage::ClockReply},
        {"chat", ServerMessage::Chat},       {"wereld", ServerMessage::Wereld},
        {"regels", ServerMessage::Regels},   {"beheerder", ServerMessage::Beheerder},
        {"wie", ServerMessage::Wie},         {"welkom", ServerMessage::Welkom},
        {"weiger", ServerMessage::Weiger},   {"kick", ServerMessage::Kick},
    };
    const std::string_view text = Clip(datagram);
    const std::string_view word = TypeWord(text);
    if (!word.empty()) {
        for (const auto& [type_word, type] : kTypes) {
            if (word == type_word) return type;
        }
    }
    if (FindQuoted(text, "players") != npos) return ServerMessage::PlayersList;
    return ServerMessage::Unknown;
}

bool IsControlMessage(ServerMessage type) {
    switch (type) {
        case ServerMessage::Chat:
        case ServerMessage::Wereld:
        case ServerMessage::Regels:
        case ServerMessage::Beheerder:
        case ServerMessage::Wie:
        case ServerMessage::Welkom:
        case ServerMessage::Weiger:
        case ServerMessage::Kick:
            return true;
        default:
            return false;
    }
}

// ---- Messages ------------------------------------------------------------------------------------

bool ParseRs(std::string_view datagram, RemoteSample& out) {
    enum { kId, kTs, kX, kZ, kY, kV, kL, kTh, kU, kRpm, kGas, kN, kTu, kSt, kQ, kTr, kTc, kName };
    static constexpr auto kKeys = MakeKeys<18>({{"id"},
                                                {"ts"},
                                                {"x"},
                                                {"z"},
                                                {"y"},
                                                {"v"},
                                                {"l"},
                                                {"th"},
                                                {"u"},
                                                {"rpm"},
                                                {"gas"},
                                                {"n"},
                                                {"tu"},
                                                {"st"},
                                                {"q", ":["},
                                                {"tr", ":["},
                                                {"tc"},
                                                {"name"}});
    const std::string_view text = Clip(datagram);
    size_t at[18];
    FindKeys(text, kKeys, at);
    const auto id = NumberAfter(text, at[kId]);
    const auto ts = NumberAfter(text, at[kTs]);
    const auto x = NumberAfter(text, at[kX]);
    const auto z = NumberAfter(text, at[kZ]);
    if (!id || !ts || !x || !z) return false;

    out = RemoteSample{};
    out.id = TruncateI32(*id);
    out.ts = TruncateU64(*ts);
    out.x = *x;
    out.z = *z;
    out.y = NumberAfterOr(text, at[kY], 0.0);
    out.speed = float(NumberAfterOr(text, at[kV], 0.0));
    out.lights = TruncateI32(NumberAfterOr(text, at[kL], 0.0));
    out.horn = TruncateI32(NumberAfterOr(text, at[kTh], 0.0));
    out.truck_version = TruncateI32(NumberAfterOr(text, at[kU], 0.0));
    out.rpm = float(NumberAfterOr(text, at[kRpm], 0.0));
    out.gas = float(NumberAfterOr(text, at[kGas], 0.0));
    out.n = TruncateI32(NumberAfterOr(text, at[kN], 0.0));
    out.trailer_version = TruncateI32(NumberAfterOr(text, at[kTu], 0.0));

    const auto st = NumberAfter(text, at[kSt]);
    out.steering = (st && std::isfinite(*st)) ? float(std::fmin(1.0, std::fmax(-1.0, *st)))
                                              : std::numeric_limits<float>::quiet_NaN();

    double q[4];
    if (NumbersAfter(text, at[kQ], q, 4) == 4) {
        for (int i = 0; i < 4; ++i) out.q[i] = float(q[i]);
    } else {
        out.q[0] = 1;
    }

    double tr[7];
    const bool trailer_pose = NumbersAfter(text, at[kTr], tr, 7) == 7;
    if (trailer_pose) {
        for (int i = 0; i < 7; ++i) out.trailer_pose[i] = float(tr[i]);
    }
    const auto tc = NumberAfter(text, at[kTc]);
    out.trailer = (tc && *tc != 0 && trailer_pose) ? 1 : 0;

    CopyName(out.name, RsNameAfter(text, at[kName]));
    return true;
}

void ParseVs(std::string_view datagram, VsMessage& out) {
    enum { kTs, kA };
    static constexpr auto kKeys = MakeKeys<2>({{"ts"}, {"a", ":["}});
    const std::string_view text = Clip(datagram);
    size_t at[2];
    FindKeys(text, kKeys, at);
    out.ts = TruncateU64(NumberAfterOr(text, at[kTs], 0.0));
    out.count = 0;
    if (at[kA] == kMissing) return;
    size_t p = at[kA];
    while (out.count < kMaxVsRows) {
        p = SkipSpacesCommas(text, p);
        if (p >= text.size() || text[p] != '[') break;
        ++p;
        double v[10];
        size_t n = 0;
        while (n < 10) {
            p = SkipSpacesCommas(text, p);
            if (!ReadNumber(text, p, v[n])) break;
            ++n;
        }
        // A row without its closing bracket (a datagram cut short) is not trusted.
        const size_t close = text.find(']', p);
        if (close == npos) break;
        p = close + 1;
        if (n < 9) continue;
        TrafficRow& r = out.rows[out.count++];
        r = TrafficRow{};
        r.vehicle_id = TruncateU32(v[0]);
        r.kind = TruncateU32(v[1]);
        r.x = v[2];
        r.y = v[3];
        r.z = v[4];
        for (int i = 0; i < 4; ++i) r.q[i] = float(v[5 + i]);
        r.speed = n >= 10 ? float(v[9]) : 0.0f;
    }
}

VerkeerMessage ParseVerkeer(std::string_view datagram) {
    enum { kDelen, kBaas };
    static constexpr auto kKeys = MakeKeys<2>({{"delen"}, {"baas"}});
    const std::string_view text = Clip(datagram);
    size_t at[2];
    FindKeys(text, kKeys, at);
    VerkeerMessage m;
    m.shared = IsExactly(NumberAfter(text, at[kDelen]), 1);
    m.leader = m.shared && IsExactly(NumberAfter(text, at[kBaas]), 1);
    return m;
}

std::optional<ClockReply> ParseClockReply(std::string_view datagram) {
    enum { kC, kS };
    static constexpr auto kKeys = MakeKeys<2>({{"c"}, {"s"}});
    const std::string_view text = Clip(datagram);
    size_t at[2];
    FindKeys(text, kKeys, at);
    const auto c = NumberAfter(text, at[kC]);
    const auto s = NumberAfter(text, at[kS]);
    if (!c || !s) return std::nullopt;
    return ClockReply{*c, *s};
}

ChatMessage ParseChat(std::string_view datagram) {
    enum { kNaam, kTekst, kSoort, kId, kNr };
    static constexpr auto kKeys = MakeKeys<5>({{"naam"}, {"tekst"}, {"soort"}, {"id"}, {"nr"}});
    const std::string_view text = Clip(datagram);
    size_t at[5];
    FindKeys(text, kKeys, at);
    ChatMessage m;
    StringInto(text, at[kNaam], m.name);
    StringInto(text, at[kTekst], m.text);
    char small[512];
    std::string spill;
    const auto kind = StringViewAfter(text, at[kSoort], small, spill);
    if (kind && *kind == "mededeling") {
        m.kind = kChatAnnouncement;
    } else if (kind && *kind == "systeem") {
        m.kind = kChatSystem;
    }
    m.sender_id = TruncateI32(NumberAfterOr(text, at[kId], 0.0));
    const auto nr = NumberAfter(text, at[kNr]);
    m.number = (nr && *nr > 0) ? TruncateU32(*nr) : 0;
    return m;
}

WereldMessage ParseWereld(std::string_view datagram) {
    enum { kTijd, kSnelheid, kWeer };
    static constexpr auto kKeys = MakeKeys<3>({{"tijd"}, {"snelheid"}, {"weer"}});
    const std::string_view text = Clip(datagram);
    size_t at[3];
    FindKeys(text, kKeys, at);
    WereldMessage m;
    const auto tijd = NumberAfter(text, at[kTijd]);
    if (tijd && *tijd >= 0 && *tijd < 10000000.0) m.time = *tijd;
    const auto snelheid = NumberAfter(text, at[kSnelheid]);
    if (snelheid && *snelheid >= 0 && *snelheid <= 1000) m.scale = *snelheid;
    const auto weer = NumberAfter(text, at[kWeer]);
    if (IsExactly(weer, 0)) m.weather = 0;
    if (IsExactly(weer, 1)) m.weather = 1;
    return m;
}

RegelsMessage ParseRegels(std::string_view datagram) {
    enum { kMax, kPauze, kConsole, kVerkeer };
    static constexpr auto kKeys = MakeKeys<4>({{"max"}, {"pauze"}, {"console"}, {"verkeer"}});
    const std::string_view text = Clip(datagram);
    size_t at[4];
    FindKeys(text, kKeys, at);
    RegelsMessage m;
    const auto max = NumberAfter(text, at[kMax]);
    if (max && *max >= 30 && *max <= 300 && std::floor(*max) == *max) m.speed_limit = int32_t(*max);
    m.pause_blocked = IsExactly(NumberAfter(text, at[kPauze]), 1);
    m.console_blocked = IsExactly(NumberAfter(text, at[kConsole]), 1);
    const auto verkeer = NumberAfter(text, at[kVerkeer]);
    if (verkeer && *verkeer >= 0 && *verkeer <= 10) {
        m.density = *verkeer;
        m.density_code = int32_t(*verkeer * 10 + 0.5) + 1;
    }
    return m;
}

bool ParseBeheerder(std::string_view datagram) {
    static constexpr auto kKeys = MakeKeys<1>({{"aan"}});
    const std::string_view text = Clip(datagram);
    size_t at[1];
    FindKeys(text, kKeys, at);
    return IsExactly(NumberAfter(text, at[0]), 1);
}

WelkomMessage ParseWelkom(std::string_view datagram) {
    enum { kId, kServer, kTekst, kAdmin, kCode, kReden, kSpelers, kMax };
    static constexpr auto kKeys =
        MakeKeys<8>({{"id"}, {"server"}, {"tekst"}, {"admin"}, {"code"}, {"reden"}, {"spelers", ":"}, {"max", ":"}});
    const std::string_view text = Clip(datagram);
    size_t at[8];
    FindKeys(text, kKeys, at);
    WelkomMessage m;
    m.id = TruncateI32(NumberAfterOr(text, at[kId], 0.0));
    StringInto(text, at[kServer], m.server, kMaxServerNameBytes);
    StringInto(text, at[kTekst], m.text, kMaxTextBytes);
    m.admin = IsExactly(NumberAfter(text, at[kAdmin]), 1);
    StringInto(text, at[kCode], m.code);
    StringInto(text, at[kReden], m.reason, kMaxTextBytes);
    m.players = IntegerAfter(text, at[kSpelers]);
    m.max_players = IntegerAfter(text, at[kMax]);
    return m;
}

WeigerMessage ParseWeiger(std::string_view datagram) {
    enum { kReden, kGekickt, kServer, kSpelers, kMax };
    static constexpr auto kKeys =
        MakeKeys<5>({{"reden"}, {"code", ":\"gekickt\""}, {"server"}, {"spelers", ":"}, {"max", ":"}});
    const std::string_view text = Clip(datagram);
    size_t at[5];
    FindKeys(text, kKeys, at);
    WeigerMessage m;
    StringInto(text, at[kReden], m.reason, kMaxTextBytes);
    m.kicked_code = at[kGekickt] != kMissing;
    StringInto(text, at[kServer], m.server, kMaxServerNameBytes);
    m.players = IntegerAfter(text, at[kSpelers]);
    m.max_players = IntegerAfter(text, at[kMax]);
    return m;
}

std::string ParseKick(std::string_view datagram) {
    static constexpr auto kKeys = MakeKeys<1>({{"reden"}});
    const std::string_view text = Clip(datagram);
    size_t at[1];
    FindKeys(text, kKeys, at);
    std::string reason;
    StringInto(text, at[0], reason, kMaxTextBytes);
    return reason;
}

void ParsePlayersList(std::string_view datagram, PlayersList& out) {
    const std::string_view text = Clip(datagram);
    const size_t bracket = text.find('[');
    // "you" and "online" count only when the whole key lies before the first '['.
    const std::string_view head = text.substr(0, bracket);
    out.you.reset();
    out.online.reset();
    out.count = 0;
    {
        enum { kYou, kOnline };
        static constexpr auto kKeys = MakeKeys<2>({{"you"}, {"online"}});
        size_t at[2];
        FindKeys(head, kKeys, at);
        if (auto you = NumberAfter(head, at[kYou])) out.you = TruncateI32(*you);
        if (auto online = NumberAfter(head, at[kOnline])) out.online = TruncateI32(*online);
    }
    if (bracket == npos) return;
    enum { kId, kX, kY, kZ, kH, kV, kPaused, kName };
    static constexpr auto kKeys =
        MakeKeys<8>({{"id"}, {"x"}, {"y"}, {"z"}, {"h"}, {"v"}, {"paused", ":true"}, {"name", ":\""}});
    size_t p = bracket;
    while (out.count < kPlayerListCapacity) {
        // The next object mostly starts right at p or after its comma.
        constexpr std::string_view kOpen = "{\"id\"";
        size_t open;
        if (text.substr(p, kOpen.size()) == kOpen) {
            open = p;
        } else if (p < text.size() && text.substr(p + 1, kOpen.size()) == kOpen) {
            open = p + 1;
        } else {
            open = FindBytes(text, kOpen, p);
        }
        if (open == npos) break;
        const size_t close = FindChar(text, '}', open);
        if (close == npos) break;
        const std::string_view obj = text.substr(open, close - open + 1);
        size_t at[8];
        FindKeys(obj, kKeys, at, text.size() - open);
        PlayerEntry& e = out.entries[out.count++];
        std::memset(&e, 0, sizeof e);
        e.id = TruncateI32(NumberAfterOr(obj, at[kId], 0.0));
        e.x = NumberAfterOr(obj, at[kX], 0.0);
        e.y = NumberAfterOr(obj, at[kY], 0.0);
        e.z = NumberAfterOr(obj, at[kZ], 0.0);
        e.heading = float(NumberAfterOr(obj, at[kH], 0.0));
        e.speed = float(NumberAfterOr(obj, at[kV], 0.0));
        e.paused = at[kPaused] != kMissing ? 1 : 0;
        CopyName(e.name, ListNameAfter(obj, at[kName]));
        p = close + 1;
    }
}

// ---- Launcher test -------------------------------------------------------------------------------

bool IsPong(std::string_view datagram) { return FindBytes(Clip(datagram), "\"t\":\"pong\"") != npos; }
bool IsTestWelkom(std::string_view datagram) { return FindBytes(Clip(datagram), "\"t\":\"welkom\"") != npos; }
bool IsTestWeiger(std::string_view datagram) { return FindBytes(Clip(datagram), "\"t\":\"weiger\"") != npos; }

int32_t ReadExactInt(std::string_view datagram, std::string_view key_with_colon) {
    const std::string_view text = Clip(datagram);
    const size_t k = FindBytes(text, key_with_colon);
    return IntegerAfter(text, k == npos ? kMissing : k + key_with_colon.size());
}

}  // namespace vorlan
