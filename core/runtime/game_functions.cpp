// The signature table and its one lookup routine.
#include "core/runtime/game_functions.h"

#include <cstring>
#include <mutex>

#include "core/runtime/console.h"
#include "core/runtime/guard.h"
#include "core/runtime/scanner.h"

namespace vorlan {
namespace {

// clang-format off
const SignatureRow kRows[] = {
    {SigId::CheatJob, "cheat job",
     "48 89 5C 24 08 55 48 8D 6C 24 A9 48 81 EC A0 00 00 00 48 83 3D ?? ?? ?? ?? 00 48 8B DA 74 1F 48 83 7A 20 03 73 2B",
     {{TakeKind::Entry, 0, 0, "entry"}, {TakeKind::Global, 8, 18, "job global"}}, 2, 0, SigId::Count, 0, {}, 0, "jobs: the game routine that creates a job directly"},
    {SigId::UnitNames, "unit-namen",
     "48 89 AC 24 80 00 00 00 4C 8D 05 ?? ?? ?? ?? 48 89 B4 24 88 00 00 00 8B C2 48 C1 E8 14 33 F6",
     {{TakeKind::Global, 7, 8, "unit-name table"}}, 1, 0, SigId::Count, 0, {}, 0, "jobs: the game's unit-name table"},
    {SigId::RewardInput, "beloning (invoer)",
     "48 8B 88 38 01 00 00 4C 89 7D B0 4C 89 7D B8 44 89 7D C0 4C 89 7D C8 E8",
     {{TakeKind::CallTarget, 5, 23, "reward input"}}, 1, 0, SigId::Count, 0, {}, 0, "jobs: reward calculation (input side)"},
    {SigId::Reward, "beloning",
     "8B 05 ?? ?? ?? ?? F3 0F 11 45 BC 89 85 90 00 00 00 F3 0F 10 9D 90 00 00 00 0F 2F DE 73 05 0F 28 DE EB 04 F3 0F 5D DF 48 8D 55 D0 48 8D 4D A0 E8",
     {{TakeKind::Global, 6, 0, "reward global"}, {TakeKind::CallTarget, 5, 47, "reward"}}, 2, 0, SigId::Count, 0, {}, 0, "jobs: reward calculation"},
    {SigId::AcceptJob, "job aannemen",
     "48 8B C4 4C 89 48 20 48 89 50 10 55 53 41 54 41 57 48 8D 68 A9 48 81 EC F8 00 00 00 4D 8B E0 4C 8B D2 4C 8B F9 48 85 D2 0F 84",
     {{TakeKind::Entry, 0, 0, "entry"}}, 1, 0, SigId::Count, 0, {}, 0, "jobs: accept a job"},
    {SigId::FreightMarket, "vrachtmarkt",
     "4C 8B 42 08 48 8D 05 ?? ?? ?? ?? 48 8B 12 4C 8D 4C 24 50 48 89 44 24 50 C7 44 24 20 00 00 00 00 E8 ?? ?? ?? ?? 84 C0 74 05 E8",
     {{TakeKind::CallTarget, 5, 32, "accept job"}, {TakeKind::Global, 7, 4, "empty text"}, {TakeKind::CallTarget, 5, 41, "after accept"}}, 3, 0, SigId::Count, 0, {{CheckKind::Confirms, 0, SigId::AcceptJob, 0, nullptr}}, 1, "jobs: freight market cross-check"},
    {SigId::PlanRoute, "route plannen",
     "40 55 53 56 48 8D 6C 24 B9 48 81 EC D0 00 00 00 48 8B 1D ?? ?? ?? ?? 48 8B F1 48 8B 83 B0 31 00 00 48 85 C0 74 11",
     {{TakeKind::Entry, 0, 0, "entry"}}, 1, 0, SigId::Count, 0, {}, 0, "jobs: plan the route to the job"},
    {SigId::GameControl, "game-besturing",
     "48 8B 3D ?? ?? ?? ?? C6 83 C4 03 00 00 01 80 BF 95 36 00 00 00",
     {{TakeKind::Global, 7, 0, "control object"}}, 1, 0, SigId::Count, 0, {}, 0, "jobs: the game's control object"},
    {SigId::ActorInitBegin, "actor-init (begin)",
     "4D 8B E8 48 8B FA 4C 8B F1 48 85 D2 0F 84 ?? ?? ?? ?? 49 83 7E 18 00 48 8D 0D ?? ?? ?? ?? 48 89 58 08 48 89 70 D8 4C 89 60 D0 4C 89 78 C8 0F 29 78 A8 0F 85 ?? ?? ?? ?? 8B 05 ?? ?? ?? ?? 83 F8 04 0F 84 ?? ?? ?? ?? 48 8B 0C C1 48 85 C9 0F 84 ?? ?? ?? ?? E8 ?? ?? ?? ?? 48 85 C0 74 12 B9 01 00 00 20 F0 0F C1 48 08 F0 81 70 08 00 00 00 60 48 8D 54 24 40 48 89 44 24 40 49 8D 4E 18 E8",
     {{TakeKind::Global, 7, 23, "unit systems"}, {TakeKind::Global, 6, 56, "mode"}, {TakeKind::CallTarget, 5, 84, "make"}, {TakeKind::CallTarget, 5, 126, "assign"}}, 4, kSigRequired, SigId::Count, 0, {}, 0, "spawner, required"},
    {SigId::ActorInitSettings, "actor-init (instellingen)",
     "48 8D 0D ?? ?? ?? ?? E8 ?? ?? ?? ?? 49 8B 4E 18 85 C0 41 B0 01 0F 95 C0 33 D2 88 81 66 0E 00 00 E8 ?? ?? ?? ?? 49 8B 5E 18 33 D2 48 8B CB E8 ?? ?? ?? ?? 48 8D 0D ?? ?? ?? ?? E8 ?? ?? ?? ?? B9 04 00 00 00 44 89 7C 24 20 3B C1 0F 47 C1 33 D2 44 8B C8 48 8B CB E8",
     {{TakeKind::Global, 7, 0, "setting 1"}, {TakeKind::Global, 7, 51, "setting 2"}, {TakeKind::CallTarget, 5, 7, "read setting"}, {TakeKind::CallTarget, 5, 32, "call"}, {TakeKind::CallTarget, 5, 46, "call"}, {TakeKind::CallTarget, 5, 86, "call"}}, 6, kSigRequired, SigId::Count, 0, {}, 0, "spawner, required"},
    {SigId::ActorInitGameCtrl, "actor-init (game_ctrl)",
     "49 8D 5E 20 48 8B 3D ?? ?? ?? ?? 49 8B D6 4D 8B 46 18 48 8B 0B 44 89 7C 24 28 48 8B 87 90 00 00 00 4C 8B 8F 88 00 00 00",
     {{TakeKind::Global, 7, 4, "game_ctrl"}}, 1, kSigRequired, SigId::Count, 0, {}, 0, "spawner, required"},
    {SigId::LoadUnitTreeTruck, "load_unit_tree (truck)",
     "48 8D 45 F8 48 89 7D E8 48 89 45 E0 48 8D 4D A8 48 8D 05 ?? ?? ?? ?? 48 C7 45 F0 01 00 00 00 49 8B D7 48 89 45 D8 E8",
     {{TakeKind::CallTarget, 5, 38, "call"}}, 1, 0, SigId::Count, 0, {}, 0, "spawner: load a truck unit tree from a SII file"},
    {SigId::ExportTruck, "export truck",
     "48 8B 48 18 48 8B D5 48 8B 89 F8 01 00 00 E8",
     {{TakeKind::CallTarget, 5, 14, "call"}}, 1, 0, SigId::Count, 0, {}, 0, "spawner: write the player's truck to a SII file"},
    {SigId::LoadUnitTreeTrailer, "load_unit_tree (trailer)",
     "40 57 41 54 48 83 EC 68 83 B9 B0 01 00 00 01 45 0F B6 E0 48 8B F9 74 0A 32 C0 48 83 C4 68 41 5C 5F C3 48 89 9C 24 88 00 00 00 48 8D 44 24 40 48 89 44 24 28 48 8D 8C 24 98 00 00 00 48 8D 05 ?? ?? ?? ?? 48 89 AC 24 90 00 00 00 33 DB 48 89 74 24 60 48 89 44 24 20 4C 89 74 24 58 48 89 5C 24 30 48 C7 44 24 38 01 00 00 00 E8",
     {{TakeKind::CallTarget, 5, 106, "call"}}, 1, 0, SigId::Count, 0, {}, 0, "spawner: load a trailer unit tree"},
    {SigId::UfsRoot, "ufs-wortel",
     "48 8D 8D 90 00 00 00 E8 ?? ?? ?? ?? 48 8B 0D ?? ?? ?? ?? 48 8D 95 98 00 00 00 45 33 ED 41 8B DD 48 8B 01 FF 50 20",
     {{TakeKind::Global, 7, 12, "file system root"}}, 1, 0, SigId::Count, 0, {}, 0, "spawner: root object of the game's file system"},
    {SigId::RegisterTraffic, "verkeer aanmelden",
     "48 8B 0D ?? ?? ?? ?? 48 85 C9 74 09 49 8B 56 18 E8",
     {{TakeKind::Global, 7, 0, "traffic"}, {TakeKind::CallTarget, 5, 16, "register"}}, 2, 0, SigId::Count, 0, {}, 0, "spawner: register a vehicle with the game's traffic"},
    {SigId::ActorUpdate, "game_actor_u::update",
     "48 89 5C 24 18 55 56 57 41 56 41 57 48 81 EC 80 00 00 00 48 8B 3D ?? ?? ?? ?? 0F 57 C0 48 8B 05 ?? ?? ?? ?? 48 8B F1 0F 29 74 24 70 0F 29 7C 24 60 48 8B 9F 48 0B 00 00 48 8B 90 30 2B 00 00",
     {{TakeKind::Entry, 0, 0, "entry"}}, 1, kSigHooked, SigId::Count, 0, {}, 0, "spawner"},
    {SigId::ReleaseUnit, "unit vrijgeven",
     "48 89 5C 24 08 48 89 74 24 10 57 48 83 EC 20 48 8B 1D ?? ?? ?? ?? 48 8B F1 48 8D 0D ?? ?? ?? ?? FF 15 ?? ?? ?? ?? 48 8B 03 48 8D 7B 10 48 8B CB FF 50 08",
     {{TakeKind::Entry, 0, 0, "entry"}}, 1, 0, SigId::Count, 0, {}, 0, "spawner: release a unit"},
    {SigId::PhysicsAddToScene, "physics add_to_scene",
     "48 89 6C 24 18 57 48 83 EC 20 48 8B 41 58 48 8B EA 48 8B F9 48 3B C2 0F 84 ?? ?? ?? ?? 48 89 5C 24 30 48 85 C0 74",
     {{TakeKind::Entry, 0, 0, "entry"}}, 1, 0, SigId::Count, 0, {}, 0, "spawner, botsen"},
    {SigId::PhysicsRemoveFromScene, "physics remove_from_scene",
     "40 57 48 83 EC 40 48 83 79 58 00 48 8B F9 0F 84 ?? ?? ?? ?? 48 8B 41 38 48 8B 51 40",
     {{TakeKind::Entry, 0, 0, "entry"}}, 1, 0, SigId::Count, 0, {}, 0, "spawner, botsen"},
    {SigId::PhysxSetRigidBodyFlag, "PhysX setRigidBodyFlag",
     "40 53 55 56 57 41 55 48 83 EC 40 F7 81 7C 01 00 00 00 40 00 00 8B EA 48 8B F1",
     {{TakeKind::Entry, 0, 0, "entry"}}, 1, 0, SigId::Count, 0, {}, 0, "botsen"},
    {SigId::PhysicsSetCollisionGroup, "physics botsgroep zetten",
     "48 89 5C 24 08 48 89 74 24 10 57 48 83 EC 20 83 A1 90 00 00 00 C0 8B C2 83 E0 3F 8B F2 09 81 90 00 00 00",
     {{TakeKind::Entry, 0, 0, "entry"}}, 1, 0, SigId::Count, 0, {}, 0, "botsen: set a body's collision group"},
    {SigId::MakeTrailer, "trailer maken",
     "48 8B 0C C1 48 85 C9 0F 84 ?? ?? ?? ?? E8 ?? ?? ?? ?? 48 85 C0 74 12 B9 01 00 00 20 F0 0F C1 48 08 F0 81 70 08 00 00 00 60 48 8D 95 C8 00 00 00 48 89 85 C8 00 00 00 49 8B CC E8",
     {{TakeKind::CallTarget, 5, 13, "call"}}, 1, 0, SigId::Count, 0, {}, 0, "spawner: create a trailer actor"},
    {SigId::ActorRender, "game_actor_u::render",
     "48 89 74 24 20 57 48 83 EC 20 48 8B 42 18 48 8B FA 48 8B F1 A8 09 74 09 E8 ?? ?? ?? ?? 48 8B 47 18 48 8B 96 98 E6 01 00",
     {{TakeKind::Entry, 0, 0, "entry"}}, 1, kSigHooked, SigId::Count, 0, {}, 0, "spawner"},
    {SigId::TruckSoundSet, "geluidsset truck",
     "48 89 4C 24 08 55 53 41 55 48 8D AC 24 40 FF FF FF 48 81 EC C0 01 00 00 48 8B 99 38 1D 00 00 4C 8B E9 48 85 DB 75 ?? B9 68 06 00 00 E8",
     {{TakeKind::Entry, 0, 0, "entry"}}, 1, 0, SigId::Count, 0, {}, 0, "geluid: build a truck's sound set"},
    {SigId::PlayHorn, "toeter afspelen",
     "48 8B C4 48 89 58 08 48 89 68 10 48 89 70 18 48 89 78 20 41 56 48 81 EC C0 00 00 00 48 8B BC 24 00 01 00 00 8B DA 0F 29 70 E8 48 8D 91 E0 05 00 00",
     {{TakeKind::Entry, 0, 0, "entry"}}, 1, 0, SigId::Count, 0, {}, 0, "geluid: play the horn"},
    {SigId::CreateSound, "geluid maken",
     "48 89 6C 24 10 48 89 74 24 18 48 89 7C 24 20 41 56 48 83 EC 20 48 8B F9 41 8B E9 48 8B 09 45 8B F0 48 8B F2 48 85 C9 74",
     {{TakeKind::Entry, 0, 0, "entry"}}, 1, 0, SigId::Count, 0, {}, 0, "geluid: create a sound event"},
    {SigId::LightRound, "lichtronde",
     "48 8B C4 48 89 58 10 48 89 70 18 48 89 78 20 55 41 54 41 55 41 56 41 57 48 8D 6C 24 A0 48 81 EC 60 01 00 00 48 8B 99 B0 31 00 00 4D 8B E0 4D 8B 38 4C 8B EA",
     {{TakeKind::Entry, 0, 0, "entry"}}, 1, kSigHooked, SigId::Count, 0, {}, 0, "spawner: the light round (headlight beams)"},
    {SigId::HeadlightProjector, "koplamp-projector",
     "4C 8B DC 49 89 5B 08 49 89 73 10 49 89 7B 18 55 49 8D 6B C8 48 81 EC 30 01 00 00 0F B7 41 32 48 8B D9 B9 FF 3F 00 00",
     {{TakeKind::Entry, 0, 0, "entry"}}, 1, 0, SigId::Count, 0, {}, 0, "spawner: headlight projector"},
    {SigId::PlaySound, "geluid spelen",
     "48 85 C9 74 7D 48 89 5C 24 08 48 89 74 24 10 57 48 83 EC 20 49 8B F9 49 8B F0 48 8B D9 84 D2 74",
     {{TakeKind::Entry, 0, 0, "entry"}}, 1, 0, SigId::Count, 0, {}, 0, "geluid: start/stop a sound event"},
    {SigId::SoundParam, "geluid param",
     "48 83 EC 28 4C 8B 41 08 48 8B 02 48",
     {{TakeKind::Entry, 0, 0, "entry"}}, 1, 0, SigId::Count, 0, {}, 0, "geluid: read a sound parameter"},
    {SigId::SetSoundParam, "geluid param zetten",
     "48 83 EC 28 4C 8B 41 08 4D 85 C0 74",
     {{TakeKind::Entry, 0, 0, "entry"}}, 1, 0, SigId::Count, 0, {}, 0, "geluid: set a sound parameter"},
    {SigId::PublishPlacements, "game_ctrl plaatsingen publiceren",
     "48 89 5C 24 10 48 89 74 24 18 48 89 7C 24 20 55 41 56 41 57 48 8D 6C 24 B9 48 81 EC 90 00 00 00 4C 8B F9 E8 ?? ?? ?? ?? 4D 8B B7 B0 31 00 00 4D 85 F6 0F 84 ?? ?? ?? ?? 49 8B 4E 18 48 85 C9 74 09 48 8B 01 FF 90 A0 00 00 00",
     {{TakeKind::Entry, 0, 0, "entry"}}, 1, kSigHooked, SigId::Count, 0, {}, 0, "spawner: publish placements"},
    {SigId::DriverLoad, "chauffeur laden",
     "45 0F B6 89 09 01 00 00 49 8D 8E F0 1D 00 00 4C 8B 45 ?? 49 8B 56 18 0F 29 B4 24 ?? ?? ?? ?? E8",
     {{TakeKind::CallTarget, 5, 31, "call"}}, 1, 0, SigId::Count, 0, {}, 0, "spawner: load a driver model"},
    {SigId::DriverDraw, "chauffeur tekenen",
     "48 B9 00 FC 01 00 00 00 00 18 48 85 C1 75 ?? 48 8D 8E F0 1D 00 00 48 8B D7 E8",
     {{TakeKind::CallTarget, 5, 25, "call"}}, 1, 0, SigId::Count, 0, {}, 0, "spawner: draw the driver"},
    {SigId::DriverUpdate, "chauffeur bijwerken",
     "48 8B 56 18 E8 ?? ?? ?? ?? 48 8D 8E F0 1D 00 00 E8",
     {{TakeKind::CallTarget, 5, 16, "call"}}, 1, 0, SigId::Count, 0, {}, 0, "spawner: update the driver"},
    {SigId::HornGameCtrl, "game_ctrl (voor de toeter)",
     "49 8D 5E 20 48 8B 3D ?? ?? ?? ?? 49 8B D6 4D 8B 46 18 48 8B 0B 44 89 7C 24 28 48 8B 87 90 00 00 00 4C 8B 8F 88 00 00 00",
     {{TakeKind::Global, 7, 4, "game_ctrl"}}, 1, 0, SigId::Count, 0, {}, 0, "remote: the player's horn state"},
    {SigId::OpenArchive, "open_archive",
     "48 89 5C 24 08 48 89 74 24 10 57 48 83 EC 30 8B 5C 24 60 49 8B F0 48 8B",
     {{TakeKind::Entry, 0, 0, "entry"}}, 1, kSigFunctionStart, SigId::Count, 0, {}, 0, "mods"},
    {SigId::Mount, "mount",
     "48 89 5C 24 18 48 89 74 24 20 55 57 41 55 41 56 41 57 48 8D AC 24 60 FF",
     {{TakeKind::Entry, 0, 0, "entry"}}, 1, kSigFunctionStart, SigId::Count, 0, {}, 0, "mods"},
    {SigId::MountLogLine, "mount-logregel",
     "4D 63 45 ?? 48 8D 05 ?? ?? ?? ?? 48 8D 0D ?? ?? ?? ?? 4E 8B 04 C0",
     {{TakeKind::Global, 7, 11, "log text"}, {TakeKind::Byte8, 1, 3, "archive kind offset"}, {TakeKind::Global, 7, 4, "pool-name table"}}, 3, 0, SigId::Mount, 4096, {{CheckKind::Text, 0, SigId::Count, 0, "[fs] device %s mounted to %s pool."}}, 1, "mods"},
    {SigId::PoolList, "poollijst",
     "48 83 EC 48 48 63 D1 48 3B 15 ?? ?? ?? ?? 73 10 48 8B 05 ?? ?? ?? ?? 48 8B 04 D0",
     {{TakeKind::Global, 7, 7, "pool count"}, {TakeKind::Global, 7, 16, "pool array"}}, 2, 0, SigId::Count, 0, {}, 0, "mods"},
    {SigId::ZipBranch, "zip-tak van open_archive",
     "B9 ?? ?? 00 00 E8 ?? ?? ?? ?? 44 8B 44 24 ?? 4C 8D 0D ?? ?? ?? ?? 48 8B D6 48 8B C8 E8 ?? ?? ?? ?? 48 8B D8 48 85 C0 74 ?? 80 78 ?? 00",
     {{TakeKind::Field32, 4, 1, "zip object size"}, {TakeKind::CallTarget, 5, 5, "allocate"}, {TakeKind::CallTarget, 5, 28, "zip constructor"}, {TakeKind::Byte8, 1, 43, "valid flag offset"}}, 4, kSigOptional, SigId::OpenArchive, 1024, {}, 0, "mods, optional"},
    {SigId::SkyTime, "lucht-tijd",
     "48 89 5C 24 08 57 48 83 EC 20 8B 44 24 50 41 0F B6 F9 48 8B D9 39 81 ?? ?? ?? ?? 75 ?? F3 0F 11 91 ?? ?? ?? ?? 89 91 ?? ?? ?? ?? E8",
     {{TakeKind::Entry, 0, 0, "entry"}, {TakeKind::Field32, 4, 23, "time field"}, {TakeKind::Field32, 4, 39, "time field 2"}}, 3, kSigFunctionStart, SigId::Count, 0, {}, 0, "wereld: set the sky time"},
    {SigId::Sky, "lucht",
     "48 8B 0D ?? ?? ?? ?? 48 8B 89 ?? ?? ?? ?? 44 39 81 ?? ?? ?? ?? 75 ?? 8B 53 54 89 91",
     {{TakeKind::Global, 7, 0, "sky"}, {TakeKind::Field32, 4, 10, "sky field"}, {TakeKind::Field32, 4, 17, "time field"}, {TakeKind::Field32, 4, 28, "time field 2"}}, 4, 0, SigId::Count, 0, {{CheckKind::SameAs, 2, SigId::SkyTime, 1, nullptr}, {CheckKind::SameAs, 3, SigId::SkyTime, 2, nullptr}}, 2, "wereld: the sky object"},
    {SigId::DashboardClock, "dashboardklok",
     "48 8B 0D ?? ?? ?? ?? 48 8B 01 FF 90 ?? ?? ?? ?? 4C 8D 0D ?? ?? ?? ?? 4C 8B C6 8B F8 B8 89 88 88 88 F7 E7",
     {{TakeKind::Global, 7, 0, "sky"}, {TakeKind::Entry, 0, 10, "virtual call site"}}, 2, kSigOptional, SigId::Count, 0, {{CheckKind::SameAs, 0, SigId::Sky, 0, nullptr}}, 1, "wereld: dashboard and GPS clock"},
    {SigId::ConsoleWindow, "consolevenster",
     "4C 8D 05 ?? ?? ?? ?? 8B D6 48 8D 4F 50 E8 ?? ?? ?? ?? 48 8B 47 60 48 8D 0D ?? ?? ?? ?? 8B 57 28 48 89 87 ?? ?? ?? ?? E8 ?? ?? ?? ?? 80 3F 00",
     {{TakeKind::CallTarget, 5, 39, "console function"}, {TakeKind::Entry, 0, 39, "call site"}}, 2, 0, SigId::Count, 0, {{CheckKind::FunctionStart, 0, SigId::Count, 0, nullptr}, {CheckKind::ConsolePrologue, 0, SigId::Count, 0, nullptr}}, 2, "regels: commands typed in the console window"},
    {SigId::LimiterActive, "begrenzer actief",
     "40 53 48 83 EC 20 48 8B 15 ?? ?? ?? ?? 48 8B D9 48 85 D2 74 ?? 0F B6 42 0B 2C 08 3C 01 77 ?? 48 8B 42 10 48 85 C0 74 ?? 80 B8 ?? ?? ?? ?? 05 75 ?? 48 8B 42 70 80 B8 ?? ?? ?? ?? 00 75 ?? 48 8D 0D ?? ?? ?? ?? E8 ?? ?? ?? ?? 85 C0 75 ?? 38 83 ?? ?? ?? ?? 75",
     {{TakeKind::Entry, 0, 0, "entry"}, {TakeKind::Field32, 4, 80, "limiter field"}}, 2, kSigFunctionStart, SigId::Count, 0, {}, 0, "regels: speed limiter state"},
    {SigId::LimiterSet, "begrenzer zetten",
     "48 8B 05 ?? ?? ?? ?? 48 8B 88 ?? ?? ?? ?? 48 85 C9 74 ?? 8B 41 08 C1 E8 1F 84 C0 74 ?? 0F B6 44 24 ?? 88 81 ?? ?? ?? ?? F3 0F 11 B1 ?? ?? ?? ??",
     {{TakeKind::Global, 7, 0, "limiter global"}, {TakeKind::Field32, 4, 10, "field"}, {TakeKind::Field32, 4, 36, "field"}, {TakeKind::Field32, 4, 44, "field"}}, 4, 0, SigId::Count, 0, {}, 0, "regels: set the speed limiter"},
    {SigId::TrafficManager, "verkeer: beheerder",
     "48 8B 0D ?? ?? ?? ?? 48 85 C9 74 09 49 8B 56 18 E8",
     {{TakeKind::Global, 7, 0, "traffic manager"}}, 1, kSigRequired, SigId::Count, 0, {}, 0, "verkeer, required"},
    {SigId::TrafficAiVtable, "verkeer: AI-vtable",
     "48 8D 05 ?? ?? ?? ?? 48 89 43 10 4C 8D 1D ?? ?? ?? ?? 4C 89 1B",
     {{TakeKind::Global, 7, 11, "traffic_ai_vehicle_t vtable"}}, 1, kSigRequired, SigId::Count, 0, {}, 0, "verkeer, required"},
    {SigId::TrafficRoadLane, "verkeer: weg en baan",
     "E8 ?? ?? ?? ?? 48 8B 1D ?? ?? ?? ?? 48 8B D0 48 89 BC 24 ?? ?? ?? ?? 48 8B CB 4C 89 B4 24 ?? ?? ?? ?? 4C 89 BC 24 ?? ?? ?? ?? E8",
     {{TakeKind::CallTarget, 5, 0, "road"}, {TakeKind::CallTarget, 5, 42, "lane"}}, 2, kSigRequired, SigId::Count, 0, {}, 0, "verkeer, required"},
    {SigId::TrafficSpawn, "verkeer: spawnen",
     "45 8B CF C6 44 24 20 01 48 8D 54 24 40 48 8B CB E8",
     {{TakeKind::CallTarget, 5, 16, "spawn"}}, 1, kSigRequired, SigId::Count, 0, {}, 0, "verkeer, required: spawn an AI vehicle"},
    {SigId::TrafficRemove, "verkeer: weghalen",
     "40 53 48 83 EC 40 48 8B 81 F8 00 00 00 48 8D 99 F0 00 00 00 4C 8B 91 00 01 00 00 4C 8B DA",
     {{TakeKind::Entry, 0, 0, "entry"}}, 1, kSigRequired, SigId::Count, 0, {}, 0, "verkeer, required: remove an AI vehicle"},
    {SigId::TrafficPhysics, "verkeer: fysica aan/uit",
     "48 89 5C 24 08 57 48 83 EC 20 0F B6 41 1C 0F B6 FA 24 01 48 8B D9 3A D0 0F 84 ?? ?? ?? ?? 48 8B 01 FF 50 30 84 C0",
     {{TakeKind::Entry, 0, 0, "entry"}}, 1, kSigOptional, SigId::Count, 0, {}, 0, "verkeer, optional: switch a vehicle's physics"},
    {SigId::TrafficPhysicsCall, "verkeer: fysica aan/uit (aanroep)",
     "48 8B 8F 38 02 00 00 B2 01 E8 ?? ?? ?? ?? 80 BC 24 ?? ?? ?? ?? 00",
     {{TakeKind::CallTarget, 5, 9, "call"}}, 1, kSigOptional, SigId::Count, 0, {}, 0, "verkeer, optional fallback"},};
// clang-format on

static_assert(sizeof kRows / sizeof kRows[0] == kSignatureRowCount, "one row per SigId");

std::mutex g_lock;
SignatureEntry g_entries[kSignatureRowCount];

// Operands may lie just behind the pattern (a call's displacement after its E8, a field after
// the last token), so they are read guarded like any other game memory.
bool Resolve(const SigTake& t, uintptr_t match, uintptr_t* value) {
    uintptr_t at = match + t.offset;
    switch (t.kind) {
        case TakeKind::Entry:
            *value = at;
            return true;
        case TakeKind::CallTarget:
        case TakeKind::Global: {
            int dispOffset = t.kind == TakeKind::CallTarget ? 1 : (t.length == 6 ? 2 : 3);
            int length = t.kind == TakeKind::CallTarget ? 5 : t.length;
            int32_t disp = 0;
            if (!SafeRead(at + dispOffset, &disp)) return false;
            *value = at + static_cast<uintptr_t>(length) + static_cast<uintptr_t>(static_cast<intptr_t>(disp));
            return true;
        }
        case TakeKind::Field32: {
            uint32_t v = 0;
            if (!SafeRead(at, &v)) return false;
            *value = v;
            return true;
        }
        case TakeKind::Byte8: {
            uint8_t v = 0;
            if (!SafeRead(at, &v)) return false;
            *value = v;
            return true;
        }
    }
    return false;
}

bool CheckPasses(const SigCheck& c, const SignatureEntry& e) {
    uintptr_t v = e.values[c.take];
    switch (c.kind) {
        case CheckKind::SameAs:
        case CheckKind::Confirms: {
            const SignatureEntry& o = g_entries[static_cast<size_t>(c.other)];
            // A check against a row that has not been looked up (or failed) is left to its owner.
            if (o.result != LookupResult::Found) return true;
            return o.values[c.other_take] == v;
        }
        case CheckKind::Text:
            return SafeCompareText(v, c.text);
        case CheckKind::FunctionStart:
            return IsFunctionStart(v);
        case CheckKind::ConsolePrologue: {
            uint8_t head[9];
            return SafeRead(reinterpret_cast<const void*>(v), head, sizeof head) &&
                   std::memcmp(head, kConsoleFunctionPrologue, sizeof head) == 0;
        }
    }
    return false;
}

SignatureEntry Lookup(const SignatureRow& row) {
    SignatureEntry e;
    e.match = FindSignature("[zoek]", row.pattern, row.name);
    if (!e.match) {
        e.result = LookupResult::Missing;
        return e;
    }
    if ((row.flags & kSigFunctionStart) && !IsFunctionStart(e.match)) {
        e.result = LookupResult::NotFunctionStart;
        return e;
    }
    if (row.after != SigId::Count) {
        const SignatureEntry& anchor = g_entries[static_cast<size_t>(row.after)];
        if (anchor.result != LookupResult::Found || e.match <= anchor.match || e.match - anchor.match >= row.within) {
            e.result = LookupResult::OutOfPlace;
            return e;
        }
    }
    for (size_t i = 0; i < row.take_count; ++i) {
        if (!Resolve(row.takes[i], e.match, &e.values[i])) {
            e.result = LookupResult::Unreadable;
            return e;
        }
    }
    for (size_t i = 0; i < row.check_count; ++i) {
        if (!CheckPasses(row.checks[i], e)) {
            if (row.checks[i].kind == CheckKind::Confirms) {
                // The confirmed row is the suspect one: it is dropped for the rest of the process (not
                // forgotten, which would let a later lookup find it again). Its match stays for the log.
                SignatureEntry& o = g_entries[static_cast<size_t>(row.checks[i].other)];
                o.result = LookupResult::CheckFailed;
                o.failed_check = 0;
                continue;
            }
            e.result = LookupResult::CheckFailed;
            e.failed_check = static_cast<uint8_t>(i);
            return e;
        }
    }
    e.result = LookupResult::Found;
    return e;
}

}  // namespace

const SignatureRow* SignatureRows() { return kRows; }
const SignatureRow& SignatureRowOf(SigId id) { return kRows[static_cast<size_t>(id)]; }

bool LookupSignature(SigId id) {
    std::lock_guard<std::mutex> lock(g_lock);
    SignatureEntry& e = g_entries[static_cast<size_t>(id)];
    if (e.result == LookupResult::NotYet) e = Lookup(kRows[static_cast<size_t>(id)]);
    return e.result == LookupResult::Found;
}

bool LookupSignatureAgain(SigId id) {
    std::lock_guard<std::mutex> lock(g_lock);
    SignatureEntry& e = g_entries[static_cast<size_t>(id)];
    e = Lookup(kRows[static_cast<size_t>(id)]);
    return e.result == LookupResult::Found;
}

SignatureEntry GameFunction(SigId id) {
    std::lock_guard<std::mutex> lock(g_lock);
    return g_entries[static_cast<size_t>(id)];
}

uintptr_t GameValue(SigId id, size_t take) {
    std::lock_guard<std::mutex> lock(g_lock);
    const SignatureEntry& e = g_entries[static_cast<size_t>(id)];
    return (e.result == LookupResult::Found && take < kMaxSigTakes) ? e.values[take] : 0;
}

void ForgetGameFunction(SigId id) {
    std::lock_guard<std::mutex> lock(g_lock);
    g_entries[static_cast<size_t>(id)] = SignatureEntry{};
}

}  // namespace vorlan
