// The automation server's answers as they arrive: the HTTP response framing (lengths,
// chunks, a peer that closes early) and the JSON of the body. The backend's reading of
// the JSON's fields is not reachable as a function of its own.
#include "device/http_message.h"
#include "platform/error.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    for (const bool at_end : { false, true }) {
        try {
            const auto response = tolvane::http::parse_response(bytes, at_end);
            if (!response)
                continue;
            const auto json = nlohmann::json::parse(response->body, nullptr, false);
            if (json.is_object() && json.contains("value"))
                (void)json["value"].dump();
        } catch (const tolvane::Error&) {
        }
    }
    return 0;
}
