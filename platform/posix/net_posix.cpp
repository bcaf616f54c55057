// UDP sockets on POSIX.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/platform.h"

namespace vorlan::platform {

bool NetworkStartup() { return true; }
void NetworkCleanup() {}

bool UdpSocket::Open(int family) {
    Close();
    int fd = ::socket(family, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    handle_ = fd;
    return true;
}

bool UdpSocket::ConnectNow() {
    return ::connect(static_cast<int>(handle_), reinterpret_cast<const sockaddr*>(peer_.storage), peer_.length) == 0;
}

void UdpSocket::DropQueued() {
    char discard[512];
    for (int i = 0; i < 4096 && ::recv(static_cast<int>(handle_), discard, sizeof discard, 0) >= 0; ++i) {}
}

bool UdpSocket::Bind(const SocketAddress& local) {
    const auto* sa = reinterpret_cast<const sockaddr*>(local.storage);
    if (local.length == 0 || !Open(sa->sa_family)) return false;
    if (::bind(static_cast<int>(handle_), sa, local.length) != 0) {
        Close();
        return false;
    }
    return true;
}

void UdpSocket::Close() {
    if (handle_ != kInvalid) ::close(static_cast<int>(handle_));
    handle_ = kInvalid;
    connect_state_.store(kConnectDone);
}

namespace {
int Result(ssize_t n) {
    if (n >= 0) return static_cast<int>(n);
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return 0;
    // A connected UDP socket reports an earlier ICMP "port unreachable" on the next call: that is
    // not a broken socket, the server is just not there yet.
    if (errno == ECONNREFUSED) return 0;
    return -1;
}
}  // namespace

int UdpSocket::Send(const void* data, size_t size) {
    if (handle_ == kInvalid) return -1;
    if (connect_state_.load(std::memory_order_acquire) != kConnectDone && !FinishConnect()) return -1;
    return Result(::send(static_cast<int>(handle_), data, size, MSG_NOSIGNAL));
}

int UdpSocket::Receive(void* buffer, size_t capacity) {
    if (handle_ == kInvalid) return -1;
    if (connect_state_.load(std::memory_order_acquire) != kConnectDone) return 0;
    return Result(::recv(static_cast<int>(handle_), buffer, capacity, 0));
}

int UdpSocket::SendTo(const void* data, size_t size, const SocketAddress& to) {
    if (handle_ == kInvalid) return -1;
    return Result(::sendto(static_cast<int>(handle_), data, size, MSG_NOSIGNAL,
                           reinterpret_cast<const sockaddr*>(to.storage), to.length));
}

int UdpSocket::ReceiveFrom(void* buffer, size_t capacity, SocketAddress& from) {
    if (handle_ == kInvalid) return -1;
    socklen_t len = sizeof from.storage;
    ssize_t n =
        ::recvfrom(static_cast<int>(handle_), buffer, capacity, 0, reinterpret_cast<sockaddr*>(from.storage), &len);
    from.length = n >= 0 ? len : 0;
    return Result(n);
}

bool UdpSocket::WaitReadable(int timeout_ms) {
    if (handle_ == kInvalid) return false;
    pollfd p{static_cast<int>(handle_), POLLIN, 0};
    return ::poll(&p, 1, timeout_ms) > 0 && (p.revents & POLLIN);
}

bool UdpSocket::LocalAddress(SocketAddress& out) const {
    if (handle_ == kInvalid) return false;
    socklen_t len = sizeof out.storage;
    if (::getsockname(static_cast<int>(handle_), reinterpret_cast<sockaddr*>(out.storage), &len) != 0) return false;
    out.length = len;
    return true;
}

}  // namespace vorlan::platform
