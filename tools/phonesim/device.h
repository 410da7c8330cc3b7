#pragma once
// The device around the screens: its properties, its storage and package manager, the
// shell commands the device backends use, and the life of the UiAutomator2 server's
// instrumentation. Everything the ADB transport needs besides the byte streams.
// Thread-safe.
#include "phone.h"

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace phonesim {

class Uia2Server;

struct ShellResult {
    std::string out;
    std::string err;
    int status = 0;
    // "am instrument -w" of the automation server: the stream stays open while the server
    // lives; wait_instrumentation() then gives its closing lines.
    bool instrumentation = false;
    long instrumentation_generation = 0;
};

struct InstalledPackage {
    std::string name;
    std::string path;
    std::string instrumentation;
    std::string instrumentation_target;
};

class Device {
public:
    explicit Device(Phone& phone);
    ~Device();
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    Phone& phone() { return phone_; }
    int sdk() const { return phone_.options().sdk; }
    std::string property(const std::string& name) const;
    // The CNXN banner and the features the device side implements.
    std::string banner() const;
    std::string features() const;
    bool has_feature(const std::string& feature) const;

    // Runs a command line through the simulated /system/bin/sh. `read_stdin(n)` gives up
    // to n bytes of the stream's input (empty at its end); may be null.
    ShellResult run(const std::string& line, const std::function<std::string(std::size_t)>& read_stdin = {});
    // Whether run() answers the line without waiting for anything: one command that reads
    // no input and takes no time (the dump, properties, sizes, taps, keys, typed text),
    // with no delay switched on. Such a line may be run on a thread that serves others.
    bool answers_at_once(const std::string& line) const;

    // "Success" or "Failure [...]" as pm prints it.
    std::string install(const std::string& apk_bytes);
    bool installed(const std::string& package) const;

    // The automation server: listening on device port 6790 once its instrumentation runs.
    bool server_listening();
    Uia2Server& server() { return *server_; }
    // Blocks until the instrumentation of that generation ends or `cancelled()` turns true
    // (polled); gives the lines am prints at the end.
    std::string wait_instrumentation(long generation, const std::function<bool()>& cancelled);
    // The server's process dies (a fault switch, or a force-stop).
    void crash_server();
    long server_generation() const;

private:
    ShellResult run_simple(std::vector<std::string> argv, const std::string& input,
        const std::function<std::string(std::size_t)>& read_stdin);
    ShellResult run_am(const std::vector<std::string>& argv);
    ShellResult run_pm(const std::vector<std::string>& argv, const std::function<std::string(std::size_t)>& read_stdin);
    ShellResult run_input(const std::vector<std::string>& argv);
    ShellResult run_uiautomator(const std::vector<std::string>& argv);
    ShellResult run_dumpsys(const std::vector<std::string>& argv);

    Phone& phone_;
    std::unique_ptr<Uia2Server> server_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::string, InstalledPackage> packages_;
    bool server_running_ = false;
    long generation_ = 0;
    tolvane::Clock::SteadyTime server_ready_at_ {};
};

} // namespace phonesim
