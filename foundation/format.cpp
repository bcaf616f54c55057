// Each conversion is handed to swprintf on its own, with its argument fetched by its exact type, so
// the C library never converts narrow text itself: glibc would use the current locale (and fail on
// UTF-8 in the "C" locale), Windows the ANSI code page.
#include "foundation/format.h"

#include <cstddef>
#include <cstdint>
#include <cwchar>
#include <vector>

#include "platform/platform.h"

namespace vorlan {
namespace {

template <typename... Args>
void Append(std::wstring& out, const std::wstring& spec, Args... args) {
    std::vector<wchar_t> buffer(128);
    for (int attempt = 0; attempt < 6; ++attempt) {
        int n = std::swprintf(buffer.data(), buffer.size(), spec.c_str(), args...);
        if (n >= 0 && static_cast<size_t>(n) < buffer.size()) {
            out.append(buffer.data(), static_cast<size_t>(n));
            return;
        }
        buffer.resize(buffer.size() * 8);
    }
}

// Formats one conversion with the width/precision arguments taken from '*', if any.
template <typename T>
void AppendWith(std::wstring& out, const std::wstring& spec, int stars, const int star_values[2], T value) {
    if (stars == 0)
        Append(out, spec, value);
    else if (stars == 1)
        Append(out, spec, star_values[0], value);
    else
        Append(out, spec, star_values[0], star_values[1], value);
}

}  // namespace

std::wstring FormatWideV(const wchar_t* format, va_list args) {
    std::wstring out;
    if (!format) return out;
    const wchar_t* p = format;
    while (*p) {
        if (*p != L'%') {
            out += *p++;
            continue;
        }
        const wchar_t* start = p++;
        if (*p == L'%') {
            out += L'%';
            ++p;
            continue;
        }
        int stars = 0, star_values[2] = {0, 0};
        while (*p && std::wcschr(L"-+ #0'", *p)) ++p;
        if (*p == L'*') {
            star_values[stars++] = va_arg(args, int);
            ++p;
        } else {
            while (*p >= L'0' && *p <= L'9') ++p;
        }
        if (*p == L'.') {
            ++p;
            if (*p == L'*') {
                star_values[stars++] = va_arg(args, int);
                ++p;
            } else {
                while (*p >= L'0' && *p <= L'9') ++p;
            }
        }
        const wchar_t* length_start = p;
        while (*p && std::wcschr(L"hlLjzt", *p)) ++p;
        std::wstring length(length_start, p);
        wchar_t conv = *p;
        if (!conv) {
            out.append(start);  // an unfinished conversion at the end is kept as text
            break;
        }
        ++p;
        std::wstring spec(start, length_start);  // flags, width and precision
        switch (conv) {
            case L'd':
            case L'i':
                if (length == L"ll")
                    AppendWith(out, spec + L"lld", stars, star_values, va_arg(args, long long));
                else if (length == L"l")
                    AppendWith(out, spec + L"ld", stars, star_values, va_arg(args, long));
                else if (length == L"j")
                    AppendWith(out, spec + L"lld", stars, star_values, static_cast<long long>(va_arg(args, intmax_t)));
                else if (length == L"z" || length == L"t")
                    AppendWith(out, spec + L"lld", stars, star_values, static_cast<long long>(va_arg(args, ptrdiff_t)));
                else
                    AppendWith(out, spec + length + L"d", stars, star_values, va_arg(args, int));
                break;
            case L'u':
            case L'x':
            case L'X':
            case L'o': {
                std::wstring c(1, conv);
                if (length == L"ll")
                    AppendWith(out, spec + L"ll" + c, stars, star_values, va_arg(args, unsigned long long));
                else if (length == L"l")
                    AppendWith(out, spec + L"l" + c, stars, star_values, va_arg(args, unsigned long));
                else if (length == L"j")
                    AppendWith(out, spec + L"ll" + c, stars, star_values,
                               static_cast<unsigned long long>(va_arg(args, uintmax_t)));
                else if (length == L"z" || length == L"t")
                    AppendWith(out, spec + L"ll" + c, stars, star_values,
                               static_cast<unsigned long long>(va_arg(args, size_t)));
                else
                    AppendWith(out, spec + length + c, stars, star_values, va_arg(args, unsigned int));
                break;
            }
            case L'f':
            case L'F':
            case L'e':
            case L'E':
            case L'g':
            case L'G':
            case L'a':
            case L'A':
                if (length == L"L")
                    AppendWith(out, spec + L"L" + conv, stars, star_values, va_arg(args, long double));
                else
                    AppendWith(out, spec + conv, stars, star_values, va_arg(args, double));
                break;
            case L'c':
                // wint_t may be narrower than int (mingw), so it arrives promoted to int.
                if (length == L"l")
                    AppendWith(out, spec + L"lc", stars, star_values, static_cast<wint_t>(va_arg(args, int)));
                else
                    AppendWith(out, spec + L"lc", stars, star_values,
                               static_cast<wint_t>(static_cast<unsigned char>(va_arg(args, int))));
                break;
            case L's':
            case L'S': {
                std::wstring text;
                if (conv == L'S' || length == L"l") {
                    const wchar_t* w = va_arg(args, const wchar_t*);
                    text = w ? w : L"(null)";
                } else {
                    const char* s = va_arg(args, const char*);
                    text = s ? platform::WideFromUtf8(s) : L"(null)";
                }
                AppendWith(out, spec + L"ls", stars, star_values, text.c_str());
                break;
            }
            case L'p':
                AppendWith(out, spec + L"p", stars, star_values, va_arg(args, void*));
                break;
            case L'n':
                (void)va_arg(args, void*);  // never write through a pointer from a format
                break;
            default:
                out.append(start, p);  // unknown conversion: shown as written, no argument taken
                break;
        }
    }
    return out;
}

std::wstring FormatWide(const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    std::wstring s = FormatWideV(format, args);
    va_end(args);
    return s;
}

}  // namespace vorlan
