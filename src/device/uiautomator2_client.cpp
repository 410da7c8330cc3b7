#include "device/uiautomator2_client.h"

#include "device/adb/errors.h"
#include "device/http_message.h"

namespace tolvane {

using json = nlohmann::json;

namespace {

std::string string_at(const json& object, const char* key)
{
    auto found = object.find(key);
    return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

std::string error_message(const json& answer)
{
    if (answer.is_object() && answer.contains("value") && answer["value"].is_object()) {
        const json& value = answer["value"];
        std::string error = string_at(value, "error");
        std::string message = string_at(value, "message");
        return message.empty() ? error : (error.empty() ? message : error + "：" + message);
    }
    return answer.dump().substr(0, 200);
}

} // namespace

UiAutomator2Client::UiAutomator2Client(std::shared_ptr<adb::AdbClient> adb, std::string serial)
    : adb_(std::move(adb))
    , serial_(std::move(serial))
{
}

std::string UiAutomator2Client::exchange(const std::string& request, std::chrono::milliseconds timeout, int& status)
{
    adb::Socket stream;
    try {
        stream = adb_->open(serial_, uiautomator2_service, timeout);
    } catch (const adb::AdbFailure& e) {
        // The device refused the port: nothing listens there.
        throw ServerGone(std::string("自动化服务的端口未开放：") + e.what());
    }
    std::string received;
    std::optional<http::Response> response;
    try {
        stream.write_all(request);
        while (!response) {
            std::string part = stream.read_some();
            received += part;
            response = http::parse_response(received, part.empty());
        }
    } catch (const adb::SocketTimeout&) {
        throw;
    } catch (const DeviceError& e) {
        // A stream that broke or an answer cut short: the server went away mid-answer.
        throw ServerGone(std::string("自动化服务无应答：") + e.what());
    }
    status = response->status;
    return std::move(response->body);
}

json UiAutomator2Client::call(
    const std::string& method, const std::string& path, const json& body, std::chrono::milliseconds timeout)
{
    int status = 0;
    std::string text = exchange(
        http::make_request(method, prefix_ + path, body.is_null() ? std::string() : body.dump()), timeout, status);
    json answer = text.empty() ? json::object() : json::parse(text, nullptr, false);
    if (answer.is_discarded()) {
        if (status >= 400)
            throw HttpStatusError(status, "自动化服务出错（HTTP " + std::to_string(status) + "）");
        throw DeviceError("自动化服务的回答不是 JSON");
    }
    if (status < 400)
        return answer;
    std::string message = error_message(answer);
    if (message.find("invalid session id") != std::string::npos)
        throw ServerGone("自动化服务的会话已失效");
    if (message.find("AccessibilityNodeInfo") != std::string::npos)
        throw LookFailed(message);
    throw HttpStatusError(status, "自动化服务出错（HTTP " + std::to_string(status) + "）：" + message);
}

} // namespace tolvane
