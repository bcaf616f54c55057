// The socket side of the tests' little HTTP servers on 127.0.0.1, on Winsock and on POSIX sockets:
// listening on a free port, one thread per connection, reading a whole request, and a stop that
// also ends connections a test chose to hold open. What a server answers is the derived class's.
#pragma once

#include <atomic>
#include <cctype>
#include <cstdint>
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
#include <sys/time.h>
#include <unistd.h>
#endif

namespace vorlan::test {

#ifdef _WIN32
using LoopbackSocket = SOCKET;
inline void CloseLoopbackSocket(LoopbackSocket s) { closesocket(s); }
#else
using LoopbackSocket = int;
inline void CloseLoopbackSocket(LoopbackSocket s) { ::close(s); }
#endif

class LoopbackServer {
public:
    LoopbackServer() = default;
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;
    // A derived server calls Stop() in its own destructor, so that no connection thread is still
    // inside its Answer while its members go away.
    virtual ~LoopbackServer() { Stop(); }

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
        if (stopping_.exchange(true) || !thread_.joinable()) return;
        // Wake the accept call with one last connection.
        LoopbackSocket s = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(port_);
        ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
        CloseLoopbackSocket(s);
        thread_.join();
        {
            std::lock_guard lock(mutex_);
            for (LoopbackSocket h : held_) CloseLoopbackSocket(h);
            held_.clear();
        }
        // Only the accept thread adds workers, and it has ended; joining under the lock would wait
        // for a worker that wants the lock itself.
        for (auto& t : workers_) t.join();
        CloseLoopbackSocket(listener_);
    }

    uint16_t Port() const { return port_; }
    std::string BaseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }

protected:
    // Answers one request (head and body as received; the body starts at `body_at`). Returns true
    // when the connection may be closed, false when it was handed to Hold().
    virtual bool Answer(LoopbackSocket c, const std::string& request, size_t body_at) = 0;

    // Keeps the connection open, unanswered or half answered, until the server stops.
    void Hold(LoopbackSocket c) {
        std::lock_guard lock(mutex_);
        if (stopping_) {
            CloseLoopbackSocket(c);
            return;
        }
        held_.push_back(c);
    }

    static void SendAll(LoopbackSocket c, const std::string& data) {
        size_t off = 0;
        while (off < data.size()) {
            const int n = ::send(c, data.data() + off, static_cast<int>(data.size() - off), 0);
            if (n <= 0) return;
            off += static_cast<size_t>(n);
        }
    }

    // A header's value (name in lower case), "" when the request has none.
    static std::string Header(const std::string& request, const std::string& name) {
        std::string lower = request;
        for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        const std::string key = "\r\n" + name + ":";
        const size_t at = lower.find(key);
        if (at == std::string::npos) return {};
        const size_t start = at + key.size();
        std::string v = request.substr(start, request.find("\r\n", start) - start);
        while (!v.empty() && v.front() == ' ') v.erase(0, 1);
        return v;
    }

    static std::string Method(const std::string& request) { return request.substr(0, request.find(' ')); }
    static std::string Path(const std::string& request) {
        const size_t p0 = request.find(' ') + 1;
        return request.substr(p0, request.find(' ', p0) - p0);
    }

    // For the derived servers' own records.
    std::mutex mutex_;

private:
    void Loop() {
        while (!stopping_) {
            LoopbackSocket c = ::accept(listener_, nullptr, nullptr);
            if (stopping_) {
                CloseLoopbackSocket(c);
                break;
            }
            workers_.emplace_back([this, c] { Serve(c); });
        }
    }

    void Serve(LoopbackSocket c) {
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
            const int n = ::recv(c, buf, sizeof buf, 0);
            if (n <= 0) {
                CloseLoopbackSocket(c);
                return;
            }
            request.append(buf, static_cast<size_t>(n));
        }
        const size_t body_at = request.find("\r\n\r\n") + 4;
        const std::string length = Header(request, "content-length");
        const size_t want = length.empty() ? 0 : std::stoul(length);
        while (request.size() - body_at < want) {
            const int n = ::recv(c, buf, sizeof buf, 0);
            if (n <= 0) break;
            request.append(buf, static_cast<size_t>(n));
        }
        if (Answer(c, request, body_at)) CloseLoopbackSocket(c);
    }

    LoopbackSocket listener_{};
    uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
    std::vector<std::thread> workers_;  // touched by the accept thread only, joined after it ends
    std::vector<LoopbackSocket> held_;
};

}  // namespace vorlan::test
