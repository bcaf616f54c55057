// A tiny HTTP/1.1 server on 127.0.0.1 for the HTTP tests, on Winsock and on POSIX sockets.
// Routes:
//   /ok        200 "hello vorlan"
//   /range     200 the 26 letters, or 206 with the requested "bytes=a-b" slice
//   /missing   404 "not here"
//   /big       200 with `big_size` bytes of 'x'
//   /gzip      200 gzip-encoded text (Content-Encoding: gzip) when the client accepts gzip
//   /hang      accepts, reads the request and never answers (until the server stops)
//   /echo      200 with "<METHOD> <body>"
#pragma once

#include <zlib.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
using SocketHandle = SOCKET;
inline void CloseSocket(SocketHandle s) { closesocket(s); }
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
using SocketHandle = int;
inline void CloseSocket(SocketHandle s) { ::close(s); }
#endif

class LoopbackHttp {
public:
    size_t big_size = 2u << 20;
    std::atomic<int> requests{0};
    std::string last_range;
    std::string last_accept_encoding;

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
        // Wake the accept call with one last connection.
        SocketHandle s = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(port_);
        ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
        CloseSocket(s);
        if (thread_.joinable()) thread_.join();
        std::lock_guard lock(mutex_);
        for (auto& t : workers_) t.join();
        for (SocketHandle h : held_) CloseSocket(h);
        CloseSocket(listener_);
    }

    ~LoopbackHttp() { Stop(); }
    uint16_t Port() const { return port_; }
    std::wstring Url(const char* path) const {
        std::string u = "http://127.0.0.1:" + std::to_string(port_) + path;
        return std::wstring(u.begin(), u.end());
    }

private:
    void Loop() {
        while (!stopping_) {
            SocketHandle c = ::accept(listener_, nullptr, nullptr);
            if (stopping_) {
                CloseSocket(c);
                break;
            }
            std::lock_guard lock(mutex_);
            workers_.emplace_back([this, c] { Serve(c); });
        }
    }

    static std::string Header(const std::string& request, const char* name) {
        std::string lower = request;
        for (char& ch : lower) ch = static_cast<char>(tolower(static_cast<unsigned char>(ch)));
        std::string key = std::string("\r\n") + name + ":";
        size_t at = lower.find(key);
        if (at == std::string::npos) return {};
        size_t start = at + key.size();
        size_t end = request.find("\r\n", start);
        std::string v = request.substr(start, end - start);
        while (!v.empty() && v.front() == ' ') v.erase(0, 1);
        return v;
    }

    static void SendAll(SocketHandle c, const std::string& data) {
        size_t off = 0;
        while (off < data.size()) {
            int n = ::send(c, data.data() + off, static_cast<int>(data.size() - off), 0);
            if (n <= 0) return;
            off += static_cast<size_t>(n);
        }
    }

    static std::string Gzip(const std::string& text) {
        z_stream zs{};
        deflateInit2(&zs, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
        std::string out(deflateBound(&zs, text.size()) + 32, '\0');
        zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
        zs.avail_in = static_cast<uInt>(text.size());
        zs.next_out = reinterpret_cast<Bytef*>(out.data());
        zs.avail_out = static_cast<uInt>(out.size());
        deflate(&zs, Z_FINISH);
        out.resize(zs.total_out);
        deflateEnd(&zs);
        return out;
    }

    void Serve(SocketHandle c) {
        // A client that stops reading (or never finishes its request) must not hold a worker, and
        // with it Stop(), for ever.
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
            int n = ::recv(c, buf, sizeof buf, 0);
            if (n <= 0) {
                CloseSocket(c);
                return;
            }
            request.append(buf, static_cast<size_t>(n));
        }
        size_t header_end = request.find("\r\n\r\n") + 4;
        std::string length = Header(request, "content-length");
        size_t want = length.empty() ? 0 : std::stoul(length);
        while (request.size() - header_end < want) {
            int n = ::recv(c, buf, sizeof buf, 0);
            if (n <= 0) break;
            request.append(buf, static_cast<size_t>(n));
        }
        ++requests;
        std::string method = request.substr(0, request.find(' '));
        size_t p0 = request.find(' ') + 1;
        std::string path = request.substr(p0, request.find(' ', p0) - p0);
        std::string status = "200 OK", body, extra;
        if (path == "/ok") {
            body = "hello vorlan";
        } else if (path == "/range") {
            std::string letters = "abcdefghijklmnopqrstuvwxyz";
            std::string range = Header(request, "range");
            {
                std::lock_guard lock(mutex_);
                last_range = range;
            }
            unsigned a = 0, b = 0;
            if (std::sscanf(range.c_str(), "bytes=%u-%u", &a, &b) == 2 && a <= b && b < letters.size()) {
                status = "206 Partial Content";
                body = letters.substr(a, b - a + 1);
                extra = "Content-Range: bytes " + std::to_string(a) + "-" + std::to_string(b) + "/26\r\n";
            } else {
                body = letters;
            }
        } else if (path == "/missing") {
            status = "404 Not Found";
            body = "not here";
        } else if (path == "/big") {
            body.assign(big_size, 'x');
        } else if (path == "/gzip") {
            std::string accept = Header(request, "accept-encoding");
            {
                std::lock_guard lock(mutex_);
                last_accept_encoding = accept;
            }
            std::string text(10000, 'v');
            text += " compressed text";
            if (accept.find("gzip") != std::string::npos) {
                body = Gzip(text);
                extra = "Content-Encoding: gzip\r\n";
            } else {
                body = text;
            }
        } else if (path == "/hang") {
            std::lock_guard lock(mutex_);
            held_.push_back(c);
            return;
        } else if (path == "/echo") {
            body = method + " " + request.substr(header_end);
        } else {
            status = "404 Not Found";
        }
        SendAll(c, "HTTP/1.1 " + status + "\r\nContent-Length: " + std::to_string(body.size()) +
                       "\r\nConnection: close\r\n" + extra + "\r\n" + body);
        CloseSocket(c);
    }

    SocketHandle listener_{};
    uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
    std::mutex mutex_;
    std::vector<std::thread> workers_;
    std::vector<SocketHandle> held_;
};
