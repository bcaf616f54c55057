#include "tools/devserver/web.h"

#include <httplib.h>

#include <fstream>
#include <memory>
#include <mutex>
#include <system_error>

#include "tools/devserver/server.h"

namespace vorlan::devserver {

namespace fs = std::filesystem;

namespace {

constexpr const char* kText = "text/plain; charset=utf-8";

bool ParseId(const std::string& s, uint32_t& out) {
    if (s.empty() || s.size() > 10) return false;
    uint64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<uint64_t>(c - '0');
    }
    if (v == 0 || v > 0xFFFFFFFFu) return false;
    out = static_cast<uint32_t>(v);
    return true;
}

const char* MimeFor(const fs::path& p) {
    std::string ext = p.extension().string();
    if (ext == ".json") return "application/json";
    if (ext == ".txt") return kText;
    return "application/octet-stream";
}

// Streams the file in pieces; the library answers a Range request with 206 and the piece asked.
void ServeFile(const fs::path& file, httplib::Response& res) {
    std::error_code ec;
    uint64_t size = fs::file_size(file, ec);
    auto in = std::make_shared<std::ifstream>(file, std::ios::binary);
    if (ec || !*in) {
        res.status = 404;
        return;
    }
    res.set_content_provider(static_cast<size_t>(size), MimeFor(file),
                             [in](size_t offset, size_t length, httplib::DataSink& sink) {
                                 char buf[64 * 1024];
                                 size_t n = std::min(length, sizeof buf);
                                 in->clear();
                                 in->seekg(static_cast<std::streamoff>(offset));
                                 in->read(buf, static_cast<std::streamsize>(n));
                                 std::streamsize got = in->gcount();
                                 if (got <= 0) return false;
                                 return sink.write(buf, static_cast<size_t>(got));
                             });
}

// "/wegen.txt" announces the road map with its size and hash; worked out from "wegen.bin" when
// the folder holds no announcement of its own, and cached until the file changes.
struct RoadMapAnnouncement {
    std::mutex mu;
    uint64_t size = 0;
    fs::file_time_type time{};
    std::string text;
};

}  // namespace

fs::path ResolveServedFile(const fs::path& root, const std::string& url_path) {
    if (root.empty() || url_path.empty() || url_path[0] != '/') return {};
    if (url_path.find('\\') != std::string::npos || url_path.find('\0') != std::string::npos) return {};
    fs::path rel;
    size_t start = 1;
    while (start <= url_path.size()) {
        size_t end = url_path.find('/', start);
        if (end == std::string::npos) end = url_path.size();
        std::string seg = url_path.substr(start, end - start);
        if (seg.empty() || seg[0] == '.' || seg.find(':') != std::string::npos) return {};
        rel /= seg;
        start = end + 1;
    }
    if (rel.empty()) return {};
    std::error_code ec;
    fs::path base = fs::canonical(root, ec);
    if (ec) return {};
    fs::path full = fs::canonical(base / rel, ec);
    if (ec || !fs::is_regular_file(full, ec)) return {};
    // Links inside the folder may not lead out of it.
    auto b = base.string() + "/";
    if (full.string().compare(0, b.size(), b) != 0) return {};
    return full;
}

void InstallWebRoutes(httplib::Server& http, Server& server, const fs::path& served, std::function<uint64_t()> now_ms,
                      WebCounters& counters) {
    http.set_payload_max_length(server.Config().max_appearance_bytes + 1);
    http.set_read_timeout(5, 0);
    http.set_write_timeout(30, 0);
    http.set_logger([&counters](const httplib::Request&, const httplib::Response& res) {
        ++counters.requests;
        if (res.status >= 400) ++counters.refused;
    });

    http.Get("/tablet.txt", [&server, now_ms](const httplib::Request&, httplib::Response& res) {
        res.set_content(server.TabletText(now_ms()), kText);
    });
    http.Get("/kaart.txt", [&server](const httplib::Request&, httplib::Response& res) {
        res.set_content(server.KaartText(), kText);
    });
    http.Get("/botsvrij.txt", [&server](const httplib::Request&, httplib::Response& res) {
        res.set_content(server.BotsvrijText(), kText);
    });
    // The asker's key is in the query; it is never logged.
    http.Get("/sociaal.txt", [&server](const httplib::Request& req, httplib::Response& res) {
        res.set_content(server.SociaalText(req.get_param_value("sleutel")), kText);
    });

    http.Post("/uiterlijk", [&server](const httplib::Request& req, httplib::Response& res) {
        uint32_t id = 0;
        if (!ParseId(req.get_param_value("id"), id)) {
            res.status = 400;
            res.set_content("id ontbreekt", kText);
            return;
        }
        bool trailer = req.get_param_value("trailer") == "1";
        std::optional<Peer> from = Peer::FromText(req.remote_addr, static_cast<uint16_t>(req.remote_port));
        if (!from) {
            res.status = 403;
            return;
        }
        uint32_t version = 0;
        switch (server.UploadAppearance(*from, id, trailer, req.body, version)) {
            case UploadResult::Ok:
                res.set_content(std::to_string(version), kText);
                return;
            case UploadResult::NotYours:
                res.status = 403;
                res.set_content("niet jouw speler-id", kText);
                return;
            case UploadResult::UnknownPlayer:
                res.status = 404;
                res.set_content("onbekende speler", kText);
                return;
            case UploadResult::TooLarge:
                res.status = 413;
                return;
            case UploadResult::NotSii:
                res.status = 415;
                res.set_content("geen tekst-SII", kText);
                return;
        }
    });
    http.Get(R"(/uiterlijk/(\d+))", [&server](const httplib::Request& req, httplib::Response& res) {
        uint32_t id = 0;
        if (!ParseId(req.matches[1], id)) {
            res.status = 404;
            return;
        }
        auto body = server.Appearance(id, req.get_param_value("trailer") == "1");
        if (!body) {
            res.status = 404;
            return;
        }
        res.set_content(*body, kText);
    });

    auto roadmap = std::make_shared<RoadMapAnnouncement>();
    http.Get("/wegen.txt", [served, roadmap](const httplib::Request& req, httplib::Response& res) {
        if (fs::path own = ResolveServedFile(served, req.path); !own.empty()) {
            ServeFile(own, res);
            return;
        }
        fs::path bin = ResolveServedFile(served, "/wegen.bin");
        std::error_code ec;
        if (bin.empty()) {
            res.status = 404;
            return;
        }
        uint64_t size = fs::file_size(bin, ec);
        auto time = fs::last_write_time(bin, ec);
        std::lock_guard lock(roadmap->mu);
        if (roadmap->text.empty() || roadmap->size != size || roadmap->time != time) {
            std::ifstream in(bin, std::ios::binary);
            std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            roadmap->size = data.size();
            roadmap->time = time;
            roadmap->text = "VLNK " + std::to_string(data.size()) + " " + Sha256Hex(data.data(), data.size()) + "\n";
        }
        res.set_content(roadmap->text, kText);
    });

    // Everything else: a plain file from the served folder.
    http.Get(R"(/.*)", [served](const httplib::Request& req, httplib::Response& res) {
        fs::path file = ResolveServedFile(served, req.path);
        if (file.empty()) {
            res.status = 404;
            return;
        }
        ServeFile(file, res);
    });
}

}  // namespace vorlan::devserver
