// One blocking HTTP request with WinHTTP: session, connection and request are opened per call and
// closed in every case.
#include <windows.h>
#include <winhttp.h>

#include <memory>

#include "platform/platform.h"

#ifndef WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY
#define WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY 4
#endif
#ifndef WINHTTP_OPTION_DECOMPRESSION
#define WINHTTP_OPTION_DECOMPRESSION 118
#define WINHTTP_DECOMPRESSION_FLAG_GZIP 0x00000001
#endif

namespace vorlan::platform {
namespace {

struct Handle {
    HINTERNET h = nullptr;
    ~Handle() {
        if (h) WinHttpCloseHandle(h);
    }
};

}  // namespace

int HttpExecute(const HttpCall& call) {
    Handle session, connection, request;
    if (call.proxy == HttpProxy::Automatic)
        session.h = WinHttpOpen(L"Vorlan", WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                                WINHTTP_NO_PROXY_BYPASS, 0);
    // Systems before Windows 8.1 (and wine) do not know automatic proxy detection.
    if (!session.h)
        session.h = WinHttpOpen(L"Vorlan", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                                WINHTTP_NO_PROXY_BYPASS, 0);
    if (!session.h) return 0;
    WinHttpSetTimeouts(session.h, call.timeouts.resolve_ms, call.timeouts.connect_ms, call.timeouts.send_ms,
                       call.timeouts.receive_ms);
    connection.h = WinHttpConnect(session.h, call.host.c_str(), call.port, 0);
    if (!connection.h) return 0;
    request.h =
        WinHttpOpenRequest(connection.h, call.method.c_str(), call.path.empty() ? L"/" : call.path.c_str(), nullptr,
                           WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, call.secure ? WINHTTP_FLAG_SECURE : 0);
    if (!request.h) return 0;
    if (call.accept_gzip) {
        DWORD flags = WINHTTP_DECOMPRESSION_FLAG_GZIP;
        WinHttpSetOption(request.h, WINHTTP_OPTION_DECOMPRESSION, &flags, sizeof flags);
    }
    const wchar_t* headers = call.extra_headers.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : call.extra_headers.c_str();
    DWORD header_length = call.extra_headers.empty() ? 0 : static_cast<DWORD>(-1L);
    void* body = call.body ? const_cast<char*>(call.body->data()) : WINHTTP_NO_REQUEST_DATA;
    DWORD body_length = call.body ? static_cast<DWORD>(call.body->size()) : 0;
    if (!WinHttpSendRequest(request.h, headers, header_length, body, body_length, body_length, 0)) return 0;
    if (!WinHttpReceiveResponse(request.h, nullptr)) return 0;

    DWORD status = 0, size = sizeof status;
    if (!WinHttpQueryHeaders(request.h, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX))
        return 0;
    if (call.on_status && !call.on_status(static_cast<int>(status))) return static_cast<int>(status);

    size_t chunk = call.chunk_size ? call.chunk_size : 65536;
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[chunk]);
    if (!buffer) return 0;
    for (;;) {
        DWORD read = 0;
        if (!WinHttpReadData(request.h, buffer.get(), static_cast<DWORD>(chunk), &read)) return 0;
        if (read == 0) return static_cast<int>(status);
        if (call.on_data && !call.on_data(buffer.get(), read)) return -1;
    }
}

}  // namespace vorlan::platform
