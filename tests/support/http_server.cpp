#include "testing/http_server.h"

#include <chrono>
#include <stdexcept>

namespace vantrel::testing {

HttpServer::HttpServer() {
    port_ = server_.bind_to_any_port("127.0.0.1");
    if (port_ <= 0)
        throw std::runtime_error("cannot bind a loopback port");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
}

HttpServer::~HttpServer() {
    // stop() does nothing before the listening loop has started.
    while (!server_.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    server_.stop();
    if (thread_.joinable())
        thread_.join();
}

void HttpServer::serve(const std::string& path, std::string body, std::string content_type) {
    server_.Get(path, [body = std::move(body), type = std::move(content_type)](
                          const httplib::Request&, httplib::Response& res) {
        res.set_content(body, type.c_str());
    });
}

void HttpServer::redirect(const std::string& path, std::string location, int status) {
    server_.Get(path, [location = std::move(location), status](const httplib::Request&,
                                                               httplib::Response& res) {
        res.status = status;
        res.set_header("Location", location);
    });
}

std::string HttpServer::url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

}  // namespace vantrel::testing
