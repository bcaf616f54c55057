// Relaying: what one admitted player sends that the others (or the server's own books) need.
#include "tools/devserver/server.h"

#include <algorithm>
#include <cmath>

#include "protocol/utf8.h"
#include "tools/devserver/server_internal.h"

namespace vorlan::devserver {

using namespace detail;

void Server::OnState(Player& p, const JsonMessage& m, uint64_t now) {
    auto x = m.Number("x");
    auto z = m.Number("z");
    if (!x || !z) {
        ++stats_.malformed;
        return;
    }
    p.has_pos = true;
    p.last_state = now;
    p.x = *x;
    p.z = *z;
    p.y = m.Number("y").value_or(p.y);
    p.h = m.Number("h").value_or(p.h);
    p.v = m.Number("v").value_or(0);
    p.paused = m.Flag("paused");
    if (cells_.size() < kMaxCells) {
        double cx = std::floor(p.x / config_.cell_size), cz = std::floor(p.z / config_.cell_size);
        if (std::fabs(cx) < 1e6 && std::fabs(cz) < 1e6)
            cells_.insert({static_cast<int32_t>(cx), static_cast<int32_t>(cz)});
    }

    // The sample's own server time when the sender's clock is in sync; otherwise ours.
    uint64_t ts = now;
    if (auto cts = m.Number("ts"); cts && *cts >= 0 && std::fabs(*cts - static_cast<double>(now)) <= 10000)
        ts = static_cast<uint64_t>(*cts);

    // Built twice when the player asked for a fake follower: once for the others, once (under
    // another id, replayed later) for himself.
    auto build = [&](uint32_t id, uint64_t sample_ts, const std::string& name) {
        JsonWriter w("rs");
        w.Uint("id", id).Uint("ts", sample_ts);
        w.Fixed("x", p.x, 3);
        w.Fixed("y", p.y, 3);
        w.Fixed("z", p.z, 3);
        if (auto h = m.Number("h")) w.Fixed("h", *h, 4);
        if (auto v = m.Number("p")) w.Fixed("p", *v, 4);
        if (auto v = m.Number("r")) w.Fixed("r", *v, 4);
        w.Fixed("v", p.v, 2);
        w.Uint("l", ToU32(m.Number("l").value_or(0)) & 0x3FF);
        w.Uint("th", ToU32(m.Number("th").value_or(0)) & 3);
        if (p.truck_version) w.Uint("u", p.truck_version);
        if (p.trailer_version) w.Uint("tu", p.trailer_version);
        if (auto v = m.Number("rpm")) w.Fixed("rpm", *v, 0);
        if (auto v = m.Number("gas")) w.Fixed("gas", *v, 2);
        if (auto v = m.Number("st")) w.Fixed("st", std::clamp(*v, -1.0, 1.0), 3);
        if (auto v = m.Number("n")) w.Uint("n", ToU32(*v));
        auto tr = m.Numbers("tr");
        if (m.Number("tc").value_or(0) != 0 && tr && tr->size() == 7) {
            std::string arr = "[";
            for (size_t i = 0; i < 7; ++i) {
                if (i) arr += ',';
                AppendFixed(arr, (*tr)[i], i < 3 ? 3 : 5);
            }
            arr += ']';
            w.Uint("tc", 1).Raw("tr", arr);
        }
        auto q = m.Numbers("q");
        if (q && q->size() == 4) {
            std::string arr = "[";
            for (size_t i = 0; i < 4; ++i) {
                if (i) arr += ',';
                AppendFixed(arr, (*q)[i], 5);
            }
            arr += ']';
            w.Raw("q", arr);
        }
        w.Bool("paused", p.paused);
        w.Str("name", name);
        return w.Finish();
    };
    Broadcast(build(p.id, ts, p.name), p.id);

    // "nep":1: a fake player drives the same road a few seconds behind the sender, seen only by
    // him, so that one player alone can try remote trucks.
    if (m.Flag("nep") && p.fake_queue.size() < 200) {
        p.fake_queue.push_back({now + kFakeDelayMs, build(kFakeIdBase + p.id, ts + kFakeDelayMs,
                                                          std::string(CutUtf8(p.name, 25)) + " (nep)")});
    }
    ReleaseFakes(p, now);
}

void Server::ReleaseFakes(Player& p, uint64_t now) {
    while (!p.fake_queue.empty() && p.fake_queue.front().first <= now) {
        Send(p.addr, std::move(p.fake_queue.front().second));
        p.fake_queue.pop_front();
    }
}

void Server::OnClock(Player& p, const JsonMessage& m, uint64_t now) {
    auto c = m.Number("c");
    if (!c || *c < 0 || *c > 9.0e15) {
        ++stats_.malformed;
        return;
    }
    if (auto rtt = m.Number("rtt"); rtt && *rtt > 0 && *rtt < 60000) p.rtt = static_cast<int>(*rtt);
    Send(p.addr, JsonWriter("clock_reply").Uint("c", static_cast<uint64_t>(*c)).Uint("s", now).Finish());
}

void Server::OnJob(Player& p, const JsonMessage& m) {
    static const char* kKeys[10] = {"lading_id", "lading",          "van_bedrijf_id", "van_bedrijf",  "van_stad_id",
                                    "van_stad",  "naar_bedrijf_id", "naar_bedrijf",   "naar_stad_id", "naar_stad"};
    Job job;
    job.active = m.Flag("actief");
    if (job.active) {
        for (int i = 0; i < 10; ++i) job.fields[i] = CleanField(m.String(kKeys[i]).value_or(""), 48);
        job.income = static_cast<uint64_t>(std::clamp(m.Number("inkomen").value_or(0), 0.0, 1e15));
        job.km = ToU32(m.Number("km").value_or(0));
        job.loaded = m.Flag("geladen");
    }
    p.job = job;
}

void Server::OnDelivery(Player& p, const JsonMessage& m) {
    std::string kind = m.String("soort").value_or("");
    if (kind != "afgeleverd" && kind != "geannuleerd") {
        ++stats_.malformed;
        return;
    }
    Delivery d;
    d.time = wall_ms_();
    d.who = p.name;
    d.kind = kind;
    d.cargo = CleanField(m.String("lading").value_or(""), 48);
    d.from = CleanField(m.String("van").value_or(""), 48);
    d.to = CleanField(m.String("naar").value_or(""), 48);
    d.revenue = static_cast<int64_t>(std::clamp(m.Number("opbrengst").value_or(0), -1e15, 1e15));
    d.km = static_cast<int>(std::clamp(m.Number("km").value_or(0), 0.0, 1e7));
    d.damage = std::clamp(m.Number("schade").value_or(0), 0.0, 1.0);
    Log("vracht van #%u %s: %s %s, %lld", p.id, p.name.c_str(), kind.c_str(), d.cargo.c_str(),
        static_cast<long long>(d.revenue));
    deliveries_.push_back(std::move(d));
    while (deliveries_.size() > kMaxDeliveries) deliveries_.pop_front();
}

void Server::OnTraffic(Player& p, const JsonMessage& m) {
    if (p.id != leader_ || !config_.shared_traffic) return;
    const JsonValue* a = m.Find("a");
    if (!a || a->kind != JsonValue::Kind::Array) {
        ++stats_.malformed;
        return;
    }
    std::string rows = "[";
    size_t count = 0;
    for (const JsonValue& row : a->items) {
        if (count >= 64) break;
        if (row.kind != JsonValue::Kind::Array || row.items.size() < 9 || row.items.size() > 10) continue;
        bool ok = true;
        for (const JsonValue& v : row.items) ok = ok && v.kind == JsonValue::Kind::Number && v.finite;
        if (!ok) continue;
        if (count) rows += ',';
        rows += '[';
        rows += std::to_string(ToU32(row.items[0].number));
        rows += ',';
        rows += std::to_string(ToU32(row.items[1].number));
        for (size_t i = 2; i < 10; ++i) {
            rows += ',';
            double v = i < row.items.size() ? row.items[i].number : 0;
            AppendFixed(rows, v, i < 5 ? 3 : (i < 9 ? 5 : 2));
        }
        rows += ']';
        ++count;
    }
    rows += ']';
    uint64_t ts = static_cast<uint64_t>(std::clamp(m.Number("ts").value_or(0), 0.0, 9.0e15));
    Broadcast(JsonWriter("vs").Uint("ts", ts).Raw("a", rows).Finish(), p.id);
}

void Server::OnChat(Player& p, const JsonMessage& m, uint64_t now) {
    std::string text = CleanText(m.String("tekst").value_or(""), 255);
    if (text.find_first_not_of(' ') == std::string::npos) return;
    if (auto it = muted_.find(p.key_hash); it != muted_.end()) {
        if (it->second > now) {
            SystemLine(p, "Je bent gedempt: je chatregels gaan niet naar de anderen.");
            return;
        }
        muted_.erase(it);
        store_.RemoveMute(p.key_hash);
    }
    ChatToAll(nullptr, p.id, p.name, text);
    Log("chat #%u %s: %s", p.id, p.name.c_str(), text.c_str());
}

}  // namespace vorlan::devserver
