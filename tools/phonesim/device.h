#pragma once
// The device around the screens: its properties, package manager, input methods and
// settings, the shell (shell.h) and the UiAutomator2 server's life (uia2_server.h).
//
// Single-threaded like the phone: in the program everything runs on the phone's loop
// (loop.h). What takes time is a coroutine on the scheduler (scheduler.h); run() and
// serve_http() drive one to its end on the calling thread, sleeping the clock through its
// waits, for in-process use.
#include "http.h"
#include "phone.h"
#include "scheduler.h"

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace phonesim {

class Uia2Server;

struct ShellResult {
    std::string out;
    std::string err;
    int status = 0;
    // "am instrument -w" of the automation server: the stream stays open while the server
    // lives (this generation of it), then am prints instrumentation_crashed.
    bool instrumentation = false;
    long instrumentation_generation = 0;
};

inline constexpr const char* instrumentation_crashed
    = "INSTRUMENTATION_RESULT: shortMsg=Process crashed.\nINSTRUMENTATION_CODE: 0\n";

// The input of a command line as it comes from the stream.
class ShellInput {
public:
    virtual ~ShellInput() = default;
    // Up to `max` bytes; "" at the end of the input.
    virtual Task<std::string> read(std::size_t max) = 0;
};

// How a command line runs: the stream's input (null: none), a way to write output while
// the command runs (null: the output goes with the result), and whether it runs on a
// terminal (adb's "shell:" on Android 6, "shell,v2,pty:"), which /dev/tty needs.
struct ShellIo {
    ShellInput* input = nullptr;
    std::function<void(const std::string&)> write_stdout;
    bool tty = false;
};

struct InstalledPackage {
    std::string name;
    std::string path;
    std::string version_name;
    int version_code = 1;
    int min_sdk = 1;
    std::string instrumentation;
    std::string instrumentation_target;
    std::vector<std::string> input_methods; // "pkg/.Service" ids
};

class Device {
public:
    explicit Device(Phone& phone);
    ~Device();
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    Phone& phone() { return phone_; }
    Scheduler& scheduler() { return scheduler_; }
    int sdk() const { return phone_.options().sdk; }

    // A command line through the simulated /system/bin/sh; one request to the automation
    // server on device port 6790.
    Task<ShellResult> shell(std::string line, ShellIo io);
    Task<HttpResponse> http(HttpRequest request);
    // The same, driven to the end on the calling thread (in-process use).
    ShellResult run(const std::string& line, const ShellIo& io = {}) { return scheduler_.run(shell(line, io)); }
    HttpResponse serve_http(const HttpRequest& request) { return scheduler_.run(http(request)); }

    // The CNXN banner and the features the device side implements.
    std::string banner();
    bool has_feature(const std::string& feature) const;
    std::string property(const std::string& name);

    // The package manager: "Success" or "Failure [...]" as pm prints it.
    std::string install(const std::string& apk_bytes);
    const InstalledPackage* package(const std::string& name) const;
    const std::map<std::string, InstalledPackage>& packages() const { return packages_; }
    bool uninstall(const std::string& name);
    // Settings ("secure", "global", "system" namespaces); "null" when unset, as Android prints.
    std::string setting(const std::string& space, const std::string& key) const;
    void put_setting(const std::string& space, const std::string& key, const std::string& value);
    // Input methods: installed, enabled, and the one selected (default_input_method).
    std::vector<std::string> input_methods() const;
    bool input_method_enabled(const std::string& id) const { return enabled_input_methods_.count(id) > 0; }
    void enable_input_method(const std::string& id, bool enabled);
    std::string selected_input_method() const;
    // What `input text` types: each character a key through the selected input method.
    void type_keys(const std::string& text);

    // The automation server: started by its instrumentation (its generation), listening on
    // 6790 a moment later, dying with its process (a fault, a force-stop, a reinstall).
    long start_server();
    void crash_server();
    bool server_running() const { return server_running_; }
    bool server_listening() const;
    // Which life of the server runs (-1 when none).
    long server_generation() const { return server_running_ ? generation_ : -1; }

private:
    Phone& phone_;
    std::unique_ptr<Uia2Server> server_;
    std::map<std::string, InstalledPackage> packages_;
    std::map<std::string, std::string> settings_; // "space/key" -> value
    std::set<std::string> enabled_input_methods_;
    bool server_running_ = false;
    long generation_ = 0;
    tolvane::Clock::SteadyTime server_ready_at_ {};
    // Appium Settings' UnicodeIME between keys: inside "&...-", and the run so far.
    bool ime_shifted_ = false;
    std::string ime_run_;
    long ime_focus_ = -1;
    // Last: its tasks go first, while what they refer to is still there.
    Scheduler scheduler_;
};

} // namespace phonesim
