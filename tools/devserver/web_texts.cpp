// The web files the server generates from its live state, and the players' appearance files.
#include "tools/devserver/server.h"

#include <cstdio>

#include "tools/devserver/server_internal.h"

namespace vorlan::devserver {

bool IsTextSii(std::string_view body) {
    if (body.find('\0') != std::string_view::npos) return false;
    size_t i = 0;
    while (i < body.size()) {
        unsigned char c = static_cast<unsigned char>(body[i]);
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == 0xEF || c == 0xBB || c == 0xBF)
            ++i;
        else
            break;
    }
    return body.size() - i >= 8 && body.substr(i, 8) == "SiiNunit";
}

// ---- Web texts ----------------------------------------------------------------------------------

std::string Server::TabletText(uint64_t now) {
    std::lock_guard lock(mu_);
    std::string out = "O\t" + std::to_string(players_.size()) + "\n";
    out += "N\t" + CleanField(config_.name, 63) + "\n";
    for (const auto& [id, p] : players_) {
        const bool in_world = p.has_pos && now < p.last_state + 3000;
        out += "P\t" + std::to_string(id) + "\t" + p.name + "\t" + (in_world ? "1" : "0") + "\t";
        AppendFixed(out, p.x, 1);
        out += '\t';
        AppendFixed(out, p.z, 1);
        out += '\t';
        AppendFixed(out, p.h, 4);
        out += '\t';
        AppendFixed(out, p.v, 2);
        out += '\t';
        out += p.job.active ? "1" : "0";
        for (const std::string& f : p.job.fields) out += "\t" + f;
        out +=
            "\t" + std::to_string(p.job.income) + "\t" + std::to_string(p.job.km) + "\t" + (p.job.loaded ? "1" : "0");
        out += "\t" + (p.rtt >= 0 ? std::to_string(p.rtt) : std::string());
        std::string tag, colour;
        if (auto c = store_.CompanyOf(p.key_hash)) {
            tag = CleanField(c->tag, 8);
            colour = CleanField(c->colour, 6);
        }
        out += std::string("\t") + (p.admin ? "1" : "0") + "\t" + tag + "\t" + colour + "\n";
    }
    for (const Delivery& d : deliveries_) {
        char nums[128];
        std::snprintf(nums, sizeof nums, "\t%lld\t%d\t%.3f", static_cast<long long>(d.revenue), d.km, d.damage);
        out += "L\t" + std::to_string(d.time) + "\t" + d.who + "\t" + d.kind + "\t" + d.cargo + "\t" + d.from + "\t" +
               d.to + nums + "\n";
    }
    return out;
}

std::string Server::KaartText() {
    std::lock_guard lock(mu_);
    std::string out = "V " + std::to_string(config_.cell_size) + "\n";
    for (const City& c : config_.cities) {
        out += "S\t" + CleanField(c.id, 64) + "\t" + CleanField(c.name, 64) + "\t";
        AppendFixed(out, c.x, 1);
        out += '\t';
        AppendFixed(out, c.z, 1);
        out += '\n';
    }
    for (const auto& [cx, cz] : cells_) out += std::to_string(cx) + " " + std::to_string(cz) + "\n";
    return out;
}

std::string Server::BotsvrijText() const {
    std::string out = "# botsvrije zones: x z straal\n";
    for (const Zone& z : config_.zones) {
        if (!(z.radius > 0)) continue;
        AppendFixed(out, z.x, 1);
        out += ' ';
        AppendFixed(out, z.z, 1);
        out += ' ';
        AppendFixed(out, z.radius, 1);
        out += '\n';
    }
    return out;
}

UploadResult Server::UploadAppearance(const Peer& from, uint32_t id, bool trailer, const std::string& body,
                                      uint32_t& version) {
    std::lock_guard lock(mu_);
    Player* p = FindById(id);
    if (!p) return UploadResult::UnknownPlayer;
    if (!p->addr.SameHost(from)) return UploadResult::NotYours;
    if (body.size() > config_.max_appearance_bytes) return UploadResult::TooLarge;
    if (!IsTextSii(body)) return UploadResult::NotSii;
    std::string& slot = trailer ? p->trailer_sii : p->truck_sii;
    uint32_t& ver = trailer ? p->trailer_version : p->truck_version;
    // The same file again (the 60 s refresh) keeps its version: nobody needs to fetch it again.
    if (slot != body || ver == 0) {
        slot = body;
        ++ver;
        Log("uiterlijk van #%u %s%s: versie %u (%zu bytes)", id, p->name.c_str(), trailer ? " (trailer)" : "", ver,
            body.size());
    }
    version = ver;
    return UploadResult::Ok;
}

std::optional<std::string> Server::Appearance(uint32_t id, bool trailer) {
    std::lock_guard lock(mu_);
    Player* p = FindById(id);
    if (!p) return std::nullopt;
    const std::string& s = trailer ? p->trailer_sii : p->truck_sii;
    if (s.empty()) return std::nullopt;
    return s;
}

}  // namespace vorlan::devserver
