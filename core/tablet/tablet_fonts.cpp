// The tablet's three font sizes: the base font of the Windows font folder with the extra font of
// the script in use and the fonts of the language names merged in, or the UI library's built-in
// font when the base font is missing; and the clock's digits at the sizes the clocks are drawn at.
// The plan is made in tablet_logic.cpp; this file builds it.
#include <algorithm>
#include <filesystem>
#include <span>
#include <system_error>

#include "core/tablet/tablet_internal.h"
#include "core/tablet/tablet_platform.h"
#include "foundation/lang/lang.h"
#include "foundation/log.h"
#include "imgui.h"
#include "platform/platform.h"

namespace vorlan {

namespace {

// Latin with its extensions and combining marks, Greek, Cyrillic, Vietnamese letters, General
// Punctuation ("…", dashes, quotes), the euro, arrows, the shapes and dingbats of the status texts.
const ImWchar kBaseRanges[] = {0x0020, 0x024F, 0x0300, 0x036F, 0x0370, 0x03FF, 0x0400, 0x052F, 0x1E00, 0x1EFF, 0x2000,
                               0x206F, 0x20AC, 0x20AC, 0x2190, 0x21FF, 0x2500, 0x25FF, 0x2700, 0x27BF, 0};

// The fixed ranges and every character of every text the base font draws: the source texts and
// the tables of the Latin, Greek and Cyrillic languages. A symbol a new text brings is then in the
// atlas without anyone extending a list.
void BuildBaseRanges() {
    ImFontGlyphRangesBuilder builder;
    builder.AddRanges(kBaseRanges);
    for (std::string_view text : lang::SourceTexts()) builder.AddText(text.data(), text.data() + text.size());
    for (int i = 0; i < lang::core::LanguageCount(); ++i) {
        if (lang::core::LanguageScript(i) > lang::kCyrillic) continue;
        for (int k = 0; k < lang::core::SourceTextCount(); ++k)
            if (const char* text = lang::core::TranslationAt(i, k)) builder.AddText(text);
    }
    TheTablet().base_ranges.clear();  // the builder appends
    builder.BuildRanges(&TheTablet().base_ranges);
}

void BuildClockRanges() {
    ImFontGlyphRangesBuilder builder;
    builder.AddText(kClockGlyphs);
    TheTablet().clock_ranges.clear();
    builder.BuildRanges(&TheTablet().clock_ranges);
}

void BuildExtraRanges(int language) {
    ImFontGlyphRangesBuilder builder;
    for (int k = 0; k < lang::core::SourceTextCount(); ++k)
        if (const char* text = lang::core::TranslationAt(language, k)) builder.AddText(text);
    for (int i = 0; i < lang::core::LanguageCount(); ++i) builder.AddText(lang::core::LanguageName(i));
    TheTablet().extra_ranges.clear();
    builder.BuildRanges(&TheTablet().extra_ranges);
}

void BuildNameRanges(int slot) {
    ImFontGlyphRangesBuilder builder;
    std::span<const int> scripts = NameFontScripts(slot);
    for (int i = 0; i < lang::core::LanguageCount(); ++i)
        if (std::find(scripts.begin(), scripts.end(), lang::core::LanguageScript(i)) != scripts.end())
            builder.AddText(lang::core::LanguageName(i));
    TheTablet().name_ranges[slot].clear();
    builder.BuildRanges(&TheTablet().name_ranges[slot]);
}

ImFont* AddFontSize(const FontPlan& plan, const std::filesystem::path& folder, float size, bool with_names) {
    ImGuiIO& io = ImGui::GetIO();
    switch (FontSourceFor(plan, size)) {
        case FontSource::None:
            return nullptr;
        case FontSource::BuiltIn: {
            ImFontConfig config;
            config.SizePixels = size;
            return io.Fonts->AddFontDefault(&config);
        }
        case FontSource::Files:
            break;
    }
    ImFont* font = io.Fonts->AddFontFromFileTTF(platform::PathUtf8(folder / "segoeui.ttf").c_str(), size, nullptr,
                                                TheTablet().base_ranges.Data);
    if (!font) return nullptr;
    ImFontConfig merge;
    merge.MergeMode = true;
    if (!plan.extra.empty())
        io.Fonts->AddFontFromFileTTF(platform::PathUtf8(folder / plan.extra).c_str(), size, &merge,
                                     TheTablet().extra_ranges.Data);
    if (with_names)
        for (int slot = 0; slot < kNameFontSlots; ++slot)
            if (!plan.names[slot].empty())
                io.Fonts->AddFontFromFileTTF(platform::PathUtf8(folder / plan.names[slot]).c_str(), size, &merge,
                                             TheTablet().name_ranges[slot].Data);
    return font;
}

// Only the clock's digits at its big sizes: a whole font at 140 px would take megabytes of atlas.
ImFont* AddClockFont(const FontPlan& plan, const std::filesystem::path& folder, float size) {
    if (!plan.base) return nullptr;
    return ImGui::GetIO().Fonts->AddFontFromFileTTF(platform::PathUtf8(folder / "segoeui.ttf").c_str(), size, nullptr,
                                                    TheTablet().clock_ranges.Data);
}

}  // namespace

void LoadFonts() { LoadFontsFrom(WindowsFontFolder(), lang::core::CurrentLanguage()); }

void LoadFontsFrom(const std::filesystem::path& folder, int language) {
    TheTablet().script = lang::core::LanguageScript(language);
    FontPlan plan = PlanFonts(TheTablet().script, [&](const char* file) {
        std::error_code ec;
        return !folder.empty() && std::filesystem::is_regular_file(folder / file, ec);
    });
    BuildBaseRanges();
    BuildClockRanges();
    if (!plan.extra.empty()) BuildExtraRanges(language);
    for (int slot = 0; slot < kNameFontSlots; ++slot)
        if (!plan.names[slot].empty()) BuildNameRanges(slot);

    TheTablet().font_default = AddFontSize(plan, folder, 15, false);
    TheTablet().font_tablet = AddFontSize(plan, folder, 19, true);
    TheTablet().font_large = AddFontSize(plan, folder, 26, false);
    for (int i = 0; i < kClockFontCount; ++i)
        TheTablet().font_clock[i] = AddClockFont(plan, folder, kClockFontSizes[i]);
    ImGuiIO& io = ImGui::GetIO();
    if (io.Fonts->Fonts.Size > 0) {
        io.Fonts->Build();
        // The glyphs are in the atlas now; the copies of the font files are not needed any more.
        // Only the file data goes: the rest of the input (custom rectangles) still places the
        // software mouse cursor in the atlas.
        for (ImFontConfig& config : io.Fonts->ConfigData) {
            if (config.FontData && config.FontDataOwnedByAtlas) IM_FREE(config.FontData);
            config.FontData = nullptr;
            config.FontDataSize = 0;
        }
    }
    Log("[tablet] lettertype voor %s (schrift %d%s)", lang::core::LanguageName(language), TheTablet().script,
        plan.extra.empty() ? "" : ", extra lettertype");
    // Without it the tablet's larger texts fall back to the small built-in font: worth a line when
    // a player reports tiny or boxed letters.
    if (!plan.base)
        Log("[tablet] geen segoeui.ttf in %s: het ingebouwde lettertype", platform::PathUtf8(folder).c_str());
}

ImFont* FontOrCurrent(ImFont* font) { return font ? font : ImGui::GetFont(); }

ImFont* ClockFont(float size) {
    ImFont* clock = TheTablet().font_clock[ClockFontIndex(size)];
    return clock ? clock : TheTablet().font_large;
}

}  // namespace vorlan
