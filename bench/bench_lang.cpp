// Tr runs for every drawn text every frame: the core's lookup against the obvious alternative, a
// std::unordered_map<std::string, ...> keyed by the text, on the same mix of keys and non-keys.

#include <benchmark/benchmark.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "foundation/lang/lang.h"
#include "platform/platform.h"

namespace {

using namespace vorlan;

// What a frame of the tablet asks for: tab names, buttons, long help texts, and player names and
// chat lines that are no keys at all.
const char* const kMix[] = {
    "Spelers",
    "Truckmaster_NL",
    "Instellingen",
    "Jan de Vries: zie je bij de Rotterdam-afslag, ik sta op de parkeerplaats",
    "%u online",
    "Weet je het zeker?",
    "Bedrijf verlaten",
    "Piet",
    "Zoals andere spelers straks jouw verkeer zien: van de 8 dichtstbijzijnde AI-auto's komt een kopie "
    "die meerijdt. Zie de core-log ([verkeer]).",
    "server: herstart over 5 minuten",
    "Chat",
    "Uitnodigen",
};

void BM_CoreTr(benchmark::State& state) {
    lang::core::InitLanguage();  // the language of this machine's settings; only read here
    for (auto _ : state)
        for (const char* text : kMix) benchmark::DoNotOptimize(lang::core::Tr(text));
    state.SetItemsProcessed(state.iterations() * std::size(kMix));
}
BENCHMARK(BM_CoreTr);

// The same lookup with a table language fixed (one hash, two table reads at most).
void BM_KeyIndexTranslateGerman(benchmark::State& state) {
    int de = lang::FindLanguage("de");
    for (auto _ : state)
        for (const char* text : kMix) {
            int key = lang::KeyIndex(text);
            const std::string_view* t = key >= 0 ? lang::Translate(de, key) : nullptr;
            benchmark::DoNotOptimize(t != nullptr ? t->data() : text);
        }
    state.SetItemsProcessed(state.iterations() * std::size(kMix));
}
BENCHMARK(BM_KeyIndexTranslateGerman);

// Baseline: a std::unordered_map from the Dutch text to the German one, looked up with a
// std::string made from the argument, as a straightforward implementation would.
void BM_BaselineUnorderedMap(benchmark::State& state) {
    int de = lang::FindLanguage("de");
    std::unordered_map<std::string, const char*> map;
    auto sources = lang::SourceTexts();
    for (size_t k = 0; k < sources.size(); ++k)
        if (const std::string_view* t = lang::Translate(de, static_cast<int>(k)))
            map.emplace(std::string(sources[k]), t->data());
    for (auto _ : state)
        for (const char* text : kMix) {
            auto it = map.find(std::string(text));
            benchmark::DoNotOptimize(it != map.end() ? it->second : text);
        }
    state.SetItemsProcessed(state.iterations() * std::size(kMix));
}
BENCHMARK(BM_BaselineUnorderedMap);

// The launcher's wide lookup (prepared texts, no conversion per call).
void BM_LauncherTr(benchmark::State& state) {
    lang::launcher::InitLanguage();
    std::vector<std::wstring> wide;
    for (const char* text : kMix) wide.push_back(platform::WideFromUtf8(text));
    for (auto _ : state)
        for (const std::wstring& text : wide) benchmark::DoNotOptimize(lang::launcher::Tr(text.c_str()));
    state.SetItemsProcessed(state.iterations() * std::size(kMix));
}
BENCHMARK(BM_LauncherTr);

}  // namespace
