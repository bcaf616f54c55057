// Runs the real vorlan_devserver program for a test: loopback only, ports chosen by the system
// and read back from its "poorten" line; stopped with SIGTERM when the object goes away.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace vorlan::devserver::test {

class ServerProcess {
public:
    // Starts the program with `args` after the loopback and port options. False on failure.
    bool Start(const std::vector<std::string>& args) {
        int out[2];
        if (pipe(out) != 0) return false;
        pid_ = fork();
        if (pid_ < 0) return false;
        if (pid_ == 0) {
            dup2(out[1], 1);
            dup2(out[1], 2);
            close(out[0]);
            std::vector<std::string> all = {VORLAN_DEVSERVER_BIN, "--bind", "127.0.0.1", "--udp", "0", "--http", "0"};
            all.insert(all.end(), args.begin(), args.end());
            std::vector<char*> argv;
            for (std::string& a : all) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(out[1]);
        fd_ = out[0];
        // Wait up to 10 s for the ports line.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) continue;
            char buf[4096];
            ssize_t n = read(fd_, buf, sizeof buf);
            if (n <= 0) return false;
            output_.append(buf, static_cast<size_t>(n));
            size_t at = output_.find("poorten udp=");
            if (at != std::string::npos && output_.find('\n', at) != std::string::npos) {
                std::sscanf(output_.c_str() + at, "poorten udp=%d http=%d", &udp_, &http_);
                fcntl(fd_, F_SETFL, O_NONBLOCK);
                return udp_ > 0 && http_ > 0;
            }
        }
        return false;
    }

    // Everything the server printed so far.
    const std::string& Output() {
        char buf[4096];
        for (;;) {
            ssize_t n = read(fd_, buf, sizeof buf);
            if (n <= 0) break;
            output_.append(buf, static_cast<size_t>(n));
        }
        return output_;
    }

    bool Alive() const { return pid_ > 0 && kill(pid_, 0) == 0 && !Exited(); }

    // Resident memory in KiB, from /proc.
    long RssKib() const {
        std::ifstream in("/proc/" + std::to_string(pid_) + "/status");
        std::string line;
        while (std::getline(in, line))
            if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
        return -1;
    }

    // SIGTERM, then waits up to 5 s. The exit status, or -1 when it had to be killed.
    int Stop() {
        if (pid_ <= 0) return -1;
        kill(pid_, SIGTERM);
        int status = 0;
        for (int i = 0; i < 500; ++i) {
            pid_t r = waitpid(pid_, &status, WNOHANG);
            if (r == pid_) {
                pid_ = 0;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
        pid_ = 0;
        return -1;
    }

    ~ServerProcess() {
        if (pid_ > 0) Stop();
        if (fd_ >= 0) close(fd_);
    }

    int udp_port() const { return udp_; }
    int http_port() const { return http_; }

private:
    bool Exited() const {
        int status;
        return waitpid(pid_, &status, WNOHANG) == pid_;
    }
    pid_t pid_ = 0;
    int fd_ = -1;
    int udp_ = 0, http_ = 0;
    std::string output_;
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
