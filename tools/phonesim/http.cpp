#include "http.h"

#include <cctype>
#include <cstdlib>

namespace phonesim {

std::optional<HttpRequest> HttpRequestParser::next()
{
    if (failed_)
        return std::nullopt;
    const std::size_t head_end = buffer_.find("\r\n\r\n");
    if (head_end == std::string::npos) {
        if (buffer_.size() > 64 * 1024)
            failed_ = true;
        return std::nullopt;
    }
    HttpRequest req;
    const std::size_t line_end = buffer_.find("\r\n");
    const std::string line = buffer_.substr(0, line_end);
    const std::size_t sp1 = line.find(' '), sp2 = line.rfind(' ');
    if (sp1 == std::string::npos || sp2 == sp1) {
        failed_ = true;
        return std::nullopt;
    }
    req.method = line.substr(0, sp1);
    req.path = line.substr(sp1 + 1, sp2 - sp1 - 1);
    std::size_t pos = line_end + 2;
    while (pos < head_end) {
        const std::size_t eol = buffer_.find("\r\n", pos);
        const std::string h = buffer_.substr(pos, eol - pos);
        const std::size_t colon = h.find(':');
        if (colon != std::string::npos) {
            std::string name = h.substr(0, colon);
            for (char& c : name)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            std::size_t v = colon + 1;
            while (v < h.size() && h[v] == ' ')
                ++v;
            req.headers[name] = h.substr(v);
        }
        pos = eol + 2;
    }
    std::size_t length = 0;
    if (auto it = req.headers.find("content-length"); it != req.headers.end())
        length = static_cast<std::size_t>(std::strtoull(it->second.c_str(), nullptr, 10));
    if (buffer_.size() < head_end + 4 + length)
        return std::nullopt;
    req.body = buffer_.substr(head_end + 4, length);
    buffer_.erase(0, head_end + 4 + length);
    return req;
}

std::string serialize_response(const HttpResponse& response, bool keep_alive)
{
    const char* reason = response.status == 200 ? "OK"
        : response.status == 400                ? "Bad Request"
        : response.status == 404                ? "Not Found"
        : response.status == 405                ? "Method Not Allowed"
                                                : "Internal Server Error";
    std::string out = "HTTP/1.1 " + std::to_string(response.status) + " " + reason + "\r\n";
    out += "Content-Type: " + response.content_type + "\r\n";
    out += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
    out += keep_alive ? "Connection: keep-alive\r\n" : "Connection: close\r\n";
    out += "\r\n";
    return out + response.body;
}

} // namespace phonesim
