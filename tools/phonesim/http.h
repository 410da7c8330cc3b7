#pragma once
// The small HTTP/1.1 the automation server speaks: requests with Content-Length bodies,
// keep-alive connections, JSON answers.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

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
    // A large body kept and shared by its makers, in pieces (the page source while the
    // screen stays the same, between the words of the session's answer): when set, they
    // are the body and `body` is empty.
    std::vector<std::shared_ptr<const std::string>> shared_body;

    std::size_t body_size() const;
    std::string body_text() const;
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

// The status line and the headers, up to the empty line before the body.
std::string serialize_head(const HttpResponse& response, bool keep_alive);
std::string serialize_response(const HttpResponse& response, bool keep_alive);

} // namespace phonesim
