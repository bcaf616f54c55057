// Private-profile files with the observable rules of the Windows functions the deliverables use:
// case-insensitive section and key names, trimmed values with one pair of surrounding quotes removed,
// the default for a missing file/section/key, and the file created on the first write. Files are
// UTF-8 with CRLF line ends; a write replaces the file through a temporary name, so a reader never
// sees half a file.
#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>

#include "platform/platform.h"

namespace vorlan::platform {
namespace {

std::mutex g_ini_lock;

std::string Trim(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r')) --e;
    return std::string(s.substr(b, e - b));
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

std::vector<std::string> ReadLines(const std::filesystem::path& file, bool& exists) {
    std::vector<std::string> lines;
    std::ifstream in(file, std::ios::binary);
    exists = static_cast<bool>(in);
    if (!in) return lines;
    std::string line;
    bool first = true;
    while (std::getline(in, line)) {
        if (first && line.size() >= 3 && line.compare(0, 3, "\xEF\xBB\xBF") == 0) line.erase(0, 3);
        first = false;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

bool SectionName(const std::string& line, std::string& name) {
    std::string t = Trim(line);
    if (t.size() < 2 || t.front() != '[') return false;
    size_t close = t.find(']');
    if (close == std::string::npos) return false;
    name = Trim(std::string_view(t).substr(1, close - 1));
    return true;
}

bool KeyValue(const std::string& line, std::string& key, std::string& value) {
    std::string t = Trim(line);
    if (t.empty() || t[0] == ';' || t[0] == '[') return false;
    size_t eq = t.find('=');
    if (eq == std::string::npos) return false;
    key = Trim(std::string_view(t).substr(0, eq));
    value = Trim(std::string_view(t).substr(eq + 1));
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    return true;
}

// Finds the value; false when the section or key is missing.
bool Lookup(const std::filesystem::path& file, std::string_view section, std::string_view key, std::string& out) {
    bool exists = false;
    auto lines = ReadLines(file, exists);
    bool in_section = false;
    for (const auto& line : lines) {
        std::string name;
        if (SectionName(line, name)) {
            in_section = EqualsNoCase(name, section);
            continue;
        }
        std::string k, v;
        if (in_section && KeyValue(line, k, v) && EqualsNoCase(k, key)) {
            out = v;
            return true;
        }
    }
    return false;
}

bool WriteLines(const std::filesystem::path& file, const std::vector<std::string>& lines) {
    std::error_code ec;
    if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), ec);
    std::filesystem::path tmp = file;
    tmp += ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        if (!out) return false;
        for (const auto& l : lines) out << l << "\r\n";
        out.flush();
        if (!out) return false;
    }
    std::filesystem::rename(tmp, file, ec);
    if (ec) {
        std::filesystem::remove(tmp, ec);
        return false;
    }
    return true;
}

// value == nullptr deletes the key.
bool Update(const std::filesystem::path& file, std::string_view section, std::string_view key,
            const std::string* value) {
    std::lock_guard lock(g_ini_lock);
    bool exists = false;
    auto lines = ReadLines(file, exists);
    int section_line = -1, last_in_section = -1;
    bool in_section = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string name;
        if (SectionName(lines[i], name)) {
            in_section = EqualsNoCase(name, section);
            if (in_section && section_line < 0) {
                section_line = static_cast<int>(i);
                last_in_section = static_cast<int>(i);
            } else if (in_section) {
                in_section = false;  // only the first section of that name is used
            }
            continue;
        }
        if (!in_section) continue;
        std::string k, v;
        if (KeyValue(lines[i], k, v) && EqualsNoCase(k, key)) {
            if (value)
                lines[i] = std::string(key) + "=" + *value;
            else
                lines.erase(lines.begin() + static_cast<long>(i));
            return WriteLines(file, lines);
        }
        if (!Trim(lines[i]).empty()) last_in_section = static_cast<int>(i);
    }
    if (!value) return true;
    std::string entry = std::string(key) + "=" + *value;
    if (section_line < 0) {
        lines.push_back("[" + std::string(section) + "]");
        lines.push_back(entry);
    } else {
        lines.insert(lines.begin() + last_in_section + 1, entry);
    }
    return WriteLines(file, lines);
}

std::string Cut(std::string s, size_t capacity) {
    if (capacity == 0) return {};
    if (s.size() > capacity - 1) s.resize(capacity - 1);
    return s;
}

}  // namespace

std::wstring IniReadString(const std::filesystem::path& file, std::wstring_view section, std::wstring_view key,
                           std::wstring_view fallback, size_t capacity) {
    std::string v;
    std::wstring result;
    if (Lookup(file, Utf8FromWide(section), Utf8FromWide(key), v))
        result = WideFromUtf8(v);
    else
        result = std::wstring(fallback);
    if (capacity == 0) return {};
    if (result.size() > capacity - 1) result.resize(capacity - 1);
    return result;
}

std::string IniReadStringA(const std::filesystem::path& file, std::string_view section, std::string_view key,
                           std::string_view fallback, size_t capacity) {
    std::string v;
    if (!Lookup(file, section, key, v)) v = std::string(fallback);
    return Cut(v, capacity);
}

int IniReadInt(const std::filesystem::path& file, std::wstring_view section, std::wstring_view key, int fallback) {
    std::string v;
    if (!Lookup(file, Utf8FromWide(section), Utf8FromWide(key), v) || v.empty()) return fallback;
    // As Windows converts: white space, a sign, then a number whose base may be given by a
    // "0x", "0o" or "0b" prefix; the digits end at the first character that is not one.
    size_t i = 0;
    while (i < v.size() && (v[i] == ' ' || v[i] == '\t')) ++i;
    bool negative = false;
    if (i < v.size() && (v[i] == '-' || v[i] == '+')) negative = v[i++] == '-';
    unsigned base = 10;
    if (i + 1 < v.size() && v[i] == '0') {
        char p = static_cast<char>(v[i + 1] | 0x20);
        if (p == 'x')
            base = 16;
        else if (p == 'o')
            base = 8;
        else if (p == 'b')
            base = 2;
        if (base != 10) i += 2;
    }
    unsigned long long n = 0;
    for (; i < v.size(); ++i) {
        char c = static_cast<char>(v[i] | 0x20);
        unsigned digit = (c >= '0' && c <= '9')   ? static_cast<unsigned>(c - '0')
                         : (c >= 'a' && c <= 'f') ? static_cast<unsigned>(c - 'a' + 10)
                                                  : 99;
        if (digit >= base) break;
        n = (n * base + digit) & 0xFFFFFFFFull;  // wraps like the 32-bit Windows conversion
    }
    uint32_t u = static_cast<uint32_t>(n);
    if (negative) u = 0u - u;
    return static_cast<int>(u);
}

bool IniWriteString(const std::filesystem::path& file, std::wstring_view section, std::wstring_view key,
                    std::wstring_view value) {
    std::string v = Utf8FromWide(value);
    return Update(file, Utf8FromWide(section), Utf8FromWide(key), &v);
}

bool IniDeleteKey(const std::filesystem::path& file, std::wstring_view section, std::wstring_view key) {
    return Update(file, Utf8FromWide(section), Utf8FromWide(key), nullptr);
}

}  // namespace vorlan::platform
