#include <gtest/gtest.h>

#include "launcher/window_logic.h"

namespace vorlan::launcher {
namespace {

TEST(VersionText, Digits) {
    EXPECT_EQ(VersionText(121), L"1.2.1");
    EXPECT_EQ(VersionText(100), L"1.0.0");
    EXPECT_EQ(VersionText(1234), L"12.3.4");
    EXPECT_EQ(VersionText(99), L"99");
    EXPECT_EQ(VersionText(0), L"0");
}

TEST(UpdateResult, Table) {
    struct Case {
        bool answered;
        int announced;
        std::wstring text;
        uint32_t colour;
        UpdateState state;
    };
    const Case cases[] = {
        {false, 0, L"Updateserver niet bereikbaar - je speelt met versie 1.2.1", kStatusWarning, UpdateState::Unknown},
        {false, 999, L"Updateserver niet bereikbaar - je speelt met versie 1.2.1", kStatusWarning,
         UpdateState::Unknown},
        {true, 121, L"Vorlan is up-to-date (versie 1.2.1)", kStatusGood, UpdateState::UpToDate},
        {true, 0, L"Vorlan is up-to-date (versie 1.2.1)", kStatusGood, UpdateState::UpToDate},
        {true, 122, L"Update nodig: versie 1.2.2 staat klaar, jij hebt 1.2.1", kStatusWarning, UpdateState::Needed},
        {true, 1300, L"Update nodig: versie 13.0.0 staat klaar, jij hebt 1.2.1", kStatusWarning, UpdateState::Needed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.announced);
        const UpdateOutcome o = DescribeUpdateResult(c.answered, c.announced);
        EXPECT_EQ(o.status.text, c.text);
        EXPECT_EQ(o.status.colour, c.colour);
        EXPECT_EQ(o.state, c.state);
    }
    // A newer version announced without a signed list the launcher accepts: the player may start.
    const UpdateOutcome refused = DescribeUpdateResult(true, 999, true);
    EXPECT_EQ(refused.status.text, L"Bijwerken mislukt, we gaan verder met de huidige versie.");
    EXPECT_EQ(refused.status.colour, kStatusWarning);
    EXPECT_EQ(refused.state, UpdateState::UpToDate);
    EXPECT_EQ(DescribeUpdateResult(false, 999, true).state, UpdateState::Unknown);
    EXPECT_EQ(DevelopmentVersionLine().text, L"Ontwikkelversie 1.2.1 (geen updateserver ingesteld)");
}

TEST(DecideStart, Table) {
    struct Case {
        const char* what;
        bool update_nodig, selected_open, start_enabled, start_bezig;
        const wchar_t* name;
        StartStep step;
        std::wstring status;
        StartFocus focus;
        bool warning_colour;
    };
    const Case cases[] = {
        {"a good name", false, true, true, false, L"Henk", StartStep::RunMods, L"Mods controleren…", StartFocus::None,
         false},
        // Also while Start itself is hidden and disabled.
        {"update needed", true, true, false, false, L"Henk", StartStep::Refused,
         L"Werk eerst bij; met een oude versie kun je niet meespelen.", StartFocus::UpdateButton, true},
        {"closed server", false, false, false, false, L"Henk", StartStep::Refused,
         L"Deze server is gesloten. Kies een andere in de lijst.", StartFocus::None, true},
        {"disabled", false, true, false, false, L"Henk", StartStep::Ignore, L"", StartFocus::None, false},
        {"busy", false, true, true, true, L"Henk", StartStep::Ignore, L"", StartFocus::None, false},
        {"no name", false, true, true, false, L"", StartStep::Refused, L"Vul eerst je naam in.", StartFocus::NameEdit,
         false},
        {"spaces only", false, true, true, false, L"   ", StartStep::Refused,
         L"Kies een eigen naam; met \"   \" ziet niemand wie je bent.", StartFocus::NameEdit, false},
        {"one letter", false, true, true, false, L"x", StartStep::Refused,
         L"Kies een eigen naam; met \"x\" ziet niemand wie je bent.", StartFocus::NameEdit, false},
        {"a generic word", false, true, true, false, L" Admin ", StartStep::Refused,
         L"Kies een eigen naam; met \" Admin \" ziet niemand wie je bent.", StartFocus::NameEdit, false},
        {"trucker with a number", false, true, true, false, L"trucker 2", StartStep::RunMods, L"Mods controleren…",
         StartFocus::None, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const StartDecision d = DecideStart({c.update_nodig, c.selected_open, c.start_enabled, c.start_bezig, c.name});
        EXPECT_EQ(d.step, c.step);
        EXPECT_EQ(d.status, c.status);
        EXPECT_EQ(d.focus, c.focus);
        EXPECT_EQ(d.colour.has_value(), c.warning_colour);
        if (c.warning_colour) {
            EXPECT_EQ(*d.colour, kStatusWarning);
        }
    }
}

}  // namespace
}  // namespace vorlan::launcher
