#include "simulated_phone.h"

#include "control_client.h"
#include "platform/process.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace tolvane::test {

SimulatedPhone::SimulatedPhone(std::vector<std::string> args)
{
    if (std::find(args.begin(), args.end(), "--profile") == args.end()) {
        args.push_back("--profile");
        args.push_back("real");
    }
#ifdef TOLVANE_PHONESIM_PROGRAM
    SystemLauncher launcher;
    if (launcher.run_and_wait(TOLVANE_PHONESIM_PROGRAM, args) != 0)
        throw std::runtime_error("phonesim did not start (is another one on port 7555?)");
    pid_ = control({ { "cmd", "ping" } })["pid"].get<long>();
#else
    (void)args;
    throw std::runtime_error("phonesim is not built");
#endif
}

SimulatedPhone::~SimulatedPhone()
{
    stop();
}

void SimulatedPhone::stop()
{
    if (pid_ <= 0)
        return;
    end_process(pid_);
    pid_ = 0;
}

void SimulatedPhone::end_process(long pid)
{
    ::kill(static_cast<pid_t>(pid), SIGTERM);
    // Wait until its ports are free again for the next test.
    for (int i = 0; i < 300 && ::kill(static_cast<pid_t>(pid), 0) == 0; ++i) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string pid_field, name, state;
        if (stat >> pid_field >> name >> state && state == "Z")
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

nlohmann::json SimulatedPhone::control(const nlohmann::json& request)
{
    return phonesim::control(7556, request);
}

} // namespace tolvane::test
