// Every text of the catalogue, in its own language, against the font atlas the tablet builds for
// that language: a character without a glyph is drawn as '?'. The atlas is built by the core's own
// font code (LoadFontsFrom) from a font folder laid out as Windows has it, filled with this
// machine's fonts under the Windows names (the tablet's end-to-end run does the same under wine);
// a script whose font this machine lacks is reported and not held to zero.
//
// Native rather than under wine: the atlas and the glyph lookup are the same library code either
// way, no window or device is needed to ask the atlas for a glyph, and the count per language is
// read from the output in seconds.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/tablet/tablet_internal.h"
#include "foundation/lang/lang.h"
#include "imgui.h"
#include "imgui_internal.h"
#include "tests/support/temp_documents.h"

namespace vorlan {
namespace {

namespace fs = std::filesystem;

// The Windows font names the tablet looks for, and free fonts of this machine that cover the same
// scripts. The first file that exists stands in.
struct StandIn {
    const char* windows_name;
    std::vector<const char*> candidates;
};
const StandIn kStandIns[] = {
    {"segoeui.ttf", {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"}},
    {"sylfaen.ttf", {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"}},
    {"LeelawUI.ttf",
     {"/usr/share/fonts/truetype/noto/NotoSansThai-Regular.ttf", "/usr/share/fonts/truetype/tlwg/Loma.ttf"}},
    {"malgun.ttf",
     {"/usr/share/fonts/truetype/nanum/NanumGothic.ttf", "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc"}},
    {"YuGothM.ttc", {"/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc"}},
    {"msyh.ttc", {"/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc"}},
    {"msjh.ttc", {"/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc"}},
};

// The Windows font file each script is drawn with (the base font for Latin, Greek and Cyrillic).
const char* FontOfScript(int script) {
    switch (script) {
        case lang::kGeorgian:
            return "sylfaen.ttf";
        case lang::kThai:
            return "LeelawUI.ttf";
        case lang::kJapanese:
            return "YuGothM.ttc";
        case lang::kKorean:
            return "malgun.ttf";
        case lang::kChineseSimplified:
            return "msyh.ttc";
        case lang::kChineseTraditional:
            return "msjh.ttc";
        default:
            return "segoeui.ttf";
    }
}

std::vector<unsigned> CodePoints(std::string_view text) {
    std::vector<unsigned> out;
    const char* p = text.data();
    const char* end = p + text.size();
    while (p < end) {
        unsigned c = 0;
        const int n = ImTextCharFromUtf8(&c, p, end);
        if (n <= 0) break;
        p += n;
        out.push_back(c);
    }
    return out;
}

// What Tr gives in `language` for every key: its entry, the English one, or the Dutch text.
std::vector<std::string_view> TextsOf(int language) {
    std::vector<std::string_view> texts;
    const auto sources = lang::SourceTexts();
    for (int k = 0; k < static_cast<int>(sources.size()); ++k) {
        const std::string_view* t = lang::Translate(language, k);
        texts.push_back(t ? *t : sources[static_cast<size_t>(k)]);
    }
    return texts;
}

// Characters of `texts` that `font` has no glyph for (line breaks and tabs are no glyphs).
std::set<unsigned> Missing(ImFont* font, const std::vector<std::string_view>& texts) {
    std::set<unsigned> missing;
    for (std::string_view text : texts)
        for (unsigned c : CodePoints(text))
            if (c >= 0x20 && !font->FindGlyphNoFallback(static_cast<ImWchar>(c))) missing.insert(c);
    return missing;
}

std::string Hex(const std::set<unsigned>& chars) {
    std::string out;
    int shown = 0;
    for (unsigned c : chars) {
        if (++shown > 12) return out + " ...";
        char u[16];
        std::snprintf(u, sizeof u, " U+%04X", c);
        out += u;
    }
    return out;
}

class TabletGlyphs : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = docs_.Data() / "Fonts";
        fs::create_directories(folder_);
        for (const StandIn& s : kStandIns) {
            for (const char* candidate : s.candidates) {
                std::error_code ec;
                if (!fs::is_regular_file(candidate, ec)) continue;
                fs::copy_file(candidate, folder_ / s.windows_name, ec);
                if (!ec) present_.insert(s.windows_name);
                break;
            }
        }
        ASSERT_TRUE(present_.count("segoeui.ttf")) << "the base font's stand-in (fonts-dejavu-core) is missing";
    }

    test::TempDocuments docs_;
    fs::path folder_;
    std::set<std::string> present_;
};

TEST_F(TabletGlyphs, EveryCatalogueTextHasItsGlyphsInItsLanguagesAtlas) {
    std::vector<std::string_view> names;
    for (int i = 0; i < lang::core::LanguageCount(); ++i) names.push_back(lang::core::LanguageName(i));

    std::printf("%-6s %-7s %8s %8s %8s  %s\n", "lang", "script", "texts", "missing", "names", "font");
    for (int language = 0; language < lang::core::LanguageCount(); ++language) {
        const lang::LanguageInfo& row = lang::Languages()[static_cast<size_t>(language)];
        ImGui::CreateContext();
        LoadFontsFrom(folder_, language);
        TabletContext& t = TheTablet();
        ASSERT_NE(t.font_default, nullptr) << row.code;
        ASSERT_NE(t.font_tablet, nullptr) << row.code;

        const std::vector<std::string_view> texts = TextsOf(language);
        // The panels and notices draw with the default font, the tablet with its own; the language
        // names of the settings page with the tablet's.
        std::set<unsigned> missing = Missing(t.font_default, texts);
        for (unsigned c : Missing(t.font_tablet, texts)) missing.insert(c);
        // Names whose script's font is on this machine must all be drawn.
        int names_missing = 0;
        for (size_t i = 0; i < names.size(); ++i) {
            const int script = lang::core::LanguageScript(static_cast<int>(i));
            const std::set<unsigned> gaps = Missing(t.font_tablet, {names[i]});
            names_missing += static_cast<int>(gaps.size());
            if (present_.count(FontOfScript(script)))
                EXPECT_TRUE(gaps.empty()) << row.code << ": the name " << names[i] << " lacks" << Hex(gaps);
        }
        // The clock's digits at every baked size.
        for (ImFont* clock : t.font_clock) {
            ASSERT_NE(clock, nullptr) << row.code;
            EXPECT_TRUE(Missing(clock, {kClockGlyphs}).empty()) << row.code;
        }

        const char* font = FontOfScript(row.script);
        const bool has_font = present_.count(font) > 0;
        std::printf("%-6s %-7d %8zu %8zu %8d  %s%s\n", row.code, row.script, texts.size(), missing.size(),
                    names_missing, font, has_font ? "" : " (not on this machine)");
        if (has_font) EXPECT_TRUE(missing.empty()) << row.code << " lacks" << Hex(missing);
        ImGui::DestroyContext();
    }
}

// The built-in font, used when the Windows font folder has no base font, draws only Latin-1:
// reported so that the log line "geen segoeui.ttf" can be read against it.
TEST_F(TabletGlyphs, TheBuiltInFallbackIsReported) {
    ImGui::CreateContext();
    LoadFontsFrom(docs_.Data() / "GeenFonts", lang::FindLanguage("nl"));
    ASSERT_NE(TheTablet().font_default, nullptr);
    const std::set<unsigned> missing = Missing(TheTablet().font_default, TextsOf(lang::FindLanguage("nl")));
    std::printf("built-in font, Dutch texts: %zu characters without a glyph:%s\n", missing.size(),
                Hex(missing).c_str());
    EXPECT_EQ(TheTablet().font_tablet, nullptr);
    ImGui::DestroyContext();
}

}  // namespace
}  // namespace vorlan
