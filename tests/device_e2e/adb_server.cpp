#include "adb_server.h"

#include "platform/process.h"
#include "raw_socket.h"

#include <stdexcept>

namespace tolvane::test {

AdbServer::AdbServer()
    : port_(free_port())
{
    if (run("start-server") != 0)
        throw std::runtime_error("adb start-server failed");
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
    return launcher.run_and_wait(TOLVANE_ADB_PROGRAM, argv);
}

void AdbServer::kill() const
{
    run("kill-server");
}

} // namespace tolvane::test
