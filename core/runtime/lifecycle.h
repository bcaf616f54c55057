// The core's subsystems in one ordered table: when each starts, when it stops, and where its step
// sits in the frame. A feature joins the core by filling in its row; the order lives in the ranks,
// not in a long function.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace vorlan {

struct StateBlock;

// What the frame schedule hands from step to step within one presented frame.
struct FrameContext {
    // The frame's copy of the own-state block once the copy step ran and found it usable.
    const StateBlock* state = nullptr;
    bool tablet_open = false;
};

using StartOperation = void (*)();
using StopOperation = void (*)();
using FrameOperation = void (*)(FrameContext& frame);

// Rank 0: the row takes no part in that sequence. A row with a rank but no operation is a feature
// still to come: the sequence skips it and keeps its place.
struct SubsystemRow {
    const char* name;
    uint8_t start_rank;
    uint8_t stop_rank;
    uint8_t frame_rank;
    StartOperation start;
    StopOperation stop;
    FrameOperation frame;
};

// The core's own table (started by the start thread, stopped on unload, stepped by the overlay).
std::span<const SubsystemRow> CoreSubsystems();
// Before the start sequence: ties the features to each other (the world view, the apps and
// switches the features bring to the tablet).
void ConnectCoreFeatures();

// The rows of one sequence, in rank order. Rows without a rank are left out; an empty operation
// still has its place.
enum class Sequence { Start, Stop, Frame };
size_t OrderRows(std::span<const SubsystemRow> rows, Sequence which, const SubsystemRow** out, size_t capacity);

void RunStartSequence(std::span<const SubsystemRow> rows);
void RunStopSequence(std::span<const SubsystemRow> rows);
void RunFrameSchedule(std::span<const SubsystemRow> rows, FrameContext& frame);

// "%u.%u.%u.%u" from the two double words of a fixed file-version record.
void FormatFileVersion(uint32_t most_significant, uint32_t least_significant, char* out, size_t capacity);

}  // namespace vorlan
