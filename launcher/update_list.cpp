#include "launcher/update_list.h"

#include <charconv>

namespace vorlan::launcher {
namespace {

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
    return true;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool IsLowerHex(std::string_view text) {
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

// Plain decimal digits only: no sign, no blanks, no leading zero (one text per number, so that a
// signed list has exactly one reading).
template <typename T>
bool ReadNumber(std::string_view text, T& out) {
    if (text.empty() || text.size() > 19 || (text.size() > 1 && text[0] == '0')) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
    return error == std::errc() && end == text.data() + text.size();
}

std::string_view Trimmed(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

}  // namespace

bool IsPlainUpdateName(std::string_view name) {
    if (name.empty() || name == "." || name == ".." || name.size() > 255) return false;
    for (char c : name) {
        if (c <= ' ' || c > '~') return false;
        if (c == '\\' || c == '/' || c == ':' || c == '"') return false;
    }
    for (std::string_view working : {".tmp", ".bak", ".new"})
        if (name.size() >= working.size() && EqualIgnoringCase(name.substr(name.size() - working.size()), working))
            return false;
    return true;
}

bool ReadUpdateList(std::string_view text, UpdateList& out) {
    out = {};
    if (text.size() > kUpdateListMaxBytes || text.empty() || text.back() != '\n') return false;
    bool first = true, have_version = false, have_expiry = false;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        text.remove_prefix(end + 1);
        if (first) {
            if (line != kUpdateListMagic) return false;
            first = false;
            continue;
        }
        // One written form only (the version, then the expiry, then the files), so that no second
        // text can carry the same signed list.
        if (!have_version) {
            int version = 0;
            if (!line.starts_with("versie ") || !ReadNumber(line.substr(7), version) || version < 1 ||
                version > 999999999)
                return false;
            out.version = version;
            have_version = true;
            continue;
        }
        if (!have_expiry) {
            if (!line.starts_with("geldig-tot ") || !ReadNumber(line.substr(11), out.geldig_tot) ||
                out.geldig_tot < 1)
                return false;
            have_expiry = true;
            continue;
        }
        if (!line.starts_with("bestand ")) return false;
        std::string_view rest = line.substr(8);
        if (rest.size() < 65 || rest[64] != ' ' || !IsLowerHex(rest.substr(0, 64))) return false;
        UpdateListFile file;
        ReadHex(rest.substr(0, 64), file.sha256.data(), file.sha256.size());
        rest.remove_prefix(65);
        const size_t gap = rest.find(' ');
        if (gap == std::string_view::npos || !ReadNumber(rest.substr(0, gap), file.size) ||
            file.size > kUpdateFileMaxBytes)
            return false;
        const std::string_view name = rest.substr(gap + 1);
        if (!IsPlainUpdateName(name) || FindUpdateFile(out, name) || out.files.size() >= kUpdateListMaxFiles)
            return false;
        file.name = name;
        out.files.push_back(std::move(file));
    }
    return have_version && have_expiry;
}

std::string WriteUpdateList(const UpdateList& list) {
    std::string text = std::string(kUpdateListMagic) + "\nversie " + std::to_string(list.version) + "\ngeldig-tot " +
                       std::to_string(list.geldig_tot) + "\n";
    for (const UpdateListFile& file : list.files)
        text += "bestand " + HexText(file.sha256.data(), file.sha256.size()) + " " + std::to_string(file.size) + " " +
                file.name + "\n";
    return text;
}

const UpdateListFile* FindUpdateFile(const UpdateList& list, std::string_view name) {
    for (const UpdateListFile& file : list.files)
        if (EqualIgnoringCase(file.name, name)) return &file;
    return nullptr;
}

std::string HexText(const uint8_t* data, size_t size) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(size * 2);
    for (size_t i = 0; i < size; ++i) {
        text += kDigits[data[i] >> 4];
        text += kDigits[data[i] & 15];
    }
    return text;
}

bool ReadHex(std::string_view text, uint8_t* out, size_t size) {
    if (text.size() != size * 2) return false;
    for (size_t i = 0; i < size; ++i) {
        const int high = HexValue(text[2 * i]), low = HexValue(text[2 * i + 1]);
        if (high < 0 || low < 0) return false;
        out[i] = static_cast<uint8_t>(high * 16 + low);
    }
    return true;
}

bool ReadUpdateKey(std::string_view text, UpdatePublicKey& out) {
    return ReadHex(Trimmed(text), out.data(), out.size()) && out[0] == 0x04;
}

bool ReadUpdateSignature(std::string_view text, UpdateSignature& out) {
    return ReadHex(Trimmed(text), out.data(), out.size());
}

}  // namespace vorlan::launcher
