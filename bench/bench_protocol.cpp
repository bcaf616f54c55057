// The client's datagram readers against a general JSON parser (simdjson's on-demand API) on the
// same server messages, filling the same structs. Compare BM_Read<X>_Vorlan with
// BM_Read<X>_Simdjson of the same run.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>

#include "protocol/messages.h"
#include "protocol/reader.h"

#if defined(VORLAN_BENCH_SIMDJSON) && __has_include(<simdjson.h>)
#include <simdjson.h>
#define VORLAN_HAVE_SIMDJSON 1
#endif

namespace vorlan {
namespace {

const std::string kRs = R"({"t":"rs","id":17,"ts":1700000000123,"x":-31234.567,"y":45.125,"z":18765.25,"v":22.41,)"
                        R"("l":523,"th":1,"u":3,"rpm":1450,"gas":0.62,"st":-0.125,"n":48213,"tc":1,"tu":2,)"
                        R"("tr":[0.125,0.250,-9.875,0.99987,0.00000,0.01617,0.00000],)"
                        R"("q":[0.70711,0.00000,0.70711,0.00000],"name":"Truckertje"})";

const std::string kChat = R"({"t":"chat","nr":1234,"id":17,"soort":"mededeling","naam":"Beheer",)"
                          R"("tekst":"Vanavond om 20:00 konvooi vanaf Rotterdam \u2014 iedereen welkom! \"Tot dan\""})";

std::string MakeVs() {
    std::string s = R"({"t":"vs","ts":1700000000123,"n":77,"a":[)";
    for (int i = 0; i < 25; ++i) {
        if (i) s += ',';
        s += "[" + std::to_string(100 + i) + ",3,-31234.567,45.125,18765.250,0.70711,0.00000,0.70711,0.00000,22.41]";
    }
    return s + "]}";
}
const std::string kVs = MakeVs();

std::string MakePlayers() {
    std::string s = R"({"t":"spelers","you":7,"online":40,"players":[)";
    for (int i = 0; i < 40; ++i) {
        if (i) s += ',';
        s += "{\"id\":" + std::to_string(i + 1) +
             ",\"x\":-31234.567,\"y\":45.125,\"z\":18765.250,\"h\":0.2500,\"v\":22.41,"
             "\"paused\":false,\"name\":\"Speler" +
             std::to_string(i + 1) + "\"}";
    }
    return s + "]}";
}
const std::string kPlayers = MakePlayers();

const std::string kWelkom = R"({"t":"welkom","id":17,"admin":0,"spelers":12,"max":64,"server":"Vorlan NL #1",)"
                            R"("tekst":"Welkom! Rij netjes, max 90 km/u in de stad."})";

// ---- Vorlan readers ------------------------------------------------------------------------------

void BM_ReadRs_Vorlan(benchmark::State& state) {
    RemoteSample s;
    for (auto _ : state) {
        benchmark::DoNotOptimize(ParseRs(kRs, s));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations() * kRs.size()));
}
BENCHMARK(BM_ReadRs_Vorlan);

void BM_ReadChat_Vorlan(benchmark::State& state) {
    for (auto _ : state) {
        ChatMessage m = ParseChat(kChat);
        benchmark::DoNotOptimize(m);
    }
    state.SetBytesProcessed(int64_t(state.iterations() * kChat.size()));
}
BENCHMARK(BM_ReadChat_Vorlan);

void BM_ReadVs_Vorlan(benchmark::State& state) {
    auto m = std::make_unique<VsMessage>();
    for (auto _ : state) {
        ParseVs(kVs, *m);
        benchmark::DoNotOptimize(m->count);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations() * kVs.size()));
}
BENCHMARK(BM_ReadVs_Vorlan);

void BM_ReadPlayers_Vorlan(benchmark::State& state) {
    auto m = std::make_unique<PlayersList>();
    for (auto _ : state) {
        ParsePlayersList(kPlayers, *m);
        benchmark::DoNotOptimize(m->count);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations() * kPlayers.size()));
}
BENCHMARK(BM_ReadPlayers_Vorlan);

void BM_ReadWelkom_Vorlan(benchmark::State& state) {
    for (auto _ : state) {
        WelkomMessage m = ParseWelkom(kWelkom);
        benchmark::DoNotOptimize(m);
    }
    state.SetBytesProcessed(int64_t(state.iterations() * kWelkom.size()));
}
BENCHMARK(BM_ReadWelkom_Vorlan);

void BM_Classify_Vorlan(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(ClassifyDatagram(kPlayers));
        benchmark::DoNotOptimize(ClassifyDatagram(kWelkom));
    }
}
BENCHMARK(BM_Classify_Vorlan);

#ifdef VORLAN_HAVE_SIMDJSON
// ---- simdjson on-demand, same outputs ------------------------------------------------------------

namespace od = simdjson::ondemand;

template <size_t N>
void CopyName(char (&dst)[N], std::string_view v) {
    const size_t n = std::min(v.size(), N - 1);
    std::memcpy(dst, v.data(), n);
    dst[n] = '\0';
}

bool SimdRs(od::parser& parser, const simdjson::padded_string& json, RemoteSample& s) {
    od::document doc;
    if (parser.iterate(json).get(doc)) return false;
    od::object obj;
    if (doc.get_object().get(obj)) return false;
    s = RemoteSample{};
    s.q[0] = 1;
    for (auto field : obj) {
        std::string_view key;
        if (field.unescaped_key().get(key)) return false;
        od::value v = field.value();
        double d = 0;
        if (key == "t") continue;
        if (key == "name") {
            std::string_view name;
            if (!v.get_string().get(name)) CopyName(s.name, name);
        } else if (key == "tr" || key == "q") {
            float* out = key == "tr" ? s.trailer_pose : s.q;
            size_t i = 0;
            for (auto e : v.get_array()) {
                if (i < (key == "tr" ? 7u : 4u) && !e.get_double().get(d)) out[i++] = float(d);
            }
        } else if (!v.get_double().get(d)) {
            if (key == "id")
                s.id = int32_t(d);
            else if (key == "ts")
                s.ts = uint64_t(d);
            else if (key == "x")
                s.x = d;
            else if (key == "y")
                s.y = d;
            else if (key == "z")
                s.z = d;
            else if (key == "v")
                s.speed = float(d);
            else if (key == "l")
                s.lights = int32_t(d);
            else if (key == "th")
                s.horn = int32_t(d);
            else if (key == "u")
                s.truck_version = int32_t(d);
            else if (key == "rpm")
                s.rpm = float(d);
            else if (key == "gas")
                s.gas = float(d);
            else if (key == "st")
                s.steering = float(d);
            else if (key == "n")
                s.n = int32_t(d);
            else if (key == "tc")
                s.trailer = d != 0;
            else if (key == "tu")
                s.trailer_version = int32_t(d);
        }
    }
    return true;
}

void BM_ReadRs_Simdjson(benchmark::State& state) {
    od::parser parser;
    const simdjson::padded_string json(kRs);
    RemoteSample s;
    for (auto _ : state) {
        benchmark::DoNotOptimize(SimdRs(parser, json, s));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations() * kRs.size()));
}
BENCHMARK(BM_ReadRs_Simdjson);

void BM_ReadChat_Simdjson(benchmark::State& state) {
    od::parser parser;
    const simdjson::padded_string json(kChat);
    for (auto _ : state) {
        ChatMessage m;
        od::document doc;
        if (!parser.iterate(json).get(doc)) {
            for (auto field : doc.get_object()) {
                std::string_view key, sv;
                double d = 0;
                if (field.unescaped_key().get(key)) break;
                od::value v = field.value();
                if (key == "naam" && !v.get_string().get(sv))
                    m.name = sv;
                else if (key == "tekst" && !v.get_string().get(sv))
                    m.text = sv;
                else if (key == "soort" && !v.get_string().get(sv))
                    m.kind = sv == "mededeling" ? kChatAnnouncement : sv == "systeem" ? kChatSystem : kChatOrdinary;
                else if (key == "id" && !v.get_double().get(d))
                    m.sender_id = int32_t(d);
                else if (key == "nr" && !v.get_double().get(d))
                    m.number = uint32_t(d);
            }
        }
        benchmark::DoNotOptimize(m);
    }
    state.SetBytesProcessed(int64_t(state.iterations() * kChat.size()));
}
BENCHMARK(BM_ReadChat_Simdjson);

void BM_ReadVs_Simdjson(benchmark::State& state) {
    od::parser parser;
    const simdjson::padded_string json(kVs);
    auto m = std::make_unique<VsMessage>();
    for (auto _ : state) {
        m->count = 0;
        od::document doc;
        if (!parser.iterate(json).get(doc)) {
            for (auto field : doc.get_object()) {
                std::string_view key;
                double d = 0;
                if (field.unescaped_key().get(key)) break;
                if (key == "ts" && !field.value().get_double().get(d)) m->ts = uint64_t(d);
                if (key != "a") continue;
                for (auto row : field.value().get_array()) {
                    double v[10];
                    size_t n = 0;
                    for (auto e : row.get_array()) {
                        if (n < 10 && !e.get_double().get(d)) v[n++] = d;
                    }
                    if (n < 9 || m->count >= kMaxVsRows) continue;
                    TrafficRow& r = m->rows[m->count++];
                    r.vehicle_id = uint32_t(v[0]);
                    r.kind = uint32_t(v[1]);
                    r.x = v[2];
                    r.y = v[3];
                    r.z = v[4];
                    for (int i = 0; i < 4; ++i) r.q[i] = float(v[5 + i]);
                    r.speed = n >= 10 ? float(v[9]) : 0.0f;
                }
            }
        }
        benchmark::DoNotOptimize(m->count);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations() * kVs.size()));
}
BENCHMARK(BM_ReadVs_Simdjson);

void BM_ReadPlayers_Simdjson(benchmark::State& state) {
    od::parser parser;
    const simdjson::padded_string json(kPlayers);
    auto m = std::make_unique<PlayersList>();
    for (auto _ : state) {
        m->count = 0;
        od::document doc;
        if (!parser.iterate(json).get(doc)) {
            for (auto field : doc.get_object()) {
                std::string_view key;
                double d = 0;
                if (field.unescaped_key().get(key)) break;
                if (key == "you" && !field.value().get_double().get(d))
                    m->you = int32_t(d);
                else if (key == "online" && !field.value().get_double().get(d))
                    m->online = int32_t(d);
                else if (key == "players") {
                    for (auto player : field.value().get_array()) {
                        if (m->count >= kPlayerListCapacity) break;
                        PlayerEntry& e = m->entries[m->count++];
                        e = PlayerEntry{};
                        for (auto pf : player.get_object()) {
                            std::string_view k, sv;
                            bool b = false;
                            if (pf.unescaped_key().get(k)) break;
                            od::value v = pf.value();
                            if (k == "name" && !v.get_string().get(sv))
                                CopyName(e.name, sv);
                            else if (k == "paused" && !v.get_bool().get(b))
                                e.paused = b;
                            else if (!v.get_double().get(d)) {
                                if (k == "id")
                                    e.id = int32_t(d);
                                else if (k == "x")
                                    e.x = d;
                                else if (k == "y")
                                    e.y = d;
                                else if (k == "z")
                                    e.z = d;
                                else if (k == "h")
                                    e.heading = float(d);
                                else if (k == "v")
                                    e.speed = float(d);
                            }
                        }
                    }
                }
            }
        }
        benchmark::DoNotOptimize(m->count);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations() * kPlayers.size()));
}
BENCHMARK(BM_ReadPlayers_Simdjson);

void BM_ReadWelkom_Simdjson(benchmark::State& state) {
    od::parser parser;
    const simdjson::padded_string json(kWelkom);
    for (auto _ : state) {
        WelkomMessage m;
        od::document doc;
        if (!parser.iterate(json).get(doc)) {
            for (auto field : doc.get_object()) {
                std::string_view key, sv;
                double d = 0;
                if (field.unescaped_key().get(key)) break;
                od::value v = field.value();
                if (key == "server" && !v.get_string().get(sv))
                    m.server = CutUtf8(sv, kMaxServerNameBytes);
                else if (key == "tekst" && !v.get_string().get(sv))
                    m.text = CutUtf8(sv, kMaxTextBytes);
                else if (key == "id" && !v.get_double().get(d))
                    m.id = int32_t(d);
                else if (key == "admin" && !v.get_double().get(d))
                    m.admin = d == 1;
                else if (key == "spelers" && !v.get_double().get(d))
                    m.players = int32_t(d);
                else if (key == "max" && !v.get_double().get(d))
                    m.max_players = int32_t(d);
            }
        }
        benchmark::DoNotOptimize(m);
    }
    state.SetBytesProcessed(int64_t(state.iterations() * kWelkom.size()));
}
BENCHMARK(BM_ReadWelkom_Simdjson);
#endif

}  // namespace
}  // namespace vorlan
