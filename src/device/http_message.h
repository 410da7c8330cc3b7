#pragma once
// HTTP/1.1 messages to and from the automation server on the device, as pure functions:
// the request text, and the reading of a response from bytes as they arrive.
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace tolvane::http {

struct Response {
    int status = 0;
    std::map<std::string, std::string> headers; // names in lower case
    std::string body;
};

// "METHOD path HTTP/1.1" with Host, Content-Type (JSON, when a body is given),
// Content-Length and Connection: close.
std::string make_request(std::string_view method, std::string_view path, std::string_view body = {});

// Reads a whole response from the bytes received so far. Nothing while more bytes are
// needed; with at_end (the peer closed), a response without length is complete and a cut
// one throws DeviceError. Understands Content-Length and chunked bodies.
std::optional<Response> parse_response(std::string_view bytes, bool at_end);

} // namespace tolvane::http
