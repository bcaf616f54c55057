// UDP sockets with Winsock 2.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstring>

#include "platform/platform.h"

namespace vorlan::platform {

// Winsock counts its starts itself; each WSACleanup undoes one.
bool NetworkStartup() {
    WSADATA data{};
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
}

void NetworkCleanup() { WSACleanup(); }

bool UdpSocket::Open(int family) {
    Close();
    if (!NetworkStartup()) return false;
    network_held_ = true;
    SOCKET s = ::socket(family, SOCK_DGRAM, IPPROTO_UDP);
    if (s == INVALID_SOCKET) {
        const int error = WSAGetLastError();
        Close();
        WSASetLastError(error);
        return false;
    }
    u_long nonblocking = 1;
    ioctlsocket(s, FIONBIO, &nonblocking);
    // Without this, an ICMP "port unreachable" for an earlier datagram makes every later recvfrom
    // fail with WSAECONNRESET on a bound socket.
    BOOL report = FALSE;
    DWORD ignored = 0;
    WSAIoctl(s, _WSAIOW(IOC_VENDOR, 12), &report, sizeof report, nullptr, 0, &ignored, nullptr, nullptr);
    handle_ = static_cast<intptr_t>(s);
    return true;
}

bool UdpSocket::ConnectNow() {
    return ::connect(static_cast<SOCKET>(handle_), reinterpret_cast<const sockaddr*>(peer_.storage),
                     static_cast<int>(peer_.length)) == 0;
}

void UdpSocket::DropQueued() {
    char discard[512];
    for (int i = 0; i < 4096; ++i) {
        if (::recv(static_cast<SOCKET>(handle_), discard, sizeof discard, 0) < 0 && WSAGetLastError() != WSAEMSGSIZE)
            break;
    }
}

bool UdpSocket::Bind(const SocketAddress& local) {
    const auto* sa = reinterpret_cast<const sockaddr*>(local.storage);
    if (local.length == 0 || !Open(sa->sa_family)) return false;
    if (::bind(static_cast<SOCKET>(handle_), sa, static_cast<int>(local.length)) != 0) {
        Close();
        return false;
    }
    return true;
}

void UdpSocket::Close() {
    if (handle_ != kInvalid) closesocket(static_cast<SOCKET>(handle_));
    handle_ = kInvalid;
    connect_state_.store(kConnectDone);
    if (network_held_) NetworkCleanup();
    network_held_ = false;
}

namespace {
int Result(int n) {
    if (n >= 0) return n;
    int e = WSAGetLastError();
    if (e == WSAEWOULDBLOCK || e == WSAECONNRESET || e == WSAEINTR) return 0;
    if (e == WSAEMSGSIZE) return -1;
    return -1;
}
}  // namespace

int UdpSocket::Send(const void* data, size_t size) {
    if (handle_ == kInvalid) return -1;
    if (connect_state_.load(std::memory_order_acquire) != kConnectDone && !FinishConnect()) return -1;
    return Result(::send(static_cast<SOCKET>(handle_), static_cast<const char*>(data), static_cast<int>(size), 0));
}

int UdpSocket::Receive(void* buffer, size_t capacity) {
    if (handle_ == kInvalid) return -1;
    if (connect_state_.load(std::memory_order_acquire) != kConnectDone) return 0;
    int n = ::recv(static_cast<SOCKET>(handle_), static_cast<char*>(buffer), static_cast<int>(capacity), 0);
    // An over-long datagram is cut to the buffer, as on POSIX.
    if (n < 0 && WSAGetLastError() == WSAEMSGSIZE) return static_cast<int>(capacity);
    return Result(n);
}

int UdpSocket::SendTo(const void* data, size_t size, const SocketAddress& to) {
    if (handle_ == kInvalid) return -1;
    return Result(::sendto(static_cast<SOCKET>(handle_), static_cast<const char*>(data), static_cast<int>(size), 0,
                           reinterpret_cast<const sockaddr*>(to.storage), static_cast<int>(to.length)));
}

int UdpSocket::ReceiveFrom(void* buffer, size_t capacity, SocketAddress& from) {
    if (handle_ == kInvalid) return -1;
    int len = sizeof from.storage;
    int n = ::recvfrom(static_cast<SOCKET>(handle_), static_cast<char*>(buffer), static_cast<int>(capacity), 0,
                       reinterpret_cast<sockaddr*>(from.storage), &len);
    if (n < 0 && WSAGetLastError() == WSAEMSGSIZE) {
        from.length = static_cast<uint32_t>(len);
        return static_cast<int>(capacity);
    }
    from.length = n >= 0 ? static_cast<uint32_t>(len) : 0;
    return Result(n);
}

bool UdpSocket::WaitReadable(int timeout_ms) {
    if (handle_ == kInvalid) return false;
    WSAPOLLFD p{static_cast<SOCKET>(handle_), POLLRDNORM, 0};
    return WSAPoll(&p, 1, timeout_ms) > 0 && (p.revents & POLLRDNORM);
}

bool UdpSocket::LocalAddress(SocketAddress& out) const {
    if (handle_ == kInvalid) return false;
    int len = sizeof out.storage;
    if (::getsockname(static_cast<SOCKET>(handle_), reinterpret_cast<sockaddr*>(out.storage), &len) != 0) return false;
    out.length = static_cast<uint32_t>(len);
    return true;
}

}  // namespace vorlan::platform
