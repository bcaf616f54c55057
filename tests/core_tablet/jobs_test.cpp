// The jobs app against a fake economy: reading it (hostile layouts included), the page's filter,
// search and sort, taking a job with each of its checks, the routines switched off by a fault, the
// trailer wait and the route.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/tablet/jobs_logic.h"
#include "tests/core_tablet/jobs_fake_economy.h"

namespace vorlan {
namespace {

namespace L = jobs_layout;
using test::FakeEconomy;

const char* Same(const char* text) { return text; }

// Three companies in two cities with four offers.
struct Market {
    FakeEconomy game;
    uintptr_t tvo, posped, wgcc;
    uintptr_t apples, chemicals;
    Market() {
        tvo = game.AddCompany("tree_et", "amsterdam", "Tree-ET", "Amsterdam");
        posped = game.AddCompany("posped", "berlin", "Posped", "Berlin");
        wgcc = game.AddCompany("wgcc", "amsterdam", "WGCC", "Amsterdam");
        apples = game.AddCargo("apples", "appels");
        chemicals = game.AddCargo("chemicals", "chemicaliën", true);
        game.AddOffer(tvo, apples, "posped.berlin", 650, 9000);
        game.AddOffer(tvo, chemicals, "wgcc.amsterdam", 20, 1500);
        game.AddOffer(posped, apples, "tree_et.amsterdam", 660, 12000);
        game.AddOffer(wgcc, chemicals, "posped.berlin", 640, 11000);
    }
};

TEST(JobsTokens, TextAndTokenRoundTrip) {
    for (const char* text : {"a", "amsterdam", "tree_et", "z9_", "abcdefghijkl"}) {
        uint64_t t = 0;
        ASSERT_TRUE(TextToToken(text, &t)) << text;
        EXPECT_EQ(TokenToText(t), text);
    }
    uint64_t t;
    for (const char* bad : {"", "Amsterdam", "a.b", "abcdefghijklm", "é"}) EXPECT_FALSE(TextToToken(bad, &t)) << bad;
    // A digit 0 inside the value is no character.
    EXPECT_EQ(TokenToText(38), "");
}

TEST(JobsFetch, ListsEveryOfferWithItsNamesAndTheGamesReward) {
    Market m;
    JobsState s;
    FetchJobs(s, m.game, Same);
    ASSERT_EQ(s.offers.size(), 4u);
    EXPECT_EQ(s.status.text, "4 jobs bij 3 bedrijven in 2 steden");
    EXPECT_EQ(s.status.kind, JobStatusKind::Success);
    EXPECT_EQ(s.cities, (std::vector<std::string>{"amsterdam", "berlin"}));
    const JobOffer& first = s.offers[0];
    EXPECT_EQ(s.places[first.source].id, "tree_et.amsterdam");
    EXPECT_EQ(s.places[first.source].display, "Tree-ET (Amsterdam)");
    EXPECT_EQ(s.places[first.destination].display, "Posped (Berlin)");
    EXPECT_EQ(s.cargos[first.cargo].name, "appels");
    EXPECT_EQ(first.reward, 9000);
    EXPECT_FLOAT_EQ(first.km, 650);
    EXPECT_TRUE(s.offers[1].adr);
    EXPECT_FALSE(first.adr);
    EXPECT_TRUE(first.takeable);
    EXPECT_EQ(m.game.reward_calls, 4);
}

TEST(JobsFetch, BeforeAProfileOrWithoutTheSignaturesNothingIsRead) {
    Market m;
    JobsState s;
    m.game.economy_global = 0;
    FetchJobs(s, m.game, Same);
    EXPECT_EQ(s.status.text, "De economie van de game is er nog niet. Laad eerst je profiel.");
    EXPECT_EQ(s.status.kind, JobStatusKind::Error);
    m.game.economy_global = m.game.Unreadable();
    FetchJobs(s, m.game, Same);
    EXPECT_EQ(s.status.text, "De economie van de game is er nog niet. Laad eerst je profiel.");
    m.game.usable = false;
    FetchJobs(s, m.game, Same);
    EXPECT_EQ(s.status.text, "De jobs van de game zijn niet gevonden (andere gameversie?)");
    EXPECT_EQ(m.game.Calls(), 0);
}

// Each case spoils the market in one way; what is still listed is the rest.
TEST(JobsFetch, HostileEconomiesAreReadOnlyAsFarAsTheyAreTrusted) {
    struct Case {
        const char* name;
        std::function<void(Market&)> spoil;
        size_t offers;
        const char* status;
    };
    const Case cases[] = {
        {"20001 companies", [](Market& m) { m.game.SetCompanyCount(kMaxJobCompanies + 1); }, 0,
         "0 jobs bij 0 bedrijven in 0 steden"},
        {"company array unreadable",
         [](Market& m) { FakeEconomy::Put<uintptr_t>(m.game.economy + L::kEconomyCompanies, m.game.Unreadable()); }, 0,
         "0 jobs bij 0 bedrijven in 0 steden"},
        {"company array runs into an unreadable page",
         [](Market& m) { FakeEconomy::Put<uintptr_t>(m.game.economy + L::kEconomyCompanies, m.game.Unreadable() - 8); },
         0, "0 jobs bij 0 bedrijven in 0 steden"},
        {"201 offers at one company",
         [](Market& m) {
             for (int i = 0; i < 199; ++i) m.game.AddOffer(m.game.companies[0], m.apples, "wgcc.amsterdam", 1, 1);
         },
         2, "2 jobs bij 3 bedrijven in 2 steden"},
        {"a company pointer unreadable",
         [](Market& m) {
             m.game.companies[1] = m.game.Unreadable();
             m.game.Commit();
         },
         3, "3 jobs bij 2 bedrijven in 1 steden"},
        {"offer array unreadable",
         [](Market& m) { FakeEconomy::Put<uintptr_t>(m.tvo + L::kCompanyOffers, m.game.Unreadable()); }, 2,
         "2 jobs bij 3 bedrijven in 2 steden"},
        {"an offer pointer unreadable", [](Market& m) { m.game.Attach(m.tvo, m.game.Unreadable()); }, 4,
         "4 jobs bij 3 bedrijven in 2 steden"},
        {"destination without a terminator",
         [](Market& m) {
             uintptr_t o = m.game.AddOffer(m.tvo, m.apples, "", 5, 5);
             std::memset(reinterpret_cast<void*>(o + L::kOfferDestination), 'a', L::kOfferDestinationBytes);
         },
         4, "4 jobs bij 3 bedrijven in 2 steden"},
        {"destination without a dot", [](Market& m) { m.game.AddOffer(m.tvo, m.apples, "posped", 5, 5); }, 4,
         "4 jobs bij 3 bedrijven in 2 steden"},
        {"cargo unreadable", [](Market& m) { m.game.AddOffer(m.tvo, m.game.Unreadable(), "posped.berlin", 5, 5); }, 4,
         "4 jobs bij 3 bedrijven in 2 steden"},
        {"company without tokens", [](Market& m) { FakeEconomy::Put<uint64_t>(m.posped + L::kCompanyToken, 0); }, 3,
         "3 jobs bij 2 bedrijven in 1 steden"},
        {"no offers at all",
         [](Market& m) {
             for (uintptr_t c : m.game.companies) m.game.RemoveOffers(c);
         },
         0, "0 jobs bij 3 bedrijven in 0 steden"},
    };
    for (const Case& c : cases) {
        Market m;
        c.spoil(m);
        JobsState s;
        FetchJobs(s, m.game, Same);
        EXPECT_EQ(s.offers.size(), c.offers) << c.name;
        EXPECT_EQ(s.status.text, c.status) << c.name;
        EXPECT_EQ(s.status.kind, c.offers ? JobStatusKind::Success : JobStatusKind::Error) << c.name;
    }
}

TEST(JobsFetch, NamesThatCannotBeReadFallBackToTheIdentifiers) {
    FakeEconomy game;
    uintptr_t c = game.AddCompany("posped", "berlin", "", "");
    // A name running into an unreadable page, one longer than any the game has.
    FakeEconomy::Put<uintptr_t>(c + L::kCompanyName, game.TextIntoUnreadable("Posp"));
    FakeEconomy::Put<uintptr_t>(c + L::kCompanyCityName, game.Text(std::string(500, 'B')));
    uintptr_t g = game.AddCargo("apples", "");
    FakeEconomy::Put<uintptr_t>(g + L::kCargoName, game.TextIntoUnreadable("app"));
    game.AddOffer(c, g, "x.y", 10, 10);
    JobsState s;
    FetchJobs(s, game, Same);
    ASSERT_EQ(s.offers.size(), 1u);
    EXPECT_EQ(s.places[s.offers[0].source].display, "posped (berlin)");
    EXPECT_EQ(s.places[s.offers[0].destination].display, "x.y");
    EXPECT_EQ(s.cargos[s.offers[0].cargo].name, "apples");
}

TEST(JobsFetch, ARewardFaultSwitchesTheRewardRoutineOffForTheRun) {
    Market m;
    m.game.fault_reward = true;
    JobsState s;
    FetchJobs(s, m.game, Same);
    EXPECT_EQ(s.offers.size(), 4u);
    EXPECT_EQ(m.game.reward_calls, 1);
    EXPECT_TRUE(s.off.reward);
    EXPECT_EQ(m.game.faults, (std::vector<std::string>{"beloning"}));
}

TEST(JobsText, GameTextsAreReadOnlyUpToTheirTerminator) {
    FakeEconomy game;
    std::string out;
    EXPECT_TRUE(ReadGameText(game.Text("Rotterdam"), 64, &out));
    EXPECT_EQ(out, "Rotterdam");
    // Terminated right before the unreadable page: read without touching it.
    EXPECT_TRUE(ReadGameText(game.TextIntoUnreadable(std::string("Gent\0", 5)), 64, &out));
    EXPECT_EQ(out, "Gent");
    EXPECT_FALSE(ReadGameText(game.TextIntoUnreadable("Gent"), 64, &out));
    EXPECT_FALSE(ReadGameText(game.Text(std::string(64, 'x')), 64, &out));
    EXPECT_TRUE(ReadGameText(game.Text(std::string(63, 'x')), 64, &out));
    EXPECT_FALSE(ReadGameText(0, 64, &out));
}

// ---- The page's list ----

std::vector<std::string> Rows(const JobsState& s) {
    std::vector<std::string> out;
    for (uint32_t i : VisibleOffers(s)) {
        const JobOffer& o = s.offers[i];
        out.push_back(s.cargos[o.cargo].id + "@" + s.places[o.source].city + ":" + std::to_string(o.reward));
    }
    return out;
}

TEST(JobsList, CitySearchAndSort) {
    Market m;
    JobsState s;
    FetchJobs(s, m.game, Same);
    EXPECT_EQ(Rows(s), (std::vector<std::string>{"chemicals@amsterdam:1500", "chemicals@amsterdam:11000",
                                                 "apples@amsterdam:9000", "apples@berlin:12000"}));
    s.sort = 1;
    EXPECT_EQ(Rows(s).front(), "apples@berlin:12000");
    s.city = "amsterdam";
    EXPECT_EQ(Rows(s), (std::vector<std::string>{"chemicals@amsterdam:11000", "apples@amsterdam:9000",
                                                 "chemicals@amsterdam:1500"}));
    s.city.clear();
    s.search = "APPL";  // capitals find the cargo identifier in lower case
    EXPECT_EQ(Rows(s), (std::vector<std::string>{"apples@berlin:12000", "apples@amsterdam:9000"}));
    s.search = "wGcC";  // the source company and the destination's display text
    EXPECT_EQ(Rows(s), (std::vector<std::string>{"chemicals@amsterdam:11000", "chemicals@amsterdam:1500"}));
    s.search = "(berlin)";
    EXPECT_EQ(Rows(s),
              (std::vector<std::string>{"apples@berlin:12000", "chemicals@amsterdam:11000", "apples@amsterdam:9000"}));
    s.search = "nergens";
    EXPECT_TRUE(Rows(s).empty());
}

TEST(JobsList, TheCacheWorksAgainOnlyWhenAnInputChanged) {
    Market m;
    JobsState s;
    FetchJobs(s, m.game, Same);
    VisibleOffersCache cache;
    for (int i = 0; i < 5; ++i) cache.Get(s);
    EXPECT_EQ(cache.recomputed(), 1u);
    s.search = "app";
    EXPECT_EQ(cache.Get(s).size(), 2u);
    s.sort = 1;
    cache.Get(s);
    s.city = "berlin";
    EXPECT_EQ(cache.Get(s).size(), 1u);
    EXPECT_EQ(cache.recomputed(), 4u);
    FetchJobs(s, m.game, Same);  // the same offers, fetched anew
    cache.Get(s);
    EXPECT_EQ(cache.recomputed(), 5u);
}

TEST(JobsList, TextsOfTheRows) {
    EXPECT_EQ(FirstUpper("appels"), "Appels");
    EXPECT_EQ(FirstUpper("élan"), "Élan");
    EXPECT_EQ(FirstUpper(""), "");
    Market m;
    JobsState s;
    FetchJobs(s, m.game, Same);
    EXPECT_EQ(OfferDescription(s, s.offers[1], Same), "Chemicaliën van Tree-ET (Amsterdam) naar WGCC (Amsterdam)");
}

// ---- Taking a job ----

TakeJobRequest Request(const std::string& cargo = "apples", const std::string& source = "tree_et.amsterdam",
                       const std::string& destination = "posped.berlin") {
    return TakeJobRequest{cargo, source, destination, "Appels van Tree-ET naar Posped", 650};
}

TEST(JobsTake, ATakenJobIsTheGamesJobWithItsTrailerAndTheOfferLeavesTheList) {
    Market m;
    JobsState s;
    FetchJobs(s, m.game, Same);
    s.has_job = 0;
    s.first_job_done = true;
    EXPECT_TRUE(TakeJob(s, m.game, Request(), Same));
    EXPECT_EQ(s.status.text,
              "Aangenomen: Appels van Tree-ET naar Posped. Rij naar Tree-ET in Amsterdam om de trailer op te halen; "
              "je navigatie wijst de weg.");
    EXPECT_EQ(s.status.kind, JobStatusKind::Success);
    EXPECT_EQ(m.game.Job(), m.game.accepted);
    EXPECT_NE(m.game.Trailer(), 0u);
    EXPECT_EQ(m.game.notify_calls, 1);
    EXPECT_EQ(m.game.cheat_calls, 0);
    EXPECT_TRUE(s.wait.waiting);
    EXPECT_EQ(s.offers.size(), 3u);
    EXPECT_FALSE(CanTakeNewJob(s, m.game));
}

TEST(JobsTake, EachCheckRefusesWithItsMessageBeforeAnyRoutineIsCalled) {
    struct Case {
        const char* name;
        std::function<void(Market&, TakeJobRequest&)> spoil;
        const char* status;
    };
    const Case cases[] = {
        {"no signatures", [](Market& m, TakeJobRequest&) { m.game.usable = false; },
         "De jobs van de game zijn niet gevonden (andere gameversie?)"},
        {"no accept routine", [](Market& m, TakeJobRequest&) { m.game.has_accept = false; },
         "Aannemen is in deze gameversie niet gevonden; zie de log."},
        {"no economy", [](Market& m, TakeJobRequest&) { m.game.economy_global = 0; },
         "De economie van de game is er nog niet. Laad eerst je profiel."},
        {"cargo no token", [](Market&, TakeJobRequest& r) { r.cargo = "Apples"; },
         "Deze job kan niet aangenomen worden (onbekend bedrijf of lading)"},
        {"source without its city", [](Market&, TakeJobRequest& r) { r.source = "tree_et"; },
         "Deze job kan niet aangenomen worden (onbekend bedrijf of lading)"},
        {"destination with two dots", [](Market&, TakeJobRequest& r) { r.destination = "a.b.c"; },
         "Deze job kan niet aangenomen worden (onbekend bedrijf of lading)"},
        {"another thread", [](Market& m, TakeJobRequest&) { m.game.threads.ours = 8; },
         "De tablet draait niet op de thread van de game; aannemen is dan niet veilig. Zie de log."},
        {"no game window", [](Market& m, TakeJobRequest&) { m.game.threads.window_found = false; },
         "De tablet draait niet op de thread van de game; aannemen is dan niet veilig. Zie de log."},
        {"player unreadable",
         [](Market& m, TakeJobRequest&) {
             FakeEconomy::Put<uintptr_t>(m.game.economy + L::kEconomyPlayer, m.game.Unreadable());
         },
         "Je spelergegevens zijn niet te lezen. Rij je al met een geladen profiel?"},
        {"first job not done", [](Market& m, TakeJobRequest&) { m.game.SetFirstJobDone(false); },
         "De game laat je nog geen job uit de Vrachtmarkt nemen: rond eerst je allereerste job af."},
        {"a job active (first)", [](Market& m, TakeJobRequest&) { m.game.SetJob(0, 0x1234); },
         "Je hebt al een job. Lever die eerst af, of annuleer hem in de game (Vrachtmarkt > huidige job)."},
        {"a job active (third)", [](Market& m, TakeJobRequest&) { m.game.SetJob(2, 0x1234); },
         "Je hebt al een job. Lever die eerst af, of annuleer hem in de game (Vrachtmarkt > huidige job)."},
        {"no truck", [](Market& m, TakeJobRequest&) { m.game.control_global = 0; },
         "Je truck is er nog niet. Rij eerst even en probeer het dan opnieuw."},
        {"unknown company", [](Market&, TakeJobRequest& r) { r.source = "kaartmod.gent"; },
         "Het bedrijf kaartmod.gent bestaat niet in jouw game (andere DLC of kaartmod?)"},
    };
    for (const Case& c : cases) {
        Market m;
        TakeJobRequest r = Request();
        c.spoil(m, r);
        JobsState s;
        EXPECT_FALSE(TakeJob(s, m.game, r, Same)) << c.name;
        EXPECT_EQ(s.status.text, c.status) << c.name;
        EXPECT_EQ(s.status.kind, JobStatusKind::Error) << c.name;
        EXPECT_EQ(m.game.Calls(), 0) << c.name;
        EXPECT_EQ(m.game.Job(), c.name == std::string("a job active (first)") ? 0x1234u : 0u) << c.name;
    }
}

TEST(JobsTake, AVanishedOfferIsMadeAgainWithTheCheatJobAndTaken) {
    Market m;
    JobsState s;
    FetchJobs(s, m.game, Same);
    m.game.RemoveOffers(m.tvo);
    EXPECT_TRUE(TakeJob(s, m.game, Request(), Same)) << s.status.text;
    EXPECT_EQ(m.game.cheat_words,
              (std::vector<std::string>{"cheat", "job", "apples", "tree_et.amsterdam", "posped.berlin"}));
    ASSERT_NE(m.game.accepted, 0u);
    // The list's distance replaces what the cheat job put there.
    EXPECT_EQ(FakeEconomy::Get<uint16_t>(m.game.accepted + L::kOfferDistance), 650);
}

TEST(JobsTake, RoutinesThatFaultOrFailSayWhy) {
    struct Case {
        const char* name;
        std::function<void(Market&)> spoil;
        bool taken;
        const char* status;
    };
    const Case cases[] = {
        {"cheat job faults",
         [](Market& m) {
             m.game.RemoveOffers(m.tvo);
             m.game.fault_create = true;
         },
         false, "De game viel om bij het maken van de job; maken staat uit tot je de game herstart."},
        {"cheat job makes nothing",
         [](Market& m) {
             m.game.RemoveOffers(m.tvo);
             m.game.cheat_makes = false;
         },
         false,
         "De game kon deze job niet maken. Past de lading niet bij een trailer, of heeft dit bedrijf nu geen enkele "
         "job? Zie game.log.txt voor de reden."},
        {"company not on the map", [](Market& m) { FakeEconomy::Put<uintptr_t>(m.tvo + L::kCompanyParking, 0); }, false,
         "Dit bedrijf staat niet op jouw kaart; de game kan er geen trailer neerzetten."},
        {"accept faults", [](Market& m) { m.game.fault_accept = true; }, false,
         "De game viel om bij het aannemen. Aannemen staat uit tot je de game herstart; stuur de log op."},
        {"accept refuses", [](Market& m) { m.game.accept_answer = 0; }, false,
         "De game nam de job niet aan (antwoord 0). Zie game.log.txt; misschien is er bij het bedrijf geen plek voor "
         "de trailer."},
        {"notification faults", [](Market& m) { m.game.fault_notify = true; }, true, nullptr},
    };
    for (const Case& c : cases) {
        Market m;
        c.spoil(m);
        JobsState s;
        EXPECT_EQ(TakeJob(s, m.game, Request(), Same), c.taken) << c.name;
        if (c.status) {
            EXPECT_EQ(s.status.text, c.status) << c.name;
        }
        EXPECT_EQ(s.status.kind, c.taken ? JobStatusKind::Success : JobStatusKind::Error) << c.name;
    }
}

TEST(JobsTake, AFaultSwitchesItsRoutineOffForTheRestOfTheRun) {
    Market m;
    JobsState s;
    m.game.fault_accept = true;
    EXPECT_FALSE(TakeJob(s, m.game, Request(), Same));
    m.game.fault_accept = false;
    EXPECT_FALSE(TakeJob(s, m.game, Request(), Same));
    EXPECT_EQ(m.game.accept_calls, 1);
    EXPECT_EQ(s.status.text,
              "De game viel om bij het aannemen. Aannemen staat uit tot je de game herstart; stuur de log op.");
    s.has_job = 0;
    s.first_job_done = true;
    EXPECT_FALSE(CanTakeNewJob(s, m.game));

    m.game.RemoveOffers(m.tvo);
    m.game.fault_create = true;
    JobsState t;
    EXPECT_FALSE(TakeJob(t, m.game, Request(), Same));
    m.game.fault_create = false;
    EXPECT_FALSE(TakeJob(t, m.game, Request(), Same));
    EXPECT_EQ(m.game.cheat_calls, 1);
    EXPECT_EQ(t.status.text, "De game viel om bij het maken van de job; maken staat uit tot je de game herstart.");

    Market n;
    JobsState u;
    n.game.fault_notify = true;
    EXPECT_TRUE(TakeJob(u, n.game, Request(), Same));
    n.game.SetJob(0, 0);
    EXPECT_TRUE(TakeJob(u, n.game, Request("chemicals", "tree_et.amsterdam", "wgcc.amsterdam"), Same));
    EXPECT_EQ(n.game.notify_calls, 1);
}

// ---- Trailer wait and route ----

TEST(JobsTrailer, TheRouteIsPlannedOnceTheTrailerHasItsSpot) {
    Market m;
    JobsState s;
    ASSERT_TRUE(TakeJob(s, m.game, Request(), Same));
    TrailerWait(s, m.game);
    EXPECT_TRUE(s.wait.waiting);
    EXPECT_EQ(m.game.route_calls, 0);
    m.game.now_ms += 50;
    FakeEconomy::Put<uintptr_t>(m.game.Trailer() + L::kTrailerSpot, m.game.parking_of_taken);
    TrailerWait(s, m.game);  // within 100 ms of the last look: not looked at
    EXPECT_TRUE(s.wait.waiting);
    m.game.now_ms += 60;
    TrailerWait(s, m.game);
    EXPECT_FALSE(s.wait.waiting);
    EXPECT_EQ(m.game.route_calls, 1);
    EXPECT_EQ(FakeEconomy::Get<uint32_t>(m.game.player + L::kPlayerRouteCounter), 1u);
    EXPECT_EQ(s.has_job, 1);
}

TEST(JobsTrailer, WithoutASpotTheRouteIsPlannedAfterTwentySecondsAndACoupledTrailerEndsTheWait) {
    Market m;
    JobsState s;
    ASSERT_TRUE(TakeJob(s, m.game, Request(), Same));
    for (int i = 0; i < 199; ++i) {
        m.game.now_ms += 100;
        TrailerWait(s, m.game);
    }
    EXPECT_TRUE(s.wait.waiting);
    m.game.now_ms += 100;
    TrailerWait(s, m.game);
    EXPECT_FALSE(s.wait.waiting);
    EXPECT_EQ(m.game.route_calls, 1);

    Market n;
    JobsState t;
    ASSERT_TRUE(TakeJob(t, n.game, Request(), Same));
    FakeEconomy::Put<uintptr_t>(n.game.Trailer() + L::kTrailerCoupled, n.game.Trailer());
    n.game.now_ms += 100;
    TrailerWait(t, n.game);
    EXPECT_FALSE(t.wait.waiting);
    EXPECT_EQ(n.game.route_calls, 0);
}

TEST(JobsTrailer, ThePlayersEntryIsLookedAtEveryHalfSecond) {
    Market m;
    JobsState s;
    TrailerWait(s, m.game);
    EXPECT_EQ(s.has_job, 0);
    EXPECT_TRUE(s.first_job_done);
    EXPECT_TRUE(CanTakeNewJob(s, m.game));
    m.game.SetJob(1, 0x99);
    m.game.now_ms += 400;
    TrailerWait(s, m.game);
    EXPECT_EQ(s.has_job, 0);
    m.game.now_ms += 100;
    TrailerWait(s, m.game);
    EXPECT_EQ(s.has_job, 1);
    FakeEconomy::Put<uintptr_t>(m.game.economy + L::kEconomyPlayer, m.game.Unreadable());
    m.game.now_ms += 500;
    TrailerWait(s, m.game);
    EXPECT_EQ(s.has_job, -1);
    EXPECT_FALSE(CanTakeNewJob(s, m.game));
}

TEST(JobsRoute, TheButtonSaysWhatItCould) {
    struct Case {
        const char* name;
        std::function<void(Market&)> set;
        const char* status;
        JobStatusKind kind;
    };
    const Case cases[] = {
        {"no signatures",
         [](Market& m) {
             m.game.SetJob(0, 1);
             m.game.usable = false;
         },
         "De jobs van de game zijn niet gevonden (andere gameversie?)", JobStatusKind::Error},
        {"no job", [](Market&) {}, "Je hebt geen job om een route naar te plannen.", JobStatusKind::Error},
        {"no routine",
         [](Market& m) {
             m.game.SetJob(0, 1);
             m.game.has_route = false;
         },
         "Route plannen is in deze gameversie niet gevonden.", JobStatusKind::Error},
        {"faults",
         [](Market& m) {
             m.game.SetJob(0, 1);
             m.game.fault_route = true;
         },
         "Route plannen lukte niet; zie de log.", JobStatusKind::Error},
        {"planned", [](Market& m) { m.game.SetJob(0, 1); }, "Route opnieuw gepland.", JobStatusKind::Success},
    };
    for (const Case& c : cases) {
        Market m;
        c.set(m);
        JobsState s;
        PlanRouteButton(s, m.game, Same);
        EXPECT_EQ(s.status.text, c.status) << c.name;
        EXPECT_EQ(s.status.kind, c.kind) << c.name;
    }
    Market m;
    JobsState s;
    m.game.SetJob(0, 1);
    m.game.fault_route = true;
    EXPECT_FALSE(PlanRoute(s, m.game, "knop"));
    m.game.fault_route = false;
    EXPECT_FALSE(PlanRoute(s, m.game, "knop"));
    EXPECT_EQ(m.game.route_calls, 1);
}

}  // namespace
}  // namespace vorlan
