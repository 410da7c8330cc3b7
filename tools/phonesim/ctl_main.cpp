// phonesim-ctl: sends one command to a running phonesim's control channel and prints the
// answer as JSON. Arguments after the command are key=value pairs; a value that reads as
// JSON (numbers, true, false) is taken as such, anything else as text.
//   phonesim-ctl message chat=张伟 text=价格
//   phonesim-ctl report
//   phonesim-ctl --json '{"cmd":"fault","name":"popup","value":"update"}'
#include "control_client.h"

#include <nlohmann/json.hpp>

#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <string>

namespace {

const char* usage
    = "用法: phonesim-ctl [--port N] 命令 [键=值 ...]\n"
      "      phonesim-ctl [--port N] --json '{\"cmd\":...}'\n"
      "命令: ping message pin list_row friend_request post picture file report sent accepted liked screen\n"
      "      dump tap swipe key start shell faults fault (详见 tools/phonesim/README.md)\n";

} // namespace

int main(int argc, char** argv)
{
    int port = 7556;
    nlohmann::json request = nlohmann::json::object();
    int i = 1;
    for (; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--port" && i + 1 < argc) {
            port = std::atoi(argv[++i]);
        } else if (a == "--json" && i + 1 < argc) {
            request = nlohmann::json::parse(argv[++i], nullptr, false);
            if (request.is_discarded() || !request.is_object()) {
                std::cerr << "phonesim-ctl: --json 的参数不是 JSON 对象\n";
                return 2;
            }
        } else if (a == "--help" || a == "-h") {
            std::cout << usage;
            return 0;
        } else {
            break;
        }
    }
    if (i < argc) {
        request["cmd"] = argv[i++];
        for (; i < argc; ++i) {
            const std::string kv = argv[i];
            const std::size_t eq = kv.find('=');
            if (eq == std::string::npos || eq == 0) {
                std::cerr << "phonesim-ctl: 参数应为 键=值: " << kv << "\n";
                return 2;
            }
            const std::string value = kv.substr(eq + 1);
            nlohmann::json parsed = nlohmann::json::parse(value, nullptr, false);
            request[kv.substr(0, eq)] = !parsed.is_discarded() && (parsed.is_number() || parsed.is_boolean())
                ? parsed
                : nlohmann::json(value);
        }
    }
    if (!request.contains("cmd")) {
        std::cerr << usage;
        return 2;
    }
    nlohmann::json j;
    try {
        j = phonesim::control(port, request);
    } catch (const std::exception& e) {
        std::cerr << "phonesim-ctl: " << e.what() << "，phonesim 是否在运行？\n";
        return 1;
    }
    // Indented for a person at a terminal; one line for scripts that read it.
    std::cout << (::isatty(STDOUT_FILENO) ? j.dump(2) : j.dump()) << "\n";
    return j.value("ok", false) ? 0 : 1;
}
