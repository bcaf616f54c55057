#include "core/runtime/lifecycle.h"

#include <cstdio>

namespace vorlan {

namespace {

uint8_t RankOf(const SubsystemRow& row, Sequence which) {
    switch (which) {
        case Sequence::Start:
            return row.start_rank;
        case Sequence::Stop:
            return row.stop_rank;
        case Sequence::Frame:
            return row.frame_rank;
    }
    return 0;
}

constexpr size_t kMaxRows = 64;

}  // namespace

size_t OrderRows(std::span<const SubsystemRow> rows, Sequence which, const SubsystemRow** out, size_t capacity) {
    // Insertion by rank; stable, so equal ranks keep the table's order.
    size_t n = 0;
    for (const SubsystemRow& row : rows) {
        uint8_t rank = RankOf(row, which);
        if (rank == 0 || n == capacity) continue;
        size_t at = n;
        while (at > 0 && RankOf(*out[at - 1], which) > rank) {
            out[at] = out[at - 1];
            --at;
        }
        out[at] = &row;
        ++n;
    }
    return n;
}

void RunStartSequence(std::span<const SubsystemRow> rows) {
    const SubsystemRow* order[kMaxRows];
    size_t n = OrderRows(rows, Sequence::Start, order, kMaxRows);
    for (size_t i = 0; i < n; ++i)
        if (order[i]->start) order[i]->start();
}

void RunStopSequence(std::span<const SubsystemRow> rows) {
    const SubsystemRow* order[kMaxRows];
    size_t n = OrderRows(rows, Sequence::Stop, order, kMaxRows);
    for (size_t i = 0; i < n; ++i)
        if (order[i]->stop) order[i]->stop();
}

void RunFrameSchedule(std::span<const SubsystemRow> rows, FrameContext& frame) {
    const SubsystemRow* order[kMaxRows];
    size_t n = OrderRows(rows, Sequence::Frame, order, kMaxRows);
    for (size_t i = 0; i < n; ++i)
        if (order[i]->frame) order[i]->frame(frame);
}

void FormatFileVersion(uint32_t most_significant, uint32_t least_significant, char* out, size_t capacity) {
    std::snprintf(out, capacity, "%u.%u.%u.%u", most_significant >> 16, most_significant & 0xFFFFu,
                  least_significant >> 16, least_significant & 0xFFFFu);
}

}  // namespace vorlan
