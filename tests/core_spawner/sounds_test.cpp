// Horns and engine sound of the remote trucks, and the player's own horns, against the recording
// fake world with its injected clock.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "core/remote/sounds.h"
#include "core/remote/spawner.h"
#include "foundation/log.h"
#include "tests/core_spawner/fake_game_world.h"
#include "tests/support/temp_documents.h"
#include "tests/support/skip_faults.h"

namespace vorlan {
namespace {

using test::FakeGameWorld;
using test::Op;

constexpr float kIdentity[4] = {1, 0, 0, 0};

// A pointer as the log writes it (the C libraries differ).
std::string Ptr(uintptr_t value) {
    char text[32];
    std::snprintf(text, sizeof text, "%p", reinterpret_cast<void*>(value));
    return text;
}

struct PathCase {
    const char* path;
    SoundKind kind;
};

TEST(SoundPaths, AirHornBeforeHornBeforeEngineAndNoEngineThatBrakesStartsOrStops) {
    const PathCase cases[] = {
        {"/truck/horn", SoundKind::Horn},
        {"/truck/air_horn", SoundKind::AirHorn},
        {"/truck/airhorn_2", SoundKind::AirHorn},
        {"/truck/engine/horn", SoundKind::Horn},  // a horn, wherever it sits
        {"/truck/engine", SoundKind::Engine},
        {"/truck/engine/exhaust", SoundKind::Engine},
        {"/truck/engine/brake", SoundKind::None},
        {"/truck/engine_start", SoundKind::None},
        {"/truck/engine_stop", SoundKind::None},
        {"/truck/reverse_beep", SoundKind::None},
        {"", SoundKind::None},
    };
    for (const PathCase& c : cases) EXPECT_EQ(ClassifySoundPath(c.path), c.kind) << c.path;
}

class SoundTest : public ::testing::Test {
protected:
    SoundTest() {
        std::filesystem::create_directories(docs_.Data());
        OpenLog(L"core");
    }

    static SpawnerSettings Settings() {
        SpawnerSettings s;
        s.driver = false;
        s.horn_path = "/standaard/toeter";
        s.air_horn_path = "/standaard/luchthoorn";
        s.engine_path = "/standaard/motor";
        return s;
    }

    std::string LogText() { return test::ReadFile(LogFilePath()); }
    int CountLogged(const std::string& text) {
        std::string log = LogText();
        int n = 0;
        for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
        return n;
    }
    bool Logged(const std::string& text) { return CountLogged(text) > 0; }

    void Update(uint64_t advance_ms = 16) {
        world_.now += advance_ms;
        spawner_.AfterActorUpdate();
    }

    // Player 7's truck, built and placed.
    GameObject Show() {
        spawner_.RequestVehicle(7, nullptr);
        spawner_.SetPlacement(7, 1000, 50, -2000, kIdentity);
        Update();
        return spawner_.Slot(0).truck.vehicle;
    }

    int Plays(GameObject event, bool play) {
        int n = 0;
        for (const test::Recorded& r : world_.ops)
            if (r.op == Op::PlaySound && r.object == event && r.value == (play ? 1u : 0u)) ++n;
        return n;
    }
    int Creations(const std::string& path) {
        int n = 0;
        for (const test::Recorded& r : world_.ops)
            if (r.op == Op::CreateSound && r.text == path) ++n;
        return n;
    }

    test::TempDocuments docs_;
    FakeGameWorld world_;
    SpawnerSettings settings_ = Settings();
    Spawner spawner_{world_, settings_};
};

TEST_F(SoundTest, TheTrucksOwnPathsAreFoundInItsSoundSetAndUsed) {
    world_.sound_set_events = {{0x008, "/truck/engine/brake"}, {0x010, "/truck/engine_start"},
                               {0x018, "/truck/engine"},       {0x020, "/truck/engine/second"},
                               {0x028, "/truck/air_horn"},     {0x030, "/truck/horn"},
                               {0x038, "kein_pfad"},           {1240, "/truck/reverse"}};
    world_.foreign_cells = {0x040, 0x048};
    Show();
    spawner_.SetHorn(7, true);
    spawner_.SetAirHorn(7, true);
    spawner_.SetEngine(7, 800, 0.5f);
    Update();

    EXPECT_TRUE(Logged("[spawn]   geluidsset +0x018: /truck/engine"));
    EXPECT_TRUE(Logged("[spawn]   geluidsset +0x4D8: /truck/reverse"));
    EXPECT_FALSE(Logged("kein_pfad")) << "a path that does not start with / is not used";
    EXPECT_TRUE(Logged("[spawn] id 7: 8 event(s) in de geluidsset bekeken")) << "foreign objects are no events";
    EXPECT_TRUE(
        Logged("[spawn] id 7: soundrefs van de truck: toeter '/truck/horn', luchthoorn '/truck/air_horn', "
               "motor '/truck/engine' (leeg = standaard)"));
    EXPECT_TRUE(Logged("[spawn] id 7: gekozen: toeter /truck/horn, luchthoorn /truck/air_horn, motor /truck/engine"));
    const struct {
        const char* path;
        uint32_t kind;
    } made[] = {{"/truck/horn", 5}, {"/truck/air_horn", 5}, {"/truck/engine", 7}};
    for (const auto& m : made) {
        SCOPED_TRACE(m.path);
        GameObject event = world_.EventOf(m.path);
        ASSERT_NE(event, 0u);
        const test::Recorded* create = nullptr;
        for (const test::Recorded& r : world_.ops)
            if (r.op == Op::CreateSound && r.object == event) create = &r;
        ASSERT_NE(create, nullptr);
        EXPECT_EQ(create->value, m.kind);
        EXPECT_TRUE(world_.Playing(event));
        // Played where the truck stands.
        for (const test::Recorded& r : world_.ops) {
            if (r.op == Op::PlaySound && r.object == event) {
                EXPECT_EQ(r.placement.sector_x, 2);
            }
        }
    }
    EXPECT_EQ(world_.Count(Op::BuildSoundSet), 1);
    Update();
    EXPECT_EQ(world_.Count(Op::BuildSoundSet), 1) << "built once";
    EXPECT_EQ(CountLogged("gekozen:"), 1) << "the choice is logged once";
}

struct DefaultCase {
    const char* what;
    std::string key;  // spawn_toeter_pad
    bool horn_in_set;
    const char* expected;  // path made, or null: none made
};

TEST_F(SoundTest, WithoutAHornInTheSetTheKeysPathIsUsedAndAnEmptyKeyStaysSilentLoggedOnce) {
    const DefaultCase cases[] = {
        {"the truck's own horn", "/standaard/toeter", true, "/truck/horn"},
        {"the key's horn", "/standaard/toeter", false, "/standaard/toeter"},
        {"no horn at all", "", false, nullptr},
    };
    for (const DefaultCase& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDocuments docs;
        std::filesystem::create_directories(docs.Data());
        OpenLog(L"core");
        FakeGameWorld world;
        if (c.horn_in_set) world.sound_set_events = {{0x030, "/truck/horn"}};
        SpawnerSettings settings = Settings();
        settings.horn_path = c.key;
        Spawner spawner(world, settings);
        spawner.RequestVehicle(7, nullptr);
        spawner.SetPlacement(7, 0, 0, 0, kIdentity);
        world.now += 16;
        spawner.AfterActorUpdate();
        for (int press = 0; press < 3; ++press) {
            spawner.SetHorn(7, true);
            world.now += 16;
            spawner.AfterActorUpdate();
            spawner.SetHorn(7, false);
            world.now += 16;
            spawner.AfterActorUpdate();
        }
        const std::string log = test::ReadFile(LogFilePath());
        if (c.expected) {
            GameObject event = world.EventOf(c.expected);
            ASSERT_NE(event, 0u);
            EXPECT_EQ(world.Count(Op::CreateSound), 1);
            EXPECT_NE(log.find(std::string("[spawn] id 7: toeter-geluid ")), std::string::npos);
            EXPECT_FALSE(world.Playing(event));
        } else {
            EXPECT_EQ(world.Count(Op::CreateSound), 0) << "nothing is asked of the game without a path";
            const std::string line = "[spawn] id 7: toeter-geluid maken mislukt ()";
            size_t first = log.find(line);
            EXPECT_NE(first, std::string::npos);
            EXPECT_EQ(log.find(line, first + 1), std::string::npos) << "logged once";
        }
    }
}

struct EngineCase {
    float rpm;
    bool sounds;
};

TEST_F(SoundTest, TheEngineSoundsAboveOneRpmWithItsFourParametersClamped) {
    const EngineCase cases[] = {{0, false}, {1.0f, false}, {1.5f, true}, {2200, true}};
    for (const EngineCase& c : cases) {
        SCOPED_TRACE(c.rpm);
        FakeGameWorld world;
        Spawner spawner(world, Settings());
        spawner.RequestVehicle(7, nullptr);
        spawner.SetPlacement(7, 0, 0, 0, kIdentity);
        world.now += 16;
        spawner.AfterActorUpdate();
        spawner.SetEngine(7, c.rpm, 1.7f);
        world.now += 16;
        spawner.AfterActorUpdate();
        GameObject engine = world.EventOf("/standaard/motor");
        EXPECT_EQ(engine != 0, c.sounds);
        if (!c.sounds) continue;
        EXPECT_TRUE(world.Playing(engine));
        std::map<uint64_t, float> params;
        for (const test::Recorded& r : world.ops)
            if (r.op == Op::SetSoundParam && r.object == engine) params[r.token] = r.number;
        ASSERT_EQ(params.size(), 4u);
        EXPECT_FLOAT_EQ(params[34228], c.rpm);
        EXPECT_FLOAT_EQ(params[785064], 1.0f) << "load clamped";
        EXPECT_FLOAT_EQ(params[32446312], 0.0f);
        EXPECT_FLOAT_EQ(params[52828504], 1.0f);
        // The engine going down to 1 rpm stops it without setting its parameters again.
        const int set_before = world.Count(Op::SetSoundParam);
        spawner.SetEngine(7, 1.0f, 0);
        world.now += 16;
        spawner.AfterActorUpdate();
        EXPECT_FALSE(world.Playing(engine));
        EXPECT_EQ(world.Count(Op::SetSoundParam), set_before);
    }
}

TEST_F(SoundTest, AParameterTheEventLacksIsSkipped) {
    world_.missing_params = {kEngineBrakeToken};
    Show();
    spawner_.SetEngine(7, 900, -0.5f);
    Update();
    GameObject engine = world_.EventOf("/standaard/motor");
    ASSERT_TRUE(world_.Playing(engine));
    EXPECT_EQ(world_.Count(Op::SetSoundParam, engine), 3);
    EXPECT_FLOAT_EQ(world_.Last(Op::SetSoundParam, engine)->number, 0.0f) << "load clamped up to 0";
}

TEST_F(SoundTest, AHornReleasedWhilePlayingStopsInTheNextUpdate) {
    Show();
    spawner_.SetHorn(7, true);
    Update();
    GameObject horn = world_.EventOf("/standaard/toeter");
    ASSERT_TRUE(world_.Playing(horn));
    Update();
    EXPECT_TRUE(world_.Playing(horn)) << "held: played again in every update";
    EXPECT_EQ(Plays(horn, true), 2);
    spawner_.SetHorn(7, false);
    EXPECT_TRUE(world_.Playing(horn)) << "nothing before the update";
    Update();
    EXPECT_FALSE(world_.Playing(horn));
    // Pressed again: the same event plays, nothing new is made.
    spawner_.SetHorn(7, true);
    Update();
    EXPECT_TRUE(world_.Playing(horn));
    EXPECT_EQ(world_.Count(Op::CreateSound), 1);
}

struct FaultCase {
    const char* what;
    bool refuse;  // the game makes no event (else: playing it faults)
    const char* line;
};

TEST_F(SoundTest, AnEventThatCannotBeMadeOrPlayedIsNotTriedAgainForTheSlot) {
    VORLAN_SKIP_FAULTS();
    const FaultCase cases[] = {
        {"made null", true, "[spawn] id 7: luchthoorn maken mislukt (/standaard/luchthoorn)"},
        {"play faults", false, "[spawn] luchthoorn spelen viel om"},
    };
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDocuments docs;
        std::filesystem::create_directories(docs.Data());
        OpenLog(L"core");
        FakeGameWorld world;
        (c.refuse ? world.create_refused : world.play_faults).insert("/standaard/luchthoorn");
        Spawner spawner(world, Settings());
        spawner.RequestVehicle(7, nullptr);
        spawner.SetPlacement(7, 0, 0, 0, kIdentity);
        for (int update = 0; update < 5; ++update) {
            spawner.SetAirHorn(7, true);
            spawner.SetHorn(7, true);
            world.now += 16;
            spawner.AfterActorUpdate();
        }
        const std::string log = test::ReadFile(LogFilePath());
        EXPECT_NE(log.find(c.line), std::string::npos);
        EXPECT_EQ(world.Count(Op::CreateSound) - 1, 1) << "the air horn was asked for once";
        GameObject air = world.EventOf("/standaard/luchthoorn");
        if (air) {
            EXPECT_EQ(world.Count(Op::PlaySound, air), 1) << "forgotten after its fault";
        }
        SpawnSlot slot = spawner.Slot(0);
        EXPECT_EQ(slot.sounds[1].event, 0u);
        EXPECT_TRUE(slot.sounds[1].failed);
        EXPECT_TRUE(world.Playing(world.EventOf("/standaard/toeter"))) << "the horn is not affected";
    }
}

TEST_F(SoundTest, ASoundSetThatCannotBeBuiltOrComparedLeavesTheKeysPaths) {
    VORLAN_SKIP_FAULTS();
    world_.sound_set_fails = true;
    Show();
    spawner_.SetHorn(7, true);
    Update();
    Update();
    EXPECT_EQ(CountLogged("[spawn] geluidsset (voor de paden) viel om"), 1);
    EXPECT_TRUE(world_.Playing(world_.EventOf("/standaard/toeter")));

    FakeGameWorld world;
    world.sound_set_reference = false;
    world.sound_set_events = {{0x030, "/truck/horn"}};
    Spawner spawner(world, Settings());
    spawner.RequestVehicle(9, nullptr);
    spawner.SetPlacement(9, 0, 0, 0, kIdentity);
    world.now += 16;
    spawner.AfterActorUpdate();
    spawner.SetHorn(9, true);
    world.now += 16;
    spawner.AfterActorUpdate();
    EXPECT_TRUE(Logged("[spawn] id 9: geen event om mee te vergelijken in de geluidsset"));
    EXPECT_TRUE(world.Playing(world.EventOf("/standaard/toeter")));
}

TEST_F(SoundTest, EachPressWritesThreeLinesWhileHeldAndOneAfterTheRelease) {
    world_.own_sound_set = 0x5E7;
    world_.sound_set_events = {{0x028, "/truck/air_horn"}, {0x030, "/truck/horn"}};
    Show();
    for (int press = 0; press < 2; ++press) {
        spawner_.SetHorn(7, true);
        for (int i = 0; i < 5; ++i) Update();
        spawner_.SetHorn(7, false);
        for (int i = 0; i < 3; ++i) Update();
    }
    EXPECT_EQ(CountLogged("[spawn] fmodstudio.dll niet geladen"), 1);
    EXPECT_EQ(CountLogged("[spawn]   fmod toeter nieuw: inst"), 1);
    EXPECT_EQ(CountLogged("[spawn]   fmod toeter tijdens: inst"), 6);
    EXPECT_EQ(CountLogged("[spawn]   fmod toeter na loslaten: inst"), 2);
    // The player's own horns are read beside the first press only.
    EXPECT_EQ(CountLogged("[spawn]   fmod toeter (jij): inst"), 1);
    EXPECT_EQ(CountLogged("[spawn]   fmod luchthoorn (jij): inst"), 1);
    EXPECT_TRUE(Logged("pad /truck/horn"));

    // A press too short for three lines writes none after its release.
    spawner_.SetHorn(7, true);
    Update();
    spawner_.SetHorn(7, false);
    Update();
    EXPECT_EQ(CountLogged("[spawn]   fmod toeter tijdens: inst"), 7);
    EXPECT_EQ(CountLogged("[spawn]   fmod toeter na loslaten: inst"), 2);
}

TEST_F(SoundTest, TheEngineIsReadTwiceThenOnlyNearAFiveSecondMark) {
    world_.fmod_loaded = true;
    world_.now = 10000;
    Show();
    spawner_.SetEngine(7, 1200, 0.25f);
    for (int i = 0; i < 3; ++i) Update(100);
    EXPECT_TRUE(Logged("[spawn] fmodstudio: staat " + Ptr(0xF1) + " volume " + Ptr(0xF2) + " 3d " + Ptr(0xF3) +
                       " pad " + Ptr(0xF5) + " afstand " + Ptr(0xF7)));
    EXPECT_EQ(CountLogged("[spawn]   fmod motor 1200 rpm, gas 0.25: inst"), 2);
    world_.now = 14990;
    Update(5);  // 14995: 4995 past a mark
    EXPECT_EQ(CountLogged("fmod motor 1200 rpm"), 2);
    Update(10);  // 15005
    EXPECT_EQ(CountLogged("fmod motor 1200 rpm"), 3);
    Update(5000);
    EXPECT_EQ(CountLogged("fmod motor 1200 rpm"), 3) << "three lines at most";
}

TEST_F(SoundTest, RemovalPauseAndTeardownLeaveNothingPlaying) {
    Show();
    spawner_.SetHorn(7, true);
    spawner_.SetEngine(7, 900, 0.5f);
    Update();
    GameObject horn = world_.EventOf("/standaard/toeter"), engine = world_.EventOf("/standaard/motor");
    ASSERT_TRUE(world_.Playing(horn) && world_.Playing(engine));

    world_.run_word = 1;  // pause
    Update();
    EXPECT_FALSE(world_.Playing(horn) || world_.Playing(engine));
    world_.run_word = 0;
    Update();
    EXPECT_TRUE(world_.Playing(horn) && world_.Playing(engine)) << "still wanted after the pause";

    spawner_.RemoveVehicle(7);
    Update();
    EXPECT_FALSE(world_.Playing(horn) || world_.Playing(engine));
    EXPECT_EQ(spawner_.Slot(0).rpm, 0.0f);

    spawner_.BeforeActorTeardown(world_.actor);
    EXPECT_EQ(world_.Count(Op::DestroySound, horn), 1);
    EXPECT_EQ(world_.Count(Op::DestroySound, engine), 1);
    EXPECT_EQ(world_.Count(Op::DestroySoundSet), 1);
}

TEST_F(SoundTest, TheTestHornSoundsForOneAndAHalfSeconds) {
    world_.own_placement = ToSectorPlacement(0, 0, 0, kIdentity);
    spawner_.RequestTest(TestRequest::Vehicle);
    Update();
    spawner_.RequestTest(TestRequest::Horn);
    Update();
    GameObject horn = world_.EventOf("/standaard/toeter");
    ASSERT_NE(horn, 0u);
    EXPECT_TRUE(world_.Playing(horn));
    Update(1400);
    EXPECT_TRUE(world_.Playing(horn));
    Update(100);
    EXPECT_FALSE(world_.Playing(horn));
}

// ---- the player's own horns -----------------------------------------------------------------------

class OwnHornTest : public SoundTest {
protected:
    static constexpr uintptr_t kActor = 0xA000, kHornCoupling = 0x90000, kAirCoupling = 0x91000, kSound = 0x92000,
                               kControlGlobal = 0x93000, kControl = 0x94000;

    OwnHornTest() {
        world_.actor = kActor;
        world_.Poke<uintptr_t>(kActor + 124720, kHornCoupling);
        world_.Poke<uintptr_t>(kActor + 124736, kAirCoupling);
        world_.Poke<uintptr_t>(kActor + 7480, kSound);
        Buttons(0, 0);
        Flags(0, 0);
        world_.Poke<uint64_t>(kHornCoupling + 64, GameToken("horn"));
        world_.Poke<uint64_t>(kAirCoupling + 64, GameToken("airhorn"));
        world_.horn_control = kControlGlobal;
        world_.Poke<uintptr_t>(kControlGlobal, kControl);
        world_.Poke<uintptr_t>(kControl + 12720, kActor);
        States(0, 0);
    }
    void Buttons(uint32_t horn, uint32_t air) {
        world_.Poke(kHornCoupling + 248, horn);
        world_.Poke(kAirCoupling + 248, air);
    }
    void Flags(uint8_t horn, uint8_t air) {
        world_.Poke(kSound + 240, horn);
        world_.Poke(kSound + 256, air);
    }
    void States(uint32_t horn, uint32_t air) {
        world_.Poke(kActor + 1076, horn);
        world_.Poke(kActor + 1100, air);
    }

    OwnHorns horns_{world_, spawner_};
};

struct OwnCase {
    const char* what;
    uint32_t horn_button, air_button;
    uint8_t horn_flag, air_flag;
    int horn_fmod, air_fmod;
    bool horn, air;
};

TEST_F(OwnHornTest, AHornIsOnByItsButtonItsFlagOrItsEventPlaying) {
    const OwnCase cases[] = {
        {"nothing", 0, 0, 0, 0, -1, -1, false, false},
        {"horn button held", 2, 0, 0, 0, -1, -1, true, false},
        {"button state 1 is not held", 1, 1, 0, 0, -1, -1, false, false},
        {"air horn flag", 0, 0, 0, 1, -1, -1, false, true},
        {"horn event playing", 0, 0, 0, 0, 0, -1, true, false},
        {"air horn event sustaining", 0, 0, 0, 0, -1, 1, false, true},
        {"horn event starting", 0, 0, 0, 0, 3, 2, true, false},
        {"stopped and stopping", 0, 0, 0, 0, 2, 4, false, false},
    };
    for (const OwnCase& c : cases) {
        SCOPED_TRACE(c.what);
        Buttons(c.horn_button, c.air_button);
        Flags(c.horn_flag, c.air_flag);
        world_.own_horn_playback[0] = c.horn_fmod;
        world_.own_horn_playback[1] = c.air_fmod;
        bool horn = true, air = true;
        EXPECT_TRUE(horns_.ReadOwnHorns(&horn, &air));
        EXPECT_EQ(horn, c.horn);
        EXPECT_EQ(air, c.air);
    }
    EXPECT_TRUE(
        Logged("[spawn] eigen hoorns: toeter knop 2 vlag 0 fmod -1 -> 1 | luchthoorn knop 0 vlag 0 fmod -1 -> 0"));
    EXPECT_EQ(CountLogged("-koppeling actor+0x"), 2) << "the couplings are reported once per actor";
    EXPECT_TRUE(
        Logged("[spawn] eigen hoorns: horn-koppeling actor+0x1E730 -> " + Ptr(kHornCoupling) + ", token gevonden"));
    EXPECT_TRUE(
        Logged("[spawn] eigen hoorns: airhorn-koppeling actor+0x1E740 -> " + Ptr(kAirCoupling) + ", token gevonden"));
}

TEST_F(OwnHornTest, NothingIsReadWithoutTheLookupsOrAnActorOrAnyOfTheHorns) {
    bool horn = true, air = true;
    world_.actor = 0;
    EXPECT_FALSE(horns_.ReadOwnHorns(&horn, &air));
    EXPECT_FALSE(horn || air);
    world_.actor = kActor;
    world_.memory.clear();
    EXPECT_FALSE(horns_.ReadOwnHorns(&horn, &air)) << "nothing of the horns readable";
    EXPECT_TRUE(Logged("[spawn] eigen hoorns: horn-koppeling actor+0x1E730 -> " + Ptr(0) +
                       ", token NIET gevonden (plek klopt misschien niet)"));

    FakeGameWorld missing;
    missing.lookup_found = false;
    Spawner spawner(missing, Settings());
    OwnHorns horns(missing, spawner);
    EXPECT_FALSE(horns.ReadOwnHorns(&horn, &air));
}

TEST_F(OwnHornTest, APressIsPublishedForAtLeast150Milliseconds) {
    EXPECT_EQ(horns_.Step("tekenlus"), 0u);
    Buttons(2, 0);
    EXPECT_EQ(horns_.Step("spelfase"), 1u);
    Buttons(0, 2);
    world_.now += 16;
    EXPECT_EQ(horns_.Step("tekenlus"), 3u) << "the horn still counts, the air horn joins";
    Buttons(0, 0);
    world_.now += 133;  // 149 ms after the horn's last reading
    EXPECT_EQ(horns_.Step("tekenlus"), 3u);
    world_.now += 1;
    EXPECT_EQ(horns_.Step("tekenlus"), 2u);
    world_.now += 16;
    EXPECT_EQ(horns_.Step("tekenlus"), 0u);
}

TEST_F(OwnHornTest, TheActorsHornStatesAreLoggedOnChangeFortyTimesAtMost) {
    horns_.Step("tekenlus");
    EXPECT_TRUE(Logged("[remote] eigen toeter (tekenlus): stand toeter 0x0, luchthoorn 0x0"));
    horns_.Step("tekenlus");
    EXPECT_EQ(CountLogged("[remote] eigen toeter ("), 1) << "unchanged: no line";
    for (uint32_t i = 1; i <= 60; ++i) {
        States(i, 0x10);
        horns_.Step("spelfase");
    }
    EXPECT_EQ(CountLogged("[remote] eigen toeter ("), 40);
    EXPECT_TRUE(Logged("[remote] eigen toeter (spelfase): stand toeter 0x27, luchthoorn 0x10"));
    EXPECT_FALSE(Logged("game_ctrl niet gevonden"));
}

TEST_F(OwnHornTest, WithoutTheHornControlTheOthersHearNothingOfItLoggedOnce) {
    world_.horn_control = 0;
    Buttons(2, 0);
    EXPECT_EQ(horns_.Step("tekenlus"), 1u) << "the buttons still tell the horn";
    horns_.Step("tekenlus");
    EXPECT_EQ(CountLogged("[remote] game_ctrl niet gevonden: anderen horen je toeter niet"), 1);
    EXPECT_FALSE(Logged("[remote] eigen toeter ("));
}

}  // namespace
}  // namespace vorlan
