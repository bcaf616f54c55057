// One blocking HTTP request with libcurl, shaped like the WinHTTP sequence of the Windows side:
// status first (the caller may decline the body), then the body in pieces, any piece may stop it.
#include <curl/curl.h>

#include <algorithm>
#include <mutex>

#include "platform/platform.h"

namespace vorlan::platform {
namespace {

struct Transfer {
    const HttpCall* call;
    CURL* curl;
    bool status_reported = false;
    bool declined = false;  // on_status said no
    bool stopped = false;   // on_data said no
    long status = 0;
};

bool ReportStatus(Transfer& t) {
    if (t.status_reported) return !t.declined;
    t.status_reported = true;
    curl_easy_getinfo(t.curl, CURLINFO_RESPONSE_CODE, &t.status);
    if (t.call->on_status && !t.call->on_status(static_cast<int>(t.status))) t.declined = true;
    return !t.declined;
}

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    size_t n = size * count;
    // The blank line closes a header block; with redirects followed, only the last block counts.
    if (n <= 2 && (n == 0 || data[0] == '\r' || data[0] == '\n')) {
        long code = 0;
        curl_easy_getinfo(t.curl, CURLINFO_RESPONSE_CODE, &code);
        bool redirect = code >= 300 && code < 400;
        if (!redirect && code != 100 && !ReportStatus(t)) return 0;
    }
    return n;
}

size_t OnData(char* data, size_t size, size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    size_t n = size * count;
    if (!ReportStatus(t)) return 0;
    size_t chunk = std::max<size_t>(1, t.call->chunk_size);
    for (size_t off = 0; off < n; off += chunk) {
        size_t piece = std::min(chunk, n - off);
        if (t.call->on_data && !t.call->on_data(data + off, piece)) {
            t.stopped = true;
            return 0;
        }
    }
    return n;
}

std::once_flag g_curl_once;

}  // namespace

int HttpExecute(const HttpCall& call) {
    std::call_once(g_curl_once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    CURL* curl = curl_easy_init();
    if (!curl) return 0;
    Transfer t{&call, curl};

    std::string host = Utf8FromWide(call.host);
    if (host.find(':') != std::string::npos && host.front() != '[') host = "[" + host + "]";
    std::string url = std::string(call.secure ? "https://" : "http://") + host + ":" + std::to_string(call.port) +
                      Utf8FromWide(call.path.empty() ? L"/" : call.path);
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "Vorlan");
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(call.timeouts.resolve_ms + call.timeouts.connect_ms));
    // The receive time-out is the longest wait for data, as on Windows: whole seconds of stalling.
    long stall = std::max(1L, static_cast<long>((call.timeouts.receive_ms + 999) / 1000));
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, stall);
    if (call.accept_gzip) curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "gzip");
    if (call.proxy == HttpProxy::Default) curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, OnHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, OnData);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);

    curl_slist* headers = nullptr;
    std::string extra = Utf8FromWide(call.extra_headers);
    size_t start = 0;
    while (start < extra.size()) {
        size_t end = extra.find_first_of("\r\n", start);
        if (end == std::string::npos) end = extra.size();
        if (end > start) headers = curl_slist_append(headers, extra.substr(start, end - start).c_str());
        start = end + 1;
    }
    if (headers) curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);

    std::string method = Utf8FromWide(call.method);
    if (method == "GET") {
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    } else if (method == "HEAD") {
        curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    } else {
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
    }
    if (call.body) {
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(call.body->size()));
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, call.body->data());
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
    }

    CURLcode rc = curl_easy_perform(curl);
    int result = 0;
    if (t.stopped) {
        result = -1;
    } else if (t.declined) {
        result = static_cast<int>(t.status);
    } else if (rc == CURLE_OK) {
        ReportStatus(t);  // an empty body: the status is still reported once
        result = static_cast<int>(t.status);
    }
    if (headers) curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    return result;
}

}  // namespace vorlan::platform
