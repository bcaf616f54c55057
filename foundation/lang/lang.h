// The translation catalogue and the language choice.
//
// Every player-facing text is written in Dutch in the program and passed through Tr(); the Dutch
// text is the key. The catalogue (the keys and one table per language) is constant data compiled
// from foundation/lang/data. Log lines are never translated.
//
// Index
//   Catalogue   SourceTexts, Languages, FindLanguage, Translate
//   Game        ReadGameLanguage, GameLanguageIndex
//   Formats     ConversionSpec, NextConversion, ConversionSpecs (printf rules of ISO C)
//   launcher::  InitLanguage, Tr, TrFormat (wide texts; the choice is made once at start)
//   core::      InitLanguage, Tr, SetLanguage, RedetectLanguage, ChooseLanguage and the queries
//               (UTF-8 texts; the language may switch at any time, Tr is safe on any thread)
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vorlan::lang {

// ---- Catalogue ----------------------------------------------------------------------------------
// Script numbers: the core chooses its fonts by them.
enum Script : int {
    kLatin = 0,
    kGreek = 1,
    kCyrillic = 2,
    kGeorgian = 3,
    kThai = 4,
    kJapanese = 5,
    kKorean = 6,
    kChineseSimplified = 7,
    kChineseTraditional = 8,
};

struct LanguageInfo {
    const char* code;               // "nl", "en", ..., "zh_tw"
    const char* name;               // the language's own name, UTF-8
    int script;                     // Script
    const std::string_view* table;  // table[k] translates key k for k < table_count; nullptr: none
    int table_count;                // entries present (the newest keys may be missing)
    const char* game_codes;         // values of the game's g_lang meaning this language, space-separated
};

// The Dutch source texts in key order (each view ends in a NUL: data() is a C string).
std::span<const std::string_view> SourceTexts();
// The table of languages; the position is the language index.
std::span<const LanguageInfo> Languages();
// Index of the fallback language "en".
int FallbackLanguage();
// Index of the row whose code equals `code` ignoring ASCII case; -1 when none does.
int FindLanguage(std::string_view code);
// Key index of a source text (one hash lookup, no allocation); -1 when the text is not a key.
int KeyIndex(std::string_view text);
// Tr's rule for one language: the language's entry for the key, else the English entry, else
// nullptr (the caller keeps its text: not a key, no table, or no entry in either table).
const std::string_view* Translate(int language, int key);

// ---- Game ---------------------------------------------------------------------------------------
// The game's language setting: "g_lang" of the newest config.cfg among home/profiles/* and
// home/steam_profiles/*, else "g_lang_init" of home/config.cfg; empty when there is none.
std::string ReadGameLanguage(const std::filesystem::path& home);
std::string ReadGameLanguage();  // home = GameHome()
// The first row whose game codes list `value`; -1 for an empty or unknown value.
int GameLanguageIndex(std::string_view value);

// ---- Formats ------------------------------------------------------------------------------------
// One printf conversion: %[flags][width][.precision][length]conversion.
struct ConversionSpec {
    size_t begin = 0;         // offset of the '%'
    size_t end = 0;           // offset just past the conversion
    bool width_star = false;  // width given as '*' (takes an int argument)
    bool precision_star = false;
    char length[3] = {};  // "", "hh", "h", "l", "ll", "j", "z", "t", "L"
    char conversion = 0;  // 'd', 's', '%', ...; 0 when the text after '%' is no valid conversion
};
// Finds the next '%' at or after `pos` and parses it. False when there is none.
bool NextConversion(std::string_view format, size_t pos, ConversionSpec& spec);
bool NextConversion(std::wstring_view format, size_t pos, ConversionSpec& spec);
// The conversions of a text as written ("%s", "%.0f", "%%"); an invalid one as "%?".
std::vector<std::string> ConversionSpecs(std::string_view format);

// ---- Launcher -----------------------------------------------------------------------------------
namespace launcher {

enum class Mode { None, Chosen, Game, Windows };
struct Choice {
    int language = 0;
    Mode mode = Mode::None;
};
// The log's word for a mode: "zelf gekozen", "taal van de game", "taal van Windows".
const char* ModeText(Mode mode);
// The launcher's rule: `taal` (unless "auto" or unknown), else the game's language, else the
// user-interface language mapped to one of nl de fr es it pl pt ru tr, else English.
// `game_value` is only asked for when `taal` does not decide.
Choice Decide(std::string_view taal, const std::function<std::string()>& game_value, std::string_view ui_language);
// The user-interface language's ISO 639 code ("nl", "sv", ...; empty when unknown), as the
// platform reports it (Windows: GetUserDefaultUILanguage; POSIX: the environment's LANG).
std::string UserInterfaceLanguage();

// Reads "taal", chooses, prepares the chosen language's texts and logs "Taal: <code> (<mode>)".
// Called once at start, before any thread that calls Tr starts.
void InitLanguage();
// The translation of `text` in the chosen language, or `text` itself; nullptr gives nullptr. The
// result lives until the launcher ends (or is `text`).
const wchar_t* Tr(const wchar_t* text);
// Translates the format, then formats it with the printf rules of ISO C (%s takes a UTF-8 char
// string, %ls and %S a wide one; see foundation/format.h) into at most 2047 characters.
std::wstring TrFormat(const wchar_t* format, ...);
// The chosen language (after InitLanguage).
int CurrentLanguage();

}  // namespace launcher

// ---- Core ---------------------------------------------------------------------------------------
namespace core {

struct Choice {
    int language = 0;
    bool follows_game = false;
};
// The core's rule: a known code in `taal` is used as chosen; anything else follows the game's
// value, English when that is unknown. `game_value` is only asked for when `taal` does not decide.
Choice Decide(std::string_view taal, const std::function<std::string()>& game_value);

// Builds the key map and chooses the language (reads config.ini and the game's config.cfg), once
// per process; every function below runs it first. Call it from the start thread so that the
// first Tr on the render thread finds everything ready.
void InitLanguage();
// The translation of `text` in the language in use, or `text` itself; nullptr gives nullptr. The
// result points into constant tables (or is `text`). One hash lookup, no allocation, any thread.
const char* Tr(const char* text);
// Stores "taal" (a negative index: "auto", else the language's code) and chooses again. An index
// past the table changes nothing.
void SetLanguage(int language);
// When the language follows the game, chooses again (the game's setting may have changed).
void RedetectLanguage();
// Reads "taal"; a known code is used as chosen ("[taal] zelf gekozen: <code>"), anything else
// follows the game, English when the game's value is unknown ("[taal] volgt de game (<value>):
// <code>").
void ChooseLanguage();

int LanguageCount();
int SourceTextCount();
bool FollowsGame();
int CurrentLanguage();
const char* LanguageName(int language);  // "?" outside the table
int LanguageScript(int language);        // 0 outside the table
// The language's own entry for the key (no English fallback); nullptr outside the ranges, when
// the language has no table or lacks the entry.
const char* TranslationAt(int language, int key);

}  // namespace core

}  // namespace vorlan::lang
