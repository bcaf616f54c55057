// A loopback HTTP responder for the mods tests, with the misbehaviours a server can show: a body cut
// off halfway, a Range request answered with 200, a body longer than its file, a stall, any status.
#pragma once

#include <atomic>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace vorlan::test {

#ifdef _WIN32
using ModsSocket = SOCKET;
inline void CloseModsSocket(ModsSocket s) { closesocket(s); }
#else
using ModsSocket = int;
inline void CloseModsSocket(ModsSocket s) { ::close(s); }
#endif

struct ModsRoute {
    int status = 200;
    std::string body;
    bool honour_range = true;              // answer "bytes=n-" with 206; false: always the whole body with 200
    size_t cut_after = std::string::npos;  // promise the whole body, send this many bytes, close
    bool stall = false;                    // promise the whole body, send half, then hold the line
};

class ModsHttp {
public:
    bool Start() {
#ifdef _WIN32
        WSADATA d;
        WSAStartup(MAKEWORD(2, 2), &d);
#endif
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return false;
        socklen_t len = sizeof a;
        getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        if (::listen(listener_, 16) != 0) return false;
        thread_ = std::thread([this] { Loop(); });
        return true;
    }

    void Stop() {
        if (stopping_.exchange(true)) return;
        ModsSocket s = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(port_);
        ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
        CloseModsSocket(s);
        if (thread_.joinable()) thread_.join();
        {
            std::lock_guard lock(mutex_);
            for (ModsSocket h : held_) CloseModsSocket(h);
            held_.clear();
        }
        for (auto& t : workers_) t.join();
        CloseModsSocket(listener_);
    }
    ~ModsHttp() { Stop(); }

    void Set(const std::string& path, ModsRoute route) {
        std::lock_guard lock(mutex_);
        routes_[path] = std::move(route);
    }
    std::wstring Base() const {
        const std::string u = "http://127.0.0.1:" + std::to_string(port_);
        return std::wstring(u.begin(), u.end());
    }
    // The Range header of every request for `path`, in order ("" when none was sent).
    std::vector<std::string> Ranges(const std::string& path) {
        std::lock_guard lock(mutex_);
        return ranges_[path];
    }
    int Requests(const std::string& path) { return static_cast<int>(Ranges(path).size()); }

private:
    void Loop() {
        while (!stopping_) {
            ModsSocket c = ::accept(listener_, nullptr, nullptr);
            if (stopping_) {
                CloseModsSocket(c);
                break;
            }
            workers_.emplace_back([this, c] { Serve(c); });
        }
    }

    static void SendAll(ModsSocket c, const std::string& data) {
        size_t off = 0;
        while (off < data.size()) {
            const int n = ::send(c, data.data() + off, static_cast<int>(data.size() - off), 0);
            if (n <= 0) return;
            off += static_cast<size_t>(n);
        }
    }

    static std::string Header(const std::string& request, const std::string& name) {
        std::string lower = request;
        for (char& ch : lower) ch = static_cast<char>(tolower(static_cast<unsigned char>(ch)));
        const std::string key = "\r\n" + name + ":";
        const size_t at = lower.find(key);
        if (at == std::string::npos) return {};
        const size_t start = at + key.size();
        std::string v = request.substr(start, request.find("\r\n", start) - start);
        while (!v.empty() && v.front() == ' ') v.erase(0, 1);
        return v;
    }

    void Serve(ModsSocket c) {
#ifdef _WIN32
        DWORD wait_ms = 10000;
        setsockopt(c, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&wait_ms), sizeof wait_ms);
        setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&wait_ms), sizeof wait_ms);
#else
        timeval wait{10, 0};
        setsockopt(c, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
        setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
#endif
        std::string request;
        char buf[4096];
        while (request.find("\r\n\r\n") == std::string::npos) {
            const int n = ::recv(c, buf, sizeof buf, 0);
            if (n <= 0) {
                CloseModsSocket(c);
                return;
            }
            request.append(buf, static_cast<size_t>(n));
        }
        const size_t p0 = request.find(' ') + 1;
        const std::string path = request.substr(p0, request.find(' ', p0) - p0);
        const std::string range = Header(request, "range");
        ModsRoute route;
        bool known = false;
        {
            std::lock_guard lock(mutex_);
            ranges_[path].push_back(range);
            if (auto it = routes_.find(path); it != routes_.end()) {
                route = it->second;
                known = true;
            }
        }
        if (!known) route.status = 404;
        std::string status_line = route.status == 200 ? "200 OK" : std::to_string(route.status) + " Status";
        std::string body = route.status == 200 ? route.body : std::string("nee");
        std::string extra;
        unsigned long long from = 0;
        if (route.status == 200 && route.honour_range && std::sscanf(range.c_str(), "bytes=%llu-", &from) == 1 &&
            from < route.body.size()) {
            status_line = "206 Partial Content";
            extra = "Content-Range: bytes " + std::to_string(from) + "-" + std::to_string(route.body.size() - 1) + "/" +
                    std::to_string(route.body.size()) + "\r\n";
            body = route.body.substr(from);
        }
        const std::string head = "HTTP/1.1 " + status_line + "\r\nContent-Length: " + std::to_string(body.size()) +
                                 "\r\nConnection: close\r\n" + extra + "\r\n";
        if (route.stall) {
            SendAll(c, head + body.substr(0, body.size() / 2));
            std::lock_guard lock(mutex_);
            held_.push_back(c);
            return;
        }
        SendAll(c, head + body.substr(0, route.cut_after));
        CloseModsSocket(c);
    }

    ModsSocket listener_{};
    uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
    std::mutex mutex_;
    std::vector<std::thread> workers_;  // touched by the accept thread only, joined after it ends
    std::vector<ModsSocket> held_;
    std::map<std::string, ModsRoute> routes_;
    std::map<std::string, std::vector<std::string>> ranges_;
};

}  // namespace vorlan::test
