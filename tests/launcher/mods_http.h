// A loopback HTTP responder for the mods tests, with the misbehaviours a server can show: a body cut
// off halfway, a Range request answered with 200, a body longer than its file, a stall, any status.
#pragma once

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "tests/support/loopback_server.h"

namespace vorlan::test {

struct ModsRoute {
    int status = 200;
    std::string body;
    bool honour_range = true;              // answer "bytes=n-" with 206; false: always the whole body with 200
    size_t cut_after = std::string::npos;  // promise the whole body, send this many bytes, close
    bool stall = false;                    // promise the whole body, send half, then hold the line
};

class ModsHttp : public LoopbackServer {
public:
    ~ModsHttp() override { Stop(); }

    void Set(const std::string& path, ModsRoute route) {
        std::lock_guard lock(mutex_);
        routes_[path] = std::move(route);
    }
    std::wstring Base() const {
        const std::string u = BaseUrl();
        return std::wstring(u.begin(), u.end());
    }
    // The Range header of every request for `path`, in order ("" when none was sent).
    std::vector<std::string> Ranges(const std::string& path) {
        std::lock_guard lock(mutex_);
        return ranges_[path];
    }
    int Requests(const std::string& path) { return static_cast<int>(Ranges(path).size()); }

private:
    bool Answer(LoopbackSocket c, const std::string& request, size_t) override {
        const std::string path = Path(request);
        const std::string range = Header(request, "range");
        ModsRoute route;
        bool known = false;
        {
            std::lock_guard lock(mutex_);
            ranges_[path].push_back(range);
            if (auto it = routes_.find(path); it != routes_.end()) {
                route = it->second;
                known = true;
            }
        }
        if (!known) route.status = 404;
        std::string status_line = route.status == 200 ? "200 OK" : std::to_string(route.status) + " Status";
        std::string body = route.status == 200 ? route.body : std::string("nee");
        std::string extra;
        unsigned long long from = 0;
        if (route.status == 200 && route.honour_range && std::sscanf(range.c_str(), "bytes=%llu-", &from) == 1 &&
            from < route.body.size()) {
            status_line = "206 Partial Content";
            extra = "Content-Range: bytes " + std::to_string(from) + "-" + std::to_string(route.body.size() - 1) + "/" +
                    std::to_string(route.body.size()) + "\r\n";
            body = route.body.substr(from);
        }
        const std::string head = "HTTP/1.1 " + status_line + "\r\nContent-Length: " + std::to_string(body.size()) +
                                 "\r\nConnection: close\r\n" + extra + "\r\n";
        if (route.stall) {
            SendAll(c, head + body.substr(0, body.size() / 2));
            Hold(c);
            return false;
        }
        SendAll(c, head + body.substr(0, route.cut_after));
        return true;
    }

    std::map<std::string, ModsRoute> routes_;
    std::map<std::string, std::vector<std::string>> ranges_;
};

}  // namespace vorlan::test
