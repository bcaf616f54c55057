// Other players' trucks and trailers as bodies the player's own truck can hit: kinematic bodies in
// the game's main physics scene, in a collision group of their own, switched collidable only when
// that is safe (not right after a jump, not while the boxes already overlap, not in a no-collision
// zone, never for more than 2.5 s of overlap), and the player's push-out speed limited while one is
// near. The rules are plain code over `PhysicsWorld`; the game's side of it is thin and guarded.
//
// Index
//   Zones      ZoneCircle, ZoneGrid
//   Physics    Box, BodyFacts, ShapeGroups, PhysicsWorld (the game's side)
//   Rules      Collisions: CollisionUpkeep and its per-vehicle step
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/remote/collision_state.h"
#include "core/remote/remote.h"

namespace vorlan {

struct SpawnSlot;
struct SectorPlacement;

constexpr uint32_t kRemoteCollisionGroup = 19;

// ---- Zones --------------------------------------------------------------------------------------

// The zones sorted into square cells, so that a point asks only the few zones near it. A zone that
// would fill more cells than a server could mean is asked by every point instead.
class ZoneGrid {
public:
    static constexpr double kCellMetres = 500;
    static constexpr size_t kCellsPerZone = 1024;

    void Rebuild(const std::vector<ZoneCircle>& zones);
    bool Contains(double x, double z) const;
    size_t ZoneCount() const { return zones_.size(); }

private:
    std::vector<ZoneCircle> zones_;
    std::unordered_map<uint64_t, std::vector<uint32_t>> cells_;
    std::vector<uint32_t> wide_;
};

// ---- Physics ------------------------------------------------------------------------------------

struct Box {
    double min[3] = {0, 0, 0}, max[3] = {0, 0, 0};
};
bool BoxesOverlap(const Box& a, const Box& b);

// What the first look at a vehicle's chassis finds.
struct BodyFacts {
    GameObject actor = 0;
    uint64_t vtable = 0, player_vtable = 0;
    bool flag_function_known = false;  // its vtable slot 45 is the known flag function
    bool group_functions_found = false;
    GameObject scene = 0, player_scene = 0;
};

// The collision group of a physics object and of its shapes (at most 16), with each shape's flags.
struct ShapeGroups {
    uint32_t object_group = 0;
    uint32_t count = 0;
    uint32_t group[16] = {};
    uint32_t flags[16] = {};
};
std::string DescribeShapes(const ShapeGroups& shapes);

struct ExtraBody {
    size_t offset = 0;  // in the vehicle's physics object
    GameObject actor = 0;
};

// The game's physics as the rules use it. Every call is one guarded step of the game's; false
// means the step could not be done (a fault, or the object is not there).
class PhysicsWorld {
public:
    virtual ~PhysicsWorld() = default;

    // "physics add_to_scene" found, and the player's truck with its physics object and actor.
    virtual bool Ready() = 0;
    virtual bool PlayerBox(Box* out) = 0;
    virtual bool PlayerShapes(ShapeGroups* out) = 0;
    virtual bool ReadPushOut(float* out) = 0;
    virtual bool WritePushOut(float value) = 0;
    // The main scene's group table as "6-6, 6-7, 7-7, 6-8 | 19-6, 19-7, 19-8, 19-19".
    virtual bool CollisionMatrix(int out[8]) = 0;

    virtual BodyFacts Look(GameObject vehicle) = 0;
    virtual bool SetKinematic(GameObject actor) = 0;
    // Puts an actor without a scene into the main one; `scene` is its scene afterwards.
    virtual bool AddToScene(GameObject actor, GameObject* scene) = 0;
    virtual bool SceneOf(GameObject actor, GameObject* scene) = 0;
    virtual bool ReadGroups(GameObject vehicle, ShapeGroups* out) = 0;
    // The group on the physics object and on every shape that has another one.
    virtual bool WriteGroups(GameObject vehicle, uint32_t group) = 0;
    virtual std::vector<ExtraBody> FindExtraBodies(GameObject vehicle, GameObject chassis) = 0;
    virtual bool WriteExtraGroup(GameObject actor, uint32_t group) = 0;
    virtual bool PlaceBody(GameObject actor, const SectorPlacement& placement) = 0;
    virtual bool SetCollidable(GameObject actor, bool on) = 0;  // actor flag 8 (set = off)
    virtual bool WorldBox(GameObject actor, Box* out) = 0;
};

// The real side, on the game's objects.
std::unique_ptr<PhysicsWorld> NewPhysicsOfTheGame();

// ---- Rules --------------------------------------------------------------------------------------

class Collisions {
public:
    explicit Collisions(PhysicsWorld& physics) : physics_(physics) {}

    // The zones as the web data has them (any thread); the update rebuilds its grid when the list
    // is another one.
    void SetZones(std::shared_ptr<const std::vector<ZoneCircle>> zones);

    // Once per game update with the slot lock held, after the slots were updated.
    void Upkeep(SpawnSlot* slots, int count, const SectorPlacement& player, uint64_t now_ms);

    // The player's truck is in a no-collision zone (as of the last upkeep).
    bool PlayerInZone() const { return player_in_zone_.load(std::memory_order_relaxed); }
    bool PushOutLimited() const { return limited_; }
    // The push-out speed is given back (the spawner's stop and a world change).
    void RestorePushOut();

private:
    void Step(uint32_t id, const char* label, GameObject vehicle, const SectorPlacement& placement,
              CollisionState& state, const Box* player_box, double distance, bool no_collision, uint64_t now);
    void FirstLook(uint32_t id, const char* label, GameObject vehicle, CollisionState& state);
    void SetGroupOnce(uint32_t id, const char* label, GameObject vehicle, CollisionState& state);
    void Switch(CollisionState& state, bool on);
    bool Line(CollisionState& state);

    PhysicsWorld& physics_;
    ZoneGrid grid_;  // the update's own
    std::shared_ptr<const std::vector<ZoneCircle>> zones_;
    std::mutex pending_lock_;
    std::shared_ptr<const std::vector<ZoneCircle>> pending_;
    std::atomic<bool> player_in_zone_{false};
    bool limited_ = false;
    float push_out_before_ = 0;
    bool matrix_logged_ = false;
};

// ---- Zone notice --------------------------------------------------------------------------------

// The notice's box on a display of `width` x `height`, for texts of the given sizes at the scale the
// notice uses (title over subtitle): left, top, width, height.
struct ZoneNoticeBox {
    float left, top, width, height, scale;
};
ZoneNoticeBox ZoneNoticeLayout(float width, float height, float title_w, float title_h, float subtitle_w,
                               float subtitle_h);
// Draws it over everything (the frame thread, inside the ImGui frame).
void DrawZoneNotice();

}  // namespace vorlan
