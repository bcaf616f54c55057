// The core's language switch while another thread keeps translating, as the render thread does
// while the tablet's settings page (or the game's actor hook) switches the language.

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include "foundation/lang/lang.h"
#include "foundation/log.h"
#include "tests/support/temp_documents.h"

namespace vorlan::lang {
namespace {

TEST(CoreRace, TrStaysValidWhileTheLanguageSwitches) {
    test::TempDocuments docs;
    test::WriteFile(docs.GameHome() / "profiles" / "41" / "config.cfg", "uset g_lang \"de_de\"\n");
    const char* keys[] = {"Spelers",    "Kaart",       "%u online", "Mededeling: ", "Weet je het zeker?",
                          "Uitnodigen", "geen sleutel"};
    // Every answer Tr may give for each text: the text itself or an entry of some table.
    std::vector<std::set<const char*>> allowed(std::size(keys));
    for (size_t i = 0; i < std::size(keys); ++i) {
        allowed[i].insert(keys[i]);
        int key = KeyIndex(keys[i]);
        for (int language = 0; language < static_cast<int>(Languages().size()); ++language)
            if (const std::string_view* t = Translate(language, key)) allowed[i].insert(t->data());
    }
    core::InitLanguage();

    std::atomic<bool> stop{false};
    std::atomic<long> wrong{0}, calls{0};
    std::thread render([&] {
        while (!stop.load()) {
            for (size_t i = 0; i < std::size(keys); ++i)
                if (allowed[i].count(core::Tr(keys[i])) == 0) wrong.fetch_add(1);
            calls.fetch_add(1);
        }
    });
    int count = core::LanguageCount();
    for (int round = 0; round < 120; ++round) {
        core::SetLanguage(round % 3 == 0 ? -1 : round % count);
        if (round % 5 == 0) core::RedetectLanguage();
        core::CurrentLanguage();
        core::FollowsGame();
    }
    // Let the reader see the last switch before it stops.
    while (calls.load() < 10) std::this_thread::yield();
    stop.store(true);
    render.join();
    EXPECT_EQ(wrong.load(), 0);

    core::SetLanguage(-1);
    EXPECT_EQ(core::CurrentLanguage(), FindLanguage("de"));
    EXPECT_TRUE(core::FollowsGame());
}

}  // namespace
}  // namespace vorlan::lang
