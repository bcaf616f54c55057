// Lock-free access to the shared blocks (protocol/blocks.h). The plug-in and the core are built
// separately and share no lock, so every cross-library read and write goes through these pieces.
//
// Index
//   Plain fields      LoadField / StoreField / ExchangeField / IncrementField, text fields
//   Shared copies     SharedCopyIn / SharedCopyOut (word-wise atomic copies of payloads)
//   Ring              RingPush (single writer), RingCursor + RingRead (any number of readers)
//   Request queue     QueuePush (single writer), QueueDrain (claimed by compare-and-swap)
//   Sequence lock     SeqLockWrite, SeqLockTryRead, SeqLockRead
//   Block helpers     typed forms for the remote, traffic and chat rings, the chat and admin
//                     queues, the world and rules records, the own traffic batch, block validity
//
// Payloads are copied as atomic 32-bit words (release stores, acquire loads): a reader racing a
// writer sees some mix of old and new words, which the slot or record sequence then rejects. The
// word orders alone already make a reader that saw any new word also see the sequence change; the
// full fences between the steps are kept as the documented protocol of both libraries, except under
// ThreadSanitizer, which does not model stand-alone fences (it checks the fence-free form).
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <type_traits>

#include "protocol/blocks.h"
#include "protocol/utf8.h"

namespace vorlan {

// The full fence between protocol steps.
inline void SharedFence() {
#if defined(__SANITIZE_THREAD__)
#elif defined(__has_feature)
#if !__has_feature(thread_sanitizer)
    std::atomic_thread_fence(std::memory_order_seq_cst);
#endif
#else
    std::atomic_thread_fence(std::memory_order_seq_cst);
#endif
}

// ---- Plain fields --------------------------------------------------------------------------------

template <class T>
inline T LoadField(const T& field, std::memory_order order = std::memory_order_acquire) {
    static_assert(std::is_trivially_copyable_v<T> && sizeof(T) <= 8);
    return std::atomic_ref<T>(const_cast<T&>(field)).load(order);
}
template <class T>
inline void StoreField(T& field, T value, std::memory_order order = std::memory_order_release) {
    static_assert(std::is_trivially_copyable_v<T> && sizeof(T) <= 8);
    std::atomic_ref<T>(field).store(value, order);
}
template <class T>
inline T ExchangeField(T& field, T value) {
    return std::atomic_ref<T>(field).exchange(value, std::memory_order_seq_cst);
}
// Returns the new value.
inline uint32_t IncrementField(uint32_t& field) {
    return std::atomic_ref<uint32_t>(field).fetch_add(1, std::memory_order_seq_cst) + 1;
}

// ---- Shared copies -------------------------------------------------------------------------------
// Both pointers 4-byte aligned, `bytes` a multiple of 4 (true for every record of the blocks).

inline void SharedCopyIn(void* shared_dst, const void* src, size_t bytes) {
    auto* d = static_cast<uint32_t*>(shared_dst);
    auto* s = static_cast<const unsigned char*>(src);
    for (size_t i = 0; i < bytes / 4; ++i) {
        uint32_t w;
        std::memcpy(&w, s + i * 4, 4);
        std::atomic_ref<uint32_t>(d[i]).store(w, std::memory_order_release);
    }
}
inline void SharedCopyOut(void* dst, const void* shared_src, size_t bytes) {
    auto* d = static_cast<unsigned char*>(dst);
    auto* s = const_cast<uint32_t*>(static_cast<const uint32_t*>(shared_src));
    for (size_t i = 0; i < bytes / 4; ++i) {
        uint32_t w = std::atomic_ref<uint32_t>(s[i]).load(std::memory_order_acquire);
        std::memcpy(d + i * 4, &w, 4);
    }
}

// Text fields that one side writes while the other may read (server name, welcome text, reason):
// the text is cut at a UTF-8 character boundary to fit, zero-terminated and zero-padded.
template <size_t N>
inline void StoreTextField(char (&field)[N], std::string_view text) {
    static_assert(N % 4 == 0);
    char tmp[N] = {};
    const size_t len = CutUtf8(text, N - 1).size();
    std::memcpy(tmp, text.data(), len);
    SharedCopyIn(field, tmp, N);
}
template <size_t N>
inline std::string_view LoadTextField(const char (&field)[N], char (&out)[N]) {
    SharedCopyOut(out, field, N);
    out[N - 1] = '\0';
    return std::string_view(out, std::strlen(out));
}

// ---- Ring with per-slot sequences ----------------------------------------------------------------
// Slot types carry their `uint32_t sequence` at offset 0; the payload is everything after it.

template <class Slot>
inline constexpr bool kIsSequencedSlot = std::is_standard_layout_v<Slot> && sizeof(Slot) % 4 == 0 && alignof(Slot) >= 4;

// Single writer. Writes `item` (its sequence member is ignored) as item number count+1.
template <class Slot, size_t N>
inline uint32_t RingPush(uint32_t& count, Slot (&slots)[N], const Slot& item) {
    static_assert(kIsSequencedSlot<Slot> && offsetof(Slot, sequence) == 0);
    const uint32_t k = LoadField(count, std::memory_order_relaxed);
    Slot& slot = slots[k % N];
    StoreField(slot.sequence, 0u, std::memory_order_relaxed);
    SharedFence();
    SharedCopyIn(reinterpret_cast<unsigned char*>(&slot) + 4, reinterpret_cast<const unsigned char*>(&item) + 4,
                 sizeof(Slot) - 4);
    SharedFence();
    StoreField(slot.sequence, k + 1, std::memory_order_release);
    StoreField(count, k + 1, std::memory_order_release);
    return k + 1;
}

// One reader's position. `lost` accumulates items the reader never got (lapped or overwritten
// during the copy); `restarts` counts writer restarts seen (ring count went backwards).
struct RingCursor {
    uint32_t last = 0;
    uint64_t lost = 0;
    uint32_t restarts = 0;
};

// Delivers every new, intact item to `on_item(const Slot&)`, oldest first; returns how many.
template <class Slot, size_t N, class F>
inline uint32_t RingRead(const uint32_t& count, const Slot (&slots)[N], RingCursor& cursor, F&& on_item) {
    static_assert(kIsSequencedSlot<Slot> && offsetof(Slot, sequence) == 0);
    const uint32_t c = LoadField(count, std::memory_order_acquire);
    uint32_t r = cursor.last;
    if (c < r) {
        r = 0;
        ++cursor.restarts;
    }
    if (c - r > N) {
        cursor.lost += (c - N) - r;
        r = c - static_cast<uint32_t>(N);
    }
    uint32_t delivered = 0;
    alignas(Slot) unsigned char copy[sizeof(Slot)];
    for (uint32_t n = r + 1; n != c + 1; ++n) {
        const Slot& slot = slots[(n - 1) % N];
        if (LoadField(slot.sequence, std::memory_order_acquire) != n) {
            ++cursor.lost;
            continue;
        }
        SharedCopyOut(copy, &slot, sizeof(Slot));
        SharedFence();
        if (LoadField(slot.sequence, std::memory_order_relaxed) != n) {
            ++cursor.lost;
            continue;
        }
        Slot item;
        std::memcpy(static_cast<void*>(&item), copy, sizeof(Slot));
        item.sequence = n;
        on_item(static_cast<const Slot&>(item));
        ++delivered;
    }
    cursor.last = c;
    return delivered;
}

// ---- Request queue with claimed reads ------------------------------------------------------------

// Single writer; identical to the ring. A writer that laps the consumer by more than N overwrites
// unsent items, which the consumer then drops.
template <class Slot, size_t N>
inline uint32_t QueuePush(uint32_t& write_count, Slot (&slots)[N], const Slot& item) {
    return RingPush(write_count, slots, item);
}

// Any number of consumers; each item is claimed by exactly one of them through a compare-and-swap
// of the read count and handed to `on_item(const Slot&)` only when intact. Returns the number
// delivered by this call; `dropped` (optional) counts claimed items that were overwritten.
template <class Slot, size_t N, class F>
inline uint32_t QueueDrain(const uint32_t& write_count, uint32_t& read_count, const Slot (&slots)[N], F&& on_item,
                           uint32_t* dropped = nullptr) {
    static_assert(kIsSequencedSlot<Slot> && offsetof(Slot, sequence) == 0);
    std::atomic_ref<uint32_t> rc(read_count);
    uint32_t delivered = 0;
    uint32_t a = rc.load(std::memory_order_acquire);
    alignas(Slot) unsigned char copy[sizeof(Slot)];
    while (a < LoadField(write_count, std::memory_order_acquire)) {
        if (!rc.compare_exchange_weak(a, a + 1, std::memory_order_acq_rel, std::memory_order_acquire)) {
            continue;  // `a` now holds the current read count
        }
        const Slot& slot = slots[a % N];
        bool ok = LoadField(slot.sequence, std::memory_order_acquire) == a + 1;
        if (ok) {
            SharedCopyOut(copy, &slot, sizeof(Slot));
            SharedFence();
            ok = LoadField(slot.sequence, std::memory_order_relaxed) == a + 1;
        }
        if (ok) {
            Slot item;
            std::memcpy(static_cast<void*>(&item), copy, sizeof(Slot));
            on_item(static_cast<const Slot&>(item));
            ++delivered;
        } else if (dropped) {
            ++*dropped;
        }
        a = rc.load(std::memory_order_acquire);
    }
    return delivered;
}

// ---- Sequence lock for small records -------------------------------------------------------------
// `write()` and `copy()` must touch the record's fields only through StoreField / LoadField (with
// their default release / acquire orders) or SharedCopyIn / SharedCopyOut. One writer at a time (the plug-in holds its
// own lock).

template <class F>
inline void SeqLockWrite(uint32_t& sequence, F&& write) {
    std::atomic_ref<uint32_t> seq(sequence);
    seq.fetch_add(1, std::memory_order_seq_cst);  // odd
    SharedFence();
    write();
    SharedFence();
    seq.fetch_add(1, std::memory_order_seq_cst);  // even
}

// One attempt. True when `copy()` saw a stable record; `seen` receives the sequence (0 = never
// written, in which case the copy holds zeros and true is returned).
template <class F>
inline bool SeqLockTryRead(const uint32_t& sequence, F&& copy, uint32_t* seen = nullptr) {
    const uint32_t s1 = LoadField(sequence, std::memory_order_acquire);
    if (s1 & 1u) return false;
    copy();
    SharedFence();
    const uint32_t s2 = LoadField(sequence, std::memory_order_relaxed);
    if (seen) *seen = s1;
    return s1 == s2;
}

// Retries a bounded number of times (writers hold a record odd for a few stores only).
template <class F>
inline bool SeqLockRead(const uint32_t& sequence, F&& copy, uint32_t* seen = nullptr, int attempts = 64) {
    for (int i = 0; i < attempts; ++i) {
        if (SeqLockTryRead(sequence, copy, seen)) return true;
    }
    return false;
}

// ---- Block helpers -------------------------------------------------------------------------------

// A block is usable when its version word matches; the state block also needs its active word.
inline bool IsStateBlockLive(const StateBlock& b) {
    return LoadField(b.version) == kStateBlockVersion && LoadField(b.active) != 0;
}
inline bool IsRemoteBlockValid(const RemoteBlock& b) { return LoadField(b.version) == kRemoteBlockVersion; }
inline bool IsServerBlockValid(const ServerBlock& b) { return LoadField(b.version) == kServerBlockVersion; }
inline bool IsTrafficBlockValid(const TrafficBlock& b) { return LoadField(b.version) == kTrafficBlockVersion; }

// Fresh block as the plug-in makes it at start: zero from byte 4 on, then the version word (the
// state block is zeroed completely; its version is written with every frame).
template <class Block>
inline void ResetBlock(Block& block, uint32_t version) {
    static_assert(sizeof(Block) % 4 == 0);
    static const Block zero{};
    SharedCopyIn(reinterpret_cast<unsigned char*>(&block) + 4, reinterpret_cast<const unsigned char*>(&zero) + 4,
                 sizeof(Block) - 4);
    StoreField(*reinterpret_cast<uint32_t*>(&block), version, std::memory_order_release);
}

inline uint32_t PushRemoteSample(RemoteBlock& b, const RemoteSample& s) { return RingPush(b.ring_count, b.ring, s); }
template <class F>
inline uint32_t ReadRemoteSamples(const RemoteBlock& b, RingCursor& cursor, F&& on_sample) {
    return RingRead(b.ring_count, b.ring, cursor, on_sample);
}
inline uint32_t PushTrafficSample(TrafficBlock& b, const TrafficSample& s) { return RingPush(b.ring_count, b.ring, s); }
template <class F>
inline uint32_t ReadTrafficSamples(const TrafficBlock& b, RingCursor& cursor, F&& on_sample) {
    return RingRead(b.ring_count, b.ring, cursor, on_sample);
}
inline uint32_t PushChatEntry(ServerBlock& b, const ChatEntry& e) { return RingPush(b.chat_count, b.chat, e); }
template <class F>
inline uint32_t ReadChatEntries(const ServerBlock& b, RingCursor& cursor, F&& on_entry) {
    return RingRead(b.chat_count, b.chat, cursor, on_entry);
}

// The core's chat writer: only while welcomed, leading spaces trimmed, nothing for an empty line;
// the text is cut to 255 bytes at a character boundary. False when nothing was queued.
bool QueueChatLine(ServerBlock& b, std::string_view text);
template <class F>
inline uint32_t DrainChatQueue(ServerBlock& b, F&& on_entry, uint32_t* dropped = nullptr) {
    return QueueDrain(b.chat_queue_write, b.chat_queue_read, b.chat_queue, on_entry, dropped);
}
// The core's admin writer (conditions belong to the caller): action cut to 15 bytes, reason to 199.
void QueueAdminRequest(ServerBlock& b, std::string_view action, uint32_t target_id, uint32_t minutes,
                       std::string_view reason);
template <class F>
inline uint32_t DrainAdminQueue(ServerBlock& b, F&& on_request, uint32_t* dropped = nullptr) {
    return QueueDrain(b.admin_queue_write, b.admin_queue_read, b.admin_queue, on_request, dropped);
}

struct WorldRecord {
    int32_t weather = -1;  // 0, 1, -1 = not set
    double time = -1;      // minutes, -1 = not set
    double scale = 0;      // 0 = not set
    uint64_t receive_time = 0;
};
void WriteWorld(ServerBlock& b, const WorldRecord& w);
// False when no stable copy could be taken; `sequence` 0 means never written.
bool ReadWorld(const ServerBlock& b, WorldRecord& out, uint32_t* sequence = nullptr);

struct RulesRecord {
    int32_t speed_limit = 0;  // km/h, 0 = none
    uint32_t pause_blocked = 0;
    uint32_t console_blocked = 0;
    int32_t density_code = 0;   // 0 = own setting
    uint64_t receive_time = 0;  // 0 = no rules received
};
void WriteRules(ServerBlock& b, const RulesRecord& r);
bool ReadRules(const ServerBlock& b, RulesRecord& out, uint32_t* sequence = nullptr);

// The core's outgoing traffic batch (at most 64 rows).
struct OwnBatch {
    uint32_t count = 0;
    uint64_t time = 0;  // steady ms
    TrafficRow rows[kOwnBatchCapacity];
};
void WriteOwnBatch(TrafficBlock& b, const TrafficRow* rows, uint32_t count, uint64_t steady_ms);
// The plug-in's read: false when the sequence is 0, odd, equal to `last_sent`, or changed during
// the copy. On success `sequence` holds the batch's sequence word to remember as `last_sent`.
bool ReadOwnBatch(const TrafficBlock& b, uint32_t last_sent, OwnBatch& out, uint32_t& sequence);

}  // namespace vorlan
