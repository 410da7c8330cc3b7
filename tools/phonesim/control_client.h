#pragma once
// The client side of phonesim's control channel: one request, one answer. Used by
// phonesim-ctl and by the tests that drive a phonesim process.
#include <nlohmann/json.hpp>

namespace phonesim {

// Sends `request` (an object with "cmd") to 127.0.0.1:port and gives the answer line as
// JSON. Throws std::runtime_error when nothing listens there or no whole answer comes.
nlohmann::json control(int port, const nlohmann::json& request);

} // namespace phonesim
