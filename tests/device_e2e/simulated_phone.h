#pragma once
// The simulated phone as a process on 127.0.0.1:7555 (control channel on 7556) for the
// time of a test, ended at the end. It takes a real device's time (--profile real) unless
// the arguments say otherwise.
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace tolvane::test {

class SimulatedPhone {
public:
    // Starts phonesim with the arguments (it detaches once it listens).
    explicit SimulatedPhone(std::vector<std::string> args);
    ~SimulatedPhone();
    SimulatedPhone(const SimulatedPhone&) = delete;
    SimulatedPhone& operator=(const SimulatedPhone&) = delete;

    // One request on the control channel; its JSON answer. Throws std::runtime_error when
    // the phone does not answer.
    static nlohmann::json control(const nlohmann::json& request);
    // Ends the phone now (as a device that goes away).
    void stop();

    // Ends the process and waits until it is gone (or only a zombie that its parent, init
    // here, has not reaped yet).
    static void end_process(long pid);

private:
    long pid_ = 0;
};

} // namespace tolvane::test
