#include "tools/devserver/web.h"

#include <httplib.h>

#include <fstream>
#include <memory>
#include <mutex>
#include <system_error>

#include <nlohmann/json.hpp>

#include "core/tablet/road_map.h"
#include "core/tablet/web_data.h"
#include "core/ui/format.h"
#include "tools/devserver/kaart_files.h"
#include "tools/devserver/server.h"
#include "tools/devserver/tile_path.h"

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
    if (ext == ".js") return "text/javascript; charset=utf-8";
    if (ext == ".css") return "text/css; charset=utf-8";
    if (ext == ".png") return "image/png";
    if (ext == ".svg") return "image/svg+xml";
    if (ext == ".html") return "text/html; charset=utf-8";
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

using json = nlohmann::json;

// Names and texts come from players and may hold broken UTF-8: replaced, never a thrown error.
std::string Dump(const json& j) { return j.dump(-1, ' ', false, json::error_handler_t::replace); }

std::string HexColour(uint32_t rgba) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "#%02x%02x%02x", rgba & 0xFF, (rgba >> 8) & 0xFF, (rgba >> 16) & 0xFF);
    return buf;
}

// "/spelers.json": what "/tablet.txt" says about the players, read back with the game's own reader
// so that the two can never tell different stories.
std::string PlayersJson(const std::string& tablet_text) {
    const WebStand stand = ParseWebStand(tablet_text);
    json players = json::array();
    for (const WebPlayer& p : stand.players) {
        players.push_back({{"id", p.id},
                           {"naam", p.name},
                           {"in_wereld", p.in_world},
                           {"x", p.x},
                           {"z", p.z},
                           {"koers", p.heading},
                           {"snelheid", p.speed},
                           {"kleur", HexColour(PlayerColour(p.id))},
                           {"opdracht", p.has_job},
                           {"vracht", p.cargo},
                           {"van_stad", p.source_city},
                           {"van_bedrijf", p.source_company},
                           {"naar_stad", p.destination_city},
                           {"naar_bedrijf", p.destination_company},
                           {"geladen", p.loaded},
                           {"inkomen", p.income},
                           {"km", p.planned_km},
                           {"ping", p.ping},
                           {"groep", p.tag}});
    }
    return Dump({{"naam", stand.server_name}, {"online", stand.online}, {"spelers", players}});
}

// "/kaart/gegevens.json": whether there is a road map (and its version), its extent and tile
// levels, the cities, the no-collision zones and the driven cells for the page without a map.
std::string MapDataJson(const ServedMap* map, const std::string& kaart_text, const std::string& zones_text) {
    const WebKaart kaart = ParseWebKaart(kaart_text);
    json cities = json::array();
    if (map) {
        for (const MapCity& c : map->map->cities) cities.push_back({{"naam", c.name}, {"x", c.x}, {"z", c.z}});
    } else {
        for (const WebCity& c : kaart.cities) cities.push_back({{"naam", c.name}, {"x", c.x}, {"z", c.z}});
    }
    json zones = json::array();
    for (const WebZone& z : ParseWebZones(zones_text)) zones.push_back({{"x", z.x}, {"z", z.z}, {"straal", z.radius}});
    json cells = json::array();
    for (const auto& [c, r] : kaart.cells) cells.push_back({c, r});
    json out = {{"wegenkaart", map != nullptr},
                {"versie", map ? map->hash : std::string()},
                {"niveaus", kTileMaxLevel},
                {"meter_per_pixel", TilePixelMetres(0)},
                {"steden", cities},
                {"zones", zones},
                {"vak", kaart.cell_size},
                {"vakken", cells}};
    if (map) out["bereik"] = {map->box.min_x, map->box.min_z, map->box.max_x, map->box.max_z};
    return Dump(out);
}

void ServePageFile(std::string_view name, httplib::Response& res) {
    const KaartFile f = FindKaartFile(name);
    if (!f.type) {
        res.status = 404;
        return;
    }
    res.set_header("Cache-Control", "no-cache");
    res.set_content(std::string(f.body), f.type);
}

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

std::shared_ptr<TileService> InstallWebRoutes(httplib::Server& http, Server& server, const fs::path& served,
                                              std::function<uint64_t()> now_ms, WebCounters& counters,
                                              const MapPageOptions& map_page) {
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

    // The live map page.
    auto tiles = std::make_shared<TileService>(served, map_page.tiles, map_page.log);
    const fs::path library = server.Config().map_library;
    for (const char* page : {"/", "/kaart", "/kaart/", "/kaart/index.html"})
        http.Get(page, [](const httplib::Request&, httplib::Response& res) { ServePageFile("index.html", res); });
    http.Get(R"(/kaart/(kaart\.js|kaart\.css))",
             [](const httplib::Request& req, httplib::Response& res) { ServePageFile(req.matches[1].str(), res); });
    http.Get(R"(/kaart/lib/(.+))", [library](const httplib::Request& req, httplib::Response& res) {
        fs::path file = ResolveServedFile(library, "/" + req.matches[1].str());
        if (file.empty()) {
            res.status = 404;
            res.set_content("kaartbibliotheek ontbreekt", kText);
            return;
        }
        res.set_header("Cache-Control", "public, max-age=86400");
        ServeFile(file, res);
    });
    http.Get("/kaart/gegevens.json", [&server, tiles](const httplib::Request&, httplib::Response& res) {
        std::shared_ptr<const ServedMap> map = tiles->Map();
        res.set_header("Cache-Control", "no-cache");
        res.set_content(MapDataJson(map.get(), server.KaartText(), server.BotsvrijText()), "application/json");
    });
    http.Get("/spelers.json", [&server, now_ms](const httplib::Request&, httplib::Response& res) {
        res.set_header("Cache-Control", "no-store");
        res.set_content(PlayersJson(server.TabletText(now_ms())), "application/json");
    });
    http.Get(R"(/tegels/.*)", [tiles](const httplib::Request& req, httplib::Response& res) {
        TilePath tile;
        switch (ParseTilePath(req.path, tile)) {
            case TilePathResult::Malformed:
                res.status = 400;
                res.set_content("tegel: /tegels/<niveau>/<kolom>/<rij>.png", kText);
                return;
            case TilePathResult::OutOfRange:
                res.status = 404;
                return;
            case TilePathResult::Ok:
                break;
        }
        TileService::Answer a = tiles->Tile(tile, req.get_header_value("If-None-Match"), req.remote_addr);
        res.status = a.status;
        if (!a.etag.empty()) {
            res.set_header("ETag", a.etag);
            res.set_header("Cache-Control", "public, max-age=300");
        }
        if (a.status == 503) res.set_header("Retry-After", "1");
        if (a.status == 200) res.set_content(std::move(a.png), "image/png");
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
    return tiles;
}

}  // namespace vorlan::devserver
