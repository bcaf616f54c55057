// The OS seam: the same observable behaviour on Windows (under wine) and POSIX.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#ifdef _WIN32
#include <winsock2.h>
#endif

#include "platform/platform.h"

using namespace vorlan::platform;

namespace {
std::string Hex(const uint8_t* p, size_t n) {
    static const char* d = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += d[p[i] >> 4];
        s += d[p[i] & 15];
    }
    return s;
}
std::vector<uint8_t> Bytes(const char* hex) {
    std::vector<uint8_t> out;
    for (size_t i = 0; hex[i] && hex[i + 1]; i += 2)
        out.push_back(static_cast<uint8_t>(std::stoi(std::string(hex + i, 2), nullptr, 16)));
    return out;
}
}  // namespace

TEST(Text, Utf8RoundTrip) {
    std::wstring w = L"Zo\u00eb \u0420\u0443\u0441 \u65e5\u672c \u2713";
    std::string u = Utf8FromWide(w);
    EXPECT_EQ(u, "Zo\xc3\xab \xd0\xa0\xd1\x83\xd1\x81 \xe6\x97\xa5\xe6\x9c\xac \xe2\x9c\x93");
    EXPECT_EQ(WideFromUtf8(u), w);
    std::wstring emoji = WideFromUtf8("\xf0\x9f\x9a\x9a");  // a truck: a surrogate pair on Windows
    EXPECT_EQ(Utf8FromWide(emoji), "\xf0\x9f\x9a\x9a");
}

// Both sides of the seam turn the same broken input into the same text, so a name or a chat line
// reads alike in the game and in the native tests.
TEST(Text, InvalidUtf8BecomesReplacementCharacters) {
    struct Case {
        const char* name;
        std::string in;
        std::wstring out;
    } cases[] = {
        {"stray byte", "bad \xff byte", L"bad \uFFFD byte"},
        {"lone continuation", "a\x80z", L"a\uFFFDz"},
        {"lead byte at the end", "ab\xc3", L"ab\uFFFD"},
        {"lead byte before ASCII", "\xc3z", L"\uFFFDz"},
    };
    for (const auto& c : cases) EXPECT_EQ(WideFromUtf8(c.in), c.out) << c.name;
}

TEST(Crypto, KnownVectors) {
    uint8_t digest[32];
    ASSERT_TRUE(Sha256Digest("abc", 3, digest));
    EXPECT_EQ(Hex(digest, 32), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    Sha256 h;
    std::string million(1000000, 'a');
    ASSERT_TRUE(h.Update(million.data(), 500000));
    ASSERT_TRUE(h.Update(million.data() + 500000, 500000));
    ASSERT_TRUE(h.Final(digest));
    EXPECT_EQ(Hex(digest, 32), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");

    // AES-256-CBC, first two blocks of the standard test vector (F.2.5 / F.2.6).
    auto key = Bytes("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4");
    auto iv = Bytes("000102030405060708090a0b0c0d0e0f");
    auto plain = Bytes("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51");
    std::vector<uint8_t> cipher(32), back(32);
    ASSERT_TRUE(Aes256CbcEncrypt(key.data(), iv.data(), plain.data(), 32, cipher.data()));
    EXPECT_EQ(Hex(cipher.data(), 32), "f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d");
    ASSERT_TRUE(Aes256CbcDecrypt(key.data(), iv.data(), cipher.data(), 32, back.data()));
    EXPECT_EQ(back, plain);
    EXPECT_FALSE(Aes256CbcDecrypt(key.data(), iv.data(), cipher.data(), 31, back.data())) << "whole blocks only";

    uint8_t r1[16] = {}, r2[16] = {};
    ASSERT_TRUE(RandomBytes(r1, 16));
    ASSERT_TRUE(RandomBytes(r2, 16));
    EXPECT_NE(0, std::memcmp(r1, r2, 16));
    SimulateRandomFailure(true);
    EXPECT_FALSE(RandomBytes(r1, 16)) << "the tests' switch reaches both implementations";
    SimulateRandomFailure(false);
    EXPECT_TRUE(RandomBytes(r1, 16));
}

TEST(SharedMemory, TwoMappingsOfOneNameShareBytes) {
    std::wstring name = L"Local\\VorlanPlatformTest" + std::to_wstring(ProcessId());
    SharedMemory::Unlink(name);
    SharedMemory a, b;
    ASSERT_TRUE(a.CreateOrOpen(name, 4096));
    EXPECT_TRUE(a.Created());
    EXPECT_EQ(static_cast<uint8_t*>(a.Data())[100], 0) << "a new block starts zeroed";
    ASSERT_TRUE(b.CreateOrOpen(name, 4096));
    EXPECT_FALSE(b.Created());
    static_cast<uint8_t*>(a.Data())[100] = 42;
    EXPECT_EQ(static_cast<uint8_t*>(b.Data())[100], 42);
    SharedMemory c;
    EXPECT_TRUE(c.Open(name, 4096));
    SharedMemory missing;
    EXPECT_FALSE(missing.Open(L"Local\\VorlanNoSuchBlock" + std::to_wstring(ProcessId()), 4096));
    a.Close();
    b.Close();
    c.Close();
    SharedMemory::Unlink(name);
}

TEST(Udp, LoopbackConnectedAndBound) {
    ASSERT_TRUE(NetworkStartup());
    SocketAddress any, server_addr, from;
    ASSERT_TRUE(ResolveAddress("127.0.0.1", "0", any));
    UdpSocket server;
    ASSERT_TRUE(server.Bind(any));
    ASSERT_TRUE(server.LocalAddress(server_addr));
    ASSERT_NE(server_addr.Port(), 0);
    EXPECT_EQ(server_addr.ToString(), "127.0.0.1:" + std::to_string(server_addr.Port()));

    UdpSocket client;
    ASSERT_TRUE(client.Connect(server_addr));
    char buf[64];
    EXPECT_EQ(client.Receive(buf, sizeof buf), 0) << "non-blocking: nothing waiting";
    ASSERT_EQ(client.Send("{\"t\":\"ping\"}", 12), 12);
    ASSERT_TRUE(server.WaitReadable(2000));
    ASSERT_EQ(server.ReceiveFrom(buf, sizeof buf, from), 12);
    EXPECT_EQ(std::string(buf, 12), "{\"t\":\"ping\"}");
    ASSERT_EQ(server.SendTo("{\"t\":\"pong\"}", 12, from), 12);
    ASSERT_TRUE(client.WaitReadable(2000));
    EXPECT_EQ(client.Receive(buf, sizeof buf), 12);

    // An over-long datagram is cut to the buffer, not lost.
    std::string big(300, 'x');
    ASSERT_EQ(client.Send(big.data(), big.size()), 300);
    ASSERT_TRUE(server.WaitReadable(2000));
    EXPECT_EQ(server.ReceiveFrom(buf, 16, from), 16);

    SocketAddress bad;
    EXPECT_FALSE(ResolveAddress("name.that.does.not.resolve.invalid", "27500", bad));
    EXPECT_FALSE(client.WaitReadable(10));
    NetworkCleanup();
}

// A connect that fails (here: the broadcast address, which needs a permission a plain socket does
// not have) keeps the socket when asked to: sending fails quietly, nothing is received, and the
// failure carries the socket's own error code.
TEST(Udp, ConnectLaterKeepsTheSocketWhenTheConnectFails) {
    SocketAddress broadcast, any, server_addr;
    ASSERT_TRUE(ResolveAddress("255.255.255.255", "27500", broadcast));
    UdpSocket strict;
    EXPECT_FALSE(strict.Connect(broadcast));
    EXPECT_FALSE(strict.IsOpen()) << "Connect keeps nothing";

    UdpSocket pending;
    bool connected = true;
    int error = 0;
    ASSERT_TRUE(pending.ConnectLater(broadcast, connected, error));
    EXPECT_FALSE(connected);
    EXPECT_NE(error, 0);
    EXPECT_TRUE(pending.IsOpen());
    char buf[64];
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(pending.Send("{\"t\":\"state\"}", 13), -1);
        EXPECT_EQ(pending.Receive(buf, sizeof buf), 0);
    }
    UdpSocket moved(std::move(pending));
    EXPECT_FALSE(pending.IsOpen());
    EXPECT_EQ(moved.Send("x", 1), -1) << "the pending connect moves with the socket";

    // Where the connect works, ConnectLater is a plain connected socket.
    ASSERT_TRUE(ResolveAddress("127.0.0.1", "0", any));
    UdpSocket server;
    ASSERT_TRUE(server.Bind(any));
    ASSERT_TRUE(server.LocalAddress(server_addr));
    UdpSocket client;
    ASSERT_TRUE(client.ConnectLater(server_addr, connected, error));
    EXPECT_TRUE(connected);
    EXPECT_EQ(error, 0);
    ASSERT_EQ(client.Send("ping", 4), 4);
    ASSERT_TRUE(server.WaitReadable(2000));
    SocketAddress from;
    EXPECT_EQ(server.ReceiveFrom(buf, sizeof buf, from), 4);
}

#ifdef _WIN32
namespace {
// Winsock answers WSANOTINITIALISED once every WSAStartup has had its WSACleanup.
bool WinsockStarted() {
    SOCKET s = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (s != INVALID_SOCKET) {
        closesocket(s);
        return true;
    }
    return WSAGetLastError() != WSANOTINITIALISED;
}
}  // namespace

// A plug-in that the game loads and unloads must leave Winsock as it found it: every start the
// seam makes, by itself or on request, is undone.
TEST(Udp, EveryNetworkStartHasItsCleanup) {
    ASSERT_FALSE(WinsockStarted()) << "an earlier test left Winsock started";
    for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(NetworkStartup());
        SocketAddress any, bound, broadcast;
        ASSERT_TRUE(ResolveAddress("127.0.0.1", "0", any));
        EXPECT_FALSE(ResolveAddress("name.that.does.not.resolve.invalid", "27500", broadcast));
        ASSERT_TRUE(ResolveAddress("255.255.255.255", "27500", broadcast));
        {
            UdpSocket a, b, c;
            ASSERT_TRUE(a.Bind(any));
            ASSERT_TRUE(a.LocalAddress(bound));
            ASSERT_TRUE(b.Connect(bound));
            bool connected = false;
            int error = 0;
            ASSERT_TRUE(c.ConnectLater(broadcast, connected, error));
            EXPECT_FALSE(c.Connect(broadcast));
            UdpSocket moved(std::move(b));
            moved = std::move(a);
        }
        NetworkCleanup();
        EXPECT_FALSE(WinsockStarted()) << "round " << round;
    }
}
#endif

TEST(Paths, KnownFoldersAndCommandLine) {
    EXPECT_FALSE(TempFolder().empty());
    EXPECT_FALSE(ExecutableFolder().empty());
    EXPECT_TRUE(std::filesystem::exists(ExecutableFolder()));
#ifdef _WIN32
    _putenv_s("VORLAN_DOCUMENTS", "");
#else
    unsetenv("VORLAN_DOCUMENTS");
#endif
    std::filesystem::path docs = DocumentsFolder();
    EXPECT_FALSE(docs.empty());
    EXPECT_GE(CommandLineArguments().size(), 1u);
    OverrideCommandLine({L"x.exe", L"-homedir", L"C:\\h"});
    EXPECT_EQ(CommandLineArguments().size(), 3u);
    OverrideCommandLine({});
    EXPECT_GT(SteadyMs(), 0u);
    LocalTime t = LocalNow();
    EXPECT_GE(t.year, 2024);
    EXPECT_LT(t.millisecond, 1000);
}

TEST(Files, ReplacingWritesWholeFilesOnly) {
    std::filesystem::path folder = TempFolder() / ("vorlan_replace_" + std::to_string(ProcessId()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    std::filesystem::path file = folder / "kaart.ini";
    auto read = [](const std::filesystem::path& p) {
        FILE* f = nullptr;
#ifdef _WIN32
        f = _wfopen(p.c_str(), L"rb");
#else
        f = std::fopen(p.c_str(), "rb");
#endif
        std::string bytes;
        if (!f) return bytes;
        char buffer[256];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, n);
        std::fclose(f);
        return bytes;
    };
    ASSERT_TRUE(WriteFileReplacing(file, "een"));
    EXPECT_EQ(read(file), "een");
    // Over an existing file, and over a leftover temporary file of an earlier attempt.
    ASSERT_TRUE(WriteFileReplacing(file, "twee"));
    {
        FILE* f = std::fopen(ReplacementPath(file).string().c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs("half", f);
        std::fclose(f);
    }
    EXPECT_EQ(read(file), "twee");
    ASSERT_TRUE(WriteFileReplacing(file, std::string(100000, 'x')));
    EXPECT_EQ(read(file).size(), 100000u);
    EXPECT_FALSE(std::filesystem::exists(ReplacementPath(file)));
    // A folder that does not exist: nothing written, nothing claimed.
    EXPECT_FALSE(WriteFileReplacing(folder / "nergens" / "kaart.ini", "drie"));
    std::filesystem::remove_all(folder);
}

TEST(Threads, DetachedTaskRuns) {
    static std::atomic<int> ran{0};
    ran = 0;
    auto task = [](void* argument) { ran += static_cast<int>(reinterpret_cast<intptr_t>(argument)); };
    ASSERT_TRUE(RunDetached(task, reinterpret_cast<void*>(intptr_t{7})));
    ASSERT_TRUE(RunDetached(task, reinterpret_cast<void*>(intptr_t{5})));
    for (int i = 0; i < 500 && ran != 12; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(ran.load(), 12);
}
