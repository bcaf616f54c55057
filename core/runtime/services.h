// What the core's features share and none of them owns: one mapping per shared block for the whole
// process, and the questions about the game world that one feature answers for the others. A
// feature reaches these through this header only; the composition root (core_main.cpp) fills in
// the world view, and the blocks are mapped on first use.
#pragma once

namespace vorlan {

struct RemoteBlock;
struct ServerBlock;
struct TrafficBlock;

// ---- Shared blocks ------------------------------------------------------------------------------
// Created or opened at the first call (the plug-in may start before or after the core); null when
// the mapping failed. Safe from any thread; the mapping stays until CloseSharedBlocks.
RemoteBlock* SharedRemoteBlock();
TrafficBlock* SharedTrafficBlock();
// Only opened: the plug-in creates it. Tried at most once a second until it exists.
ServerBlock* SharedServerBlock();
// The last stop step: every worker that read a block has been told to stop by then.
void CloseSharedBlocks();

// ---- World view ---------------------------------------------------------------------------------
// Answered by the vehicle spawner, which watches the player's actor and the game's camera.
struct WorldView {
    virtual ~WorldView() = default;
    virtual bool IsWorldReady() = 0;
    virtual bool IsDrivingView(bool driving_map_shown) = 0;
};

// Null until the composition root sets it; the queries then answer false.
void SetWorldView(WorldView* view);
bool WorldReady();
bool DrivingView(bool driving_map_shown);

}  // namespace vorlan
