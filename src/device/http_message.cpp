#include "device/http_message.h"

#include "device/device_errors.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace tolvane::http {

std::string make_request(std::string_view method, std::string_view path, std::string_view body)
{
    std::string out;
    out.append(method).append(" ").append(path).append(" HTTP/1.1\r\nHost: 127.0.0.1:6790\r\n");
    if (!body.empty() || method == "POST")
        out.append("Content-Type: application/json; charset=utf-8\r\n");
    out.append("Content-Length: ").append(std::to_string(body.size())).append("\r\nConnection: close\r\n\r\n");
    out.append(body);
    return out;
}

namespace {

std::string lower(std::string_view text)
{
    std::string out(text);
    std::transform(
        out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// The whole text as a number in the base; nothing when it is not exactly one.
template <typename Number> std::optional<Number> parse_number(std::string_view text, int base = 10)
{
    Number value {};
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (error != std::errc() || end != text.data() + text.size() || text.empty())
        return std::nullopt;
    return value;
}

std::string_view trim(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

// A chunked body; nothing while incomplete.
std::optional<std::string> decode_chunked(std::string_view data)
{
    std::string body;
    for (;;) {
        auto line_end = data.find("\r\n");
        if (line_end == std::string_view::npos)
            return std::nullopt;
        std::string_view size_line = data.substr(0, line_end);
        auto parsed = parse_number<std::size_t>(trim(size_line.substr(0, size_line.find(';'))), 16);
        if (!parsed)
            throw DeviceError("自动化服务的回答格式错误（分块长度）");
        std::size_t size = *parsed;
        data.remove_prefix(line_end + 2);
        if (size == 0)
            return body;
        if (data.size() < size || data.size() - size < 2)
            return std::nullopt;
        body.append(data.substr(0, size));
        data.remove_prefix(size + 2);
    }
}

} // namespace

std::optional<Response> parse_response(std::string_view bytes, bool at_end)
{
    auto head_end = bytes.find("\r\n\r\n");
    if (head_end == std::string_view::npos) {
        if (at_end)
            throw DeviceError(bytes.empty() ? "自动化服务未作回答" : "自动化服务的回答不完整");
        return std::nullopt;
    }
    Response response;
    std::string_view head = bytes.substr(0, head_end);
    auto first_line_end = head.find("\r\n");
    std::string_view status_line = head.substr(0, first_line_end);
    if (!status_line.starts_with("HTTP/1.") || status_line.size() < 12)
        throw DeviceError("自动化服务的回答无法识别：" + std::string(status_line.substr(0, 60)));
    auto status = parse_number<int>(status_line.substr(9, 3));
    if (!status)
        throw DeviceError("自动化服务的回答无法识别：" + std::string(status_line.substr(0, 60)));
    response.status = *status;
    std::string_view rest
        = first_line_end == std::string_view::npos ? std::string_view {} : head.substr(first_line_end + 2);
    while (!rest.empty()) {
        auto end = rest.find("\r\n");
        std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view {} : rest.substr(end + 2);
        auto colon = line.find(':');
        if (colon != std::string_view::npos)
            response.headers[lower(trim(line.substr(0, colon)))] = std::string(trim(line.substr(colon + 1)));
    }
    std::string_view data = bytes.substr(head_end + 4);
    auto chunked = response.headers.find("transfer-encoding");
    if (chunked != response.headers.end() && lower(chunked->second).find("chunked") != std::string::npos) {
        auto body = decode_chunked(data);
        if (!body) {
            if (at_end)
                throw DeviceError("自动化服务的回答不完整");
            return std::nullopt;
        }
        response.body = std::move(*body);
        return response;
    }
    auto length = response.headers.find("content-length");
    if (length != response.headers.end()) {
        auto parsed = parse_number<std::size_t>(length->second);
        if (!parsed)
            throw DeviceError("自动化服务的回答格式错误（长度）");
        std::size_t size = *parsed;
        if (data.size() < size) {
            if (at_end)
                throw DeviceError("自动化服务的回答不完整");
            return std::nullopt;
        }
        response.body = std::string(data.substr(0, size));
        return response;
    }
    if (!at_end)
        return std::nullopt;
    response.body = std::string(data);
    return response;
}

} // namespace tolvane::http
