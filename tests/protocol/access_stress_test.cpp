// The access protocols under real concurrency (run under ThreadSanitizer by the tsan preset):
// readers must never accept a torn or overwritten item, and nothing is delivered twice.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "protocol/access.h"

namespace vorlan {
namespace {

// Bounded so that the ThreadSanitizer build stays within its time-out.
constexpr uint32_t kRingItems = 30000;
constexpr uint32_t kQueueItems = 4000;
constexpr uint32_t kRecordWrites = 10000;

// Every payload byte follows from the item number, so a torn copy cannot look valid.
RemoteSample MakeSample(uint32_t n, uint32_t epoch) {
    RemoteSample s{};
    s.id = int32_t(n);
    s.ts = uint64_t(n) * 7 + epoch;
    s.receive_time = uint64_t(n) * 11;
    s.x = n + 0.5;
    s.y = n * 2.0;
    s.z = -double(n);
    for (int i = 0; i < 4; ++i) s.q[i] = float(n % 1000) + i;
    s.speed = float(n % 77);
    s.lights = int32_t(n ^ 0x5A5A);
    s.horn = int32_t(n & 3);
    s.n = int32_t(n * 3);
    std::snprintf(s.name, sizeof s.name, "p%u-%u", n, epoch);
    s.trailer = 1;
    for (int i = 0; i < 7; ++i) s.trailer_pose[i] = float(n % 500) * i;
    s.trailer_version = int32_t(epoch);
    s.steering = float(n % 100) / 100.0f;
    return s;
}

bool Intact(const RemoteSample& s) {
    const RemoteSample expect = MakeSample(uint32_t(s.id), uint32_t(s.trailer_version));
    return std::memcmp(reinterpret_cast<const char*>(&s) + 4, reinterpret_cast<const char*>(&expect) + 4,
                       sizeof(RemoteSample) - 4) == 0;
}

// Lets the writer start only once every reader thread runs, so that they really overlap.
class StartGate {
public:
    explicit StartGate(int readers) : waiting_(readers) {}
    void ReaderReady() { waiting_.fetch_sub(1); }
    void WaitForReaders() const {
        while (waiting_.load() > 0) std::this_thread::yield();
    }

private:
    std::atomic<int> waiting_;
};

struct ReaderLog {
    uint64_t accepted = 0;
    uint64_t torn = 0;
    uint64_t out_of_order = 0;
};

// Reads until `done`, then once more; checks integrity and strict order within a writer epoch.
ReaderLog RunRingReader(const RemoteBlock& b, const std::atomic<bool>& done, StartGate& gate) {
    gate.ReaderReady();
    ReaderLog log;
    RingCursor cursor;
    uint32_t last_epoch = 0;
    int32_t last_id = 0;
    auto on_sample = [&](const RemoteSample& s) {
        if (!Intact(s)) {
            ++log.torn;
            return;
        }
        const uint32_t epoch = uint32_t(s.trailer_version);
        if (epoch == last_epoch && s.id <= last_id) ++log.out_of_order;
        if (epoch < last_epoch) ++log.out_of_order;
        last_epoch = epoch;
        last_id = s.id;
        ++log.accepted;
    };
    while (!done.load(std::memory_order_acquire)) {
        ReadRemoteSamples(b, cursor, on_sample);
    }
    ReadRemoteSamples(b, cursor, on_sample);
    return log;
}

TEST(RingStress, OneWriterThreeReaders) {
    auto b = std::make_unique<RemoteBlock>();
    ResetBlock(*b, kRemoteBlockVersion);
    std::atomic<bool> done{false};
    std::vector<ReaderLog> logs(3);
    std::vector<std::thread> readers;
    StartGate gate(3);
    for (auto& log : logs) readers.emplace_back([&] { log = RunRingReader(*b, done, gate); });
    gate.WaitForReaders();
    for (uint32_t n = 1; n <= kRingItems; ++n) {
        PushRemoteSample(*b, MakeSample(n, 0));
        if (n % 1024 == 0) std::this_thread::yield();  // let readers catch up now and then
    }
    done.store(true, std::memory_order_release);
    for (auto& t : readers) t.join();
    for (const ReaderLog& log : logs) {
        EXPECT_EQ(log.torn, 0u);
        EXPECT_EQ(log.out_of_order, 0u);
        EXPECT_GT(log.accepted, 0u);
        EXPECT_LE(log.accepted, kRingItems);
    }
}

// A tiny ring laps its readers constantly: what they do accept must still be intact.
struct TinySlot {
    uint32_t sequence;
    uint32_t words[15];
};

TEST(RingStress, LappedReadersOnATinyRing) {
    static uint32_t count = 0;
    static TinySlot slots[4] = {};
    std::atomic<bool> done{false};
    std::atomic<uint64_t> torn{0}, accepted{0}, lost{0};
    std::vector<std::thread> readers;
    StartGate gate(2);
    for (int r = 0; r < 2; ++r) {
        readers.emplace_back([&] {
            gate.ReaderReady();
            RingCursor cursor;
            uint32_t last = 0;
            auto on_item = [&](const TinySlot& s) {
                bool ok = s.words[0] > last;
                for (int i = 1; i < 15; ++i) ok = ok && s.words[i] == s.words[0] * 31 + uint32_t(i);
                ok = ok && s.sequence == s.words[0];
                if (!ok) ++torn;
                last = s.words[0];
                ++accepted;
            };
            while (!done.load(std::memory_order_acquire)) RingRead(count, slots, cursor, on_item);
            RingRead(count, slots, cursor, on_item);
            lost += cursor.lost;
        });
    }
    gate.WaitForReaders();
    for (uint32_t n = 1; n <= kRingItems; ++n) {
        TinySlot s{};
        s.words[0] = n;
        for (int i = 1; i < 15; ++i) s.words[i] = n * 31 + uint32_t(i);
        RingPush(count, slots, s);
    }
    done.store(true, std::memory_order_release);
    for (auto& t : readers) t.join();
    EXPECT_EQ(torn.load(), 0u);
    EXPECT_EQ(accepted.load() + lost.load(), 2u * kRingItems);
}

TEST(RingStress, WriterRestarts) {
    auto b = std::make_unique<RemoteBlock>();
    ResetBlock(*b, kRemoteBlockVersion);
    std::atomic<bool> done{false};
    std::vector<ReaderLog> logs(2);
    std::vector<std::thread> readers;
    StartGate gate(2);
    for (auto& log : logs) readers.emplace_back([&] { log = RunRingReader(*b, done, gate); });
    gate.WaitForReaders();
    constexpr uint32_t kEpochs = 4;
    for (uint32_t epoch = 1; epoch <= kEpochs; ++epoch) {
        ResetBlock(*b, kRemoteBlockVersion);
        for (uint32_t n = 1; n <= kRingItems / kEpochs; ++n) PushRemoteSample(*b, MakeSample(n, epoch));
    }
    done.store(true, std::memory_order_release);
    for (auto& t : readers) t.join();
    for (const ReaderLog& log : logs) {
        EXPECT_EQ(log.torn, 0u);
        EXPECT_EQ(log.out_of_order, 0u);
    }
}

// Two consumers (the frame thread and the keep-alive thread) drain one queue.
void RunQueue(bool flow_control) {
    auto b = std::make_unique<ServerBlock>();
    ResetBlock(*b, kServerBlockVersion);
    std::atomic<bool> done{false};
    std::mutex m;
    std::vector<uint32_t> delivered;
    std::atomic<uint64_t> torn{0}, dropped{0};
    // Which items a consumer has sent. The read count moves at claim time, before the copy, so only
    // this tells the test writer that the slot of item i - 8 may be reused.
    std::vector<std::atomic<bool>> sent(kQueueItems + 1);
    StartGate gate(2);
    auto consumer = [&] {
        gate.ReaderReady();
        std::vector<uint32_t> mine;
        uint32_t my_dropped = 0;
        auto on_request = [&](const AdminRequest& r) {
            bool ok = r.minutes == r.target_id * 3;
            char expect[16];
            std::snprintf(expect, sizeof expect, "a%u", r.target_id);
            ok = ok && std::strcmp(r.action, expect) == 0 && r.reason[0] == char('a' + r.target_id % 26) &&
                 r.reason[198] == r.reason[0];
            if (!ok) ++torn;
            mine.push_back(r.target_id);
            if (r.target_id <= kQueueItems) sent[r.target_id].store(true);
        };
        while (!done.load(std::memory_order_acquire)) DrainAdminQueue(*b, on_request, &my_dropped);
        DrainAdminQueue(*b, on_request, &my_dropped);
        dropped += my_dropped;
        std::lock_guard<std::mutex> lock(m);
        delivered.insert(delivered.end(), mine.begin(), mine.end());
    };
    std::thread c1(consumer), c2(consumer);
    gate.WaitForReaders();
    for (uint32_t i = 1; i <= kQueueItems; ++i) {
        if (flow_control) {
            // Bounded wait: a dropped item would otherwise stall the writer for ever.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (i > kRequestQueueSlots && !sent[i - kRequestQueueSlots].load() &&
                   std::chrono::steady_clock::now() < deadline) {
                std::this_thread::yield();
            }
        }
        char action[16];
        std::snprintf(action, sizeof action, "a%u", i);
        QueueAdminRequest(*b, action, i, i * 3, std::string(199, char('a' + i % 26)));
    }
    done.store(true, std::memory_order_release);
    c1.join();
    c2.join();
    EXPECT_EQ(torn.load(), 0u);
    std::set<uint32_t> unique(delivered.begin(), delivered.end());
    EXPECT_EQ(unique.size(), delivered.size()) << "an item was delivered twice";
    EXPECT_EQ(delivered.size() + dropped.load(), kQueueItems);
    if (flow_control) {
        EXPECT_EQ(delivered.size(), kQueueItems);
    }
}

TEST(QueueStress, TwoConsumersWithoutLapping) { RunQueue(true); }
TEST(QueueStress, TwoConsumersWhileTheWriterLaps) { RunQueue(false); }

TEST(SeqLockStress, WorldRecordAndOwnBatch) {
    auto sb = std::make_unique<ServerBlock>();
    auto tb = std::make_unique<TrafficBlock>();
    std::atomic<bool> done{false};
    std::atomic<uint64_t> torn{0}, reads{0};
    auto reader = [&] {
        uint32_t last_batch = 0;
        auto batch = std::make_unique<OwnBatch>();
        while (!done.load(std::memory_order_acquire)) {
            WorldRecord w;
            if (ReadWorld(*sb, w) && w.receive_time != 0) {
                const uint64_t k = w.receive_time;
                if (w.weather != int32_t(k % 2) || w.time != double(k) || w.scale != double(k) * 2) ++torn;
                ++reads;
            }
            uint32_t seq = 0;
            if (ReadOwnBatch(*tb, last_batch, *batch, seq)) {
                if (seq == last_batch || (seq & 1u)) ++torn;
                last_batch = seq;
                const uint64_t k = batch->time;
                if (batch->count != k % 65) ++torn;
                for (uint32_t i = 0; i < batch->count; ++i) {
                    const TrafficRow& r = batch->rows[i];
                    if (r.vehicle_id != k + i || r.x != double(k) || r.speed != float(i)) ++torn;
                }
                ++reads;
            }
        }
    };
    StartGate gate(2);
    std::thread r1([&] {
        gate.ReaderReady();
        reader();
    }),
        r2([&] {
            gate.ReaderReady();
            reader();
        });
    gate.WaitForReaders();
    TrafficRow rows[64];
    for (uint32_t k = 1; k <= kRecordWrites; ++k) {
        WriteWorld(*sb, WorldRecord{int32_t(k % 2), double(k), double(k) * 2, k});
        const uint32_t count = k % 65;
        for (uint32_t i = 0; i < count; ++i) {
            rows[i] = TrafficRow{};
            rows[i].vehicle_id = k + i;
            rows[i].x = double(k);
            rows[i].speed = float(i);
        }
        WriteOwnBatch(*tb, rows, count, k);
    }
    done.store(true, std::memory_order_release);
    r1.join();
    r2.join();
    EXPECT_EQ(torn.load(), 0u);
    EXPECT_GT(reads.load(), 0u);
}

}  // namespace
}  // namespace vorlan
