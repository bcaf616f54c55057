#include "tools/standin/input_script.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace vorlan::standin {
namespace {

std::vector<std::string> Split(const std::string& text, char sep) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t end = text.find(sep, start);
        parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) return parts;
        start = end + 1;
    }
}

bool ParseInt(const std::string& s, long lo, long hi, int& out) {
    if (s.empty()) return false;
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(s.c_str(), &end, 0);  // 0x1E and 30 both work
    if (errno != 0 || *end != '\0' || v < lo || v > hi) return false;
    out = static_cast<int>(v);
    return true;
}

bool ParseSeconds(const std::string& s, double& out) {
    if (s.empty()) return false;
    char* end = nullptr;
    out = std::strtod(s.c_str(), &end);
    return *end == '\0' && out >= 0.0 && out < 1e6;
}

}  // namespace

const char* InputKindName(InputKind kind) {
    switch (kind) {
        case InputKind::KeyDown:
            return "keydown";
        case InputKind::KeyUp:
            return "keyup";
        case InputKind::MouseDown:
            return "down";
        case InputKind::MouseUp:
            return "up";
        case InputKind::Click:
            return "click";
        case InputKind::Move:
            return "move";
        case InputKind::Wheel:
            return "wheel";
    }
    return "?";
}

bool ParseInputScript(const std::string& text, std::vector<InputAction>& out, std::string& error) {
    out.clear();
    for (const std::string& item : Split(text, ',')) {
        const std::vector<std::string> f = Split(item, ':');
        InputAction a;
        bool ok = f.size() >= 2 && ParseSeconds(f[0], a.at_s);
        if (ok) {
            const std::string& verb = f[1];
            if ((verb == "keydown" || verb == "keyup") && f.size() == 3) {
                a.kind = verb == "keydown" ? InputKind::KeyDown : InputKind::KeyUp;
                ok = ParseInt(f[2], 1, 0xFF, a.code);
            } else if ((verb == "down" || verb == "up" || verb == "click") && f.size() == 3) {
                a.kind = verb == "down" ? InputKind::MouseDown : verb == "up" ? InputKind::MouseUp : InputKind::Click;
                ok = ParseInt(f[2], 0, 4, a.code);
            } else if (verb == "move" && f.size() == 4) {
                a.kind = InputKind::Move;
                ok = ParseInt(f[2], -10000, 10000, a.code) && ParseInt(f[3], -10000, 10000, a.dy);
            } else if (verb == "wheel" && f.size() == 3) {
                a.kind = InputKind::Wheel;
                ok = ParseInt(f[2], -12000, 12000, a.code) && a.code != 0;
            } else {
                ok = false;
            }
        }
        if (!ok) {
            error = "bad input item '" + item + "'";
            out.clear();
            return false;
        }
        out.push_back(a);
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const InputAction& a, const InputAction& b) { return a.at_s < b.at_s; });
    return true;
}

bool LogFolderHas(const std::filesystem::path& folder, const std::string& prefix, const std::string& text) {
    if (text.empty()) return false;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.compare(0, prefix.size(), prefix) != 0) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (content.find(text) != std::string::npos) return true;
    }
    return false;
}

}  // namespace vorlan::standin
