#include "launcher/server_test.h"

#include <algorithm>

#include "foundation/lang/lang.h"
#include "foundation/log.h"
#include "foundation/player.h"
#include "foundation/settings.h"
#include "launcher/servers.h"
#include "platform/platform.h"
#include "protocol/messages.h"
#include "protocol/reader.h"

namespace vorlan::launcher {
namespace {

using lang::launcher::Tr;
using lang::launcher::TrFormat;

constexpr uint32_t kRed = Rgb(235, 90, 85);
constexpr uint32_t kGreen = Rgb(60, 195, 110);
constexpr uint32_t kOrange = Rgb(235, 160, 60);
constexpr uint32_t kNeutral = Rgb(235, 238, 245);

// Refusals the player can still do something about before or by pressing Start.
bool KeepsStartEnabled(std::string_view code) { return code == "vol" || code == "gekickt" || code == "naam"; }

}  // namespace

TestAnswer ReadTestAnswer(std::string_view datagram, ServerStatus& status) {
    if (IsPong(datagram)) return TestAnswer::Pong;
    const bool welkom = IsTestWelkom(datagram);
    if (!welkom && !IsTestWeiger(datagram)) return TestAnswer::Ignored;
    status.bereikbaar = true;
    status.beantwoord = true;
    status.welkom = welkom;
    status.server = ScanString(datagram, "server").value_or(std::string());
    status.code = ScanString(datagram, "code").value_or(std::string());
    status.reden = ScanString(datagram, "reden").value_or(std::string());
    status.spelers = ReadExactInt(datagram, "\"spelers\":");
    status.max = ReadExactInt(datagram, "\"max\":");
    return TestAnswer::Verdict;
}

std::string BuildTestHello(std::wstring_view name, std::string_view sleutel, std::wstring_view mods) {
    const std::string escaped_name = EscapeText(platform::Utf8FromWide(name.empty() ? L"Trucker" : name));
    const std::string escaped_mods = EscapeText(platform::Utf8FromWide(mods));
    char buffer[kHelloBufferSize];
    const size_t size = FormatTestHello({escaped_name, sleutel, escaped_mods}, buffer);
    return std::string(buffer, size);
}

void SplitServerAddress(std::string_view address, std::string& host, std::string& port) {
    const size_t colon = address.rfind(':');
    if (colon == std::string_view::npos) {
        host = address;
        port = "27500";
    } else {
        host = address.substr(0, colon);
        port = address.substr(colon + 1);
    }
}

ServerStatus TestServer(std::wstring_view adres, std::wstring_view name) {
    ServerStatus status;
    std::string host, port;
    SplitServerAddress(platform::Utf8FromWide(adres), host, port);
    platform::SocketAddress peer;
    if (!platform::ResolveAddress(host, port, peer)) {
        Log("Servertest: adres %s:%s niet gevonden", host.c_str(), port.c_str());
        return status;
    }
    platform::UdpSocket socket;
    if (!socket.Connect(peer)) {
        Log("Servertest: geen socket naar %s (fout %lu)", peer.ToString().c_str(), platform::LastSystemError());
        return status;
    }
    socket.Send(kPingMessage.data(), kPingMessage.size());
    const std::string hello =
        BuildTestHello(name, LoadPlayerKey(ConfigPath()), ConfigString(L"mods", L"", kIniValueChars));
    if (!hello.empty()) socket.Send(hello.data(), hello.size());

    uint64_t deadline = platform::SteadyMs() + kTestDeadlineMs;
    char buffer[kTestReceiveBytes + 1];
    while (true) {
        const uint64_t now = platform::SteadyMs();
        if (now >= deadline) break;
        if (!socket.WaitReadable(static_cast<int>(deadline - now))) continue;
        const int received = socket.Receive(buffer, kTestReceiveBytes);
        if (received <= 0) break;  // an error (nobody listens there) or an empty datagram
        buffer[received] = '\0';
        const TestAnswer answer = ReadTestAnswer(std::string_view(buffer, size_t(received)), status);
        if (answer == TestAnswer::Pong) {
            status.bereikbaar = true;
            deadline = std::min(deadline, platform::SteadyMs() + kAfterPongMs);
        } else if (answer == TestAnswer::Verdict) {
            break;
        }
    }
    return status;
}

TestView TestingView() { return {Tr(L"Verbinding testen…"), kNeutral, true}; }

TestView ClosedServerView() { return {Tr(L"✖ Server gesloten"), kRed, false}; }

TestView DescribeServerStatus(const ServerStatus& s) {
    TestView view;
    if (!s.bereikbaar) return {Tr(L"✖ Server niet bereikbaar (staat hij aan?)"), kRed, false};
    const std::wstring server = platform::WideFromUtf8(s.server);
    if (!s.beantwoord || s.welkom) {
        view.text = Tr(L"✔ Server online");
        if (!server.empty()) view.text += L": " + server;
        if (s.spelers >= 0 && s.max > 0) view.text += TrFormat(L" (%d/%d spelers)", s.spelers, s.max);
        view.colour = kGreen;
        view.start_enabled = true;
        return view;
    }
    if (s.code == "mods") {
        view.text = Tr(L"● Server online");
        if (!server.empty()) view.text += L": " + server;
        view.text += Tr(L" - jouw mods kloppen nog niet, Start zet ze eerst goed");
        view.colour = kOrange;
        view.start_enabled = true;
        return view;
    }
    // The reason is the server's own text, shown as it came.
    view.text =
        L"✖ " + (s.reden.empty() ? std::wstring(Tr(L"De server laat je niet toe.")) : platform::WideFromUtf8(s.reden));
    view.start_enabled = KeepsStartEnabled(s.code);
    view.colour = view.start_enabled ? kOrange : kRed;
    return view;
}

}  // namespace vorlan::launcher
