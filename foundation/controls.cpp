#include "foundation/controls.h"

#include <algorithm>
#include <string>
#include <system_error>
#include <utility>

#include "foundation/profiles.h"

namespace vorlan {

namespace {

struct KeyName {
    const char* name;
    int code;
};

// The game's keyboard names with their DirectInput codes.
constexpr KeyName kKeys[] = {
    {"esc", 0x01},       {"key1", 0x02},        {"key2", 0x03},      {"key3", 0x04},       {"key4", 0x05},
    {"key5", 0x06},      {"key6", 0x07},        {"key7", 0x08},      {"key8", 0x09},       {"key9", 0x0A},
    {"key0", 0x0B},      {"minus", 0x0C},       {"equal", 0x0D},     {"backspace", 0x0E},  {"tab", 0x0F},
    {"q", 0x10},         {"w", 0x11},           {"e", 0x12},         {"r", 0x13},          {"t", 0x14},
    {"y", 0x15},         {"u", 0x16},           {"i", 0x17},         {"o", 0x18},          {"p", 0x19},
    {"lbracket", 0x1A},  {"rbracket", 0x1B},    {"enter", 0x1C},     {"a", 0x1E},          {"s", 0x1F},
    {"d", 0x20},         {"f", 0x21},           {"g", 0x22},         {"h", 0x23},          {"j", 0x24},
    {"k", 0x25},         {"l", 0x26},           {"semicolon", 0x27}, {"apostrophe", 0x28}, {"grave", 0x29},
    {"backslash", 0x2B}, {"z", 0x2C},           {"x", 0x2D},         {"c", 0x2E},          {"v", 0x2F},
    {"b", 0x30},         {"n", 0x31},           {"m", 0x32},         {"comma", 0x33},      {"period", 0x34},
    {"slash", 0x35},     {"nummultiply", 0x37}, {"space", 0x39},     {"f1", 0x3B},         {"f2", 0x3C},
    {"f3", 0x3D},        {"f4", 0x3E},          {"f5", 0x3F},        {"f6", 0x40},         {"f7", 0x41},
    {"f8", 0x42},        {"f9", 0x43},          {"f10", 0x44},       {"numlock", 0x45},    {"scrollock", 0x46},
    {"num7", 0x47},      {"num8", 0x48},        {"num9", 0x49},      {"numminus", 0x4A},   {"num4", 0x4B},
    {"num5", 0x4C},      {"num6", 0x4D},        {"numplus", 0x4E},   {"num1", 0x4F},       {"num2", 0x50},
    {"num3", 0x51},      {"num0", 0x52},        {"numperiod", 0x53}, {"f11", 0x57},        {"f12", 0x58},
    {"numenter", 0x9C},  {"numslash", 0xB5},    {"pause", 0xC5},     {"home", 0xC7},       {"pgup", 0xC9},
    {"end", 0xCF},       {"pgdn", 0xD1},        {"ins", 0xD2},       {"del", 0xD3},
};
static_assert(sizeof(kKeys) / sizeof(kKeys[0]) == 89);

void AddOnce(std::vector<int>& codes, int code) {
    if (code && std::find(codes.begin(), codes.end(), code) == codes.end()) codes.push_back(code);
}

std::string_view TrimLeft(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    return s;
}

}  // namespace

int GameKeyCode(std::string_view name) {
    for (const KeyName& k : kKeys)
        if (name == k.name) return k.code;
    return 0;
}

std::vector<int> BoundKeyCodes(std::string_view text, std::string_view action) {
    std::vector<int> codes;
    const std::string needle = "mix " + std::string(action) + " ";
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(start, end - start);
        start = end + 1;
        if (line.find(needle) == std::string_view::npos) continue;
        const size_t open = line.find('`'), close = line.rfind('`');
        if (open == std::string_view::npos || close <= open) continue;
        std::string_view expr = line.substr(open + 1, close - open - 1);
        while (true) {
            const size_t bar = expr.find('|');
            std::string_view alt = TrimLeft(expr.substr(0, bar));
            alt = alt.substr(0, alt.find(' '));
            for (std::string_view wrap : {std::string_view("short_press("), std::string_view("long_press(")})
                if (alt.substr(0, wrap.size()) == wrap && alt.size() > wrap.size() && alt.back() == ')')
                    alt = alt.substr(wrap.size(), alt.size() - wrap.size() - 1);
            constexpr std::string_view kKeyboard = "keyboard.";
            if (alt.substr(0, kKeyboard.size()) == kKeyboard) {
                std::string_view name = alt.substr(kKeyboard.size());
                name = name.substr(0, name.find_first_of("&()!"));
                if (name.size() >= 2 && name.substr(name.size() - 2) == "?0") name.remove_suffix(2);
                AddOnce(codes, GameKeyCode(name));
            }
            if (bar == std::string_view::npos) break;
            expr.remove_prefix(bar + 1);
        }
    }
    return codes;
}

std::vector<int> BoundKeyCodesInProfiles(const std::filesystem::path& home, std::string_view action) {
    std::vector<int> codes;
    for (const char* folder : {"profiles", "steam_profiles"}) {
        std::error_code ec;
        for (std::filesystem::directory_iterator it(home / folder, ec), end; !ec && it != end; it.increment(ec)) {
            if (!it->is_directory(ec)) continue;
            const std::filesystem::path file = it->path() / "controls.sii";
            if (!std::filesystem::is_regular_file(file, ec)) continue;
            for (int code : BoundKeyCodes(ReadSiiFile(file), action)) AddOnce(codes, code);
        }
    }
    return codes;
}

}  // namespace vorlan
