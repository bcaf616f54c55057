// Typed writers and readers of the shared blocks, built on the generic protocols of access.h.
#include "protocol/access.h"

namespace vorlan {
namespace {

template <size_t N>
void CopyCut(char (&dst)[N], std::string_view text, size_t max_bytes) {
    std::string_view cut = CutUtf8(text, std::min(max_bytes, N - 1));
    if (!cut.empty()) std::memcpy(dst, cut.data(), cut.size());
    dst[cut.size()] = '\0';
}

}  // namespace

bool QueueChatLine(ServerBlock& b, std::string_view text) {
    if (LoadField(b.connection_state) != kConnectionWelcomed) return false;
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    if (text.empty()) return false;
    ChatEntry e{};
    e.kind = kChatOrdinary;
    CopyCut(e.text, text, 255);
    QueuePush(b.chat_queue_write, b.chat_queue, e);
    return true;
}

void QueueAdminRequest(ServerBlock& b, std::string_view action, uint32_t target_id, uint32_t minutes,
                       std::string_view reason) {
    AdminRequest r{};
    r.target_id = target_id;
    r.minutes = minutes;
    CopyCut(r.action, action, 15);
    CopyCut(r.reason, reason, 199);
    QueuePush(b.admin_queue_write, b.admin_queue, r);
}

void WriteWorld(ServerBlock& b, const WorldRecord& w) {
    SeqLockWrite(b.world_sequence, [&] {
        StoreField(b.weather, w.weather);
        StoreField(b.world_time, w.time);
        StoreField(b.time_scale, w.scale);
        StoreField(b.world_receive_time, w.receive_time);
    });
}

bool ReadWorld(const ServerBlock& b, WorldRecord& out, uint32_t* sequence) {
    WorldRecord copy;
    bool ok = SeqLockRead(
        b.world_sequence,
        [&] {
            copy.weather = LoadField(b.weather);
            copy.time = LoadField(b.world_time);
            copy.scale = LoadField(b.time_scale);
            copy.receive_time = LoadField(b.world_receive_time);
        },
        sequence);
    if (ok) out = copy;
    return ok;
}

void WriteRules(ServerBlock& b, const RulesRecord& r) {
    SeqLockWrite(b.rules_sequence, [&] {
        StoreField(b.speed_limit, r.speed_limit);
        StoreField(b.pause_blocked, r.pause_blocked);
        StoreField(b.console_blocked, r.console_blocked);
        StoreField(b.density_code, r.density_code);
        StoreField(b.rules_receive_time, r.receive_time);
    });
}

bool ReadRules(const ServerBlock& b, RulesRecord& out, uint32_t* sequence) {
    RulesRecord copy;
    bool ok = SeqLockRead(
        b.rules_sequence,
        [&] {
            copy.speed_limit = LoadField(b.speed_limit);
            copy.pause_blocked = LoadField(b.pause_blocked);
            copy.console_blocked = LoadField(b.console_blocked);
            copy.density_code = LoadField(b.density_code);
            copy.receive_time = LoadField(b.rules_receive_time);
        },
        sequence);
    if (ok) out = copy;
    return ok;
}

void WriteOwnBatch(TrafficBlock& b, const TrafficRow* rows, uint32_t count, uint64_t steady_ms) {
    if (count > kOwnBatchCapacity) count = kOwnBatchCapacity;
    SeqLockWrite(b.batch_sequence, [&] {
        StoreField(b.batch_count, count);
        StoreField(b.batch_time, steady_ms);
        if (count) SharedCopyIn(b.batch, rows, sizeof(TrafficRow) * count);
    });
}

bool ReadOwnBatch(const TrafficBlock& b, uint32_t last_sent, OwnBatch& out, uint32_t& sequence) {
    uint32_t seen = 0;
    bool ok = SeqLockTryRead(
        b.batch_sequence,
        [&] {
            uint32_t count = LoadField(b.batch_count);
            out.count = count > kOwnBatchCapacity ? uint32_t(kOwnBatchCapacity) : count;
            out.time = LoadField(b.batch_time);
            if (out.count) SharedCopyOut(out.rows, b.batch, sizeof(TrafficRow) * out.count);
        },
        &seen);
    if (!ok || seen == 0 || seen == last_sent) return false;
    sequence = seen;
    return true;
}

}  // namespace vorlan
