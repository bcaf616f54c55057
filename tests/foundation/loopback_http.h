// A tiny HTTP/1.1 server on 127.0.0.1 for the HTTP tests, on Winsock and on POSIX sockets.
// Routes:
//   /ok        200 "hello vorlan"
//   /range     200 the 26 letters, or 206 with the requested "bytes=a-b" slice
//   /missing   404 "not here"
//   /big       200 with `big_size` bytes of 'x'
//   /gzip      200 gzip-encoded text (Content-Encoding: gzip) when the client accepts gzip
//   /hang      accepts, reads the request and never answers (until the server stops)
//   /echo      200 with "<METHOD> <body>"
#pragma once

#include <zlib.h>

#include <atomic>
#include <cstdio>
#include <string>

#include "tests/support/loopback_server.h"

class LoopbackHttp : public vorlan::test::LoopbackServer {
public:
    size_t big_size = 2u << 20;
    std::atomic<int> requests{0};
    std::string last_range;
    std::string last_accept_encoding;

    ~LoopbackHttp() override { Stop(); }
    std::wstring Url(const char* path) const {
        const std::string u = BaseUrl() + path;
        return std::wstring(u.begin(), u.end());
    }

private:
    static std::string Gzip(const std::string& text) {
        z_stream zs{};
        deflateInit2(&zs, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
        std::string out(deflateBound(&zs, text.size()) + 32, '\0');
        zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
        zs.avail_in = static_cast<uInt>(text.size());
        zs.next_out = reinterpret_cast<Bytef*>(out.data());
        zs.avail_out = static_cast<uInt>(out.size());
        deflate(&zs, Z_FINISH);
        out.resize(zs.total_out);
        deflateEnd(&zs);
        return out;
    }

    bool Answer(vorlan::test::LoopbackSocket c, const std::string& request, size_t body_at) override {
        ++requests;
        const std::string path = Path(request);
        std::string status = "200 OK", body, extra;
        if (path == "/ok") {
            body = "hello vorlan";
        } else if (path == "/range") {
            std::string letters = "abcdefghijklmnopqrstuvwxyz";
            std::string range = Header(request, "range");
            {
                std::lock_guard lock(mutex_);
                last_range = range;
            }
            unsigned a = 0, b = 0;
            if (std::sscanf(range.c_str(), "bytes=%u-%u", &a, &b) == 2 && a <= b && b < letters.size()) {
                status = "206 Partial Content";
                body = letters.substr(a, b - a + 1);
                extra = "Content-Range: bytes " + std::to_string(a) + "-" + std::to_string(b) + "/26\r\n";
            } else {
                body = letters;
            }
        } else if (path == "/missing") {
            status = "404 Not Found";
            body = "not here";
        } else if (path == "/big") {
            body.assign(big_size, 'x');
        } else if (path == "/gzip") {
            std::string accept = Header(request, "accept-encoding");
            {
                std::lock_guard lock(mutex_);
                last_accept_encoding = accept;
            }
            std::string text(10000, 'v');
            text += " compressed text";
            if (accept.find("gzip") != std::string::npos) {
                body = Gzip(text);
                extra = "Content-Encoding: gzip\r\n";
            } else {
                body = text;
            }
        } else if (path == "/hang") {
            Hold(c);
            return false;
        } else if (path == "/echo") {
            body = Method(request) + " " + request.substr(body_at);
        } else {
            status = "404 Not Found";
        }
        SendAll(c, "HTTP/1.1 " + status + "\r\nContent-Length: " + std::to_string(body.size()) +
                       "\r\nConnection: close\r\n" + extra + "\r\n" + body);
        return true;
    }
};
