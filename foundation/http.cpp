#include "foundation/http.h"

#include <mutex>

#include "foundation/settings.h"
#include "platform/platform.h"

namespace vorlan {
namespace {

std::mutex g_base_lock;
std::wstring g_core_base;
std::atomic<const std::atomic<bool>*> g_shutdown{nullptr};

bool ShuttingDown() {
    const std::atomic<bool>* flag = g_shutdown.load();
    return flag && flag->load();
}

std::wstring CoreBase() {
    std::lock_guard lock(g_base_lock);
    if (g_core_base.empty()) g_core_base = WebBaseUrl();
    return g_core_base;
}

std::wstring ToLower(std::wstring_view in) {
    std::wstring out;
    for (wchar_t c : in) out += (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c - L'A' + L'a') : c;
    return out;
}

// A request against the core's web base.
bool PrepareCore(std::wstring_view path, platform::HttpCall& call) {
    SplitUrlResult base;
    if (!SplitUrl(CoreBase(), base)) return false;
    call.host = base.host;
    call.port = base.port;
    call.secure = base.secure;
    std::wstring prefix = base.path == L"/" ? L"" : base.path;
    call.path = prefix + std::wstring(path);
    if (call.path.empty()) call.path = L"/";
    call.proxy = platform::HttpProxy::Default;
    return true;
}

}  // namespace

std::wstring WebBaseUrl() {
    std::wstring base = ConfigString(L"web");
    if (base.empty()) {
        std::wstring server = ConfigString(L"server", L"127.0.0.1:27500");
        size_t colon = server.rfind(L':');
        std::wstring host = colon == std::wstring::npos ? server : server.substr(0, colon);
        base = L"http://" + host + L":8080";
    }
    while (!base.empty() && base.back() == L'/') base.pop_back();
    return base;
}

bool SplitUrl(std::wstring_view url, SplitUrlResult& out, size_t path_capacity) {
    out = SplitUrlResult{};
    size_t sep = url.find(L"://");
    if (sep == std::wstring_view::npos) return false;
    const std::wstring scheme = ToLower(url.substr(0, sep));
    if (scheme == L"http")
        out.secure = false;
    else if (scheme == L"https")
        out.secure = true;
    else
        return false;
    std::wstring_view rest = url.substr(sep + 3);
    size_t end = rest.find_first_of(L"/?#");
    std::wstring_view authority = rest.substr(0, end);
    std::wstring_view tail = end == std::wstring_view::npos ? std::wstring_view() : rest.substr(end);
    if (size_t at = authority.rfind(L'@'); at != std::wstring_view::npos) authority = authority.substr(at + 1);

    std::wstring_view host = authority, port;
    if (!authority.empty() && authority.front() == L'[') {
        size_t close = authority.find(L']');
        if (close == std::wstring_view::npos) return false;
        host = authority.substr(1, close - 1);
        std::wstring_view after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != L':') return false;
            port = after.substr(1);
        }
    } else if (size_t colon = authority.rfind(L':'); colon != std::wstring_view::npos) {
        host = authority.substr(0, colon);
        port = authority.substr(colon + 1);
    }
    if (host.empty() || host.size() > 256) return false;
    out.host = host;
    if (port.empty()) {
        out.port = out.secure ? 443 : 80;
    } else {
        unsigned long value = 0;
        if (port.size() > 5) return false;
        for (wchar_t c : port) {
            if (c < L'0' || c > L'9') return false;
            value = value * 10 + static_cast<unsigned long>(c - L'0');
        }
        if (value == 0 || value > 65535) return false;
        out.port = static_cast<uint16_t>(value);
    }
    size_t hash = tail.find(L'#');
    if (hash != std::wstring_view::npos) tail = tail.substr(0, hash);
    size_t q = tail.find(L'?');
    std::wstring_view path = tail.substr(0, q);
    std::wstring_view query = q == std::wstring_view::npos ? std::wstring_view() : tail.substr(q);
    if (path.size() > path_capacity || query.size() > 1024) return false;
    out.path = path.empty() ? L"/" : std::wstring(path);
    out.path += query;
    return true;
}

bool HttpGet(const std::wstring& url, std::string& body) {
    SplitUrlResult u;
    if (!SplitUrl(url, u)) return false;
    platform::HttpCall call;
    call.host = u.host;
    call.port = u.port;
    call.secure = u.secure;
    call.path = u.path;
    call.proxy = platform::HttpProxy::Automatic;
    call.timeouts = {3000, 3000, 5000, 15000};
    call.on_status = [](int status) { return status == 200; };
    call.on_data = [&](const char* data, size_t size) {
        body.append(data, size);
        return true;
    };
    return platform::HttpExecute(call) == 200;
}

int HttpGetStream(const std::wstring& url, const std::wstring& extra_headers, int receive_timeout_ms,
                  const std::function<bool(int)>& on_status, const std::function<bool(const char*, size_t)>& on_data) {
    SplitUrlResult u;
    if (!SplitUrl(url, u, 2048)) return 0;
    platform::HttpCall call;
    call.host = u.host;
    call.port = u.port;
    call.secure = u.secure;
    call.path = u.path;
    call.extra_headers = extra_headers;
    call.proxy = platform::HttpProxy::Automatic;
    call.timeouts = {5000, 5000, 10000, receive_timeout_ms};
    call.chunk_size = kHttpStreamChunk;
    call.on_status = on_status;
    call.on_data = on_data;
    return platform::HttpExecute(call);
}

void SetCoreWebBase(const std::wstring& base) {
    std::lock_guard lock(g_base_lock);
    g_core_base = base;
    while (!g_core_base.empty() && g_core_base.back() == L'/') g_core_base.pop_back();
}

void SetHttpShutdownFlag(const std::atomic<bool>* flag) { g_shutdown.store(flag); }

bool HttpGetText(std::wstring_view path, std::string& out) {
    platform::HttpCall call;
    if (!PrepareCore(path, call)) return false;
    call.timeouts = {3000, 3000, 3000, 5000};
    bool overflow = false;
    call.on_status = [](int status) { return status == 200; };
    call.on_data = [&](const char* data, size_t size) {
        out.append(data, size);
        // A text cut at the limit would be read as if it were whole: stop and fail instead.
        if (out.size() > kHttpTextLimit) overflow = true;
        return !overflow;
    };
    int status = platform::HttpExecute(call);
    return status == 200 && !overflow;
}

int HttpRequest(std::wstring_view method, std::wstring_view path, const std::string* body, std::string* response) {
    platform::HttpCall call;
    if (!PrepareCore(path, call)) return 0;
    call.method = std::wstring(method);
    call.body = body;
    call.timeouts = {3000, 3000, 5000, 10000};
    int status = 0;
    call.on_status = [&](int s) {
        status = s;
        return response != nullptr;
    };
    call.on_data = [&](const char* data, size_t size) {
        response->append(data, size);
        return response->size() <= kHttpResponseLimit;
    };
    int result = platform::HttpExecute(call);
    // The answer's status counts even when its body was longer than we keep.
    return result == -1 ? status : result;
}

bool HttpGetLimited(std::wstring_view path, std::string& out, size_t limit) {
    platform::HttpCall call;
    if (!PrepareCore(path, call)) return false;
    call.timeouts = {5000, 5000, 5000, 15000};
    call.accept_gzip = true;
    bool aborted = false;
    call.on_status = [&](int status) {
        aborted = ShuttingDown();
        return status == 200 && !aborted;
    };
    call.on_data = [&](const char* data, size_t size) {
        if (ShuttingDown() || out.size() + size > limit) return false;
        out.append(data, size);
        return true;
    };
    return platform::HttpExecute(call) == 200 && !aborted;
}

}  // namespace vorlan
