// The constant catalogue (generated from foundation/lang/data), the lookup rule shared by the
// launcher and the core, the game-code mapping and the printf conversion parser.
//
// Index
//   Catalogue   the generated tables, SourceTexts, Languages, FindLanguage, KeyIndex, Translate
//   Game codes  GameLanguageIndex
//   Formats     NextConversion, ConversionSpecs

#include "foundation/lang/lang.h"

#include <cstring>

#include "foundation/lang/key_map.h"

namespace vorlan::lang {
namespace {

#include "lang_catalogue.inc"

constexpr int kLanguageCount = static_cast<int>(sizeof(kLanguageRows) / sizeof(kLanguageRows[0]));
static_assert(kFallbackRow > 0 && kFallbackRow < kLanguageCount);

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
    return true;
}

const KeyMap<char>& Utf8Keys() {
    // Built on first use; C++ guarantees one thread builds it and every other one waits.
    static const KeyMap<char> keys = [] {
        KeyMap<char> map;
        map.Build(std::vector<std::string_view>(kSourceTable, kSourceTable + kSourceCount));
        return map;
    }();
    return keys;
}

}  // namespace

// ---- Catalogue ----------------------------------------------------------------------------------
std::span<const std::string_view> SourceTexts() { return {kSourceTable, static_cast<size_t>(kSourceCount)}; }

std::span<const LanguageInfo> Languages() { return {kLanguageRows, static_cast<size_t>(kLanguageCount)}; }

int FallbackLanguage() { return kFallbackRow; }

int FindLanguage(std::string_view code) {
    for (int i = 0; i < kLanguageCount; ++i)
        if (EqualsIgnoringCase(code, kLanguageRows[i].code)) return i;
    return -1;
}

int KeyIndex(std::string_view text) { return Utf8Keys().Find(text); }

const std::string_view* Translate(int language, int key) {
    if (key < 0 || key >= kSourceCount || language < 0 || language >= kLanguageCount) return nullptr;
    const LanguageInfo& row = kLanguageRows[language];
    if (row.table == nullptr) return nullptr;  // Dutch, or a language without a table: the key itself
    if (key < row.table_count) return &row.table[key];
    const LanguageInfo& fallback = kLanguageRows[kFallbackRow];
    if (key < fallback.table_count) return &fallback.table[key];  // count 0 while it has no table
    return nullptr;
}

// ---- Game codes ---------------------------------------------------------------------------------
int GameLanguageIndex(std::string_view value) {
    if (value.empty()) return -1;
    for (int i = 0; i < kLanguageCount; ++i) {
        // Whole words of the space-separated list only: "nb_no" must not match inside another code.
        std::string_view codes = kLanguageRows[i].game_codes;
        size_t start = 0;
        while (start <= codes.size()) {
            size_t space = codes.find(' ', start);
            if (space == std::string_view::npos) space = codes.size();
            if (codes.substr(start, space - start) == value) return i;
            start = space + 1;
        }
    }
    return -1;
}

// ---- Formats ------------------------------------------------------------------------------------
namespace {

template <class Ch>
bool ParseConversion(std::basic_string_view<Ch> f, size_t pos, ConversionSpec& spec) {
    size_t at = f.find(Ch('%'), pos);
    if (at == std::basic_string_view<Ch>::npos) return false;
    spec = ConversionSpec{};
    spec.begin = at;
    size_t i = at + 1;
    auto peek = [&](size_t k) -> Ch { return k < f.size() ? f[k] : Ch(0); };
    auto invalid = [&] {
        spec.conversion = 0;
        spec.end = at + 1;  // a stray '%': resume the search right after it
        return true;
    };
    if (peek(i) == Ch('%')) {
        spec.conversion = '%';
        spec.end = i + 1;
        return true;
    }
    while (peek(i) == Ch('-') || peek(i) == Ch('+') || peek(i) == Ch(' ') || peek(i) == Ch('#') || peek(i) == Ch('0'))
        ++i;
    if (peek(i) == Ch('*')) {
        spec.width_star = true;
        ++i;
    } else {
        while (peek(i) >= Ch('0') && peek(i) <= Ch('9')) ++i;
    }
    if (peek(i) == Ch('.')) {
        ++i;
        if (peek(i) == Ch('*')) {
            spec.precision_star = true;
            ++i;
        } else {
            while (peek(i) >= Ch('0') && peek(i) <= Ch('9')) ++i;
        }
    }
    Ch c = peek(i);
    if (c == Ch('h') || c == Ch('l')) {
        spec.length[0] = static_cast<char>(c);
        if (peek(i + 1) == c) {
            spec.length[1] = static_cast<char>(c);
            ++i;
        }
        ++i;
    } else if (c == Ch('j') || c == Ch('z') || c == Ch('t') || c == Ch('L')) {
        spec.length[0] = static_cast<char>(c);
        ++i;
    }
    static constexpr char kConversions[] = "diouxXfFeEgGaAcCsSpn";
    c = peek(i);
    if (c == Ch(0) || c > Ch(127) || std::strchr(kConversions, static_cast<char>(c)) == nullptr) return invalid();
    spec.conversion = static_cast<char>(c);
    spec.end = i + 1;
    return true;
}

}  // namespace

bool NextConversion(std::string_view format, size_t pos, ConversionSpec& spec) {
    return ParseConversion(format, pos, spec);
}

bool NextConversion(std::wstring_view format, size_t pos, ConversionSpec& spec) {
    return ParseConversion(format, pos, spec);
}

std::vector<std::string> ConversionSpecs(std::string_view format) {
    std::vector<std::string> specs;
    ConversionSpec spec;
    for (size_t pos = 0; NextConversion(format, pos, spec); pos = spec.end) {
        if (spec.conversion == 0)
            specs.emplace_back("%?");
        else
            specs.emplace_back(format.substr(spec.begin, spec.end - spec.begin));
    }
    return specs;
}

}  // namespace vorlan::lang
