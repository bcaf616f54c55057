// The parts of the UDP seam that read the same on Winsock and POSIX sockets.
#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#endif

#include <cstring>
#include <utility>

#include "platform/platform.h"

namespace vorlan::platform {

namespace {
#ifdef _WIN32
constexpr int kInvalidArgument = WSAEINVAL;
int LastSocketError() { return WSAGetLastError(); }
#else
constexpr int kInvalidArgument = EINVAL;
int LastSocketError() { return errno; }
#endif
}  // namespace

std::string SocketAddress::ToString() const {
    if (length == 0) return {};
    char host[INET6_ADDRSTRLEN] = {};
    const auto* sa = reinterpret_cast<const sockaddr*>(storage);
    if (sa->sa_family == AF_INET) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(storage);
        inet_ntop(AF_INET, &in->sin_addr, host, sizeof host);
        return std::string(host) + ":" + std::to_string(ntohs(in->sin_port));
    }
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(storage);
    inet_ntop(AF_INET6, &in6->sin6_addr, host, sizeof host);
    return "[" + std::string(host) + "]:" + std::to_string(ntohs(in6->sin6_port));
}

uint16_t SocketAddress::Port() const {
    if (length == 0) return 0;
    const auto* sa = reinterpret_cast<const sockaddr*>(storage);
    if (sa->sa_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in*>(storage)->sin_port);
    return ntohs(reinterpret_cast<const sockaddr_in6*>(storage)->sin6_port);
}

bool SocketAddress::operator==(const SocketAddress& other) const {
    return length == other.length && std::memcmp(storage, other.storage, length) == 0;
}

bool ResolveAddress(const std::string& host, const std::string& port, SocketAddress& out) {
    if (!NetworkStartup()) return false;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* res = nullptr;
    if (getaddrinfo(host.c_str(), port.c_str(), &hints, &res) != 0 || !res) {
        NetworkCleanup();
        return false;
    }
    bool ok = false;
    for (addrinfo* ai = res; ai; ai = ai->ai_next) {
        if (ai->ai_addrlen <= sizeof out.storage) {
            std::memset(out.storage, 0, sizeof out.storage);
            std::memcpy(out.storage, ai->ai_addr, ai->ai_addrlen);
            out.length = static_cast<uint32_t>(ai->ai_addrlen);
            ok = true;
            break;
        }
    }
    freeaddrinfo(res);
    NetworkCleanup();
    return ok;
}

bool UdpSocket::Connect(const SocketAddress& peer) {
    const auto* sa = reinterpret_cast<const sockaddr*>(peer.storage);
    if (peer.length == 0 || !Open(sa->sa_family)) return false;
    peer_ = peer;
    if (!ConnectNow()) {
        Close();
        return false;
    }
    return true;
}

bool UdpSocket::ConnectLater(const SocketAddress& peer, bool& connected, int& error) {
    connected = false;
    error = 0;
    const auto* sa = reinterpret_cast<const sockaddr*>(peer.storage);
    if (peer.length == 0) {
        error = kInvalidArgument;
        return false;
    }
    if (!Open(sa->sa_family)) {
        error = LastSocketError();
        return false;
    }
    peer_ = peer;
    connected = ConnectNow();
    if (!connected) {
        error = LastSocketError();
        connect_state_.store(kConnectPending);
    }
    return true;
}

bool UdpSocket::FinishConnect() {
    int expected = kConnectPending;
    if (!connect_state_.compare_exchange_strong(expected, kConnectBusy)) return expected == kConnectDone;
    if (!ConnectNow()) {
        connect_state_.store(kConnectPending);
        return false;
    }
    // While it was not connected the socket could take datagrams from anyone; none came from the
    // peer, which has not heard from us yet.
    DropQueued();
    connect_state_.store(kConnectDone, std::memory_order_release);
    return true;
}

UdpSocket::~UdpSocket() { Close(); }
UdpSocket::UdpSocket(UdpSocket&& other) noexcept { *this = std::move(other); }
UdpSocket& UdpSocket::operator=(UdpSocket&& other) noexcept {
    if (this != &other) {
        Close();
        handle_ = other.handle_;
        peer_ = other.peer_;
        connect_state_.store(other.connect_state_.load());
        network_held_ = other.network_held_;
        other.handle_ = kInvalid;
        other.connect_state_.store(kConnectDone);
        other.network_held_ = false;
    }
    return *this;
}

}  // namespace vorlan::platform
