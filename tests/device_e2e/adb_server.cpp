#include "adb_server.h"

#include "platform/process.h"
#include "raw_socket.h"

#include <stdexcept>

namespace tolvane::test {

AdbServer::AdbServer()
    : port_(free_port())
{
    // The free port may be taken by another test's program before adb binds it (adb then
    // meets a stranger: "protocol fault", or waits on it for ever); a few fresh ports, each
    // tried for a bounded time, make that race harmless.
    for (int attempt = 1; run("start-server") != 0; ++attempt) {
        if (attempt == 5)
            throw std::runtime_error("adb start-server failed");
        port_ = free_port();
    }
}

AdbServer::~AdbServer()
{
    kill();
}

int AdbServer::run(const std::string& args) const
{
    SystemLauncher launcher;
    std::vector<std::string> argv { "-P", std::to_string(port_) };
    std::string word;
    for (char c : args + " ") {
        if (c == ' ') {
            if (!word.empty())
                argv.push_back(word);
            word.clear();
        } else {
            word += c;
        }
    }
    argv.insert(argv.begin(), { "20", TOLVANE_ADB_PROGRAM });
    return launcher.run_and_wait("timeout", argv);
}

void AdbServer::kill() const
{
    run("kill-server");
}

} // namespace tolvane::test
