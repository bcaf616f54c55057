// The launcher's language: chosen once at start (before any other thread runs), every text of the
// chosen language prepared as a wide string so that Tr is a lookup and nothing else.
//
// Index
//   Choice      Decide, ModeText, UserInterfaceLanguage
//   Texts       InitLanguage, Tr, CurrentLanguage
//   Formatting  TrFormat

#include <cstdarg>
#include <string>
#include <vector>

#include "foundation/format.h"
#include "foundation/lang/key_map.h"
#include "foundation/lang/lang.h"
#include "foundation/log.h"
#include "foundation/settings.h"
#include "platform/platform.h"

namespace vorlan::lang::launcher {
namespace {

constexpr size_t kFormatBuffer = 2048;  // characters of a TrFormat result, the terminating NUL included

struct State {
    Choice choice;
    std::vector<std::wstring> sources;     // wide form of every key; the key map views into it
    std::vector<std::wstring> translated;  // per key: the text to show, empty = the key itself
    KeyMap<wchar_t> keys;
};
State g_state;

bool IsAuto(std::string_view taal) {
    if (taal.size() != 4) return false;
    for (size_t i = 0; i < 4; ++i)
        if ((taal[i] | 0x20) != "auto"[i]) return false;
    return true;
}

}  // namespace

// ---- Choice -------------------------------------------------------------------------------------
const char* ModeText(Mode mode) {
    switch (mode) {
        case Mode::Chosen:
            return "zelf gekozen";
        case Mode::Game:
            return "taal van de game";
        case Mode::Windows:
            return "taal van Windows";
        case Mode::None:
            break;
    }
    return "";
}

Choice Decide(std::string_view taal, const std::function<std::string()>& game_value, std::string_view ui_language) {
    Choice choice;
    if (!IsAuto(taal)) {
        int chosen = FindLanguage(taal);
        if (chosen >= 0) {  // an unknown value behaves as "auto"
            choice.language = chosen;
            choice.mode = Mode::Chosen;
            return choice;
        }
    }
    int game = GameLanguageIndex(game_value ? game_value() : std::string());
    if (game >= 0) {
        choice.language = game;
        choice.mode = Mode::Game;
        return choice;
    }
    // Only the languages the launcher was first written for are taken from Windows; a Windows in
    // any other language gets English, which every player is more likely to read than Dutch.
    static constexpr const char* kFromWindows[] = {"nl", "de", "fr", "es", "it", "pl", "pt", "ru", "tr"};
    const char* code = "en";
    for (const char* candidate : kFromWindows)
        if (ui_language == candidate) code = candidate;
    choice.language = FindLanguage(code);
    if (choice.language < 0) choice.language = FallbackLanguage();
    choice.mode = Mode::Windows;
    return choice;
}

std::string UserInterfaceLanguage() { return platform::UserInterfaceLanguage(); }

// ---- Texts --------------------------------------------------------------------------------------
void InitLanguage() {
    State& s = g_state;
    auto sources = SourceTexts();
    s.sources.clear();
    s.sources.reserve(sources.size());
    for (std::string_view text : sources) s.sources.push_back(platform::WideFromUtf8(text));
    std::vector<std::wstring_view> views(s.sources.begin(), s.sources.end());
    s.keys.Build(views);

    std::string taal = ConfigStringA("taal", "auto", 16);
    s.choice = Decide(
        taal, [] { return ReadGameLanguage(); }, UserInterfaceLanguage());

    s.translated.assign(sources.size(), std::wstring());
    for (size_t key = 0; key < sources.size(); ++key) {
        const std::string_view* text = Translate(s.choice.language, static_cast<int>(key));
        if (text != nullptr) s.translated[key] = platform::WideFromUtf8(*text);
    }
    Log("Taal: %s (%s)", Languages()[s.choice.language].code, ModeText(s.choice.mode));
}

const wchar_t* Tr(const wchar_t* text) {
    if (text == nullptr) return nullptr;
    int key = g_state.keys.Find(text);
    if (key < 0 || g_state.translated[key].empty()) return text;
    return g_state.translated[key].c_str();
}

int CurrentLanguage() { return g_state.choice.language; }

// ---- Formatting ---------------------------------------------------------------------------------
std::wstring TrFormat(const wchar_t* format, ...) {
    if (format == nullptr) return std::wstring();
    va_list args;
    va_start(args, format);
    std::wstring out = FormatWideV(Tr(format), args);
    va_end(args);
    if (out.size() > kFormatBuffer - 1) out.resize(kFormatBuffer - 1);
    return out;
}

}  // namespace vorlan::lang::launcher
