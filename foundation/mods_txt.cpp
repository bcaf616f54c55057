#include "foundation/mods_txt.h"

#include <algorithm>

namespace vorlan {

bool IsPlainModText(std::string_view text) {
    return std::none_of(text.begin(), text.end(), [](char ch) {
        const auto c = static_cast<unsigned char>(ch);
        return c < ' ' || c == 0x7f;
    });
}

ModsTxt ReadModsTxt(std::string_view text) {
    ModsTxt out;
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    while (!text.empty()) {
        const size_t eol = text.find('\n');
        std::string_view line = text.substr(0, eol);
        text = eol == std::string_view::npos ? std::string_view() : text.substr(eol + 1);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
            line.remove_suffix(1);
        if (line.empty() || line.front() == kModsTxtComment || line.starts_with(kModsTxtHashKey)) continue;
        if (!IsPlainModText(line)) {
            out.refused.emplace_back(line);
            continue;
        }
        if (line.starts_with(kModsTxtGroupKey)) {
            std::vector<std::string> group;
            std::string_view names = line.substr(kModsTxtGroupKey.size());
            while (true) {
                const size_t bar = names.find(kModsTxtGroupSeparator);
                std::string_view name = names.substr(0, bar);
                if (!name.empty()) group.emplace_back(name);
                if (bar == std::string_view::npos) break;
                names.remove_prefix(bar + 1);
            }
            out.groups.push_back(std::move(group));
            continue;
        }
        out.archives.emplace_back(line);
    }
    return out;
}

std::filesystem::path PathFromUtf8(std::string_view text) {
    return std::filesystem::path(std::u8string(reinterpret_cast<const char8_t*>(text.data()), text.size()));
}

std::string FormatModsTxtGroup(const std::vector<std::string>& group) {
    std::string line(kModsTxtGroupKey);
    for (size_t i = 0; i < group.size(); ++i) {
        if (i) line += kModsTxtGroupSeparator;
        line += group[i];
    }
    return line;
}

}  // namespace vorlan
