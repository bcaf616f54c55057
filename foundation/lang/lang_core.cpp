// The core's language: chosen once at start, following the game's own setting in automatic mode,
// switchable at any time from the tablet while the render thread keeps calling Tr.
//
// Tr reads the language index with one relaxed atomic load; everything it returns points into the
// constant tables, so a switch in the middle of a frame only mixes two valid languages for that
// frame.

#include <atomic>
#include <mutex>
#include <string>

#include "foundation/lang/lang.h"
#include "foundation/log.h"
#include "foundation/settings.h"
#include "platform/platform.h"

namespace vorlan::lang::core {
namespace {

std::once_flag g_init_once;
std::atomic<int> g_language{0};
std::atomic<bool> g_follows_game{true};
// Orders whole choices (the settings read, the stores and the log line) against each other.
std::mutex g_choose_lock;

void ChooseLocked() {
    std::string taal = ConfigStringA("taal", "auto", 16);
    std::string game_value;
    Choice choice = Decide(taal, [&] {
        game_value = ReadGameLanguage();
        return game_value;
    });
    g_language.store(choice.language, std::memory_order_relaxed);
    g_follows_game.store(choice.follows_game, std::memory_order_relaxed);
    const char* code = Languages()[choice.language].code;
    if (!choice.follows_game)
        Log("[taal] zelf gekozen: %s", code);
    else
        Log("[taal] volgt de game (%s): %s", game_value.c_str(), code);
}

void EnsureInit() {
    std::call_once(g_init_once, [] {
        KeyIndex("");  // builds the key map now, not on the first drawn frame
        std::lock_guard<std::mutex> lock(g_choose_lock);
        ChooseLocked();
    });
}

bool ValidLanguage(int language) { return language >= 0 && language < static_cast<int>(Languages().size()); }

}  // namespace

Choice Decide(std::string_view taal, const std::function<std::string()>& game_value) {
    Choice choice;
    int chosen = taal.empty() ? -1 : FindLanguage(taal);
    // "auto" is no language code, so it never matches a row.
    if (chosen >= 0) {
        choice.language = chosen;
        choice.follows_game = false;
        return choice;
    }
    choice.follows_game = true;
    int game = GameLanguageIndex(game_value ? game_value() : std::string());
    choice.language = game >= 0 ? game : FallbackLanguage();
    return choice;
}

void InitLanguage() { EnsureInit(); }

void ChooseLanguage() {
    EnsureInit();
    std::lock_guard<std::mutex> lock(g_choose_lock);
    ChooseLocked();
}

const char* Tr(const char* text) {
    if (text == nullptr) return nullptr;
    EnsureInit();
    int key = KeyIndex(text);
    if (key < 0) return text;
    const std::string_view* translated = Translate(g_language.load(std::memory_order_relaxed), key);
    return translated != nullptr ? translated->data() : text;
}

void SetLanguage(int language) {
    EnsureInit();
    if (language < 0) {
        ConfigWrite(L"taal", L"auto");
    } else if (ValidLanguage(language)) {
        ConfigWrite(L"taal", platform::WideFromUtf8(Languages()[language].code));
    } else {
        return;  // no such row: keep the setting as it is
    }
    ChooseLanguage();
}

void RedetectLanguage() {
    EnsureInit();
    if (g_follows_game.load(std::memory_order_relaxed)) ChooseLanguage();
}

int LanguageCount() {
    EnsureInit();
    return static_cast<int>(Languages().size());
}

int SourceTextCount() {
    EnsureInit();
    return static_cast<int>(SourceTexts().size());
}

bool FollowsGame() {
    EnsureInit();
    return g_follows_game.load(std::memory_order_relaxed);
}

int CurrentLanguage() {
    EnsureInit();
    return g_language.load(std::memory_order_relaxed);
}

const char* LanguageName(int language) {
    EnsureInit();
    return ValidLanguage(language) ? Languages()[language].name : "?";
}

int LanguageScript(int language) {
    EnsureInit();
    return ValidLanguage(language) ? Languages()[language].script : 0;
}

const char* TranslationAt(int language, int key) {
    EnsureInit();
    if (!ValidLanguage(language) || key < 0 || key >= static_cast<int>(SourceTexts().size())) return nullptr;
    const LanguageInfo& row = Languages()[language];
    if (row.table == nullptr || key >= row.table_count) return nullptr;
    return row.table[key].data();
}

}  // namespace vorlan::lang::core
