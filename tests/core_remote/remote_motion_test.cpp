// The remote motion pipeline on a clock of its own: network traces replayed faster than real time.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/remote/remote_motion.h"
#include "foundation/log.h"
#include "foundation/settings.h"
#include "protocol/access.h"
#include "protocol/blocks.h"
#include "tests/support/temp_documents.h"

namespace vorlan {
namespace {

constexpr double kFrame = 16;  // ms per evaluation

TimelineSample Sample(double ts, double receive, double x, double z = 0, float speed = 0) {
    TimelineSample s;
    s.t = ts;
    s.receive_time = receive;
    s.x = x;
    s.z = z;
    s.speed = speed;
    return s;
}

// A timeline driven frame by frame: samples are ingested once their receive time has come.
struct Replay {
    RemotePlayer player = NewRemotePlayer(1, "test", 0, 100, 600);
    std::vector<TimelineSample> pending;  // in receive order
    size_t next = 0;
    double now = 0;
    double delay_min = 100, delay_max = 600;
    RemotePose pose;
    bool has_pose = false;

    void Step(double dt = kFrame) {
        now += dt;
        while (next < pending.size() && pending[next].receive_time <= now) IngestSample(player, pending[next++]);
        has_pose = EvaluatePose(player, now, dt, delay_min, delay_max, pose);
    }
    void RunUntil(double end) {
        while (now + kFrame <= end) Step();
    }
};

// ---- Settings -----------------------------------------------------------------------------------

struct BoundsCase {
    int min_in, max_in;
    double min_out, max_out;
};

TEST(RemoteSettings, DelayBoundsAreClampedAndOrdered) {
    const BoundsCase cases[] = {
        {100, 600, 100, 600},     {700, 600, 700, 700},   {-50, 600, 0, 600},
        {2500, 5000, 2000, 3000}, {100, 9000, 100, 3000}, {2500, 100, 2000, 2000},
    };
    for (const BoundsCase& c : cases) {
        double lo = -1, hi = -1;
        ClampDelayBounds(c.min_in, c.max_in, lo, hi);
        EXPECT_EQ(lo, c.min_out) << c.min_in << "/" << c.max_in;
        EXPECT_EQ(hi, c.max_out) << c.min_in << "/" << c.max_in;
    }
}

TEST(RemoteSettings, ReadFromConfigWithMinAboveMax) {
    test::TempDocuments docs;
    ConfigWriteInt(L"remote_vertraging_min", 700);
    ConfigWriteInt(L"remote_vertraging_max", 600);
    ConfigWrite(L"server", L"vorlan.example:4040");
    const RemoteSettings s = ReadRemoteSettings();
    EXPECT_EQ(s.delay_min, 700);
    EXPECT_EQ(s.delay_max, 700);
    EXPECT_FALSE(s.On());
    EXPECT_TRUE(s.uiterlijk);
    EXPECT_EQ(s.web, L"http://vorlan.example:8080");

    // And the buffer really stays at 700 in both directions.
    RemotePlayer p = NewRemotePlayer(1, "x", 0, s.delay_min, s.delay_max);
    EXPECT_EQ(p.delay, 700);
    for (int k = 0; k < 40; ++k) IngestSample(p, Sample(k * 50.0, k * 50.0 + 30, k));
    RemotePose pose;
    for (int k = 0; k < 600; ++k) EvaluatePose(p, 2000 + k * kFrame, kFrame, s.delay_min, s.delay_max, pose);
    EXPECT_EQ(p.delay, 700);
}

// ---- Jitter buffer ------------------------------------------------------------------------------

TEST(RemoteJitterBuffer, RandomLatencySettlesNearIntervalPlusSpike) {
    Replay r;
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> extra(0, 40);
    for (int k = 0; k < 600; ++k) r.pending.push_back(Sample(k * 50.0, k * 50.0 + 30 + extra(rng), k * 0.5));
    double sum_delay = 0, sum_wanted = 0;
    int n = 0;
    while (r.now < 29000) {
        r.Step();
        if (r.now < 15000) continue;
        const RemotePlayer& p = r.player;
        ASSERT_GE(p.delay, r.delay_min);
        ASSERT_LE(p.delay, r.delay_max);
        sum_delay += p.delay;
        sum_wanted += std::clamp(1.5 * p.interval + p.spike + 10, r.delay_min, r.delay_max);
        ++n;
    }
    EXPECT_NEAR(r.player.interval, 50, 0.5);
    EXPECT_GT(r.player.spike, 20);
    EXPECT_LE(r.player.spike, 40);
    EXPECT_NEAR(sum_delay / n, sum_wanted / n, 10);
    EXPECT_GT(sum_delay / n, 110);  // above the bare interval: the spike is in it
    EXPECT_EQ(r.player.reanchors, 0u);
}

TEST(RemoteJitterBuffer, LateBurstRaisesSpikeWhichDecaysAndDelayFallsBack) {
    Replay r;
    // Steady 30 ms transit; at 10 s the link stalls for 300 ms and then delivers the backlog at once.
    for (int k = 0; k < 800; ++k) {
        const double ts = k * 50.0;
        const double receive = (ts >= 10000 && ts < 10300) ? 10330 : ts + 30;
        r.pending.push_back(Sample(ts, receive, k * 0.5));
    }
    r.RunUntil(10320);
    const double delay_before = r.player.delay;
    EXPECT_NEAR(delay_before, 100, 0.5);  // 1.5 x 50 + 10 is below the minimum
    r.Step();
    const double burst_at = r.now;
    EXPECT_NEAR(r.player.spike, 300 * std::exp(-kFrame / 2000), 1e-9);  // 330 ms transit, 30 ms the fastest

    double peak = 0, previous = r.player.delay, spike_after_2s = 0;
    double delay_8s = 0, delay_9s = 0;
    while (r.now < burst_at + 30000) {
        r.Step();
        const double d = r.player.delay;
        ASSERT_LE(d - previous, 0.04 * kFrame + 1e-9);
        ASSERT_GE(d - previous, -0.01 * kFrame - 1e-9);
        previous = d;
        peak = std::max(peak, d);
        const double since = r.now - burst_at;
        if (since == 2000) spike_after_2s = r.player.spike;
        if (since == 8000) delay_8s = d;
        if (since == 9008) delay_9s = d;
    }
    EXPECT_NEAR(spike_after_2s, 300 * std::exp(-1.0), 5);
    EXPECT_GT(peak, delay_before + 80);
    EXPECT_NEAR(delay_9s - delay_8s, -10.08, 0.1);  // 10 ms per second down
    EXPECT_NEAR(r.player.delay, delay_before, 0.5);
    EXPECT_GT(r.player.stats.too_late, 0u);  // the backlog came after its render time
}

// ---- Extrapolation and correction ---------------------------------------------------------------

struct ExtrapolationCase {
    const char* what;
    double speed;  // m/s along +x
    double lead;   // metres beyond the last sample
};

TEST(RemoteExtrapolation, StopsAfter250MsAnd8Metres) {
    const ExtrapolationCase cases[] = {{"20 m/s: 250 ms", 20, 5}, {"60 m/s: 8 m", 60, 8}};
    for (const ExtrapolationCase& c : cases) {
        SCOPED_TRACE(c.what);
        Replay r;
        for (int k = 0; k <= 40; ++k)
            r.pending.push_back(Sample(k * 50.0, k * 50.0 + 30, c.speed * k * 0.05, 0, float(c.speed)));
        const double last_x = c.speed * 2.0;
        double furthest = 0;
        int extrapolated = 0;
        while (r.now < 6000) {
            r.Step();
            if (r.now < 30) continue;
            ASSERT_TRUE(r.has_pose);
            furthest = std::max(furthest, r.pose.position[0] - last_x);
            if (r.pose.extrapolated) ++extrapolated;
        }
        EXPECT_NEAR(furthest, c.lead, 1e-6);
        EXPECT_NEAR(r.pose.position[0] - last_x, c.lead, 1e-6);  // and then it stands
        EXPECT_TRUE(r.pose.extrapolated);
        EXPECT_GT(extrapolated, 100);
    }
}

struct ResumeCase {
    const char* what;
    double resume_z;  // sideways position of the first sample after the gap
    bool snaps;
};

TEST(RemoteExtrapolation, ResumeFadesSmallErrorsAndSnapsLargeOnes) {
    const ResumeCase cases[] = {{"small error fades", 0, false}, {"large error snaps", 12, true}};
    for (const ResumeCase& c : cases) {
        SCOPED_TRACE(c.what);
        Replay r;
        const double v = 2;  // m/s along +x
        for (int k = 0; k <= 40; ++k) r.pending.push_back(Sample(k * 50.0, k * 50.0 + 30, v * k * 0.05, 0, float(v)));
        r.pending.push_back(Sample(3500, 3530, v * 3.5, c.resume_z, float(v)));
        r.RunUntil(3530 - kFrame);
        ASSERT_TRUE(r.pose.extrapolated);
        while (r.next < r.pending.size()) r.Step();
        ASSERT_FALSE(r.pose.extrapolated);

        // The raw interpolation between the last sample before the gap and the first after it.
        double previous[3];
        std::memcpy(previous, r.player.previous_output, sizeof(previous));
        const double w = (r.player.last_render_time - 2000) / 1500;
        ASSERT_GT(w, 0);
        ASSERT_LT(w, 1);
        const double raw[3] = {v * 2 + (v * 1.5) * w, 0, c.resume_z * w};
        const RemotePose first = r.pose;
        // What the extrapolated frame before showed.
        const double shown_before[3] = {v * 2 + v * 0.25, 0, 0};
        const double error[3] = {shown_before[0] - raw[0], 0, shown_before[2] - raw[2]};
        const double error_len = std::sqrt(error[0] * error[0] + error[2] * error[2]);
        ASSERT_EQ(error_len >= 5, c.snaps) << error_len;
        const double keep = c.snaps ? 0 : std::exp(-kFrame / 150);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(first.position[k], raw[k] + error[k] * keep, 1e-6) << k;
        EXPECT_EQ(r.player.stats.corrections, c.snaps ? 0u : 1u);

        const double first_correction = std::sqrt(r.player.correction[0] * r.player.correction[0] +
                                                  r.player.correction[2] * r.player.correction[2]);
        r.RunUntil(r.now + 608);
        const double later = std::sqrt(r.player.correction[0] * r.player.correction[0] +
                                       r.player.correction[2] * r.player.correction[2]);
        EXPECT_NEAR(later, first_correction * std::exp(-608 / 150.0), 1e-9);
        (void)previous;
    }
}

// ---- Clock jumps ---------------------------------------------------------------------------------

struct JumpCase {
    const char* what;
    double jump;  // ms the sender's clock moves forward at 10 s
    uint32_t reanchors;
};

TEST(RemoteClock, LargeJumpReanchorsOnceSmallJumpIsAbsorbed) {
    const JumpCase cases[] = {
        {"3 s re-anchors", 3000, 1}, {"1.5 s is absorbed", 1500, 0}, {"3 s back re-anchors", -3000, 1}};
    for (const JumpCase& c : cases) {
        SCOPED_TRACE(c.what);
        Replay r;
        for (int k = 0; k < 2200; ++k) {
            const double true_t = k * 50.0;
            const double ts = true_t + (true_t >= 10000 ? c.jump : 0);
            r.pending.push_back(Sample(ts, true_t + 30, k * 0.5));
        }
        r.RunUntil(10040);
        const double smoothed_before = r.player.smoothed_offset;
        r.RunUntil(20040);
        EXPECT_EQ(r.player.reanchors, c.reanchors);
        if (c.reanchors) {
            EXPECT_NEAR(r.player.smoothed_offset, 30 - c.jump, 1e-6);
        } else {
            EXPECT_NEAR(r.player.target_offset, 30 - c.jump, 1e-6);
            EXPECT_NEAR(smoothed_before - r.player.smoothed_offset, 200, 1);  // 20 ms per second
            r.RunUntil(100000);
            EXPECT_NEAR(r.player.smoothed_offset, r.player.target_offset, 1e-6);
        }
        r.RunUntil(100000);
        EXPECT_EQ(r.player.reanchors, c.reanchors);
    }
}

// The sender's clock steps back 3 s while the truck drives at 10 m/s: its samples are old until
// the clock has caught up, then the timeline re-anchors once, and the truck never drives backwards.
TEST(RemoteClock, BackwardJumpReanchorsOnceWithoutDrivingBack) {
    Replay r;
    for (int k = 0; k < 800; ++k) {
        const double true_t = k * 50.0;
        const double ts = true_t - (true_t >= 10000 ? 3000 : 0);
        r.pending.push_back(Sample(ts, true_t + 30, k * 0.5));
    }
    double furthest = -1e9;
    while (r.now + kFrame <= 30000) {
        r.Step();
        if (!r.has_pose) continue;
        EXPECT_GE(r.pose.position[0], furthest - 0.01) << "at " << r.now << " ms";
        furthest = std::max(furthest, r.pose.position[0]);
    }
    EXPECT_EQ(r.player.reanchors, 1u);
    EXPECT_GT(r.player.stats.duplicate_or_old, 50u) << "the samples of the 3 s the clock repeats";
    EXPECT_GT(furthest, 280) << "drives on after the re-anchor";
}

// ---- Sample clean-up ------------------------------------------------------------------------------

// After a stall a late resend of an old sample arrives: it is old, not a clock jump, so the
// timeline is neither re-anchored for it nor once more for the fresh sample after it.
TEST(RemoteIngest, AStaleSampleAfterAStallDoesNotReanchor) {
    RemotePlayer p = NewRemotePlayer(1, "x", 0, 100, 600);
    for (int k = 0; k < 40; ++k) IngestSample(p, Sample(k * 50.0, k * 50.0 + 30, k * 0.5));
    IngestSample(p, Sample(20 * 50.0, 4950, 10));  // stale: sent at 1 s, received after a 3 s stall
    EXPECT_EQ(p.reanchors, 0u);
    EXPECT_EQ(p.stats.duplicate_or_old, 1u);
    EXPECT_DOUBLE_EQ(p.queue.back().x, 39 * 0.5);
    IngestSample(p, Sample(4950, 4980, 99));  // the next fresh one, on the usual transit
    EXPECT_EQ(p.reanchors, 0u);
    EXPECT_EQ(p.queue.size(), 41u) << "the timeline was kept";
    EXPECT_DOUBLE_EQ(p.queue.back().x, 99);
}

struct OutsideCase {
    const char* what;
    double x, y, z;
    bool kept;
};

// Positions whose sectors the game's 16-bit record cannot hold are refused with a log line.
TEST(RemoteIngest, PositionsOutsideTheGameWorldAreRefused) {
    test::TempDocuments docs;
    std::filesystem::create_directories(docs.Data());
    OpenLog(L"core");
    const double edge = 32767 * 512.0;
    const OutsideCase cases[] = {
        {"far east", 1e12, 0, 0, false},
        {"far south", 0, 0, -1e12, false},
        {"absurd", 1e300, 0, 0, false},
        {"height", 0, 1e12, 0, false},
        {"just outside", edge + 1, 0, 0, false},
        {"at the edge", -edge, 10, edge, true},
        {"a real place", -41230.5, 48.2, 18200.75, true},
    };
    for (const OutsideCase& c : cases) {
        SCOPED_TRACE(c.what);
        RemotePlayer p = NewRemotePlayer(3, "x", 0, 100, 600);
        TimelineSample s = Sample(0, 30, c.x, c.z);
        s.y = c.y;
        IngestSample(p, s);
        EXPECT_EQ(p.queue.size(), c.kept ? 1u : 0u);
        EXPECT_EQ(p.stats.accepted, c.kept ? 1u : 0u);
    }
    const std::string log = test::ReadFile(LogFilePath());
    EXPECT_NE(log.find("[remote] speler 3: plek (1000000000000, 0, 0) ligt buiten de wereld, monster genegeerd"),
              std::string::npos);
    CloseLog();
}

TEST(RemoteIngest, DuplicateIsCountedAndChangesNothing) {
    RemotePlayer p = NewRemotePlayer(1, "x", 0, 100, 600);
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> extra(0, 40);
    for (int k = 0; k < 30; ++k) IngestSample(p, Sample(k * 50.0, k * 50.0 + 30 + extra(rng), k));
    const RemotePlayer before = p;
    IngestSample(p, Sample(29 * 50.0, 29 * 50.0 + 90, 999, 999));
    IngestSample(p, Sample(10 * 50.0, 29 * 50.0 + 95, 999, 999));  // old
    EXPECT_EQ(p.stats.duplicate_or_old, before.stats.duplicate_or_old + 2);
    EXPECT_EQ(p.stats.accepted, before.stats.accepted);
    EXPECT_EQ(p.queue.size(), before.queue.size());
    EXPECT_EQ(p.queue.back().x, before.queue.back().x);
    EXPECT_EQ(p.last_receive, before.last_receive);
    EXPECT_EQ(p.interval, before.interval);
    EXPECT_EQ(p.target_offset, before.target_offset);
    EXPECT_EQ(p.spike, before.spike);
    EXPECT_EQ(p.jitter, before.jitter);
    EXPECT_EQ(p.offset_history.size(), before.offset_history.size());
}

struct QuaternionCase {
    const char* what;
    double in[4];
    double out[4];
};

TEST(RemoteIngest, QuaternionsAreNormalisedOrReplaced) {
    const double nan = std::nan("");
    const QuaternionCase cases[] = {
        {"zero", {0, 0, 0, 0}, {1, 0, 0, 0}},
        {"too short", {0.3, 0, 0, 0.2}, {1, 0, 0, 0}},
        {"not finite", {nan, 0, 0, 1}, {1, 0, 0, 0}},
        {"long", {0, 0, 2, 0}, {0, 0, 1, 0}},
        {"unnormalised turn", {0.6, 0, 0.8 * 1.5, 0}, {0.4472135955, 0, 0.894427191, 0}},
    };
    for (const QuaternionCase& c : cases) {
        SCOPED_TRACE(c.what);
        RemotePlayer p = NewRemotePlayer(1, "x", 0, 100, 600);
        TimelineSample s = Sample(0, 30, 1);
        s.qw = c.in[0];
        s.qx = c.in[1];
        s.qy = c.in[2];
        s.qz = c.in[3];
        IngestSample(p, s);
        ASSERT_EQ(p.queue.size(), 1u);
        RemotePose pose;
        ASSERT_TRUE(EvaluatePose(p, 100, kFrame, 100, 600, pose));
        for (int k = 0; k < 4; ++k) EXPECT_NEAR(pose.orientation[k], c.out[k], 1e-9) << k;
    }
}

TEST(RemoteIngest, NonFiniteValuesAreReplacedOrTheSampleDropped) {
    RemotePlayer p = NewRemotePlayer(1, "x", 0, 100, 600);
    TimelineSample bad = Sample(0, 30, std::nan(""));
    IngestSample(p, bad);
    EXPECT_TRUE(p.queue.empty());
    EXPECT_EQ(p.stats.accepted, 0u);

    TimelineSample s = Sample(50, 80, 1);
    s.rpm = INFINITY;
    s.throttle = 3;
    s.steering = std::nanf("");
    s.trailer = 1;
    s.trailer_pose[2] = std::nanf("");
    IngestSample(p, s);
    ASSERT_EQ(p.queue.size(), 1u);
    EXPECT_EQ(p.queue.back().rpm, 0);
    EXPECT_EQ(p.queue.back().throttle, 1);
    EXPECT_TRUE(std::isnan(p.queue.back().steering));
    EXPECT_EQ(p.queue.back().trailer_pose[2], 0);
}

// ---- The pipeline with its spawner and ring ------------------------------------------------------

struct FakeVehicles : VehicleSink {
    bool world = true;
    bool ready = true;
    std::vector<std::pair<uint32_t, std::string>> requests;
    std::vector<double> request_times;
    std::vector<uint32_t> removals;
    std::vector<double> removal_times;
    std::vector<bool> removals_released;  // removed with its vehicle not to be kept
    std::vector<std::array<double, 3>> placements;
    RemotePoseProvider provider;
    const double* now = nullptr;

    bool IsWorldReady() override { return world; }
    bool RequestVehicle(uint32_t id, const std::string& file) override {
        requests.emplace_back(id, file);
        request_times.push_back(*now);
        return ready;
    }
    void RemoveVehicle(uint32_t id, bool appearance_changed) override {
        removals.push_back(id);
        removal_times.push_back(*now);
        removals_released.push_back(appearance_changed);
    }
    void SetPlacement(uint32_t, const double* p, const float*) override { placements.push_back({p[0], p[1], p[2]}); }
    void SetPoseProvider(RemotePoseProvider p) override { provider = std::move(p); }
};

class RemotePipelineTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(docs_.Data());
        OpenLog(L"core");
        block_ = std::make_unique<RemoteBlock>();
        std::memset(static_cast<void*>(block_.get()), 0, sizeof(RemoteBlock));
        block_->version = kRemoteBlockVersion;
        vehicles_.now = &now_;
        settings_.echte_trucks = true;
    }
    void Start() {
        pipeline_ = std::make_unique<RemotePipeline>(vehicles_, [this] { return now_; });
        ASSERT_TRUE(pipeline_->Start(settings_, block_.get()));
    }
    void Push(int32_t id, double ts, double x, uint32_t truck_version = 0) {
        RemoteSample s{};
        s.id = id;
        s.ts = static_cast<uint64_t>(ts);
        s.receive_time = static_cast<uint64_t>(now_);
        s.x = x;
        s.q[0] = 1;
        s.speed = 10;
        s.truck_version = static_cast<int32_t>(truck_version);
        std::strcpy(s.name, "Anna");
        PushRemoteSample(*block_, s);
    }
    // Frames of 16 ms; player 7 sends every 50 ms until `samples_until`.
    void Run(double until, double samples_until, uint32_t truck_version = 0) {
        while (now_ < until) {
            now_ += kFrame;
            if (now_ <= samples_until && now_ >= next_sample_) {
                Push(7, 1000000 + now_ - 30, now_ / 100.0, truck_version);
                next_sample_ += 50;
            }
            pipeline_->Frame();
        }
    }
    std::string LogText() { return test::ReadFile(LogFilePath()); }

    test::TempDocuments docs_;
    std::unique_ptr<RemoteBlock> block_;
    FakeVehicles vehicles_;
    RemoteSettings settings_;
    std::unique_ptr<RemotePipeline> pipeline_;
    double now_ = 50000;
    double next_sample_ = 0;
};

TEST_F(RemotePipelineTest, PlayerWhoFallsSilentIsRemovedAfterFiveSeconds) {
    settings_.uiterlijk = false;
    Start();
    Run(52000, 52000);
    ASSERT_FALSE(vehicles_.requests.empty());
    EXPECT_EQ(vehicles_.requests.front().second, "");
    ASSERT_TRUE(vehicles_.provider);
    double pos[3];
    float q[4];
    EXPECT_TRUE(vehicles_.provider(7, pos, q));
    EXPECT_FALSE(vehicles_.provider(8, pos, q));

    RemotePlayer p;
    ASSERT_TRUE(pipeline_->CopyPlayer(7, p));
    const double last_receive = p.last_receive;
    Run(60000, 52000);
    ASSERT_EQ(vehicles_.removals.size(), 1u);
    EXPECT_EQ(vehicles_.removals[0], 7u);
    EXPECT_FALSE(vehicles_.removals_released[0]) << "a copy of the own truck is kept for the player's return";
    EXPECT_GT(vehicles_.removal_times[0] - last_receive, 5000);
    EXPECT_LE(vehicles_.removal_times[0] - last_receive, 5000 + kFrame);
    EXPECT_EQ(pipeline_->PlayerCount(), 0u);
    const std::string log = LogText();
    EXPECT_NE(log.find("[remote] andere spelers als echte truck: aan. Buffer 100..600 ms, uiterlijk uit via "),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("[remote] speler 7 (Anna) komt in beeld"), std::string::npos) << log;
    EXPECT_NE(log.find("[remote] speler 7 (Anna): 5 s niets gehoord, truck weg"), std::string::npos) << log;
    EXPECT_NE(log.find("[remote] speler 7 (Anna) staat als truck in de wereld (kopie van jouw truck)"),
              std::string::npos)
        << log;
}

TEST_F(RemotePipelineTest, WithoutAppearanceTheTruckIsRequestedAfterTwentyFiveSeconds) {
    Start();
    Run(80000, 80000, 3);
    ASSERT_FALSE(vehicles_.requests.empty());
    EXPECT_EQ(vehicles_.requests.front().second, "");
    RemotePlayer p;
    ASSERT_TRUE(pipeline_->CopyPlayer(7, p));
    EXPECT_GE(vehicles_.request_times.front() - p.first_seen, 25000);
    EXPECT_LT(vehicles_.request_times.front() - p.first_seen, 25000 + kFrame);
    std::lock_guard<std::mutex> lock(pipeline_->Appearance().mutex);
    ASSERT_EQ(pipeline_->Appearance().truck_requests.size(), 1u);
    EXPECT_EQ(pipeline_->Appearance().truck_requests[0], std::make_pair(7u, 3u));
}

TEST_F(RemotePipelineTest, LoadedAppearanceIsUsedAtOnce) {
    Start();
    Run(55000, 55000, 3);
    EXPECT_TRUE(vehicles_.requests.empty());
    {
        std::lock_guard<std::mutex> lock(pipeline_->Appearance().mutex);
        pipeline_->Appearance().truck_results.push_back({7, 3, true});
    }
    Run(55100, 55100, 3);
    ASSERT_FALSE(vehicles_.requests.empty());
    EXPECT_EQ(vehicles_.requests.front().second, "/home/vorlan_7.sii");
    EXPECT_LE(vehicles_.request_times.front(), 55000 + 2 * kFrame);
}

// A kept vehicle is found again by its file name, which stays when the player changes his truck
// while he is away: a truck built from his file is released when he is forgotten.
TEST_F(RemotePipelineTest, ATruckOfThePlayersOwnFileIsNotKeptWhenHeIsForgotten) {
    Start();
    Run(55000, 55000, 3);
    {
        std::lock_guard<std::mutex> lock(pipeline_->Appearance().mutex);
        pipeline_->Appearance().truck_results.push_back({7, 3, true});
    }
    Run(55100, 55100, 3);
    ASSERT_FALSE(vehicles_.requests.empty());
    ASSERT_EQ(vehicles_.requests.back().second, "/home/vorlan_7.sii");
    Run(62000, 55100, 3);
    ASSERT_EQ(vehicles_.removals.size(), 1u);
    EXPECT_TRUE(vehicles_.removals_released[0]);
}

TEST_F(RemotePipelineTest, LostWorldForgetsPlayersWithoutRemovals) {
    settings_.uiterlijk = false;
    Start();
    Run(52000, 52000);
    vehicles_.world = false;
    Run(53000, 53000);
    EXPECT_EQ(pipeline_->PlayerCount(), 0u);
    EXPECT_TRUE(vehicles_.removals.empty());
    vehicles_.world = true;
    Run(54000, 54000);
    const std::string log = LogText();
    EXPECT_NE(log.find("[remote] geen speelwereld: netwerkwerk gepauzeerd (1 speler(s) vergeten)"), std::string::npos);
    EXPECT_NE(log.find("[remote] speelwereld er weer: netwerkwerk hervat"), std::string::npos);
}

TEST_F(RemotePipelineTest, DiagnosticsEveryTenSeconds) {
    settings_.uiterlijk = false;
    Start();
    Run(71000, 71000);
    const std::string log = LogText();
    for (const char* line : {"[ARRIVAL] speler=7 geaccepteerd=", "[CLOCK] speler=7 gesynchroniseerd=0",
                             "[JITTER] speler=7 beelden=", "[RIG-DELAY] speler=7 snelheid=10.0m/s",
                             "[COMPENSATION] speler=7 vooruit-beelden=", "[ATTITUDE] speler=7 helling=0.0..0.0 graden"})
        EXPECT_NE(log.find(line), std::string::npos) << line;
    // Two reports in 21 s: the first call only schedules.
    size_t count = 0;
    for (size_t at = log.find("[ARRIVAL]"); at != std::string::npos; at = log.find("[ARRIVAL]", at + 1)) ++count;
    EXPECT_EQ(count, 2u);
}

TEST_F(RemotePipelineTest, RequestsRepeatUntilReadyThenSlowDown) {
    settings_.uiterlijk = false;
    vehicles_.ready = false;
    Start();
    Run(61000, 61000);  // about 40 attempts at 250 ms
    const size_t building = vehicles_.requests.size();
    ASSERT_GE(building, 41u);
    for (size_t i = 1; i < building; ++i)
        EXPECT_NEAR(vehicles_.request_times[i] - vehicles_.request_times[i - 1], 256, 1) << i;
    vehicles_.ready = true;
    Run(66000, 66000);
    const size_t after = vehicles_.requests.size();
    // Once ready: one request per second.
    EXPECT_NEAR(vehicles_.request_times[after - 1] - vehicles_.request_times[after - 2], 1008, 1);
    const std::string log = LogText();
    size_t waits = 0;
    for (size_t at = log.find("truck wordt nog opgebouwd"); at != std::string::npos;
         at = log.find("truck wordt nog opgebouwd", at + 1))
        ++waits;
    EXPECT_EQ(waits, (building - 1) / 40 + 1);  // the 1st, the 41st, ...
    EXPECT_NE(log.find("[remote] speler 7: truck wordt nog opgebouwd (of je staat zelf niet in de wereld)"),
              std::string::npos);
    EXPECT_NE(log.find("[remote] speler 7 (Anna) staat als truck in de wereld (kopie van jouw truck)"),
              std::string::npos);
    vehicles_.ready = false;
    Run(67100, 67100);
    EXPECT_NE(LogText().find("[remote] speler 7: truck niet meer klaar, opnieuw aangevraagd"), std::string::npos);
}

TEST_F(RemotePipelineTest, NewAppearanceRebuildsTheTruckAfterAPause) {
    Start();
    {
        std::lock_guard<std::mutex> lock(pipeline_->Appearance().mutex);
        pipeline_->Appearance().truck_results.push_back({7, 3, true});
    }
    Run(53000, 53000, 3);  // a result for a player not yet seen is dropped
    {
        std::lock_guard<std::mutex> lock(pipeline_->Appearance().mutex);
        pipeline_->Appearance().truck_results.push_back({7, 3, true});
    }
    Run(54000, 54000, 3);
    ASSERT_FALSE(vehicles_.requests.empty());
    EXPECT_EQ(vehicles_.requests.back().second, "/home/vorlan_7.sii");
    EXPECT_TRUE(vehicles_.removals.empty());

    {
        std::lock_guard<std::mutex> lock(pipeline_->Appearance().mutex);
        pipeline_->Appearance().truck_results.push_back({7, 4, true});
    }
    const size_t before = vehicles_.requests.size();
    Run(54016, 54016, 4);
    ASSERT_EQ(vehicles_.removals.size(), 1u);
    EXPECT_TRUE(vehicles_.removals_released[0]);
    const double removed_at = vehicles_.removal_times[0];
    Run(57000, 57000, 4);
    ASSERT_GT(vehicles_.requests.size(), before);
    EXPECT_GE(vehicles_.request_times[before] - removed_at, 1500);
    EXPECT_LT(vehicles_.request_times[before] - removed_at, 1500 + kFrame);
    EXPECT_EQ(vehicles_.requests[before].second, "/home/vorlan_7.sii");
    EXPECT_NE(LogText().find("[remote] speler 7: nieuw uiterlijk (versie 4), truck opnieuw opbouwen"),
              std::string::npos);
}

// The spawner calls the provider from the game's update thread while the frame thread ingests,
// evaluates and commands; the two must share every player safely.
TEST(RemotePipelineThreads, ProviderRunsAlongsideFrames) {
    test::TempDocuments docs;
    FakeVehicles vehicles;
    std::atomic<double> clock{50000};
    double frame_now = 0;
    vehicles.now = &frame_now;
    RemotePipeline pipeline(vehicles, [&clock] { return clock.load(); });
    auto block = std::make_unique<RemoteBlock>();
    std::memset(static_cast<void*>(block.get()), 0, sizeof(RemoteBlock));
    block->version = kRemoteBlockVersion;
    RemoteSettings settings;
    settings.echte_trucks = true;
    settings.uiterlijk = false;
    ASSERT_TRUE(pipeline.Start(settings, block.get()));
    pipeline.Frame();
    ASSERT_TRUE(vehicles.provider);

    std::atomic<bool> done{false};
    std::atomic<int> poses{0};
    std::thread game([&] {
        double position[3];
        float orientation[4];
        while (!done.load())
            for (uint32_t id = 1; id <= 4; ++id)
                if (vehicles.provider(id, position, orientation)) poses.fetch_add(1);
    });
    // Until both threads have had their share (bounded: the update thread may start late on a busy
    // machine).
    for (int frame = 0; frame < 1500 || (poses.load() < 100 && frame < 200000); ++frame) {
        const double now = clock.load() + kFrame;
        clock.store(now);
        frame_now = now;
        if (frame % 3 == 0)
            for (int32_t id = 1; id <= 4; ++id) {
                RemoteSample s{};
                s.id = id;
                s.ts = static_cast<uint64_t>(now + 1000000);
                s.receive_time = static_cast<uint64_t>(now);
                s.x = now / 100.0;
                s.q[0] = 1;
                PushRemoteSample(*block, s);
            }
        pipeline.Frame();
    }
    done.store(true);
    game.join();
    EXPECT_EQ(pipeline.PlayerCount(), 4u);
    EXPECT_GE(poses.load(), 100);
}

TEST(RemotePipelineOff, StaysOffWithoutSettingOrBlock) {
    test::TempDocuments docs;
    OpenLog(L"core");
    FakeVehicles vehicles;
    RemotePipeline off(vehicles, [] { return 0.0; });
    RemoteSettings settings;
    EXPECT_FALSE(off.Start(settings, nullptr));
    settings.nepspeler = true;
    EXPECT_FALSE(off.Start(settings, nullptr));
    const std::string log = test::ReadFile(LogFilePath());
    EXPECT_NE(log.find("[remote] andere spelers als echte truck: uit (echte_trucks=1 of nepspeler=1 in config.ini "
                       "zet het aan)"),
              std::string::npos);
    EXPECT_NE(log.find("[remote] geen gedeeld geheugen ("), std::string::npos);
}

}  // namespace
}  // namespace vorlan
