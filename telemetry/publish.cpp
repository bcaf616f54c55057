// The sending half of the plug-in: the frame handler with its schedule, the keep-alive round, the
// request queues, the traffic batch, and the game's events and channel values that feed them.
//
// Index
//   Sending        SendRaw, SendHello, SendChatQueue, SendAdminQueue, SendTrafficBatch
//   Frame          WriteStateBlock, SendState, SendJob, FrameHandler
//   Keep-alive     KeepAliveStep
//   Game events    OnPause, OnConfiguration, OnGameplay
//   Channels       value callbacks, RegisterChannels (with the old trailer names as fallback)
#include <cstring>

#include "foundation/log.h"
#include "telemetry/plugin.h"

namespace vorlan::telemetry {

// ---- Sending --------------------------------------------------------------------------------------

uint32_t CurrentConnectionState(const Plugin& p) {
    return p.blocks.server ? LoadField(p.blocks.server->connection_state) : uint32_t{kConnectionNone};
}

namespace {
bool Blocked(uint32_t state) { return state == kConnectionRefused || state == kConnectionKicked; }
std::string_view FieldText(const char* field, size_t size) { return std::string_view(field, strnlen(field, size)); }
}  // namespace

void SendRaw(Plugin& p, const char* data, size_t size) {
    // UDP: the result is not looked at; every periodic message goes out again at its next period.
    if (size == 0 || !p.connected.load(std::memory_order_acquire) || !p.link) return;
    p.link->Send(data, size);
}

void SendHello(Plugin& p) {
    p.last_hello.store(p.time->SteadyMs(), std::memory_order_release);
    HelloMessage m;
    m.name = p.name;
    m.sleutel = p.key;
    m.dlc = p.dlc;
    m.mods = p.mods;
    m.traffic = p.blocks.traffic != nullptr;
    char buffer[kHelloBufferSize];
    const size_t n = FormatHello(m, buffer);
    if (n >= 1 && n < kHelloBufferSize) SendRaw(p, buffer, n);
}

void SendChatQueue(Plugin& p) {
    if (!p.blocks.server) return;
    DrainChatQueue(*p.blocks.server, [&](const ChatEntry& e) {
        char buffer[kChatBufferSize];
        SendRaw(p, buffer, FormatChat(FieldText(e.text, sizeof(e.text)), buffer));
    });
}

void SendAdminQueue(Plugin& p) {
    if (!p.blocks.server) return;
    DrainAdminQueue(*p.blocks.server, [&](const AdminRequest& r) {
        const std::string_view action = FieldText(r.action, sizeof(r.action));
        char buffer[kBeheerBufferSize];
        SendRaw(p, buffer, FormatBeheer(action, r.target_id, r.minutes, FieldText(r.reason, sizeof(r.reason)), buffer));
        const std::string action_text(action);
        Log("Beheer: %s naar #%u verstuurd", action_text.c_str(), r.target_id);
    });
}

void SendTrafficBatch(Plugin& p) {
    if (!p.blocks.traffic) return;
    TrafficBlock& t = *p.blocks.traffic;
    if (LoadField(t.shared) == 0 || LoadField(t.leader) == 0) return;
    uint32_t sequence = 0;
    if (!ReadOwnBatch(t, p.last_batch_sequence, p.batch, sequence)) return;
    p.last_batch_sequence = sequence;
    ++p.batch_number;
    const uint32_t count = p.batch.count < kOwnBatchCapacity ? p.batch.count : kOwnBatchCapacity;
    const uint64_t ts = p.batch.time + static_cast<uint64_t>(p.clock.offset);
    for (const std::string& datagram :
         BuildTrafficBatch(ts, p.batch_number, std::span<const TrafficRow>(p.batch.rows, count))) {
        SendRaw(p, datagram.data(), datagram.size());
    }
}

// ---- Frame ----------------------------------------------------------------------------------------

namespace {

template <class T>
void Put(T& field, T value) {
    StoreField(field, value, std::memory_order_relaxed);
}

void WriteStateBlock(Plugin& p, StateBlock& s) {
    const ChannelValues& v = p.values;
    Put(s.version, kStateBlockVersion);
    Put(s.active, 1u);
    Put(s.x, v.truck.x);
    Put(s.y, v.truck.y);
    Put(s.z, v.truck.z);
    Put(s.heading, v.truck.heading);
    Put(s.pitch, v.truck.pitch);
    Put(s.roll, v.truck.roll);
    Put(s.speed, v.speed);
    Put(s.paused, p.paused ? 1u : 0u);
    for (int i = 0; i < 3; ++i) {
        Put(s.cabin_position[i], p.cabin_position[i]);
        Put(s.head_position[i], p.head_position[i]);
    }
    for (int i = 0; i < 6; ++i) {
        Put(s.cabin_offset[i], v.cabin_offset[i]);
        Put(s.head_offset[i], v.head_offset[i]);
    }
    Put(s.game_time, v.game_time);
    Put(s.engine_running, v.engine ? 1u : 0u);
    Put(s.steering, v.steering);
    StoreField(s.write_time, p.time->TickMs());  // last, with release: the frame is complete
}

void SendState(Plugin& p, uint64_t now) {
    const ChannelValues& v = p.values;
    StateMessage m;
    m.name = p.name;
    m.x = v.truck.x;
    m.y = v.truck.y;
    m.z = v.truck.z;
    m.heading = v.truck.heading;
    m.pitch = v.truck.pitch;
    m.roll = v.truck.roll;
    m.speed = v.speed;
    m.paused = p.paused;
    m.lights = LightsMask(v.lights);
    m.horn = p.blocks.remote ? (LoadField(p.blocks.remote->horn, std::memory_order_relaxed) & 3u) : 0u;
    m.rpm = v.rpm;
    m.gas = v.throttle;
    m.steering = v.steering;
    m.ts = now + static_cast<uint64_t>(p.clock.offset);
    m.n = ++p.state_number;
    m.nep = p.nep;
    m.trailer_attached = v.trailer_attached;
    m.trailer_x = v.trailer.x;
    m.trailer_y = v.trailer.y;
    m.trailer_z = v.trailer.z;
    m.trailer_heading = v.trailer.heading;
    m.trailer_pitch = v.trailer.pitch;
    m.trailer_roll = v.trailer.roll;
    char buffer[kStateBufferSize];
    SendRaw(p, buffer, FormatState(m, buffer));
}

void SendJob(Plugin& p) {
    const JobRecord& j = p.job;
    JobMessage m;
    m.active = j.active;
    m.cargo_id = j.cargo_id;
    m.cargo = j.cargo;
    m.source_company_id = j.source_company_id;
    m.source_company = j.source_company;
    m.source_city_id = j.source_city_id;
    m.source_city = j.source_city;
    m.destination_company_id = j.destination_company_id;
    m.destination_company = j.destination_company;
    m.destination_city_id = j.destination_city_id;
    m.destination_city = j.destination_city;
    m.income = j.income;
    m.planned_km = j.planned_km;
    m.loaded = j.loaded;
    char buffer[kJobBufferSize];
    const size_t n = FormatJob(p.name, m, buffer);
    if (n >= 1 && n < kJobBufferSize) SendRaw(p, buffer, n);
}

}  // namespace

void FrameHandler(Plugin& p) {
    if (!p.connected.load(std::memory_order_acquire)) return;  // nothing is published without a link
    const ChannelValues& v = p.values;
    if (v.truck.x == 0 && v.truck.y == 0 && v.truck.z == 0) return;  // no world yet

    ReceivePump(p);
    const uint64_t now = p.time->SteadyMs();
    if (p.blocks.state) WriteStateBlock(p, *p.blocks.state);
    SendChatQueue(p);
    SendAdminQueue(p);
    if (Blocked(CurrentConnectionState(p))) return;

    if (p.last_clock_request == 0 || now - p.last_clock_request > kClockIntervalMs) {
        p.last_clock_request = now;
        char buffer[kClockBufferSize];
        const size_t n = FormatClock(p.name, now, p.clock.last_rtt < 0 ? 0.0 : p.clock.last_rtt, buffer);
        if (n >= 1 && n < kClockBufferSize) SendRaw(p, buffer, n);
    }
    const uint64_t last = p.last_state_or_alive.load(std::memory_order_acquire);
    if (last != 0 && now - last < kStateIntervalMs) return;
    p.last_state_or_alive.store(now, std::memory_order_release);
    SendState(p, now);
    SendTrafficBatch(p);

    if (p.job_changed || p.last_job == 0 || now - p.last_job > kJobIntervalMs) {
        p.job_changed = false;
        p.last_job = now;
        SendJob(p);
    }
}

// ---- Keep-alive -----------------------------------------------------------------------------------

void KeepAliveStep(Plugin& p) {
    if (!p.connected.load(std::memory_order_acquire)) return;
    const uint64_t now = p.time->SteadyMs();
    const uint64_t pumped = p.last_frame_pump.load(std::memory_order_acquire);
    if (pumped == 0 || now - pumped > kFramesStoppedMs) {
        // The game is not producing frames (menus, loading): keep the session going from here.
        ControlPump(p);
        SendChatQueue(p);
        SendAdminQueue(p);
    }
    const uint32_t state = CurrentConnectionState(p);
    if (state != kConnectionWelcomed) {
        const uint64_t gap = state == kConnectionNone ? kHelloIntervalMs : kHelloRefusedIntervalMs;
        const uint64_t hello = p.last_hello.load(std::memory_order_acquire);
        if (hello == 0 || now - hello > gap) SendHello(p);
    }
    if (Blocked(state)) return;
    const uint64_t last = p.last_state_or_alive.load(std::memory_order_acquire);
    if (last == 0 || now - last >= kAliveIntervalMs) {
        p.last_state_or_alive.store(now, std::memory_order_release);
        char buffer[kAliveBufferSize];
        const size_t n = FormatAlive(p.name, buffer);
        if (n >= 1 && n < kAliveBufferSize) SendRaw(p, buffer, n);
    }
}

// ---- Game events ----------------------------------------------------------------------------------

void OnPause(Plugin& p, bool paused) {
    p.paused = paused;
    Log(paused ? "Game gepauzeerd" : "Game gestart");
}

namespace {

const char* Text(const scs::Value& v) {
    return v.type == scs::kTypeString && v.value_string ? v.value_string : nullptr;
}

}  // namespace

void OnConfiguration(Plugin& p, const scs::NamedEventInfo& info) {
    if (!info.id) return;
    if (std::strcmp(info.id, "job") == 0) {
        JobRecord job;
        struct TextAttribute {
            const char* name;
            std::string JobRecord::*field;
        };
        static const TextAttribute texts[] = {
            {"cargo.id", &JobRecord::cargo_id},
            {"cargo", &JobRecord::cargo},
            {"source.company.id", &JobRecord::source_company_id},
            {"source.company", &JobRecord::source_company},
            {"source.city.id", &JobRecord::source_city_id},
            {"source.city", &JobRecord::source_city},
            {"destination.company.id", &JobRecord::destination_company_id},
            {"destination.company", &JobRecord::destination_company},
            {"destination.city.id", &JobRecord::destination_city_id},
            {"destination.city", &JobRecord::destination_city},
        };
        for (const scs::NamedValue* a = info.attributes; a && a->name; ++a) {
            job.active = true;
            for (const TextAttribute& t : texts) {
                if (std::strcmp(a->name, t.name) == 0) {
                    const char* text = Text(a->value);
                    job.*(t.field) = text ? CleanValue(text) : std::string();
                }
            }
            if (std::strcmp(a->name, "income") == 0 && a->value.type == scs::kTypeU64) {
                job.income = a->value.value_u64;
            } else if (std::strcmp(a->name, "planned_distance.km") == 0 && a->value.type == scs::kTypeU32) {
                job.planned_km = a->value.value_u32;
            } else if (std::strcmp(a->name, "cargo.loaded") == 0 && a->value.type == scs::kTypeBool) {
                job.loaded = a->value.value_bool != 0;
            }
        }
        p.job = std::move(job);
        p.job_changed = true;
        const JobRecord& j = p.job;
        if (j.active) {
            Log("Job: %s van %s (%s) naar %s (%s), %u km%s", j.cargo.c_str(), j.source_city.c_str(),
                j.source_company.c_str(), j.destination_city.c_str(), j.destination_company.c_str(), j.planned_km,
                j.loaded ? ", geladen" : "");
        } else {
            Log("Geen job");
        }
    } else if (std::strcmp(info.id, "truck") == 0) {
        for (const scs::NamedValue* a = info.attributes; a && a->name; ++a) {
            if (a->value.type != scs::kTypeFVector) continue;
            float* target = std::strcmp(a->name, "cabin.position") == 0  ? p.cabin_position
                            : std::strcmp(a->name, "head.position") == 0 ? p.head_position
                                                                         : nullptr;
            if (!target) continue;
            target[0] = a->value.value_fvector.x;
            target[1] = a->value.value_fvector.y;
            target[2] = a->value.value_fvector.z;
        }
        Log("Cabine op (%.2f, %.2f, %.2f), hoofd op (%.2f, %.2f, %.2f)", p.cabin_position[0], p.cabin_position[1],
            p.cabin_position[2], p.head_position[0], p.head_position[1], p.head_position[2]);
    }
}

void OnGameplay(Plugin& p, const scs::NamedEventInfo& info) {
    if (!p.connected.load(std::memory_order_acquire) || Blocked(CurrentConnectionState(p)) || !info.id) return;
    const bool delivered = std::strcmp(info.id, "job.delivered") == 0;
    if (!delivered && std::strcmp(info.id, "job.cancelled") != 0) return;
    VrachtMessage m;
    m.delivered = delivered;
    for (const scs::NamedValue* a = info.attributes; a && a->name; ++a) {
        const scs::Value& v = a->value;
        if (delivered && std::strcmp(a->name, "revenue") == 0 && v.type == scs::kTypeS64) {
            m.revenue = v.value_s64;
        } else if (!delivered && std::strcmp(a->name, "cancel.penalty") == 0 && v.type == scs::kTypeS64) {
            // Negating the most negative value would overflow; a penalty that large is not real.
            m.revenue = v.value_s64 == INT64_MIN ? INT64_MAX : -v.value_s64;
        } else if (std::strcmp(a->name, "distance.km") == 0 && v.type == scs::kTypeFloat) {
            m.km = v.value_float;
        } else if (std::strcmp(a->name, "cargo.damage") == 0 && v.type == scs::kTypeFloat) {
            m.damage = v.value_float;
        }
    }
    m.cargo = p.job.cargo;
    m.source_city = p.job.source_city;
    m.destination_city = p.job.destination_city;
    m.x = p.values.truck.x;
    m.z = p.values.truck.z;
    char buffer[kVrachtBufferSize];
    const size_t n = FormatVracht(p.name, m, buffer);
    if (n >= 1 && n < kVrachtBufferSize) SendRaw(p, buffer, n);
    Log("Job %s: %lld, %.0f km", delivered ? "afgeleverd" : "geannuleerd", static_cast<long long>(m.revenue), m.km);
}

// ---- Channels -------------------------------------------------------------------------------------

namespace {

// Each callback copies the reported value into the variable its context points at. A missing
// value (channel not available now) keeps the last one, except for the u32 channels (auxiliary
// light levels and game time), which then read 0.
void BoolChannel(const char*, uint32_t, const scs::Value* value, void* context) {
    if (value && value->type == scs::kTypeBool) *static_cast<bool*>(context) = value->value_bool != 0;
}
void U32Channel(const char*, uint32_t, const scs::Value* value, void* context) {
    *static_cast<uint32_t*>(context) = value && value->type == scs::kTypeU32 ? value->value_u32 : 0u;
}
void FloatChannel(const char*, uint32_t, const scs::Value* value, void* context) {
    if (value && value->type == scs::kTypeFloat) *static_cast<float*>(context) = value->value_float;
}
void FPlacementChannel(const char*, uint32_t, const scs::Value* value, void* context) {
    if (!value || value->type != scs::kTypeFPlacement) return;
    const scs::FPlacement& f = value->value_fplacement;
    float* out = static_cast<float*>(context);
    out[0] = f.position.x;
    out[1] = f.position.y;
    out[2] = f.position.z;
    out[3] = f.orientation.heading;
    out[4] = f.orientation.pitch;
    out[5] = f.orientation.roll;
}
void DPlacementChannel(const char*, uint32_t, const scs::Value* value, void* context) {
    if (!value || value->type != scs::kTypeDPlacement) return;
    const scs::DPlacement& d = value->value_dplacement;
    Placement* out = static_cast<Placement*>(context);
    out->x = d.position.x;
    out->y = d.position.y;
    out->z = d.position.z;
    out->heading = d.orientation.heading;
    out->pitch = d.orientation.pitch;
    out->roll = d.orientation.roll;
}

scs::ChannelCallback CallbackFor(scs::ValueType type) {
    switch (type) {
        case scs::kTypeBool:
            return &BoolChannel;
        case scs::kTypeU32:
            return &U32Channel;
        case scs::kTypeFloat:
            return &FloatChannel;
        case scs::kTypeFPlacement:
            return &FPlacementChannel;
        default:
            return &DPlacementChannel;
    }
}

}  // namespace

bool RegisterChannels(Plugin& p, const scs::InitParams& params) {
    if (!params.register_for_channel) return false;
    ChannelValues& v = p.values;
    struct Channel {
        const char* name;
        const char* older_name;  // tried only when the first name is refused
        scs::ValueType type;
        void* target;
    };
    const Channel channels[] = {
        {"truck.world.placement", nullptr, scs::kTypeDPlacement, &v.truck},
        {"trailer.0.connected", "trailer.connected", scs::kTypeBool, &v.trailer_attached},
        {"trailer.0.world.placement", "trailer.world.placement", scs::kTypeDPlacement, &v.trailer},
        {"truck.speed", nullptr, scs::kTypeFloat, &v.speed},
        {"truck.cabin.offset", nullptr, scs::kTypeFPlacement, v.cabin_offset},
        {"truck.head.offset", nullptr, scs::kTypeFPlacement, v.head_offset},
        {"truck.light.parking", nullptr, scs::kTypeBool, &v.lights.parking},
        {"truck.light.beam.low", nullptr, scs::kTypeBool, &v.lights.low_beam},
        {"truck.light.beam.high", nullptr, scs::kTypeBool, &v.lights.high_beam},
        {"truck.light.brake", nullptr, scs::kTypeBool, &v.lights.brake},
        {"truck.light.reverse", nullptr, scs::kTypeBool, &v.lights.reverse},
        {"truck.lblinker", nullptr, scs::kTypeBool, &v.lights.left_indicator},
        {"truck.rblinker", nullptr, scs::kTypeBool, &v.lights.right_indicator},
        {"truck.hazard.warning", nullptr, scs::kTypeBool, &v.lights.hazard},
        {"truck.light.beacon", nullptr, scs::kTypeBool, &v.lights.beacon},
        {"truck.light.aux.front", nullptr, scs::kTypeU32, &v.lights.aux_front},
        {"truck.light.aux.roof", nullptr, scs::kTypeU32, &v.lights.aux_roof},
        {"truck.effective.steering", nullptr, scs::kTypeFloat, &v.steering},
        {"truck.engine.rpm", nullptr, scs::kTypeFloat, &v.rpm},
        {"truck.effective.throttle", nullptr, scs::kTypeFloat, &v.throttle},
        {"game.time", nullptr, scs::kTypeU32, &v.game_time},
        {"truck.engine.enabled", nullptr, scs::kTypeBool, &v.engine},
    };
    for (const Channel& c : channels) {
        const scs::Result r = params.register_for_channel(c.name, scs::kIndexNone, c.type, scs::kChannelFlagNone,
                                                          CallbackFor(c.type), c.target);
        if (r != scs::kOk && c.older_name) {
            params.register_for_channel(c.older_name, scs::kIndexNone, c.type, scs::kChannelFlagNone,
                                        CallbackFor(c.type), c.target);
        }
    }
    return true;
}

}  // namespace vorlan::telemetry
