// The collision rules' way into the game's physics: the player's truck and a remote vehicle as
// PhysX rigid actors reached through the vehicle's physics object, and every PhysX call through its
// vtable slot, each one guarded. The decisions stay in collision.cpp.
//
// The call shapes are the PhysX interface's (the object first, a returned structure through a
// pointer after it). Two things are not known for the supported build and are left off: the main
// scene's group table (the matrix line is not written) and the call that moves a body to a pose
// (extra bodies keep their place in the vehicle, which the game moves with it).
#include <cstring>
#include <unordered_map>

#include "core/remote/collision.h"
#include "core/remote/spawner.h"
#include "core/runtime/game_build.h"
#include "core/runtime/game_functions.h"
#include "core/runtime/guard.h"

namespace vorlan {

namespace {

constexpr const GameBuild& kBuild = kSupportedGameBuild;
constexpr uint32_t kKinematicFlag = 1;  // the rigid body's kinematic flag
constexpr int kActorFlagNoSimulation = 8;
constexpr uint32_t kMaxShapes = 16;
// Fault reports name the call by a step of their own.
constexpr uint32_t kStepBase = 5500;

struct FilterData {
    uint32_t word[4];
};
struct Bounds {
    float min[3], max[3];
};

using SceneCall = GameObject(VORLAN_GAME_ABI*)(GameObject actor);
using BoundsCall = Bounds*(VORLAN_GAME_ABI*)(GameObject actor, Bounds* out, float inflation);
using ActorFlagCall = void(VORLAN_GAME_ABI*)(GameObject actor, int flag, bool on);
using ShapesCall = uint32_t(VORLAN_GAME_ABI*)(GameObject actor, GameObject* buffer, uint32_t capacity, uint32_t start);
using RigidFlagCall = void(VORLAN_GAME_ABI*)(GameObject actor, uint32_t flag, bool on);
using SetSpeedCall = void(VORLAN_GAME_ABI*)(GameObject actor, float speed);
using GetSpeedCall = float(VORLAN_GAME_ABI*)(GameObject actor);
using SetFilterCall = void(VORLAN_GAME_ABI*)(GameObject shape, const FilterData* data);
using GetFilterCall = FilterData*(VORLAN_GAME_ABI*)(GameObject shape, FilterData* out);
using AddToSceneCall = void(VORLAN_GAME_ABI*)(GameObject physics_object, GameObject scene);
using SetGroupCall = void(VORLAN_GAME_ABI*)(GameObject physics_object, uint32_t group);

bool Pointer(uintptr_t address, uintptr_t* out) { return address && SafeRead(address, out) && *out; }

template <class F>
bool Entry(GameObject object, int slot, F* out) {
    uintptr_t vtable = 0, entry = 0;
    if (!Pointer(object, &vtable) || !Pointer(vtable + 8 * static_cast<uintptr_t>(slot), &entry)) return false;
    *out = reinterpret_cast<F>(entry);
    return true;
}

class PhysicsOfTheGame final : public PhysicsWorld {
public:
    bool Ready() override { return GameValue(SigId::PhysicsAddToScene) != 0 && PlayerActor() != 0; }
    bool PlayerBox(Box* out) override { return WorldBox(PlayerActor(), out); }
    bool PlayerShapes(ShapeGroups* out) override { return ReadGroups(PlayerTruck(), out); }
    bool ReadPushOut(float* out) override {
        GetSpeedCall get = nullptr;
        const GameObject actor = PlayerActor();
        return actor && Entry(actor, kBuild.physx.get_push_out, &get) && GuardedCall(kStepBase + 1, get, out, actor);
    }
    bool WritePushOut(float value) override {
        SetSpeedCall set = nullptr;
        const GameObject actor = PlayerActor();
        return actor && Entry(actor, kBuild.physx.set_push_out, &set) &&
               GuardedCall(kStepBase + 2, set, nullptr, actor, value);
    }
    bool CollisionMatrix(int[8]) override { return false; }

    BodyFacts Look(GameObject vehicle) override {
        BodyFacts facts;
        facts.actor = ActorOf(vehicle);
        const GameObject own = PlayerActor();
        SafeRead(facts.actor, &facts.vtable);
        SafeRead(own, &facts.player_vtable);
        RigidFlagCall flag = nullptr;
        facts.flag_function_known = facts.actor && Entry(facts.actor, kBuild.physx.set_rigid_body_flag, &flag) &&
                                    reinterpret_cast<uintptr_t>(flag) == GameValue(SigId::PhysxSetRigidBodyFlag) &&
                                    GameValue(SigId::PhysxSetRigidBodyFlag) != 0;
        facts.group_functions_found = GameValue(SigId::PhysicsSetCollisionGroup) != 0;
        SceneOf(facts.actor, &facts.scene);
        SceneOf(own, &facts.player_scene);
        return facts;
    }
    bool SetKinematic(GameObject actor) override {
        RigidFlagCall flag = nullptr;
        return actor && Entry(actor, kBuild.physx.set_rigid_body_flag, &flag) &&
               GuardedCall(kStepBase + 3, flag, nullptr, actor, kKinematicFlag, true);
    }
    bool AddToScene(GameObject actor, GameObject* scene) override {
        *scene = 0;
        auto add = reinterpret_cast<AddToSceneCall>(GameValue(SigId::PhysicsAddToScene));
        const GameObject physics = PhysicsOfActor(actor);
        uintptr_t ctrl = 0, main_scene = 0;
        if (!add || !physics || !GameControl(&ctrl) || !Pointer(ctrl + kBuild.physics_scene, &main_scene)) return false;
        const bool ok = GuardedCall(kStepBase + 4, add, nullptr, physics, main_scene);
        SceneOf(actor, scene);
        return ok;
    }
    bool SceneOf(GameObject actor, GameObject* scene) override {
        *scene = 0;
        SceneCall call = nullptr;
        return actor && Entry(actor, kBuild.physx.scene, &call) && GuardedCall(kStepBase + 5, call, scene, actor);
    }
    bool ReadGroups(GameObject vehicle, ShapeGroups* out) override {
        *out = {};
        const GameObject physics = PhysicsObject(vehicle);
        uint32_t word = 0;
        if (!physics || !SafeRead(physics + kBuild.physics_group, &word)) return false;
        out->object_group = word & 0x3F;
        GameObject shapes[kMaxShapes] = {};
        const uint32_t n = Shapes(ActorOf(vehicle), shapes);
        for (uint32_t i = 0; i < n; ++i) {
            GetFilterCall get = nullptr;
            FilterData data{};
            FilterData* back = nullptr;
            if (Entry(shapes[i], kBuild.physx.shape_get_filter, &get) &&
                GuardedCall(kStepBase + 6, get, &back, shapes[i], &data)) {
                out->group[out->count] = data.word[0];
                out->flags[out->count] = data.word[3];
                ++out->count;
            }
        }
        return true;
    }
    bool WriteGroups(GameObject vehicle, uint32_t group) override {
        auto set = reinterpret_cast<SetGroupCall>(GameValue(SigId::PhysicsSetCollisionGroup));
        const GameObject physics = PhysicsObject(vehicle);
        if (!set || !physics || !GuardedCall(kStepBase + 7, set, nullptr, physics, group)) return false;
        return WriteShapeGroups(ActorOf(vehicle), group);
    }
    std::vector<ExtraBody> FindExtraBodies(GameObject vehicle, GameObject chassis) override {
        std::vector<ExtraBody> out;
        const GameObject physics = PhysicsObject(vehicle);
        uint64_t player_vtable = 0;
        if (!physics || !SafeRead(PlayerActor(), &player_vtable) || !player_vtable) return out;
        for (size_t offset = 0; offset + 8 <= kBuild.physics_walk && out.size() < kMaxExtraBodies; offset += 8) {
            uintptr_t candidate = 0;
            uint64_t vtable = 0;
            if (!SafeRead(physics + offset, &candidate) || !candidate || candidate == chassis) continue;
            if (SafeRead(candidate, &vtable) && vtable == player_vtable) out.push_back({offset, candidate});
        }
        return out;
    }
    bool WriteExtraGroup(GameObject actor, uint32_t group) override { return WriteShapeGroups(actor, group); }
    bool PlaceBody(GameObject, const SectorPlacement&) override { return false; }
    bool SetCollidable(GameObject actor, bool on) override {
        ActorFlagCall set = nullptr;
        return actor && Entry(actor, kBuild.physx.set_actor_flag, &set) &&
               GuardedCall(kStepBase + 8, set, nullptr, actor, kActorFlagNoSimulation, !on);
    }
    bool WorldBox(GameObject actor, Box* out) override {
        BoundsCall call = nullptr;
        Bounds bounds{};
        Bounds* back = nullptr;
        if (!actor || !Entry(actor, kBuild.physx.world_bounds, &call) ||
            !GuardedCall(kStepBase + 9, call, &back, actor, &bounds, 1.0f))
            return false;
        for (int i = 0; i < 3; ++i) {
            out->min[i] = bounds.min[i];
            out->max[i] = bounds.max[i];
        }
        return true;
    }

private:
    static bool GameControl(uintptr_t* out) {
        const uintptr_t global = GameValue(SigId::ActorInitGameCtrl);
        return global && Pointer(global, out);
    }
    static GameObject PlayerTruck() {
        uintptr_t ctrl = 0, actor = 0, truck = 0;
        return GameControl(&ctrl) && Pointer(ctrl + kBuild.player_actor, &actor) &&
                       Pointer(actor + kBuild.actor_truck, &truck)
                   ? truck
                   : 0;
    }
    static GameObject PhysicsObject(GameObject vehicle) {
        uintptr_t physics = 0;
        return vehicle && Pointer(vehicle + kBuild.vehicle_physics, &physics) ? physics : 0;
    }
    GameObject ActorOf(GameObject vehicle) {
        const GameObject physics = PhysicsObject(vehicle);
        uintptr_t actor = 0;
        if (!physics || !Pointer(physics + kBuild.physics_actor, &actor)) return 0;
        if (actor_physics_.size() > 256) actor_physics_.clear();  // vehicles come and go
        actor_physics_[actor] = physics;
        return actor;
    }
    GameObject PlayerActor() { return ActorOf(PlayerTruck()); }
    GameObject PhysicsOfActor(GameObject actor) {
        auto it = actor_physics_.find(actor);
        return it == actor_physics_.end() ? 0 : it->second;
    }
    uint32_t Shapes(GameObject actor, GameObject (&shapes)[kMaxShapes]) {
        ShapesCall call = nullptr;
        uint32_t n = 0;
        if (!actor || !Entry(actor, kBuild.physx.get_shapes, &call) ||
            !GuardedCall(kStepBase + 10, call, &n, actor, shapes, kMaxShapes, 0u))
            return 0;
        return n < kMaxShapes ? n : kMaxShapes;
    }
    bool WriteShapeGroups(GameObject actor, uint32_t group) {
        GameObject shapes[kMaxShapes] = {};
        const uint32_t n = Shapes(actor, shapes);
        bool all = true;
        for (uint32_t i = 0; i < n; ++i) {
            GetFilterCall get = nullptr;
            SetFilterCall set = nullptr;
            FilterData data{};
            FilterData* back = nullptr;
            if (!Entry(shapes[i], kBuild.physx.shape_get_filter, &get) ||
                !GuardedCall(kStepBase + 11, get, &back, shapes[i], &data)) {
                all = false;
                continue;
            }
            if (data.word[0] == group) continue;
            data.word[0] = group;
            all = Entry(shapes[i], kBuild.physx.shape_set_filter, &set) &&
                  GuardedCall(kStepBase + 12, set, nullptr, shapes[i], &data) && all;
        }
        return all;
    }

    // Actors seen on the update thread and the physics objects they sit in.
    std::unordered_map<GameObject, GameObject> actor_physics_;
};

}  // namespace

std::unique_ptr<PhysicsWorld> NewPhysicsOfTheGame() { return std::make_unique<PhysicsOfTheGame>(); }

}  // namespace vorlan
