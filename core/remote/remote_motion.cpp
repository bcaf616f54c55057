#include "core/remote/remote_motion.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <thread>

#include "core/remote/appearance.h"
#include "core/remote/remote.h"
#include "core/remote/remote_vehicles.h"
#include "core/remote/spawner.h"
#include "core/runtime/services.h"
#include "core/runtime/quaternion.h"
#include "foundation/http.h"
#include "foundation/log.h"
#include "foundation/profiles.h"
#include "foundation/settings.h"
#include "platform/platform.h"
#include "protocol/access.h"
#include "protocol/blocks.h"

namespace vorlan {

namespace {

constexpr double kReanchorThreshold = 2000;
constexpr double kOffsetHistoryMs = 3000;
constexpr double kExtrapolationLimitMs = 250;
constexpr double kExtrapolationLimitM = 8;
constexpr double kSnapDistance = 5;
constexpr double kForgetAfterMs = 5000;
constexpr double kProviderQuietMs = 200;
constexpr double kAppearanceWaitMs = 25000;
constexpr double kRespawnPauseMs = 1500;
constexpr double kDiagnosticsPeriodMs = 10000;
constexpr uint32_t kJitterLinesPerPlayer = 5;
constexpr uint32_t kBuildWaitLogEvery = 40;
constexpr uint32_t kLightsMask = 0x3FF;
constexpr uint32_t kOutsideWorldLines = 3;

float Finite(float v, float fallback) { return std::isfinite(v) ? v : fallback; }

double Length3(const double v[3]) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

void SampleOrientation(const TimelineSample& s, double q[4]) {
    q[0] = s.qw;
    q[1] = s.qx;
    q[2] = s.qy;
    q[3] = s.qz;
}

double AsinDegrees(double v) { return std::asin(std::clamp(v, -1.0, 1.0)) * 180.0 / 3.14159265358979323846; }

}  // namespace

// ---- Settings -----------------------------------------------------------------------------------

void ClampDelayBounds(int min_ms, int max_ms, double& out_min, double& out_max) {
    const int lo = std::clamp(min_ms, 0, 2000);
    int hi = std::min(max_ms, 3000);
    if (hi < lo) hi = lo;
    out_min = lo;
    out_max = hi;
}

RemoteSettings ReadRemoteSettings() {
    RemoteSettings s;
    s.echte_trucks = ConfigInt(L"echte_trucks", 0) != 0;
    s.nepspeler = ConfigInt(L"nepspeler", 0) != 0;
    s.uiterlijk = ConfigInt(L"uiterlijk", 1) != 0;
    s.toeter_lezen = ConfigInt(L"toeter_lezen", 1) != 0;
    ClampDelayBounds(ConfigInt(L"remote_vertraging_min", 100), ConfigInt(L"remote_vertraging_max", 600), s.delay_min,
                     s.delay_max);
    s.web = WebBaseUrl();
    s.home = GameHome();
    return s;
}

// ---- Timeline -----------------------------------------------------------------------------------

TimelineSample SampleFromRing(const RemoteSample& slot, std::string* name) {
    TimelineSample s;
    s.t = static_cast<double>(slot.ts);
    s.receive_time = static_cast<double>(slot.receive_time);
    s.x = slot.x;
    s.y = slot.y;
    s.z = slot.z;
    s.qw = slot.q[0];
    s.qx = slot.q[1];
    s.qy = slot.q[2];
    s.qz = slot.q[3];
    s.speed = slot.speed;
    s.lights = static_cast<uint32_t>(slot.lights);
    s.horn = static_cast<uint32_t>(slot.horn);
    s.truck_version = static_cast<uint32_t>(slot.truck_version);
    s.n = static_cast<uint32_t>(slot.n);
    s.rpm = slot.rpm;
    s.throttle = slot.gas;
    s.steering = slot.steering;
    s.trailer = static_cast<uint32_t>(slot.trailer);
    s.trailer_version = static_cast<uint32_t>(slot.trailer_version);
    std::memcpy(s.trailer_pose, slot.trailer_pose, sizeof(s.trailer_pose));
    if (name) {
        char copy[sizeof(slot.name)];
        *name = std::string(LoadTextField(slot.name, copy));
    }
    return s;
}

RemotePlayer NewRemotePlayer(uint32_t id, std::string name, double now, double delay_min, double delay_max) {
    RemotePlayer p;
    p.id = id;
    if (name.size() > 31) name.resize(31);
    p.name = std::move(name);
    p.first_seen = now;
    p.delay = std::clamp(kRemoteInitialDelay, delay_min, delay_max);
    return p;
}

void IngestSample(RemotePlayer& p, TimelineSample s) {
    // Shorter than 0.5 is no rotation that lost some precision on the way: the identity instead.
    double q[4] = {s.qw, s.qx, s.qy, s.qz};
    QuatNormalise(q, 0.5);
    s.qw = q[0];
    s.qx = q[1];
    s.qy = q[2];
    s.qz = q[3];
    if (!std::isfinite(s.x) || !std::isfinite(s.y) || !std::isfinite(s.z)) return;
    s.rpm = std::isfinite(s.rpm) ? std::clamp(s.rpm, 0.0f, 5000.0f) : 0.0f;
    s.throttle = std::isfinite(s.throttle) ? std::clamp(s.throttle, 0.0f, 1.0f) : 0.0f;
    s.steering = std::isfinite(s.steering) ? std::clamp(s.steering, -1.0f, 1.0f) : NAN;
    if (s.trailer)
        for (float& v : s.trailer_pose) v = Finite(v, 0.0f);
    // A sample time that is not finite cannot be placed on the timeline at all.
    if (!std::isfinite(s.t) || !std::isfinite(s.receive_time)) return;
    if (!InGameWorld(s.x, s.y, s.z)) {
        if (++p.outside_world <= kOutsideWorldLines)
            Log("[remote] speler %u: plek (%.0f, %.0f, %.0f) ligt buiten de wereld, monster genegeerd", p.id, s.x, s.y,
                s.z);
        return;
    }

    // Before the clock check: a stale sample (a late resend after a stall) looks like a clock
    // jump, and letting it re-anchor would reset the timeline once for it and once more for the
    // next fresh sample.
    if (!p.queue.empty() && s.t <= p.queue.back().t) {
        ++p.stats.duplicate_or_old;
        return;
    }

    const double transit = s.receive_time - s.t;
    if (p.anchored && std::fabs(transit - p.anchor_offset) > kReanchorThreshold) {
        ++p.reanchors;
        Log("[CLOCK] speler %u: tijdlijn verspringt %.0f ms, bewegingen opnieuw geankerd", p.id,
            transit - p.anchor_offset);
        p.anchored = false;
    }
    if (!p.anchored) {
        p.queue.clear();
        p.offset_history.clear();
        p.anchor_offset = p.smoothed_offset = p.target_offset = transit;
        p.spike = 0;
        p.jitter = 0;
        p.anchored = true;
    }

    if (p.has_receive) p.stats.largest_gap = std::max(p.stats.largest_gap, s.receive_time - p.last_receive);
    ++p.stats.accepted;
    p.has_receive = true;
    p.last_receive = s.receive_time;
    if (s.t < p.last_render_time) ++p.stats.too_late;

    if (!p.queue.empty()) {
        const double spacing = s.t - p.queue.back().t;
        if (spacing > 0 && spacing < 1000) p.interval += (spacing - p.interval) * 0.1;
    }
    if (s.truck_version != 0) p.truck_version_seen = s.truck_version;

    p.queue.push_back(s);
    if (p.queue.size() > kRemoteQueueLimit) p.queue.pop_front();

    p.offset_history.emplace_back(s.receive_time, transit);
    while (!p.offset_history.empty() && p.offset_history.front().first < s.receive_time - kOffsetHistoryMs)
        p.offset_history.pop_front();
    double fastest = transit;
    for (const auto& entry : p.offset_history) fastest = std::min(fastest, entry.second);
    p.target_offset = fastest;
    p.jitter += ((transit - p.target_offset) - p.jitter) * 0.05;
    p.spike = std::max(p.spike, transit - p.target_offset);
}

bool EvaluatePose(RemotePlayer& p, double t, double dt, double delay_min, double delay_max, RemotePose& out) {
    if (p.queue.empty()) return false;

    const double max_move = 0.02 * dt;
    p.smoothed_offset += std::clamp(p.target_offset - p.smoothed_offset, -max_move, max_move);
    p.spike *= std::exp(-dt / 2000.0);
    const double wanted = std::clamp(1.5 * p.interval + p.spike + 10, delay_min, delay_max);
    p.delay += std::clamp(wanted - p.delay, -0.01 * dt, 0.04 * dt);

    const double render = t - p.smoothed_offset - p.delay;
    p.last_render_time = render;

    RemotePose pose;
    const TimelineSample& first = p.queue.front();
    const TimelineSample& last = p.queue.back();
    const TimelineSample* source = &first;
    double position[3];
    if (render <= first.t || p.queue.size() == 1) {
        position[0] = first.x;
        position[1] = first.y;
        position[2] = first.z;
        SampleOrientation(first, pose.orientation);
        pose.speed = first.speed;
        source = render > last.t ? &last : &first;
    } else if (render >= last.t) {
        const double lead = std::min(render - last.t, kExtrapolationLimitMs);
        const TimelineSample& before = p.queue[p.queue.size() - 2];
        double velocity[3];
        const double span = last.t - before.t;
        if (span > 1 && span < 500) {
            velocity[0] = (last.x - before.x) / span * 1000.0;
            velocity[1] = (last.y - before.y) / span * 1000.0;
            velocity[2] = (last.z - before.z) / span * 1000.0;
        } else {
            double q[4];
            SampleOrientation(last, q);
            const double forward[3] = {0, 0, -1};
            QuatRotate(q, forward, velocity);
            for (double& c : velocity) c *= last.speed;
        }
        double step[3] = {velocity[0] * lead / 1000.0, velocity[1] * lead / 1000.0, velocity[2] * lead / 1000.0};
        const double step_len = Length3(step);
        if (step_len > kExtrapolationLimitM)
            for (double& c : step) c *= kExtrapolationLimitM / step_len;
        position[0] = last.x + step[0];
        position[1] = last.y + step[1];
        position[2] = last.z + step[2];
        SampleOrientation(last, pose.orientation);
        pose.speed = last.speed;
        pose.trailer = last.trailer;
        std::memcpy(pose.trailer_pose, last.trailer_pose, sizeof(pose.trailer_pose));
        pose.extrapolated = true;
        ++p.stats.extrapolated_frames;
        p.stats.max_lead = std::max(p.stats.max_lead, render - last.t);
        source = &last;
    } else {
        size_t i = 0;
        while (i + 2 < p.queue.size() && p.queue[i + 1].t <= render) ++i;
        const TimelineSample& a = p.queue[i];
        const TimelineSample& b = p.queue[i + 1];
        const double w = (render - a.t) / (b.t - a.t);
        position[0] = a.x + (b.x - a.x) * w;
        position[1] = a.y + (b.y - a.y) * w;
        position[2] = a.z + (b.z - a.z) * w;
        double qa[4], qb[4];
        SampleOrientation(a, qa);
        SampleOrientation(b, qb);
        QuatSlerp(qa, qb, w, qb, pose.orientation);
        pose.speed = static_cast<float>(a.speed + (b.speed - a.speed) * w);
        pose.trailer = b.trailer;
        if (a.trailer && b.trailer) {
            for (int k = 0; k < 3; ++k)
                pose.trailer_pose[k] =
                    static_cast<float>(a.trailer_pose[k] + (b.trailer_pose[k] - a.trailer_pose[k]) * w);
            const double ta[4] = {a.trailer_pose[3], a.trailer_pose[4], a.trailer_pose[5], a.trailer_pose[6]};
            const double tb[4] = {b.trailer_pose[3], b.trailer_pose[4], b.trailer_pose[5], b.trailer_pose[6]};
            double tq[4];
            QuatSlerp(ta, tb, w, tb, tq);
            for (int k = 0; k < 4; ++k) pose.trailer_pose[3 + k] = static_cast<float>(tq[k]);
        } else if (b.trailer) {
            std::memcpy(pose.trailer_pose, b.trailer_pose, sizeof(pose.trailer_pose));
        }
        source = &a;
    }
    pose.lights = source->lights;
    pose.horn = source->horn;
    pose.rpm = source->rpm;
    pose.throttle = source->throttle;
    pose.steering = source->steering;
    if (!pose.trailer) {
        static constexpr float kNoTrailer[7] = {0, 0, 0, 1, 0, 0, 0};
        std::memcpy(pose.trailer_pose, kNoTrailer, sizeof(kNoTrailer));
    }
    // `source` may point into the queue: everything is copied out before the queue shrinks.
    while (p.queue.size() > 2 && p.queue[1].t < render - 1000) p.queue.pop_front();

    if (p.has_previous_output && p.previous_extrapolated && !pose.extrapolated) {
        const double error[3] = {p.previous_output[0] - position[0], p.previous_output[1] - position[1],
                                 p.previous_output[2] - position[2]};
        const double error_len = Length3(error);
        if (error_len < kSnapDistance) {
            std::memcpy(p.correction, error, sizeof(error));
            ++p.stats.corrections;
            p.stats.largest_correction = std::max(p.stats.largest_correction, error_len);
        } else {
            p.correction[0] = p.correction[1] = p.correction[2] = 0;
        }
    }
    const double fade = std::exp(-dt / 150.0);
    for (int k = 0; k < 3; ++k) {
        p.correction[k] *= fade;
        pose.position[k] = position[k] + p.correction[k];
    }

    if (p.has_previous_output && dt > 0) {
        const double d[3] = {pose.position[0] - p.previous_output[0], pose.position[1] - p.previous_output[1],
                             pose.position[2] - p.previous_output[2]};
        const double step = Length3(d);
        RemotePeriodStats& st = p.stats;
        st.max_step = std::max(st.max_step, step);
        ++st.frames;
        st.dt_sum += dt;
        st.dt_min = std::min(st.dt_min, dt);
        st.dt_max = std::max(st.dt_max, dt);
        const double speed = std::fabs(pose.speed);
        if (speed > 2) {
            const double expected = speed * dt / 1000.0;
            const double ratio = step / expected;
            const bool missed = ratio < 0.3;
            const bool doubled = ratio > 1.7;
            if (missed) ++st.missed_steps;
            if (doubled) ++st.double_steps;
            if (missed || doubled) {
                st.largest_deviation = std::max(st.largest_deviation, std::fabs(step - expected));
                if (p.jitter_lines < kJitterLinesPerPlayer) {
                    ++p.jitter_lines;
                    Log("[JITTER] speler=%u stap %.3f m in %.1f ms bij %.0f km/h (verwacht %.3f m)%s", p.id, step, dt,
                        speed * 3.6, expected, pose.extrapolated ? ", vooruit gerekend" : "");
                }
            }
        }
    }

    std::memcpy(p.previous_output, pose.position, sizeof(p.previous_output));
    p.has_previous_output = true;
    p.previous_extrapolated = pose.extrapolated;

    const double forward[3] = {0, 0, -1};
    const double right[3] = {1, 0, 0};
    double f[3], r[3];
    QuatRotate(pose.orientation, forward, f);
    QuatRotate(pose.orientation, right, r);
    const double pitch = AsinDegrees(f[1]);
    const double roll = AsinDegrees(r[1]);
    p.stats.pitch_min = std::min(p.stats.pitch_min, pitch);
    p.stats.pitch_max = std::max(p.stats.pitch_max, pitch);
    p.stats.roll_min = std::min(p.stats.roll_min, roll);
    p.stats.roll_max = std::max(p.stats.roll_max, roll);

    out = pose;
    return true;
}

// ---- The pipeline -------------------------------------------------------------------------------

RemotePipeline::RemotePipeline(VehicleSink& sink, Clock clock) : sink_(sink), clock_(std::move(clock)) {}

bool RemotePipeline::Start(const RemoteSettings& settings, RemoteBlock* block) {
    settings_ = settings;
    if (!settings_.On()) {
        Log("[remote] andere spelers als echte truck: uit (echte_trucks=1 of nepspeler=1 in config.ini zet het aan)");
        return false;
    }
    if (!block) {
        Log("[remote] geen gedeeld geheugen (%lu): echte trucks staan uit", platform::LastSystemError());
        return false;
    }
    block_ = block;
    Log("[remote] andere spelers als echte truck: aan%s. Buffer %.0f..%.0f ms, uiterlijk %s via %ls, map %s",
        settings_.nepspeler ? " (met nep-speler)" : "", settings_.delay_min, settings_.delay_max,
        settings_.uiterlijk ? "aan" : "uit", settings_.web.c_str(), platform::PathUtf8(settings_.home).c_str());
    {
        std::lock_guard<std::mutex> lock(appearance_.mutex);
        appearance_.stop = false;
    }
    on_ = true;
    return true;
}

void RemotePipeline::Stop() {
    std::lock_guard<std::mutex> lock(appearance_.mutex);
    appearance_.stop = true;
}

uint64_t RemotePipeline::RingLost() const { return cursor_.lost; }

size_t RemotePipeline::PlayerCount() {
    std::lock_guard<std::mutex> lock(players_lock_);
    return players_.size();
}

bool RemotePipeline::CopyPlayer(uint32_t id, RemotePlayer& out) {
    std::lock_guard<std::mutex> lock(players_lock_);
    auto it = players_.find(id);
    if (it == players_.end()) return false;
    out = it->second;
    return true;
}

void RemotePipeline::Evaluate(RemotePlayer& p, double t) {
    double dt = p.has_evaluation ? std::clamp(t - p.last_evaluation, 0.0, 250.0) : 16.0;
    p.has_evaluation = true;
    p.last_evaluation = t;
    RemotePose pose;
    if (EvaluatePose(p, t, dt, settings_.delay_min, settings_.delay_max, pose)) {
        p.pose = pose;
        p.pose_valid = true;
    }
}

bool RemotePipeline::ProvidePose(uint32_t id, double position[3], float orientation[4]) {
    if (settings_.toeter_lezen && own_horn_) own_horn_(true);
    std::lock_guard<std::mutex> lock(players_lock_);
    auto it = players_.find(id);
    if (it == players_.end()) return false;
    RemotePlayer& p = it->second;
    const double t = clock_();
    Evaluate(p, t);
    p.last_provider_evaluation = t;
    if (!p.pose_valid) return false;
    for (int k = 0; k < 3; ++k) position[k] = p.pose.position[k];
    for (int k = 0; k < 4; ++k) orientation[k] = static_cast<float>(p.pose.orientation[k]);
    return true;
}

void RemotePipeline::Frame() {
    if (!on_ || !block_ || !IsRemoteBlockValid(*block_)) return;
    if (!provider_installed_) {
        provider_installed_ = true;
        sink_.SetPoseProvider([this](uint32_t id, double position[3], float orientation[4]) {
            return ProvidePose(id, position, orientation);
        });
    }
    if (!sink_.IsWorldReady()) {
        if (!world_absent_) {
            world_absent_ = true;
            size_t forgotten;
            {
                std::lock_guard<std::mutex> lock(players_lock_);
                forgotten = players_.size();
                players_.clear();
            }
            Log("[remote] geen speelwereld: netwerkwerk gepauzeerd (%zu speler(s) vergeten)", forgotten);
            std::lock_guard<std::mutex> lock(appearance_.mutex);
            appearance_.truck_requests.clear();
            appearance_.trailer_requests.clear();
        }
        return;
    }
    if (world_absent_) {
        world_absent_ = false;
        Log("[remote] speelwereld er weer: netwerkwerk hervat");
    }

    if (settings_.toeter_lezen && own_horn_) StoreField(block_->horn, own_horn_(false));

    commands_.clear();
    {
        std::lock_guard<std::mutex> lock(players_lock_);
        const double t = clock_();
        ReadRemoteSamples(*block_, cursor_, [&](const RemoteSample& slot) {
            std::string name;
            TimelineSample s = SampleFromRing(slot, &name);
            const uint32_t id = static_cast<uint32_t>(slot.id);
            auto it = players_.find(id);
            if (it == players_.end()) {
                it = players_.emplace(id, NewRemotePlayer(id, name, t, settings_.delay_min, settings_.delay_max)).first;
                Log("[remote] speler %u (%s) komt in beeld", id, it->second.name.c_str());
            }
            IngestSample(it->second, s);
        });

        {
            std::lock_guard<std::mutex> alock(appearance_.mutex);
            for (const auto& r : appearance_.truck_results) {
                auto it = players_.find(r.id);
                if (it == players_.end()) continue;
                if (r.success)
                    it->second.truck_version_loaded = r.version;
                else
                    it->second.truck_appearance_failed = true;
            }
            for (const auto& r : appearance_.trailer_results) {
                auto it = players_.find(r.first);
                if (it != players_.end()) it->second.trailer_version_loaded = r.second;
            }
            appearance_.truck_results.clear();
            appearance_.trailer_results.clear();
        }

        for (auto it = players_.begin(); it != players_.end();) {
            RemotePlayer& p = it->second;
            if (t - p.last_receive > kForgetAfterMs) {
                Log("[remote] speler %u (%s): %.0f s niets gehoord, truck weg", p.id, p.name.c_str(),
                    (t - p.last_receive) / 1000.0);
                if (p.truck_requested) {
                    SpawnCommand c;
                    c.kind = SpawnCommand::Remove;
                    c.id = p.id;
                    // A kept vehicle is found again by its file name alone, and by the time this
                    // player comes back his file may hold a new version: one built from it is not kept.
                    c.appearance_changed = !p.truck_file.empty();
                    commands_.push_back(std::move(c));
                }
                it = players_.erase(it);
                continue;
            }
            if (t - p.last_provider_evaluation > kProviderQuietMs) Evaluate(p, t);
            if (p.pose_valid) BuildCommands(p, t, commands_);
            Diagnostics(p, t);
            ++it;
        }
    }
    RunCommands();
}

void RemotePipeline::BuildCommands(RemotePlayer& p, double t, std::vector<SpawnCommand>& out) {
    const bool appearance = settings_.uiterlijk;
    if (appearance && p.truck_version_seen != 0 && p.truck_version_seen != p.truck_version_requested) {
        p.truck_version_requested = p.truck_version_seen;
        p.truck_appearance_failed = false;
        std::lock_guard<std::mutex> lock(appearance_.mutex);
        appearance_.truck_requests.emplace_back(p.id, p.truck_version_seen);
    }
    if (p.truck_requested) {
        if (appearance && p.truck_version_loaded != 0 && p.truck_version_loaded != p.truck_version_used) {
            Log("[remote] speler %u: nieuw uiterlijk (versie %u), truck opnieuw opbouwen", p.id,
                p.truck_version_loaded);
            SpawnCommand c;
            c.kind = SpawnCommand::Remove;
            c.id = p.id;
            c.appearance_changed = true;
            out.push_back(std::move(c));
            p.truck_requested = false;
            p.respawn_not_before = t + kRespawnPauseMs;
            return;
        }
    } else {
        if (p.queue.size() < 2 || t < p.respawn_not_before) return;
        std::string file;
        if (appearance && p.truck_version_loaded != 0) {
            file = "/home/vorlan_" + std::to_string(p.id) + ".sii";
        } else if (appearance && !p.truck_appearance_failed && t - p.first_seen < kAppearanceWaitMs) {
            return;
        }
        p.truck_file = file;
        p.truck_requested = true;
        p.truck_version_used = file.empty() ? 0 : p.truck_version_loaded;
        p.next_request = 0;
        p.build_wait = 0;
    }

    const RemotePose& pose = p.pose;
    if (appearance && pose.trailer && !p.queue.empty()) {
        const uint32_t v = p.queue.back().trailer_version;
        if (v != 0 && v != p.trailer_version_requested) {
            p.trailer_version_requested = v;
            std::lock_guard<std::mutex> lock(appearance_.mutex);
            appearance_.trailer_requests.emplace_back(p.id, v);
        }
    }
    const bool shown = pose.trailer != 0 && p.trailer_version_loaded != 0;
    if (shown != p.trailer_shown) {
        p.trailer_shown = shown;
        Log("[remote] speler %u: trailer %s", p.id, shown ? "aan" : pose.trailer ? "wacht op uiterlijk" : "los");
    }

    SpawnCommand u;
    u.kind = SpawnCommand::Update;
    u.id = p.id;
    std::memcpy(u.position, pose.position, sizeof(u.position));
    for (int k = 0; k < 4; ++k) u.orientation[k] = static_cast<float>(pose.orientation[k]);
    u.lights = pose.lights & kLightsMask;
    u.horn = pose.horn;
    u.rpm = pose.rpm;
    u.throttle = pose.throttle;
    u.steering = pose.steering;
    u.trailer_shown = shown;
    if (shown) u.trailer_file = "/home/vorlan_" + std::to_string(p.id) + "_t.sii";
    std::memcpy(u.trailer_pose, pose.trailer_pose, sizeof(u.trailer_pose));
    out.push_back(std::move(u));

    if (t >= p.next_request) {
        SpawnCommand r;
        r.kind = SpawnCommand::Request;
        r.id = p.id;
        r.truck_file = p.truck_file;
        out.push_back(std::move(r));
        p.next_request = t + (p.truck_ready ? 1000 : 250);
    }
}

void RemotePipeline::Diagnostics(RemotePlayer& p, double t) {
    if (!p.diagnostics_scheduled) {
        p.diagnostics_scheduled = true;
        p.next_diagnostics = t + kDiagnosticsPeriodMs;
        return;
    }
    if (t < p.next_diagnostics) return;
    p.next_diagnostics = t + kDiagnosticsPeriodMs;

    RemotePeriodStats& st = p.stats;
    const double newest_receive = p.queue.empty() ? p.last_receive : p.queue.back().receive_time;
    Log("[ARRIVAL] speler=%u geaccepteerd=%u dubbel-of-oud=%u te-laat=%u grootste-gat=%.0fms nieuwste-leeftijd=%.0fms "
        "ring-kwijt=%llu",
        p.id, st.accepted, st.duplicate_or_old, st.too_late, st.largest_gap, t - newest_receive,
        static_cast<unsigned long long>(cursor_.lost));

    const double clock_offset = static_cast<double>(LoadField(block_->clock_offset));
    const double newest_t = p.queue.empty() ? 0 : p.queue.back().t;
    const bool game_phase = t - p.last_provider_evaluation <= kProviderQuietMs;
    Log("[CLOCK] speler=%u gesynchroniseerd=%d rtt=%.1fms bron-leeftijd=%.1fms reistijd=%.1fms (snelste %.1f) "
        "herankerd=%u bron-per-s=%s",
        p.id, LoadField(block_->clock_valid) ? 1 : 0, static_cast<double>(LoadField(block_->clock_rtt)),
        t + clock_offset - newest_t, p.anchor_offset + clock_offset, p.target_offset + clock_offset, p.reanchors,
        game_phase ? "ja (spelfase)" : "nee (tekenlus)");

    if (st.frames > 0)
        Log("[JITTER] speler=%u beelden=%u dt=%.1f..%.1f ms (gem %.1f) zonder-stap=%u dubbele-stap=%u "
            "grootste-afwijking=%.3fm",
            p.id, st.frames, st.dt_min, st.dt_max, st.dt_sum / st.frames, st.missed_steps, st.double_steps,
            st.largest_deviation);

    const double newest_speed = p.queue.empty() ? 0.0 : p.queue.back().speed;
    Log("[RIG-DELAY] speler=%u snelheid=%.1fm/s buffer=%.0fms interval=%.0fms jitter=%.1fms piek=%.1fms "
        "correctie=%.2fm",
        p.id, newest_speed, p.delay, p.interval, p.jitter, p.spike, Length3(p.correction));
    Log("[COMPENSATION] speler=%u vooruit-beelden=%u max-vooruit=%.0fms max-stap=%.2fm correcties=%u "
        "grootste-correctie=%.2fm",
        p.id, st.extrapolated_frames, st.max_lead, st.max_step, st.corrections, st.largest_correction);
    Log("[ATTITUDE] speler=%u helling=%.1f..%.1f graden kanteling=%.1f..%.1f graden", p.id, st.pitch_min, st.pitch_max,
        st.roll_min, st.roll_max);

    st = RemotePeriodStats{};
}

void RemotePipeline::RunCommands() {
    request_results_.clear();
    for (const SpawnCommand& c : commands_) {
        switch (c.kind) {
            case SpawnCommand::Remove:
                sink_.RemoveVehicle(c.id, c.appearance_changed);
                break;
            case SpawnCommand::Update:
                sink_.SetPlacement(c.id, c.position, c.orientation);
                sink_.SetLights(c.id, c.lights);
                sink_.SetHorn(c.id, (c.horn & 1u) != 0);
                sink_.SetAirHorn(c.id, (c.horn & 2u) != 0);
                sink_.SetEngine(c.id, c.rpm, c.throttle);
                sink_.SetSteering(c.id, c.steering);
                sink_.SetTrailer(c.id, c.trailer_shown ? c.trailer_file : std::string(), c.trailer_shown,
                                 c.trailer_pose);
                break;
            case SpawnCommand::Request:
                request_results_.emplace_back(c.id, sink_.RequestVehicle(c.id, c.truck_file));
                break;
        }
    }
    if (request_results_.empty()) return;

    std::lock_guard<std::mutex> lock(players_lock_);
    for (const auto& [id, ready] : request_results_) {
        auto it = players_.find(id);
        if (it == players_.end()) continue;
        RemotePlayer& p = it->second;
        if (!ready && p.truck_ready) {
            Log("[remote] speler %u: truck niet meer klaar, opnieuw aangevraagd", id);
        } else if (!ready) {
            if (p.build_wait++ % kBuildWaitLogEvery == 0)
                Log("[remote] speler %u: truck wordt nog opgebouwd (of je staat zelf niet in de wereld)", id);
        } else if (!p.truck_ready) {
            Log("[remote] speler %u (%s) staat als truck in de wereld (%s)", id, p.name.c_str(),
                p.truck_file.empty() ? "kopie van jouw truck" : p.truck_file.c_str());
        }
        p.truck_ready = ready;
    }
}

// ---- The core's row -----------------------------------------------------------------------------

namespace {

class NoVehicles final : public VehicleSink {
public:
    bool IsWorldReady() override { return false; }
    bool RequestVehicle(uint32_t, const std::string&) override { return false; }
};

// The "remote" row's state: made by RemoteStart, the pointer cleared by RemoteStop. Never freed:
// the spawner keeps the pose provider, which points into the pipeline, for the rest of the process,
// and an appearance thread that does not stop in time still uses the queues.
struct RemoteFeature {
    explicit RemoteFeature(VehicleSink* sink) : pipeline(sink ? *sink : no_vehicles, &RemoteNow) {}

    NoVehicles no_vehicles;  // before the pipeline, which keeps a reference to it
    RemotePipeline pipeline;
    std::unique_ptr<AppearanceSync> appearance;
    platform::Worker* appearance_worker = nullptr;
};

void StartAppearanceThread(RemoteFeature& feature) {
    RemotePipeline& pipeline = feature.pipeline;
    AppearanceSync::Environment env;
    env.http = [](std::wstring_view method, std::wstring_view path, const std::string* body, std::string* response) {
        return HttpRequest(method, path, body, response);
    };
    RemoteBlock* block = pipeline.Block();
    env.own_id = [block] { return block ? static_cast<uint32_t>(LoadField(block->own_id)) : 0u; };
    env.world_absent = [&pipeline] { return pipeline.WorldAbsent(); };
    env.now_ms = &RemoteNow;
    env.sleep_ms = [](unsigned ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
    feature.appearance = std::make_unique<AppearanceSync>(pipeline.Appearance(), pipeline.Settings().home, env);
    feature.appearance->SetStartTime(std::filesystem::file_time_type::clock::now());
    feature.appearance_worker =
        platform::StartWorker([](void* sync) { static_cast<AppearanceSync*>(sync)->Run(); }, feature.appearance.get());
    if (!feature.appearance_worker) Log("[remote] uiterlijk-draad start niet: uiterlijken van anderen staan uit");
}

std::atomic<RemoteFeature*> g_remote{nullptr};

}  // namespace

double RemoteNow() {
    using namespace std::chrono;
    static const uint64_t base_ms = platform::SteadyMs();
    static const steady_clock::time_point base = steady_clock::now();
    return static_cast<double>(base_ms) + duration<double, std::milli>(steady_clock::now() - base).count();
}

void RemoteStart() {
    if (g_remote.load(std::memory_order_acquire)) return;
    // Made after the "voertuigen" row: without its spawner the world never is ready.
    auto* feature = new RemoteFeature(SpawnerSink());
    RemoteSettings settings = ReadRemoteSettings();
    // The player's own horns are read from the game through the spawner's world (none without it).
    feature->pipeline.SetOwnHornStep([](bool game_phase) {
        OwnHorns* horns = TheOwnHorns();
        return horns ? horns->Step(game_phase ? "spelfase" : "tekenlus") : 0u;
    });
    feature->pipeline.Start(settings, settings.On() ? SharedRemoteBlock() : nullptr);
    if (feature->pipeline.IsOn() && settings.uiterlijk) StartAppearanceThread(*feature);
    g_remote.store(feature, std::memory_order_release);
}

void RemoteFrame() {
    if (RemoteFeature* feature = g_remote.load(std::memory_order_acquire)) feature->pipeline.Frame();
}

void RemoteStop() {
    RemoteFeature* feature = g_remote.load(std::memory_order_acquire);
    if (!feature) return;
    feature->pipeline.Stop();
    // A download in flight ends within its time-outs; the stop does not wait that long under the
    // loader lock, and a thread still running keeps the feature's memory (never freed).
    if (feature->appearance_worker && !platform::StopWorker(feature->appearance_worker, 1000)) {
        Log("[remote] uiterlijk-draad is na 1 s nog bezig; hij stopt na zijn verzoek");
    }
    feature->appearance_worker = nullptr;
    g_remote.store(nullptr, std::memory_order_release);
}

}  // namespace vorlan
