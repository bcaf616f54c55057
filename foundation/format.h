// printf-style formatting into wide text that behaves the same with every C library and locale:
// %s takes UTF-8 (narrow) text, %ls and %S wide text; numbers as in ISO C. %n is ignored.
#pragma once

#include <cstdarg>
#include <string>

namespace vorlan {

std::wstring FormatWideV(const wchar_t* format, va_list args);
std::wstring FormatWide(const wchar_t* format, ...);

}  // namespace vorlan
