// Motion quality of other players under network trouble: one recorded drive (accelerating,
// cornering, braking to a stop, pulling away; 20 samples per second, 60 frames per second) through
// a seeded network simulation, rendered by our pipeline and, in the same run, by a fixed-delay
// client (100 ms in the past, linear interpolation, holding the last position when samples run
// out). And the frame cost of the pipeline with 32 players.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "core/remote/remote_motion.h"
#include "protocol/access.h"
#include "protocol/blocks.h"

namespace vorlan {
namespace {

constexpr double kDriveMs = 60000;
constexpr double kSampleEveryMs = 50;
constexpr double kFrameMs = 1000.0 / 60.0;
constexpr double kBaseLatencyMs = 30;
constexpr double kServerEpoch = 1000000;  // the sender's clock reads this at the start of the drive
constexpr double kWarmUpMs = 3000;

// ---- The drive ----------------------------------------------------------------------------------

struct TruePoint {
    double x, z, heading, speed;
};

// Speed profile (m/s at the end of each phase, linear in between) and turn radius in the phase.
struct Phase {
    double until_ms;
    double speed;
    double radius;  // 0: straight; positive turns left
};

constexpr Phase kPhases[] = {
    {2000, 0, 0},       // standing
    {14000, 22, 0},     // accelerating
    {20000, 22, 0},     // cruising
    {24000, 12, 0},     // braking for the corner
    {34000, 12, 50},    // cornering, radius 50 m
    {40000, 20, -120},  // out of it, a long right-hander
    {48000, 0, 0},      // braking to a stop
    {51000, 0, 0},      // standing
    {60001, 15, 0},     // pulling away
};

// The true path at 1 ms resolution.
class Drive {
public:
    Drive() {
        points_.reserve(static_cast<size_t>(kDriveMs) + 2);
        TruePoint p{0, 0, 0, 0};
        double phase_start = 0, phase_speed = 0;
        size_t phase = 0;
        for (int ms = 0; ms <= static_cast<int>(kDriveMs) + 1; ++ms) {
            while (ms > kPhases[phase].until_ms) {
                phase_start = kPhases[phase].until_ms;
                phase_speed = kPhases[phase].speed;
                ++phase;
            }
            const Phase& ph = kPhases[phase];
            const double f = (ms - phase_start) / (ph.until_ms - phase_start);
            p.speed = phase_speed + (ph.speed - phase_speed) * f;
            points_.push_back(p);
            const double dt = 0.001;
            if (ph.radius != 0) p.heading += p.speed / ph.radius * dt;
            p.x += -std::sin(p.heading) * p.speed * dt;
            p.z += -std::cos(p.heading) * p.speed * dt;
        }
    }
    TruePoint At(double ms) const {
        ms = std::clamp(ms, 0.0, kDriveMs);
        const size_t i = static_cast<size_t>(ms);
        const double w = ms - static_cast<double>(i);
        const TruePoint& a = points_[i];
        const TruePoint& b = points_[i + 1];
        return {a.x + (b.x - a.x) * w, a.z + (b.z - a.z) * w, a.heading + (b.heading - a.heading) * w,
                a.speed + (b.speed - a.speed) * w};
    }

private:
    std::vector<TruePoint> points_;
};

const Drive& TheDrive() {
    static const Drive drive;
    return drive;
}

// ---- The network ---------------------------------------------------------------------------------

enum class Condition { Clean, Jitter40, Loss5, Burst300, ClockJump, DupReorder };

// What arrives, in arrival order. `n` carries the sample's number: its true send time is n × 50 ms.
std::vector<TimelineSample> Arrivals(Condition condition) {
    std::mt19937 rng(20261214);
    std::uniform_real_distribution<double> unit(0, 1);
    std::vector<TimelineSample> out;
    for (uint32_t k = 0; k * kSampleEveryMs <= kDriveMs; ++k) {
        const double sent = k * kSampleEveryMs;
        const TruePoint p = TheDrive().At(sent);
        TimelineSample s;
        s.n = k;
        s.t = kServerEpoch + sent;
        s.x = p.x;
        s.z = p.z;
        s.qw = std::cos(p.heading / 2);
        s.qy = std::sin(p.heading / 2);
        s.speed = static_cast<float>(p.speed);
        s.steering = 0;
        double latency = kBaseLatencyMs;
        switch (condition) {
            case Condition::Clean:
                break;
            case Condition::Jitter40:
                latency += unit(rng) * 40;
                break;
            case Condition::Loss5:
                if (unit(rng) < 0.05) continue;
                break;
            case Condition::Burst300:
                if (sent >= 20000 && sent < 20300) latency = 20300 + kBaseLatencyMs - sent;
                break;
            case Condition::ClockJump:
                if (sent >= 30000) s.t += 3000;
                break;
            case Condition::DupReorder: {
                const double r = unit(rng);
                if (r < 0.1) {
                    TimelineSample copy = s;
                    copy.receive_time = sent + latency + 5 + unit(rng) * 25;
                    out.push_back(copy);
                } else if (r < 0.2) {
                    latency += 60 + unit(rng) * 20;  // overtaken by the next one
                }
                break;
            }
        }
        s.receive_time = sent + latency;
        out.push_back(s);
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const TimelineSample& a, const TimelineSample& b) { return a.receive_time < b.receive_time; });
    return out;
}

// ---- The two renderers ---------------------------------------------------------------------------

struct Rendered {
    double x, z;
    double true_time;  // the drive's time that the rendered time stands for
};

class PipelineRenderer {
public:
    void Receive(const TimelineSample& s) { IngestSample(player_, s); }
    bool Render(double now, Rendered& out) {
        const double dt = has_last_ ? std::clamp(now - last_, 0.0, 250.0) : 16.0;
        has_last_ = true;
        last_ = now;
        RemotePose pose;
        if (!EvaluatePose(player_, now, dt, 100, 600, pose) || player_.queue.empty()) return false;
        const TimelineSample& newest = player_.queue.back();
        out = {pose.position[0], pose.position[2], player_.last_render_time - (newest.t - newest.n * kSampleEveryMs)};
        return true;
    }

private:
    RemotePlayer player_ = NewRemotePlayer(1, "bench", 0, 100, 600);
    bool has_last_ = false;
    double last_ = 0;
};

// Renders 100 ms behind the server clock (perfectly synchronised), in sample time.
class FixedDelayRenderer {
public:
    void Receive(const TimelineSample& s) {
        auto at = std::lower_bound(samples_.begin(), samples_.end(), s.t,
                                   [](const TimelineSample& a, double t) { return a.t < t; });
        if (at != samples_.end() && at->t == s.t) return;
        samples_.insert(at, s);
    }
    bool Render(double now, Rendered& out) {
        if (samples_.empty()) return false;
        const double render = now + kServerEpoch - 100;
        auto b = std::upper_bound(samples_.begin(), samples_.end(), render,
                                  [](double t, const TimelineSample& a) { return t < a.t; });
        if (b == samples_.end()) {
            const TimelineSample& last = samples_.back();
            out = {last.x, last.z, render - (last.t - last.n * kSampleEveryMs)};
        } else if (b == samples_.begin()) {
            out = {b->x, b->z, render - (b->t - b->n * kSampleEveryMs)};
        } else {
            const TimelineSample& a = *(b - 1);
            const double w = (render - a.t) / (b->t - a.t);
            out = {a.x + (b->x - a.x) * w, a.z + (b->z - a.z) * w, render - (a.t - a.n * kSampleEveryMs)};
        }
        // Samples far behind the render time are no longer needed.
        while (samples_.size() > 2 && samples_[1].t < render - 1000) samples_.erase(samples_.begin());
        return true;
    }

private:
    std::vector<TimelineSample> samples_;
};

struct Quality {
    double p50_error = 0, p99_error = 0, mean_delay = 0;
    double stall_frames = 0, jump_frames = 0;
};

double Percentile(std::vector<double>& v, double q) {
    if (v.empty()) return 0;
    const size_t i = std::min(v.size() - 1, static_cast<size_t>(q * static_cast<double>(v.size())));
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(i), v.end());
    return v[i];
}

template <class Renderer>
Quality Replay(const std::vector<TimelineSample>& arrivals) {
    Renderer renderer;
    size_t next = 0;
    std::vector<double> errors;
    errors.reserve(4000);
    double delay_sum = 0;
    Quality q;
    bool has_previous = false;
    double px = 0, pz = 0;
    for (int frame = 1;; ++frame) {
        const double now = frame * kFrameMs;
        if (now > kDriveMs) break;
        while (next < arrivals.size() && arrivals[next].receive_time <= now) renderer.Receive(arrivals[next++]);
        Rendered r;
        if (!renderer.Render(now, r)) continue;
        const TruePoint truth = TheDrive().At(r.true_time);
        if (now >= kWarmUpMs) {
            errors.push_back(std::hypot(r.x - truth.x, r.z - truth.z));
            delay_sum += now - r.true_time;
            if (has_previous && truth.speed > 2) {
                const double step = std::hypot(r.x - px, r.z - pz);
                const double expected = truth.speed * kFrameMs / 1000.0;
                if (step < 1e-4) q.stall_frames += 1;
                if (step > 1.7 * expected) q.jump_frames += 1;
            }
        }
        has_previous = true;
        px = r.x;
        pz = r.z;
    }
    const double n = static_cast<double>(errors.size());
    q.mean_delay = n > 0 ? delay_sum / n : 0;
    q.p50_error = Percentile(errors, 0.5);
    q.p99_error = Percentile(errors, 0.99);
    return q;
}

template <class Renderer>
void RunQuality(benchmark::State& state, Condition condition) {
    const std::vector<TimelineSample> arrivals = Arrivals(condition);
    Quality q;
    for (auto _ : state) {
        q = Replay<Renderer>(arrivals);
        benchmark::DoNotOptimize(q);
    }
    state.counters["p50_error_m"] = q.p50_error;
    state.counters["p99_error_m"] = q.p99_error;
    state.counters["stall_frames"] = q.stall_frames;
    state.counters["jump_frames"] = q.jump_frames;
    state.counters["mean_delay_ms"] = q.mean_delay;
}

void BM_RemoteMotion(benchmark::State& state, Condition condition) { RunQuality<PipelineRenderer>(state, condition); }
void BM_FixedDelay100(benchmark::State& state, Condition condition) {
    RunQuality<FixedDelayRenderer>(state, condition);
}

#define VORLAN_QUALITY(name, condition)                                                 \
    BENCHMARK_CAPTURE(BM_RemoteMotion, name, condition)->Unit(benchmark::kMillisecond); \
    BENCHMARK_CAPTURE(BM_FixedDelay100, name, condition)->Unit(benchmark::kMillisecond)

VORLAN_QUALITY(clean, Condition::Clean);
VORLAN_QUALITY(jitter40, Condition::Jitter40);
VORLAN_QUALITY(loss5, Condition::Loss5);
VORLAN_QUALITY(burst300, Condition::Burst300);
VORLAN_QUALITY(clockjump, Condition::ClockJump);
VORLAN_QUALITY(dupreorder, Condition::DupReorder);

// ---- Frame cost with 32 players -------------------------------------------------------------------

class QuietVehicles final : public VehicleSink {
public:
    bool IsWorldReady() override { return true; }
    bool RequestVehicle(uint32_t, const std::string&) override { return true; }
    void SetPlacement(uint32_t, const double* p, const float*) override { benchmark::DoNotOptimize(p[0]); }
    void SetPoseProvider(RemotePoseProvider provider) override { provider_ = std::move(provider); }
    RemotePoseProvider provider_;
};

// One presented frame: the plug-in's share of the ring (32 players at 20 per second), `RemoteFrame`
// and the spawner's 32 provider calls.
void BM_RemoteFrame32(benchmark::State& state) {
    constexpr int kPlayers = 32;
    auto block = std::make_unique<RemoteBlock>();
    std::memset(static_cast<void*>(block.get()), 0, sizeof(RemoteBlock));
    block->version = kRemoteBlockVersion;
    QuietVehicles vehicles;
    double now = 100000;
    RemotePipeline pipeline(vehicles, [&now] { return now; });
    RemoteSettings settings;
    settings.echte_trucks = true;
    settings.uiterlijk = false;
    settings.toeter_lezen = false;
    pipeline.Start(settings, block.get());
    double next_sample = now;
    auto push_all = [&] {
        for (int id = 1; id <= kPlayers; ++id) {
            RemoteSample s{};
            s.id = id;
            s.ts = static_cast<uint64_t>(next_sample + kServerEpoch);
            s.receive_time = static_cast<uint64_t>(now);
            s.x = id * 10.0 + next_sample * 0.015;
            s.z = id * 3.0;
            s.q[0] = 1;
            s.speed = 15;
            std::strcpy(s.name, "speler");
            PushRemoteSample(*block, s);
        }
        next_sample += kSampleEveryMs;
    };
    // A few seconds of warm-up: every player known, its truck requested and ready.
    for (int i = 0; i < 300; ++i) {
        now += kFrameMs;
        if (now >= next_sample) push_all();
        pipeline.Frame();
    }
    double position[3];
    float orientation[4];
    for (auto _ : state) {
        now += kFrameMs;
        if (now >= next_sample) push_all();
        pipeline.Frame();
        for (uint32_t id = 1; id <= kPlayers; ++id) {
            vehicles.provider_(id, position, orientation);
            benchmark::DoNotOptimize(position[0]);
        }
    }
    state.counters["players"] = static_cast<double>(pipeline.PlayerCount());
}
BENCHMARK(BM_RemoteFrame32)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vorlan
