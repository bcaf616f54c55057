// vorlan_devserver: a small Vorlan server for local play, mod makers and end-to-end tests.
// The logic lives in vorlan_devserver_logic; this file owns the sockets, the web thread, the
// command line and the log.
#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "tools/devserver/config.h"
#include "tools/devserver/impair.h"
#include "tools/devserver/server.h"
#include "tools/devserver/web.h"

namespace ds = vorlan::devserver;

namespace {

std::atomic<bool> g_stop{false};
std::mutex g_log_mu;
FILE* g_log_file = nullptr;

void OnSignal(int) { g_stop = true; }

void LogLine(const std::string& line) {
    std::lock_guard lock(g_log_mu);
    auto now = std::chrono::system_clock::now();
    std::time_t t = std::chrono::system_clock::to_time_t(now);
    int ms =
        static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
    std::tm tm{};
    localtime_r(&t, &tm);
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "[%02d:%02d:%02d.%03d] ", tm.tm_hour, tm.tm_min, tm.tm_sec, ms);
    std::fputs(stamp, stdout);
    std::fputs(line.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
    if (g_log_file) {
        std::fputs(stamp, g_log_file);
        std::fputs(line.c_str(), g_log_file);
        std::fputc('\n', g_log_file);
        std::fflush(g_log_file);
    }
}

uint64_t SteadyMs() {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

ds::Peer FromSockaddr(const sockaddr_storage& ss) {
    ds::Peer p;
    if (ss.ss_family == AF_INET) {
        auto* a = reinterpret_cast<const sockaddr_in*>(&ss);
        std::memcpy(p.ip.data(), &a->sin_addr, 4);
        p.port = ntohs(a->sin_port);
    } else {
        auto* a = reinterpret_cast<const sockaddr_in6*>(&ss);
        static const uint8_t kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
        if (std::memcmp(&a->sin6_addr, kMapped, 12) == 0) {
            std::memcpy(p.ip.data(), reinterpret_cast<const uint8_t*>(&a->sin6_addr) + 12, 4);
        } else {
            p.v6 = true;
            std::memcpy(p.ip.data(), &a->sin6_addr, 16);
        }
        p.port = ntohs(a->sin6_port);
    }
    return p;
}

socklen_t ToSockaddr(const ds::Peer& p, int family, sockaddr_storage& ss) {
    std::memset(&ss, 0, sizeof ss);
    if (family == AF_INET) {
        auto* a = reinterpret_cast<sockaddr_in*>(&ss);
        a->sin_family = AF_INET;
        a->sin_port = htons(p.port);
        std::memcpy(&a->sin_addr, p.ip.data(), 4);
        return sizeof(sockaddr_in);
    }
    auto* a = reinterpret_cast<sockaddr_in6*>(&ss);
    a->sin6_family = AF_INET6;
    a->sin6_port = htons(p.port);
    if (p.v6) {
        std::memcpy(&a->sin6_addr, p.ip.data(), 16);
    } else {
        uint8_t* b = reinterpret_cast<uint8_t*>(&a->sin6_addr);
        b[10] = 0xFF;
        b[11] = 0xFF;
        std::memcpy(b + 12, p.ip.data(), 4);
    }
    return sizeof(sockaddr_in6);
}

void Usage() {
    std::puts(
        "vorlan_devserver [--config FILE] [--bind ADDR] [--udp PORT] [--http PORT] [--name TEXT]\n"
        "                 [--dir FOLDER] [--kaart-lib FOLDER] [--database FILE] [--max N] [--admin KEY] "
        "[--kick-minutes N]\n"
        "                 [--loss-in P] [--loss-out P] [--dup-in P] [--dup-out P]\n"
        "                 [--reorder-in P] [--reorder-out P] [--delay-in MS] [--delay-out MS]\n"
        "                 [--jitter-in MS] [--jitter-out MS] [--seed N]\n"
        "Port 0 lets the system choose; the chosen ports are printed as \"poorten udp=N http=N\".\n"
        "Command-line values override the config file. See devserver.sample.json.");
}

bool ParseArgs(int argc, char** argv, ds::ServerConfig& cfg) {
    // The config file first, so that every other option overrides it.
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--config") == 0) {
            std::string error;
            if (!ds::LoadConfigFile(argv[i + 1], cfg, error)) {
                std::fprintf(stderr, "config %s: %s\n", argv[i + 1], error.c_str());
                return false;
            }
        }
    }
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            Usage();
            std::exit(0);
        }
        if (i + 1 >= argc) {
            std::fprintf(stderr, "%s: waarde ontbreekt\n", a.c_str());
            return false;
        }
        std::string v = argv[++i];
        char* end = nullptr;
        double num = std::strtod(v.c_str(), &end);
        bool is_num = !v.empty() && *end == '\0';
        auto need_num = [&](double lo, double hi) {
            if (!is_num || num < lo || num > hi) {
                std::fprintf(stderr, "%s: %s ligt niet tussen %g en %g\n", a.c_str(), v.c_str(), lo, hi);
                return false;
            }
            return true;
        };
        if (a == "--config")
            continue;
        else if (a == "--bind")
            cfg.bind = v;
        else if (a == "--name")
            cfg.name = v;
        else if (a == "--dir")
            cfg.served_dir = v;
        else if (a == "--kaart-lib")
            cfg.map_library = v;
        else if (a == "--database")
            cfg.database = v;
        else if (a == "--admin")
            cfg.admins.push_back(v);
        else if (a == "--udp") {
            if (!need_num(0, 65535)) return false;
            cfg.udp_port = static_cast<int>(num);
        } else if (a == "--http") {
            if (!need_num(0, 65535)) return false;
            cfg.http_port = static_cast<int>(num);
        } else if (a == "--max") {
            if (!need_num(1, 1000)) return false;
            cfg.max_players = static_cast<int>(num);
        } else if (a == "--kick-minutes") {
            if (!need_num(0, 1e6)) return false;
            cfg.kick_minutes = static_cast<int>(num);
        } else if (a == "--seed") {
            if (!need_num(0, 1e18)) return false;
            cfg.impair_seed = static_cast<uint64_t>(num);
        } else if (a == "--loss-in") {
            if (!need_num(0, 1)) return false;
            cfg.impair_in.loss = num;
        } else if (a == "--loss-out") {
            if (!need_num(0, 1)) return false;
            cfg.impair_out.loss = num;
        } else if (a == "--dup-in") {
            if (!need_num(0, 1)) return false;
            cfg.impair_in.duplicate = num;
        } else if (a == "--dup-out") {
            if (!need_num(0, 1)) return false;
            cfg.impair_out.duplicate = num;
        } else if (a == "--reorder-in") {
            if (!need_num(0, 1)) return false;
            cfg.impair_in.reorder = num;
        } else if (a == "--reorder-out") {
            if (!need_num(0, 1)) return false;
            cfg.impair_out.reorder = num;
        } else if (a == "--delay-in") {
            if (!need_num(0, 60000)) return false;
            cfg.impair_in.delay_ms = static_cast<int>(num);
        } else if (a == "--delay-out") {
            if (!need_num(0, 60000)) return false;
            cfg.impair_out.delay_ms = static_cast<int>(num);
        } else if (a == "--jitter-in") {
            if (!need_num(0, 60000)) return false;
            cfg.impair_in.jitter_ms = static_cast<int>(num);
        } else if (a == "--jitter-out") {
            if (!need_num(0, 60000)) return false;
            cfg.impair_out.jitter_ms = static_cast<int>(num);
        } else {
            std::fprintf(stderr, "onbekende optie %s (zie --help)\n", a.c_str());
            return false;
        }
    }
    return true;
}

int OpenUdp(const std::string& bind, int port, int& family, int& bound_port) {
    sockaddr_storage ss{};
    socklen_t len;
    in6_addr a6;
    in_addr a4;
    if (inet_pton(AF_INET, bind.c_str(), &a4) == 1) {
        family = AF_INET;
        auto* a = reinterpret_cast<sockaddr_in*>(&ss);
        a->sin_family = AF_INET;
        a->sin_addr = a4;
        a->sin_port = htons(static_cast<uint16_t>(port));
        len = sizeof(sockaddr_in);
    } else if (inet_pton(AF_INET6, bind.c_str(), &a6) == 1) {
        family = AF_INET6;
        auto* a = reinterpret_cast<sockaddr_in6*>(&ss);
        a->sin6_family = AF_INET6;
        a->sin6_addr = a6;
        a->sin6_port = htons(static_cast<uint16_t>(port));
        len = sizeof(sockaddr_in6);
    } else {
        LogLine("bind-adres " + bind + " is geen IP-adres");
        return -1;
    }
    int fd = socket(family, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (family == AF_INET6) {
        int off = 0;  // "::" takes IPv4 players too
        setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
    }
    int buf = 4 << 20;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &buf, sizeof buf);
    setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &buf, sizeof buf);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&ss), len) != 0) {
        LogLine("udp-poort " + std::to_string(port) + " op " + bind + " niet te openen: " + std::strerror(errno));
        close(fd);
        return -1;
    }
    sockaddr_storage got{};
    socklen_t gl = sizeof got;
    getsockname(fd, reinterpret_cast<sockaddr*>(&got), &gl);
    bound_port = got.ss_family == AF_INET ? ntohs(reinterpret_cast<sockaddr_in*>(&got)->sin_port)
                                          : ntohs(reinterpret_cast<sockaddr_in6*>(&got)->sin6_port);
    return fd;
}

}  // namespace

int main(int argc, char** argv) {
    ds::ServerConfig cfg;
    if (!ParseArgs(argc, argv, cfg)) return 2;
    if (!cfg.log_file.empty()) {
        g_log_file = std::fopen(cfg.log_file.c_str(), "a");
        if (!g_log_file) std::fprintf(stderr, "log %s niet te openen, alleen standaarduitvoer\n", cfg.log_file.c_str());
    }

    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    int family = AF_INET, udp_port = 0;
    int fd = OpenUdp(cfg.bind, cfg.udp_port, family, udp_port);
    if (fd < 0) return 1;

    ds::Server server(cfg, LogLine);
    if (!server.StoreError().empty()) {
        close(fd);
        return 1;
    }
    if (cfg.mods_hash.empty() && !cfg.served_dir.empty()) {
        std::ifstream in(cfg.served_dir / "mods.json", std::ios::binary);
        if (in) {
            std::stringstream ss;
            ss << in.rdbuf();
            server.SetModsHash(ds::ModsHashFromList(ss.str()));
        }
    }

    httplib::Server http;
    ds::WebCounters web_counters;
    ds::MapPageOptions map_page;
    map_page.log = LogLine;
    std::shared_ptr<ds::TileService> tiles =
        ds::InstallWebRoutes(http, server, cfg.served_dir, SteadyMs, web_counters, map_page);
    int http_port = cfg.http_port == 0 ? http.bind_to_any_port(cfg.bind)
                                       : (http.bind_to_port(cfg.bind, cfg.http_port) ? cfg.http_port : -1);
    if (http_port <= 0) {
        LogLine("web-poort " + std::to_string(cfg.http_port) + " op " + cfg.bind + " niet te openen");
        close(fd);
        return 1;
    }
    // Idle keep-alive connections end after a second, so that a stop does not wait for them.
    http.set_keep_alive_timeout(1);
    std::thread web([&http] { http.listen_after_bind(); });
    // The web port counts as open (and is named below) once the server listens: a stop asked for
    // before that would find nothing to stop, and the listening thread would never end.
    for (int i = 0; i < 500 && !http.is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));

    LogLine("Vorlan devserver \"" + cfg.name + "\" op " + cfg.bind + ", max " + std::to_string(cfg.max_players) +
            " spelers, map " + (cfg.served_dir.empty() ? std::string("(geen)") : cfg.served_dir.string()) +
            ", mods-hash " + (server.ModsHash().empty() ? std::string("(geen)") : server.ModsHash()) + ", database " +
            (cfg.database.empty() ? std::string("(in geheugen)") : cfg.database));
    if (cfg.impair_in.Active() || cfg.impair_out.Active())
        LogLine("storing aan (zaad " + std::to_string(cfg.impair_seed) + "): in verlies " +
                std::to_string(cfg.impair_in.loss) + ", uit verlies " + std::to_string(cfg.impair_out.loss));
    LogLine("poorten udp=" + std::to_string(udp_port) + " http=" + std::to_string(http_port));

    ds::Impairment impair_in(cfg.impair_in, cfg.impair_seed);
    ds::Impairment impair_out(cfg.impair_out, cfg.impair_seed * 2654435761u + 1);
    std::string buf(65536, '\0');
    uint64_t last_stats = SteadyMs();

    auto send = [&](const ds::Peer& to, const std::string& bytes) {
        sockaddr_storage ss;
        socklen_t len = ToSockaddr(to, family, ss);
        if (family == AF_INET && to.v6) return;  // an IPv4 socket cannot reach it
        sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&ss), len);
    };

    while (!g_stop) {
        uint64_t now = SteadyMs();
        int timeout = 50;
        for (ds::Impairment* im : {&impair_in, &impair_out}) {
            int64_t due = im->NextDueIn(now);
            if (due >= 0 && due < timeout) timeout = static_cast<int>(due);
        }
        pollfd pfd{fd, POLLIN, 0};
        poll(&pfd, 1, timeout);
        now = SteadyMs();
        for (int i = 0; i < 512; ++i) {
            sockaddr_storage from{};
            socklen_t fl = sizeof from;
            ssize_t n = recvfrom(fd, buf.data(), buf.size(), 0, reinterpret_cast<sockaddr*>(&from), &fl);
            if (n < 0) break;
            ds::Peer peer = FromSockaddr(from);
            if (impair_in.Active())
                impair_in.Push(now, peer, buf.substr(0, static_cast<size_t>(n)));
            else
                server.HandleDatagram(peer, std::string_view(buf.data(), static_cast<size_t>(n)), now);
        }
        impair_in.Release(now, [&](const ds::Peer& p, const std::string& b) { server.HandleDatagram(p, b, now); });
        server.Tick(now);
        for (ds::Outgoing& o : server.TakeOutgoing()) {
            if (impair_out.Active())
                impair_out.Push(now, o.to, std::move(o.bytes));
            else
                send(o.to, o.bytes);
        }
        impair_out.Release(now, send);
        if (now >= last_stats + 60000) {
            last_stats = now;
            ds::ServerStats s = server.Stats();
            const ds::TileStats t = tiles->Stats();
            char line[384];
            std::snprintf(
                line, sizeof line,
                "stand: %zu online, %llu ontvangen, %llu te groot, %llu te snel, %llu kapot, %llu cb geweigerd, "
                "%llu web-verzoeken (%llu geweigerd), tegels %llu getekend, %llu uit de cache, %llu te druk",
                server.PlayerCount(), (unsigned long long)s.received, (unsigned long long)s.oversized,
                (unsigned long long)s.rate_limited, (unsigned long long)s.malformed, (unsigned long long)s.cb_rejected,
                (unsigned long long)web_counters.requests.load(), (unsigned long long)web_counters.refused.load(),
                (unsigned long long)t.rendered, (unsigned long long)t.hits, (unsigned long long)t.busy);
            LogLine(line);
        }
    }

    LogLine("stoppen...");
    for (int i = 0; i < 500 && !http.is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    http.stop();
    web.join();
    close(fd);
    ds::ServerStats s = server.Stats();
    char line[200];
    std::snprintf(line, sizeof line, "gestopt: %llu datagrammen ontvangen, %llu verstuurd, %llu kapot, %llu te snel",
                  (unsigned long long)s.received, (unsigned long long)s.sent, (unsigned long long)s.malformed,
                  (unsigned long long)s.rate_limited);
    LogLine(line);
    if (g_log_file) std::fclose(g_log_file);
    return 0;
}
