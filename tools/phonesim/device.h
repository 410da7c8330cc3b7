#pragma once
// The device around the screens: its properties, package manager, input methods and
// settings, the shell (shell.h) and the UiAutomator2 server's life (uia2_server.h).
//
// Threads: the ADB transport and the control channel call in from their own threads; the
// phone runs one thing at a time. The entry points marked thread-safe take the phone's
// Turn; everything else expects the caller to hold it. Waiting on the phone's clock or for
// a stream's input lets go of the turn (Turn::wait), so a slow dump does not stop the
// control channel or another stream meanwhile.
#include "http.h"
#include "phone.h"

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace phonesim {

class Device;
class Uia2Server;

// The right to act on the phone, held by one thread at a time.
class Turn {
public:
    explicit Turn(Device& device);
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;

    // Lets others act while the phone's clock passes.
    void wait(double seconds);
    void wait_until(tolvane::Clock::SteadyTime t);
    // Runs `fn` (which must not touch the phone) without the turn: reading a stream.
    template <typename Fn> auto released(Fn fn)
    {
        struct Relock {
            std::unique_lock<std::mutex>& lock;
            ~Relock() { lock.lock(); }
        } relock { lock_ };
        lock_.unlock();
        return fn();
    }
    std::unique_lock<std::mutex>& lock() { return lock_; }

private:
    Device& device_;
    std::unique_lock<std::mutex> lock_;
};

struct ShellResult {
    std::string out;
    std::string err;
    int status = 0;
    // "am instrument -w" of the automation server: the stream stays open while the server
    // lives; wait_instrumentation() then gives its closing lines.
    bool instrumentation = false;
    long instrumentation_generation = 0;
};

// How a command line runs: the stream's input (may be null: none), a way to write output
// while the command runs (may be null: output goes with the result), and whether it runs
// on a terminal (adb's "shell:" on Android 6, "shell,v2,pty:"), which /dev/tty needs.
struct ShellIo {
    std::function<std::string(std::size_t)> read_stdin;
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

    // --- thread-safe ---
    // Runs a command line through the simulated /system/bin/sh.
    ShellResult run(const std::string& line, const ShellIo& io = {});
    // One request to the automation server on device port 6790.
    HttpResponse serve_http(const HttpRequest& request);
    // Runs `fn` on the phone with the turn held.
    template <typename Fn> auto with_phone(Fn fn)
    {
        Turn turn(*this);
        return fn(phone_);
    }
    // The CNXN banner and the features the device side implements.
    std::string banner();
    bool has_feature(const std::string& feature) const;
    int sdk() const { return phone_.options().sdk; }
    // Whether something listens on device port 6790, and which life of the server it is
    // (-1 when none runs).
    bool server_listening();
    long server_generation();
    // The server's process dies (a fault switch, a force-stop, a reinstall).
    void crash_server();
    // Blocks until the instrumentation of that generation ends or `cancelled()` turns true
    // (polled); gives the lines am prints at the end.
    std::string wait_instrumentation(long generation, const std::function<bool()>& cancelled);
    // "Success" or "Failure [...]" as pm prints it.
    std::string install(const std::string& apk_bytes);

    // --- with the turn held ---
    Phone& phone() { return phone_; }
    std::string property(const std::string& name);
    std::string features() const;
    // The package manager.
    std::string install_locked(const std::string& apk_bytes);
    const InstalledPackage* package(const std::string& name) const;
    const std::map<std::string, InstalledPackage>& packages() const { return packages_; }
    bool uninstall(const std::string& name);
    // Settings ("secure", "global", "system" namespaces); "null" when unset, as Android prints.
    std::string setting(const std::string& space, const std::string& key) const;
    void put_setting(const std::string& space, const std::string& key, const std::string& value);
    // Input methods: installed, enabled, and the one selected (default_input_method).
    std::vector<std::string> input_methods() const;
    bool input_method_enabled(const std::string& id) const;
    void enable_input_method(const std::string& id, bool enabled);
    std::string selected_input_method() const;
    // What `input text` types: each character a key through the selected input method.
    void type_keys(const std::string& text);
    // Starts the instrumentation of the automation server; its generation.
    long start_server(Turn& turn);
    void crash_server_locked();
    bool server_running() const { return server_running_; }
    Uia2Server& server() { return *server_; }

private:
    friend class Turn;

    Phone& phone_;
    std::mutex mutex_;
    std::condition_variable changed_;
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
};

} // namespace phonesim
