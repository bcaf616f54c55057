// Client messages. Numbers are written with std::to_chars, which gives the same digits as printf's
// "%.Nf" but never a locale's decimal comma (the plug-in runs inside the game, whose locale is not
// ours to rely on).
//
// Index
//   TextWriter      bounded appender used by every formatter
//   Sanitising      EscapeText, CleanValue, DLC names, mods digest
//   Pose maths      quaternions, relative trailer pose, lights mask
//   Formatters      hello, test hello, state, clock, alive, job, vracht, chat, beheer, vk
#include "protocol/messages.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <numbers>

namespace vorlan {
namespace {

// Appends into a fixed buffer; once something does not fit (room for the final zero byte
// included) the writer is marked full and Finish() yields 0.
class TextWriter {
public:
    TextWriter(char* out, size_t capacity) : out_(out), cap_(capacity) {}

    TextWriter& Raw(std::string_view s) {
        if (full_ || s.size() >= cap_ - len_) {
            full_ = true;
            return *this;
        }
        if (!s.empty()) std::memcpy(out_ + len_, s.data(), s.size());  // an empty view may hold null
        len_ += s.size();
        return *this;
    }
    TextWriter& Fixed(double v, int precision) {
        char tmp[352];
        auto r = std::to_chars(tmp, tmp + sizeof tmp, v, std::chars_format::fixed, precision);
        if (r.ec != std::errc()) {
            full_ = true;
            return *this;
        }
        return Raw(std::string_view(tmp, r.ptr - tmp));
    }
    template <class Int>
    TextWriter& Integer(Int v) {
        char tmp[24];
        auto r = std::to_chars(tmp, tmp + sizeof tmp, v);
        return Raw(std::string_view(tmp, r.ptr - tmp));
    }
    TextWriter& Bool(bool v) { return Raw(v ? "true" : "false"); }
    TextWriter& Escaped(std::string_view text) {
        if (full_ || EscapedSize(text) >= cap_ - len_) {
            full_ = true;
            return *this;
        }
        len_ += EscapeTextInto(text, out_ + len_, cap_ - len_);
        return *this;
    }
    // Length of the finished text (zero-terminated in the buffer), 0 when it did not fit.
    size_t Finish() {
        if (full_ || len_ == 0) {
            if (cap_) out_[0] = '\0';
            return 0;
        }
        out_[len_] = '\0';
        return len_;
    }

    static size_t EscapedSize(std::string_view text) {
        size_t n = 0;
        for (unsigned char c : text) n += (c == '"' || c == '\\') ? 2 : 1;
        return n;
    }

private:
    char* out_;
    size_t cap_;
    size_t len_ = 0;
    bool full_ = false;
};

bool IsHex(unsigned char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (Lower(a[i]) != Lower(b[i])) return false;
    }
    return true;
}

}  // namespace

// ---- Sanitising ----------------------------------------------------------------------------------

size_t EscapeTextInto(std::string_view text, char* out, size_t capacity) {
    size_t n = 0;
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            if (n + 2 > capacity) break;
            out[n++] = '\\';
            out[n++] = char(c);
        } else {
            if (n + 1 > capacity) break;
            out[n++] = c < 0x20 ? ' ' : char(c);
        }
    }
    return n;
}

std::string EscapeText(std::string_view text) {
    std::string s;
    s.resize(TextWriter::EscapedSize(text));
    s.resize(EscapeTextInto(text, s.data(), s.size()));
    return s;
}

std::string CleanValue(std::string_view text) {
    std::string s;
    s.reserve(text.size());
    for (unsigned char c : text) {
        if (c < 0x20 || c == '"' || c == '\\') continue;
        s.push_back(char(c));
    }
    s.resize(CutUtf8(s, kMaxCleanValueBytes).size());
    return s;
}

std::string CleanDlcName(std::string_view text) {
    std::string s;
    for (unsigned char c : text) {
        if (c >= 0x21 && c <= 0x7E && c != '"' && c != '\\' && c != ',') s.push_back(char(c));
    }
    return s;
}

std::string DlcNameFromFile(std::string_view file_name) {
    if (file_name.size() <= 8) return {};
    if (!EqualsNoCase(file_name.substr(0, 4), "dlc_")) return {};
    if (!EqualsNoCase(file_name.substr(file_name.size() - 4), ".scs")) return {};
    return CleanDlcName(file_name.substr(4, file_name.size() - 8));
}

bool AppendDlcName(std::string& list, std::string_view name) {
    if (name.empty()) return false;
    const size_t extra = name.size() + (list.empty() ? 0 : 1);
    if (list.size() + extra > kMaxDlcListBytes) return false;
    if (!list.empty()) list.push_back(',');
    list.append(name);
    return true;
}

std::string CleanModsDigest(std::string_view text) {
    std::string s;
    for (char c : text) {
        if (s.size() == 64) break;
        if (IsHex(static_cast<unsigned char>(c))) s.push_back(Lower(c));
    }
    return s;
}

// ---- Pose maths ----------------------------------------------------------------------------------

Quat QuatFromTurns(double heading, double pitch, double roll) {
    const double h = heading * std::numbers::pi, p = pitch * std::numbers::pi, r = roll * std::numbers::pi;
    const double ch = std::cos(h), sh = std::sin(h), cp = std::cos(p), sp = std::sin(p), cr = std::cos(r),
                 sr = std::sin(r);
    Quat q;
    q.w = ch * cp * cr + sh * sp * sr;
    q.x = ch * sp * cr + sh * cp * sr;
    q.y = sh * cp * cr - ch * sp * sr;
    q.z = ch * cp * sr - sh * sp * cr;
    return q;
}

Quat QuatMultiply(const Quat& a, const Quat& b) {
    Quat q;
    q.w = a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z;
    q.x = a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y;
    q.y = a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x;
    q.z = a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w;
    return q;
}

Quat QuatConjugate(const Quat& q) { return Quat{q.w, -q.x, -q.y, -q.z}; }

Vec3 RotateByInverse(const Quat& q, const Vec3& d) {
    // Rotation by the conjugate: u = its vector part, t = 2 (u x d), d' = d + w t + u x t.
    const Vec3 u{-q.x, -q.y, -q.z};
    const Vec3 t{2 * (u.y * d.z - u.z * d.y), 2 * (u.z * d.x - u.x * d.z), 2 * (u.x * d.y - u.y * d.x)};
    const Vec3 ut{u.y * t.z - u.z * t.y, u.z * t.x - u.x * t.z, u.x * t.y - u.y * t.x};
    return Vec3{d.x + q.w * t.x + ut.x, d.y + q.w * t.y + ut.y, d.z + q.w * t.z + ut.z};
}

std::optional<TrailerPose> RelativeTrailerPose(const Vec3& truck_position, const Quat& truck_rotation,
                                               const Vec3& trailer_position, const Quat& trailer_rotation) {
    const Vec3 d{trailer_position.x - truck_position.x, trailer_position.y - truck_position.y,
                 trailer_position.z - truck_position.z};
    // Written as "not within" so that a NaN component also drops the tail.
    if (!(std::fabs(d.x) <= kTrailerTailRange && std::fabs(d.y) <= kTrailerTailRange &&
          std::fabs(d.z) <= kTrailerTailRange)) {
        return std::nullopt;
    }
    TrailerPose pose;
    pose.position = RotateByInverse(truck_rotation, d);
    pose.rotation = QuatMultiply(QuatConjugate(truck_rotation), trailer_rotation);
    return pose;
}

uint32_t LightsMask(const LightInputs& in) {
    uint32_t m = 0;
    if (in.parking) m |= 0x001;
    if (in.low_beam) m |= 0x002;
    if (in.high_beam) m |= 0x004;
    if (in.brake) m |= 0x008;
    if (in.reverse) m |= 0x010;
    if (in.left_indicator) m |= 0x020;
    if (in.right_indicator) m |= 0x040;
    if (in.hazard) m |= 0x080;
    if (in.beacon) m |= 0x100;
    if (in.aux_front != 0 || in.aux_roof != 0) m |= 0x200;
    return m;
}

// ---- Formatters ----------------------------------------------------------------------------------

size_t FormatHello(const HelloMessage& m, char (&out)[kHelloBufferSize]) {
    TextWriter w(out, sizeof out);
    w.Raw("{\"t\":\"hello\",\"pv\":").Integer(kProtocolVersion).Raw(",\"cv\":").Integer(kClientVersion);
    w.Raw(",\"name\":\"").Raw(m.name).Raw("\",\"sleutel\":\"").Raw(m.sleutel);
    w.Raw("\",\"dlc\":\"").Raw(m.dlc).Raw("\",\"mods\":\"").Raw(m.mods).Raw("\"");
    if (m.traffic) w.Raw(",\"vk\":1");
    w.Raw("}");
    return w.Finish();
}

size_t FormatTestHello(const TestHelloMessage& m, char (&out)[kHelloBufferSize]) {
    TextWriter w(out, sizeof out);
    w.Raw("{\"t\":\"hello\",\"pv\":").Integer(kProtocolVersion).Raw(",\"cv\":").Integer(kClientVersion);
    w.Raw(",\"name\":\"").Raw(m.name).Raw("\",\"sleutel\":\"").Raw(m.sleutel);
    w.Raw("\",\"dlc\":\"\",\"mods\":\"").Raw(m.mods).Raw("\",\"proef\":1}");
    return w.Finish();
}

size_t FormatState(const StateMessage& m, char (&out)[kStateBufferSize]) {
    const Quat q = QuatFromTurns(m.heading, m.pitch, m.roll);
    TextWriter w(out, sizeof out);
    w.Raw("{\"t\":\"state\",\"name\":\"").Raw(m.name).Raw("\",\"x\":").Fixed(m.x, 3);
    w.Raw(",\"y\":").Fixed(m.y, 3).Raw(",\"z\":").Fixed(m.z, 3);
    w.Raw(",\"h\":").Fixed(m.heading, 4).Raw(",\"p\":").Fixed(m.pitch, 4);
    w.Raw(",\"r\":").Fixed(m.roll, 4).Raw(",\"v\":").Fixed(m.speed, 2);
    w.Raw(",\"paused\":").Bool(m.paused);
    w.Raw(",\"q\":[").Fixed(q.w, 5).Raw(",").Fixed(q.x, 5).Raw(",").Fixed(q.y, 5).Raw(",");
    w.Fixed(q.z, 5).Raw("]");
    w.Raw(",\"l\":").Integer(m.lights).Raw(",\"th\":").Integer(m.horn & 3u);
    w.Raw(",\"rpm\":").Fixed(m.rpm, 0).Raw(",\"gas\":").Fixed(m.gas, 2);
    w.Raw(",\"st\":").Fixed(m.steering, 3).Raw(",\"ts\":").Integer(m.ts);
    w.Raw(",\"n\":").Integer(m.n);
    if (m.nep) w.Raw(",\"nep\":1");
    if (m.trailer_attached) {
        const auto pose = RelativeTrailerPose(Vec3{m.x, m.y, m.z}, q, Vec3{m.trailer_x, m.trailer_y, m.trailer_z},
                                              QuatFromTurns(m.trailer_heading, m.trailer_pitch, m.trailer_roll));
        if (pose) {
            w.Raw(",\"tc\":1,\"tr\":[").Fixed(pose->position.x, 3).Raw(",");
            w.Fixed(pose->position.y, 3).Raw(",").Fixed(pose->position.z, 3).Raw(",");
            w.Fixed(pose->rotation.w, 5).Raw(",").Fixed(pose->rotation.x, 5).Raw(",");
            w.Fixed(pose->rotation.y, 5).Raw(",").Fixed(pose->rotation.z, 5).Raw("]");
        }
    }
    w.Raw("}");
    return w.Finish();
}

size_t FormatClock(std::string_view name, uint64_t client_ms, double rtt_ms, char (&out)[kClockBufferSize]) {
    TextWriter w(out, sizeof out);
    w.Raw("{\"t\":\"clock\",\"name\":\"").Raw(name).Raw("\",\"c\":").Integer(client_ms);
    w.Raw(",\"rtt\":").Fixed(rtt_ms < 0 ? 0.0 : rtt_ms, 0).Raw("}");
    return w.Finish();
}

size_t FormatAlive(std::string_view name, char (&out)[kAliveBufferSize]) {
    TextWriter w(out, sizeof out);
    w.Raw("{\"t\":\"alive\",\"name\":\"").Raw(name).Raw("\"}");
    return w.Finish();
}

size_t FormatJob(std::string_view name, const JobMessage& job, char (&out)[kJobBufferSize]) {
    TextWriter w(out, sizeof out);
    w.Raw("{\"t\":\"job\",\"name\":\"").Raw(name).Raw("\",\"actief\":");
    if (!job.active) {
        w.Raw("false}");
        return w.Finish();
    }
    w.Raw("true");
    const std::pair<const char*, std::string_view> texts[] = {
        {",\"lading_id\":\"", job.cargo_id},
        {"\",\"lading\":\"", job.cargo},
        {"\",\"van_bedrijf_id\":\"", job.source_company_id},
        {"\",\"van_bedrijf\":\"", job.source_company},
        {"\",\"van_stad_id\":\"", job.source_city_id},
        {"\",\"van_stad\":\"", job.source_city},
        {"\",\"naar_bedrijf_id\":\"", job.destination_company_id},
        {"\",\"naar_bedrijf\":\"", job.destination_company},
        {"\",\"naar_stad_id\":\"", job.destination_city_id},
        {"\",\"naar_stad\":\"", job.destination_city},
    };
    for (const auto& [prefix, value] : texts) w.Raw(prefix).Raw(CleanValue(value));
    w.Raw("\",\"inkomen\":").Integer(job.income).Raw(",\"km\":").Integer(job.planned_km);
    w.Raw(",\"geladen\":").Bool(job.loaded).Raw("}");
    return w.Finish();
}

size_t FormatVracht(std::string_view name, const VrachtMessage& m, char (&out)[kVrachtBufferSize]) {
    TextWriter w(out, sizeof out);
    w.Raw("{\"t\":\"vracht\",\"name\":\"").Raw(name);
    w.Raw("\",\"soort\":\"").Raw(m.delivered ? "afgeleverd" : "geannuleerd");
    w.Raw("\",\"lading\":\"").Raw(m.cargo).Raw("\",\"van\":\"").Raw(m.source_city);
    w.Raw("\",\"naar\":\"").Raw(m.destination_city).Raw("\",\"opbrengst\":").Integer(m.revenue);
    w.Raw(",\"km\":").Fixed(m.km, 0).Raw(",\"schade\":").Fixed(m.damage, 3);
    w.Raw(",\"x\":").Fixed(m.x, 1).Raw(",\"z\":").Fixed(m.z, 1).Raw("}");
    return w.Finish();
}

size_t FormatChat(std::string_view text, char (&out)[kChatBufferSize]) {
    TextWriter w(out, sizeof out);
    w.Raw("{\"t\":\"chat\",\"tekst\":\"").Escaped(CutUtf8(text, kMaxChatTextBytes)).Raw("\"}");
    return w.Finish();
}

size_t FormatBeheer(std::string_view action, uint32_t target_id, uint32_t minutes, std::string_view reason,
                    char (&out)[kBeheerBufferSize]) {
    // The head (up to the opening quote of "tekst") has its own 128-byte limit.
    char head[kBeheerHeadSize];
    TextWriter h(head, sizeof head);
    h.Raw("{\"t\":\"beheer\",\"doe\":\"").Escaped(CutUtf8(action, kMaxAdminActionBytes));
    h.Raw("\",\"id\":").Integer(target_id).Raw(",\"minuten\":").Integer(minutes);
    h.Raw(",\"tekst\":\"");
    const size_t head_len = h.Finish();
    if (head_len == 0) return 0;
    TextWriter w(out, sizeof out);
    w.Raw(std::string_view(head, head_len)).Escaped(CutUtf8(reason, kMaxAdminReasonBytes)).Raw("\"}");
    return w.Finish();
}

std::vector<std::string> BuildTrafficBatch(uint64_t server_ts, uint32_t batch_number,
                                           std::span<const TrafficRow> rows) {
    if (rows.size() > kTrafficRowsPerBatch) rows = rows.first(kTrafficRowsPerBatch);
    char head_buf[96];
    TextWriter h(head_buf, sizeof head_buf);
    h.Raw("{\"t\":\"vk\",\"ts\":").Integer(server_ts).Raw(",\"n\":").Integer(batch_number);
    h.Raw(",\"a\":[");
    const std::string head(head_buf, h.Finish());

    std::vector<std::string> datagrams;
    size_t i = 0;
    do {
        std::string d = head;
        const size_t end = std::min(rows.size(), i + kTrafficRowsPerDatagram);
        for (size_t k = i; k < end; ++k) {
            const TrafficRow& r = rows[k];
            // Room for the widest possible row (three doubles near their limit) so that no row is
            // ever dropped from the growing datagram.
            char row[1216];
            TextWriter w(row, sizeof row);
            w.Raw(k == i ? "[" : ",[").Integer(r.vehicle_id).Raw(",").Integer(r.kind).Raw(",");
            w.Fixed(r.x, 3).Raw(",").Fixed(r.y, 3).Raw(",").Fixed(r.z, 3).Raw(",");
            w.Fixed(double(r.q[0]), 5).Raw(",").Fixed(double(r.q[1]), 5).Raw(",");
            w.Fixed(double(r.q[2]), 5).Raw(",").Fixed(double(r.q[3]), 5).Raw(",");
            w.Fixed(double(r.speed), 2).Raw("]");
            const size_t n = w.Finish();
            d.append(row, n);
        }
        d += "]}";
        datagrams.push_back(std::move(d));
        i = end;
    } while (i < rows.size());
    return datagrams;
}

}  // namespace vorlan
