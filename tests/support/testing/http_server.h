// A loopback HTTP server for tests: cpp-httplib on 127.0.0.1 and a free port, serving on its
// own thread until the object goes. Routes are plain httplib handlers, so a test can answer with
// any status line, header, body, redirect or delay.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include <httplib.h>

namespace vantrel::testing {

class HttpServer {
public:
    HttpServer();
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Routes; add them before the first request (httplib reads them without a lock).
    httplib::Server& server() { return server_; }

    // Serves `body` with status 200 and the content type at `path`.
    void serve(const std::string& path, std::string body,
               std::string content_type = "text/html; charset=utf-8");

    // Answers `path` with a redirect (status 301, 302, 307 ...) to `location`.
    void redirect(const std::string& path, std::string location, int status = 302);

    // "http://127.0.0.1:PORT" followed by the path.
    std::string url(std::string_view path = "/") const;

    int port() const { return port_; }

private:
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
};

}  // namespace vantrel::testing
