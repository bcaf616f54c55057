// The web base address of the chosen server and the HTTP requests built on it.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace vorlan {

struct SplitUrlResult {
    std::wstring host;
    uint16_t port = 0;
    bool secure = false;
    std::wstring path;  // "/" when empty, followed by the query
};

// config.ini `web`, else "http://" + host of `server` + ":8080"; no trailing "/".
std::wstring WebBaseUrl();
// Limits as the URL cracker's buffers: host 256, path `path_capacity` (1024, or 2048 for streaming),
// query 1024 characters. Only http and https.
bool SplitUrl(std::wstring_view url, SplitUrlResult& out, size_t path_capacity = 1024);

// Launcher requests (automatic proxy).
bool HttpGet(const std::wstring& url, std::string& body);
// Result: the status; 0 when no status was obtained or reading failed; -1 when on_data stopped.
int HttpGetStream(const std::wstring& url, const std::wstring& extra_headers, int receive_timeout_ms,
                  const std::function<bool(int status)>& on_status,
                  const std::function<bool(const char* data, size_t size)>& on_data);

// Core requests against the web base (default proxy).
void SetCoreWebBase(const std::wstring& base);            // once at start; unset means WebBaseUrl()
void SetHttpShutdownFlag(const std::atomic<bool>* flag);  // the core's "shutting down" flag
bool HttpGetText(std::wstring_view path, std::string& out);
int HttpRequest(std::wstring_view method, std::wstring_view path, const std::string* body, std::string* response);
bool HttpGetLimited(std::wstring_view path, std::string& out, size_t limit);

constexpr size_t kHttpTextLimit = 16u << 20;
constexpr size_t kHttpResponseLimit = 1u << 20;
constexpr size_t kHttpStreamChunk = 256u << 10;

}  // namespace vorlan
