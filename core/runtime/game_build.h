// What the core knows by heart about the supported game build, beside what the signature table
// (game_functions.h) finds at run time: object field offsets, vtable slots, and the known place of
// the console function. One table per game build: a new game version is a new table here, and no
// feature carries a number of the game's own.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vorlan {

struct GameBuild {
    // The known place of the console function (a fast path; the scan is the rule).
    uint32_t console_function_rva;

    // game_ctrl (read from the "actor-init (game_ctrl)" global).
    uintptr_t player_actor;   // pointer: the player's actor, null in the menu
    uintptr_t run_word;       // 32-bit: 0 while the world runs (not paused, not in a menu)
    uintptr_t physics_scene;  // pointer

    // The player's actor.
    uintptr_t actor_truck;    // pointer
    uintptr_t actor_trailer;  // pointer

    // A vehicle.
    uintptr_t vehicle_data;          // pointer: non-null once the vehicle is complete
    uintptr_t light_state;           // 32-bit light mask
    uintptr_t busy_state;            // 32-bit: 1 to 5 = do not touch in this update
    uintptr_t light_setting_byte;    // byte of the light settings
    uintptr_t headlight_projectors;  // 4 records of 52 bytes
    uint32_t truck_init_kind;        // argument of the initialise slot for a truck
    uint32_t trailer_init_kind;      // ... and for a trailer

    // A loaded unit and a render context.
    uintptr_t unit_header;     // 32-bit: negative when usable
    uintptr_t reference_word;  // the unit's reference count word
    uintptr_t render_view;     // pointer in the render context
    int unit_systems;          // unit systems the spawner walks

    // A vehicle's physics: its physics object, the PhysX rigid actor in it, and the group word of
    // the physics object (low 6 bits).
    uintptr_t vehicle_physics;  // pointer
    uintptr_t physics_actor;    // pointer
    uintptr_t physics_group;    // 32-bit
    size_t physics_walk;        // bytes of the physics object searched for further actors (our choice)

    // PhysX rigid actor and shape vtable slots.
    struct {
        int scene;                // () -> scene, null when none
        int world_bounds;         // (out bounds, inflation) -> out
        int set_actor_flag;       // (flag, on)
        int get_shapes;           // (buffer, capacity, start) -> count
        int set_rigid_body_flag;  // (flag, on): the function found as "PhysX setRigidBodyFlag"
        int set_push_out;         // (metres per second)
        int get_push_out;         // () -> metres per second
        int shape_set_filter;     // (const filter data*)
        int shape_get_filter;     // (out filter data) -> out
    } physx;

    // Vehicle vtable slots.
    struct {
        int release;        // ()
        int init;           // (unit, init kind)
        int publish;        // ()
        int update_models;  // ()
        int placement;      // (out SectorPlacement)
        int place_trailer;  // (SectorPlacement)
        int activate;       // (1)
        int hold_place;     // (SectorPlacement, 0)
        int draw;           // (render context, lights on) -> drawn
    } slot;

    // Shared AI traffic: the traffic manager ("verkeer: beheerder"), its AI vehicles and lanes.
    struct {
        uintptr_t list;               // manager: pointer to the array of vehicle pointers
        uintptr_t list_count;         // manager: 32-bit number of entries
        uintptr_t kinds;              // manager: 32-bit number of vehicle kinds
        uintptr_t placement;          // vehicle: its SectorPlacement
        uintptr_t game_id;            // vehicle: 32-bit id the game gave it
        uintptr_t physics;            // vehicle: pointer to its physics object
        uintptr_t physics_flags;      // physics object: 32-bit word, bit 0 = physics on
        uintptr_t link;               // vehicle: pointer to the link ...
        uintptr_t link_physics_byte;  // ... whose byte here is cleared with physics off
        // Not confirmed in the supported build yet (the stand-in game has them here): the kind of a
        // vehicle, the lane it drives on and its place along it, and a lane's length.
        uintptr_t kind;           // vehicle: 32-bit kind index
        uintptr_t lane;           // vehicle: pointer to its lane
        uintptr_t lane_position;  // vehicle: float, metres along the lane
        uintptr_t lane_length;    // lane: float, metres
        int slot_placement;       // vehicle vtable: (out SectorPlacement)
        int slot_set_placement;   // vehicle vtable: (SectorPlacement)
        int slot_ai_update;       // AI vtable: the AI update
    } traffic;

    // Sounds: a vehicle's sound set (what "geluidsset truck" builds into an actor-shaped buffer),
    // its event objects, and the player's own horns.
    struct {
        uintptr_t actor_sound_set;    // actor: pointer to its sound set (also the player's sound object)
        size_t actor_size;            // bytes of the actor-shaped buffer a sound set is built into
        uintptr_t set_reference;      // sound set: the event whose vtable every event shares
        uintptr_t set_last_cell;      // sound set: the last 8-byte cell looked at
        int event_path_slot;          // event vtable: () -> its path
        int event_stop_slot;          // event vtable: (1) before it is destroyed
        int destroy_slot;             // event and sound set vtable: (1) destroy
        uintptr_t horn_coupling;      // actor: pointer to the horn's input coupling
        uintptr_t air_horn_coupling;  // actor: pointer to the air horn's input coupling
        uintptr_t coupling_button;    // coupling: 32-bit button state (2 = held)
        uintptr_t horn_flag;          // sound object: byte, horn sounding
        uintptr_t air_horn_flag;      // sound object: byte, air horn sounding
        uintptr_t horn_state;         // actor: 32-bit horn state
        uintptr_t air_horn_state;     // actor: 32-bit air horn state
        // Not confirmed in the supported build yet (the stand-in game has them here): the game's
        // event wrapper around its FMOD event instance.
        uintptr_t event_instance;  // pointer: FMOD_STUDIO_EVENTINSTANCE
        uintptr_t event_kind;      // 32-bit, as created
        uintptr_t event_state;     // 32-bit
        uintptr_t event_volume;    // float
        uintptr_t event_pitch;     // float
    } sound;
};

// The build this core was made for.
inline constexpr GameBuild kSupportedGameBuild = {
    .console_function_rva = 0x1E08F0,
    .player_actor = 12720,
    .run_word = 13752,
    .physics_scene = 11680,
    .actor_truck = 24,
    .actor_trailer = 200,
    .vehicle_data = 504,
    .light_state = 672,
    .busy_state = 3184,
    .light_setting_byte = 3686,
    .headlight_projectors = 4456,
    .truck_init_kind = 1505,
    .trailer_init_kind = 1037,
    .unit_header = 8,
    .reference_word = 8,
    .render_view = 24,
    .unit_systems = 4,
    .vehicle_physics = 48,
    .physics_actor = 248,
    .physics_group = 0x90,
    .physics_walk = 1024,
    .physx = {.scene = 6,
              .world_bounds = 9,
              .set_actor_flag = 10,
              .get_shapes = 26,
              .set_rigid_body_flag = 45,
              .set_push_out = 50,
              .get_push_out = 51,
              .shape_set_filter = 19,
              .shape_get_filter = 20},
    .slot = {.release = 1,
             .init = 16,
             .publish = 20,
             .update_models = 21,
             .placement = 29,
             .place_trailer = 34,
             .activate = 49,
             .hold_place = 85,
             .draw = 96},
    .traffic = {.list = 248,
                .list_count = 256,
                .kinds = 56,
                .placement = 40,
                .game_id = 1056,
                .physics = 568,
                .physics_flags = 28,
                .link = 528,
                .link_physics_byte = 436,
                .kind = 1060,
                .lane = 1064,
                .lane_position = 1072,
                .lane_length = 0,
                .slot_placement = 15,
                .slot_set_placement = 16,
                .slot_ai_update = 3},
    .sound = {.actor_sound_set = 7480,
              .actor_size = 128 * 1024,
              .set_reference = 1240,
              .set_last_cell = 1624,
              .event_path_slot = 5,
              .event_stop_slot = 7,
              .destroy_slot = 0,
              .horn_coupling = 124720,
              .air_horn_coupling = 124736,
              .coupling_button = 248,
              .horn_flag = 240,
              .air_horn_flag = 256,
              .horn_state = 1076,
              .air_horn_state = 1100,
              .event_instance = 8,
              .event_kind = 16,
              .event_state = 20,
              .event_volume = 24,
              .event_pitch = 28},
};

}  // namespace vorlan
