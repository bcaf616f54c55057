// Runs the real vorlan_devserver program for a test: loopback only, ports chosen by the system
// and read back from its "poorten" line; stopped with SIGTERM when the object goes away.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/child_process.h"

namespace vorlan::devserver::test {

class ServerProcess {
public:
    // Starts the program with `args` after the loopback and port options. False on failure.
    bool Start(const std::vector<std::string>& args) {
        vorlan::test::ChildSpec spec;
        spec.program = VORLAN_DEVSERVER_BIN;
        spec.args = {"--bind", "127.0.0.1", "--udp", "0", "--http", "0"};
        spec.args.insert(spec.args.end(), args.begin(), args.end());
        if (!child_.Start(spec)) return false;
        const std::optional<std::string> line = child_.WaitForLine("poorten udp=", std::chrono::seconds(10));
        if (!line) return false;
        std::sscanf(line->c_str() + line->find("poorten udp="), "poorten udp=%d http=%d", &udp_, &http_);
        return udp_ > 0 && http_ > 0;
    }

    // Everything the server printed so far.
    std::string Output() const { return child_.Output(); }

    bool Alive() { return child_.Running(); }

    // Resident memory in KiB, from /proc.
    long RssKib() const {
        std::ifstream in("/proc/" + std::to_string(child_.Id()) + "/status");
        std::string line;
        while (std::getline(in, line))
            if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
        return -1;
    }

    // SIGKILL: no chance to finish anything.
    void Kill() { child_.Kill(); }

    // SIGTERM, then waits up to 5 s. The exit status, or -1 when it had to be killed.
    int Stop() { return child_.Stop(std::chrono::seconds(5)).value_or(-1); }

    ~ServerProcess() { Stop(); }

    int udp_port() const { return udp_; }
    int http_port() const { return http_; }

private:
    vorlan::test::ChildProcess child_;
    int udp_ = 0, http_ = 0;
};

// A plain non-blocking loopback UDP socket talking to the server.
class UdpPeer {
public:
    explicit UdpPeer(int server_port) {
        fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        int buf = 1 << 20;
        setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &buf, sizeof buf);
        server_.sin_family = AF_INET;
        server_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        server_.sin_port = htons(static_cast<uint16_t>(server_port));
    }
    ~UdpPeer() {
        if (fd_ >= 0) close(fd_);
    }
    UdpPeer(const UdpPeer&) = delete;
    UdpPeer& operator=(const UdpPeer&) = delete;

    void Send(std::string_view bytes) {
        sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&server_), sizeof server_);
    }
    // One datagram or empty when none waits.
    std::string Receive() {
        char buf[65536];
        ssize_t n = recv(fd_, buf, sizeof buf, 0);
        return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
    }
    int fd() const { return fd_; }

private:
    int fd_ = -1;
    sockaddr_in server_{};
};

}  // namespace vorlan::devserver::test
