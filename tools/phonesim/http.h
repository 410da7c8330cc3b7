#pragma once
// The small HTTP/1.1 the automation server speaks: requests with Content-Length bodies,
// keep-alive connections, JSON answers.
#include <map>
#include <optional>
#include <string>

namespace phonesim {

struct HttpRequest {
    std::string method;
    std::string path;
    std::map<std::string, std::string> headers; // names in lower case
    std::string body;
};

struct HttpResponse {
    int status = 200;
    std::string body;
    std::string content_type = "application/json; charset=utf-8";
};

// Collects bytes of one connection and cuts them into requests.
class HttpRequestParser {
public:
    void feed(const std::string& bytes) { buffer_ += bytes; }
    // The next complete request, if there is one. Sets failed() on a malformed head.
    std::optional<HttpRequest> next();
    bool failed() const { return failed_; }

private:
    std::string buffer_;
    bool failed_ = false;
};

std::string serialize_response(const HttpResponse& response, bool keep_alive);

} // namespace phonesim
