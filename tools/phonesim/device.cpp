#include "device.h"

#include "apk_info.h"
#include "shell_words.h"
#include "uia2_server.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <sstream>
#include <stdexcept>

namespace phonesim {

namespace {

constexpr const char* server_package = "io.appium.uiautomator2.server";
constexpr const char* server_test_package = "io.appium.uiautomator2.server.test";

ShellResult fail(std::string err, int status)
{
    ShellResult r;
    r.err = std::move(err);
    r.status = status;
    return r;
}

ShellResult ok(std::string out = {})
{
    ShellResult r;
    r.out = std::move(out);
    return r;
}

bool parse_number(const std::string& word, double& value)
{
    try {
        std::size_t used = 0;
        value = std::stod(word, &used);
        return used == word.size() && std::isfinite(value);
    } catch (const std::exception&) {
        return false;
    }
}

int keycode_of(const std::string& word)
{
    static const std::map<std::string, int> names { { "KEYCODE_HOME", 3 }, { "KEYCODE_BACK", 4 },
        { "KEYCODE_ENTER", 66 }, { "KEYCODE_DEL", 67 }, { "KEYCODE_APP_SWITCH", 187 }, { "KEYCODE_MENU", 82 },
        { "KEYCODE_POWER", 26 } };
    auto it = names.find(word);
    if (it != names.end())
        return it->second;
    double v = 0;
    if (parse_number(word, v) && v >= 0 && v == std::floor(v))
        return static_cast<int>(v);
    return -1;
}

} // namespace

Device::Device(Phone& phone)
    : phone_(phone)
    , server_(std::make_unique<Uia2Server>(*this))
{
    for (const char* p : { "android", "com.android.launcher3", "com.android.gallery3d", "com.android.documentsui",
             "com.android.settings", "com.android.systemui", "com.android.shell", "com.tencent.mm" }) {
        const std::string name = p;
        const std::string base
            = name.rfind("com.android.", 0) == 0 || name == "android" ? "/system/app/" : "/data/app/";
        packages_[name] = { name, base + name + (base == "/data/app/" ? "-1/base.apk" : "/" + name + ".apk"), {}, {} };
    }
}

Device::~Device() = default;

std::string Device::property(const std::string& name) const
{
    const int s = sdk();
    const std::string release = s >= 32 ? "12" : s >= 28 ? "9" : s >= 26 ? "8.0.0" : s >= 24 ? "7.1.2" : "6.0.1";
    const std::map<std::string, std::string> props {
        { "ro.product.model", "MuMu" },
        { "ro.product.brand", "Android" },
        { "ro.product.manufacturer", "Netease" },
        { "ro.product.name", "cancro" },
        { "ro.product.device", "x86" },
        { "ro.product.cpu.abi", "x86_64" },
        { "ro.build.version.release", release },
        { "ro.build.version.sdk", std::to_string(s) },
        { "ro.build.characteristics", "default" },
        { "ro.serialno", "" },
        { "persist.sys.locale", "zh-CN" },
        { "ro.product.locale", "zh-CN" },
        { "sys.boot_completed", phone_.booted() ? "1" : "" },
        { "init.svc.bootanim", phone_.booted() ? "stopped" : "running" },
    };
    auto it = props.find(name);
    return it == props.end() ? std::string {} : it->second;
}

std::string Device::features() const
{
    // shell_v2 and cmd came with Android 7 (API 24); advertise only what is implemented.
    return sdk() >= 24 ? "shell_v2,cmd,stat_v2" : "";
}

bool Device::has_feature(const std::string& feature) const
{
    std::stringstream ss(features());
    std::string f;
    while (std::getline(ss, f, ','))
        if (f == feature)
            return true;
    return false;
}

std::string Device::banner() const
{
    std::string b = "device::ro.product.name=" + property("ro.product.name") + ";ro.product.model="
        + property("ro.product.model") + ";ro.product.device=" + property("ro.product.device") + ";";
    if (!features().empty())
        b += "features=" + features();
    return b;
}

ShellResult Device::run(const std::string& line, const std::function<std::string(std::size_t)>& read_stdin)
{
    const int delay = phone_.faults().delay_ms;
    if (delay > 0)
        phone_.clock().sleep_for(std::chrono::milliseconds(delay));
    std::vector<ShellToken> tokens;
    try {
        tokens = split_shell_line(line);
    } catch (const std::runtime_error& e) {
        return fail(std::string(e.what()) + "\n", 2);
    }
    ShellResult total;
    int status = 0; // "$?": each command line runs in a shell of its own
    std::string pipe_input;
    std::string connector = ";";
    std::size_t i = 0;
    while (i < tokens.size() || connector == "|") {
        std::vector<std::string> argv;
        std::string out_file, in_file;
        bool append = false, drop_err = false, err_to_out = false;
        for (; i < tokens.size(); ++i) {
            const ShellToken& t = tokens[i];
            if (t.kind == ShellToken::Kind::word) {
                std::string w = t.text;
                for (std::size_t p; (p = w.find("$?")) != std::string::npos;)
                    w.replace(p, 2, std::to_string(status));
                argv.push_back(w);
                continue;
            }
            if (t.text == ">" || t.text == ">>" || t.text == "<" || t.text == "2>") {
                if (i + 1 >= tokens.size() || tokens[i + 1].kind != ShellToken::Kind::word)
                    return fail("/system/bin/sh: syntax error: newline unexpected\n", 2);
                const std::string target = tokens[++i].text;
                if (t.text == "<")
                    in_file = target;
                else if (t.text == "2>")
                    drop_err = target == "/dev/null";
                else {
                    out_file = target;
                    append = t.text == ">>";
                }
                continue;
            }
            if (t.text == "2>&1") {
                err_to_out = true;
                continue;
            }
            break; // an operator ends the simple command
        }
        const std::string next = i < tokens.size() ? tokens[i].text : std::string {};
        if (i < tokens.size())
            ++i;
        const bool skip = (connector == "&&" && status != 0) || (connector == "||" && status == 0);
        std::string input = pipe_input;
        pipe_input.clear();
        if (!in_file.empty() && in_file != "/dev/null") {
            auto content = phone_.read_file(in_file);
            if (!content) {
                total.err += "/system/bin/sh: can't open '" + in_file + "': No such file or directory\n";
                status = 1;
                connector = next;
                continue;
            }
            input = *content;
        }
        if (argv.empty() && next.empty() && connector != "|")
            break;
        ShellResult r;
        if (!skip && !argv.empty()) {
            r = run_simple(argv, input,
                next == "|" || !in_file.empty() || connector == "|" ? std::function<std::string(std::size_t)> {}
                                                                    : read_stdin);
            status = r.status;
        }
        if (err_to_out) {
            r.out += r.err;
            r.err.clear();
        }
        if (drop_err)
            r.err.clear();
        if (!out_file.empty() && out_file != "/dev/tty") {
            if (out_file != "/dev/null") {
                std::string content = append ? phone_.read_file(out_file).value_or("") : "";
                phone_.put_file(out_file, content + r.out);
            }
            r.out.clear();
        }
        if (next == "|")
            pipe_input = std::move(r.out);
        else if (total.out.empty())
            total.out = std::move(r.out);
        else
            total.out += r.out;
        total.err += r.err;
        total.status = status;
        if (r.instrumentation) {
            total.instrumentation = true;
            total.instrumentation_generation = r.instrumentation_generation;
        }
        connector = next;
        if (next.empty())
            break;
    }
    return total;
}

bool Device::answers_at_once(const std::string& line) const
{
    if (phone_.faults().delay_ms > 0)
        return false;
    std::vector<ShellToken> tokens;
    try {
        tokens = split_shell_line(line);
    } catch (const std::runtime_error&) {
        return false;
    }
    if (tokens.empty())
        return false;
    for (const ShellToken& t : tokens)
        if (t.kind != ShellToken::Kind::word)
            return false; // pipes, lists and redirections: left to run() on a thread of its own
    const std::string& cmd = tokens[0].text;
    const std::string sub = tokens.size() > 1 ? tokens[1].text : std::string {};
    if (cmd == "uiautomator")
        return sub == "dump";
    if (cmd == "input") // not a swipe: its gesture takes its time
        return sub == "tap" || sub == "keyevent" || sub == "text";
    return cmd == "getprop" || cmd == "wm" || cmd == "dumpsys" || cmd == "echo" || cmd == "true";
}

ShellResult Device::run_simple(
    std::vector<std::string> argv, const std::string& input, const std::function<std::string(std::size_t)>& read_stdin)
{
    const std::string cmd = argv[0];
    if (cmd == "true" || cmd == ":")
        return ok();
    if (cmd == "false")
        return fail("", 1);
    if (cmd == "echo") {
        std::string out;
        bool newline = true;
        std::size_t from = 1;
        if (argv.size() > 1 && argv[1] == "-n") {
            newline = false;
            from = 2;
        }
        for (std::size_t k = from; k < argv.size(); ++k)
            out += (k > from ? " " : "") + argv[k];
        return ok(newline ? out + "\n" : out);
    }
    if (cmd == "sh" && argv.size() >= 3 && argv[1] == "-c")
        return run(argv[2], read_stdin);
    if (cmd == "exit")
        return fail("", argv.size() > 1 ? std::atoi(argv[1].c_str()) : 0);
    if (cmd == "id" || cmd == "whoami")
        return ok(
            cmd == "id" ? "uid=2000(shell) gid=2000(shell) groups=2000(shell),1004(input),1007(log)\n" : "shell\n");
    if (cmd == "sleep") {
        double s = 0;
        if (argv.size() < 2 || !parse_number(argv[1], s) || s < 0)
            return fail("sleep: bad number\n", 1);
        phone_.clock().sleep_seconds(s);
        return ok();
    }
    if (cmd == "getprop") {
        if (argv.size() >= 2)
            return ok(property(argv[1]) + "\n");
        std::string out;
        for (const char* p : { "ro.build.version.release", "ro.build.version.sdk", "ro.product.brand",
                 "ro.product.manufacturer", "ro.product.model", "ro.product.name", "sys.boot_completed" })
            out += std::string("[") + p + "]: [" + property(p) + "]\n";
        return ok(out);
    }
    if (cmd == "wm") {
        if (argv.size() >= 2 && argv[1] == "size")
            return ok("Physical size: " + std::to_string(phone_.options().width) + "x"
                + std::to_string(phone_.options().height) + "\n");
        if (argv.size() >= 2 && argv[1] == "density")
            return ok("Physical density: 240\n");
        return fail("usage: wm [subcommand] [options]\n       wm size [reset|WxH|WdpxHdp]\n", 1);
    }
    if (cmd == "settings") {
        if (argv.size() >= 4 && argv[1] == "get")
            return ok("null\n");
        if (argv.size() >= 5 && argv[1] == "put")
            return ok();
        return fail("usage:  settings [--user <USER_ID> | current] get namespace key\n", 1);
    }
    if (cmd == "cat") {
        if (argv.size() == 1)
            return ok(input.empty() && read_stdin ? read_stdin(1 << 20) : input);
        ShellResult r;
        for (std::size_t k = 1; k < argv.size(); ++k) {
            auto content = phone_.read_file(argv[k]);
            if (content)
                r.out += *content;
            else {
                r.err += "cat: " + argv[k] + ": No such file or directory\n";
                r.status = 1;
            }
        }
        return r;
    }
    if (cmd == "rm") {
        ShellResult r;
        bool force = false;
        for (std::size_t k = 1; k < argv.size(); ++k) {
            if (argv[k].size() > 1 && argv[k][0] == '-') {
                force = force || argv[k].find('f') != std::string::npos;
                continue;
            }
            if (!phone_.remove_file(argv[k]) && !force) {
                r.err += "rm: " + argv[k] + ": No such file or directory\n";
                r.status = 1;
            }
        }
        return r;
    }
    if (cmd == "mkdir" || cmd == "chmod" || cmd == "touch" || cmd == "sync")
        return ok();
    if (cmd == "ls") {
        const std::string dir = argv.size() > 1 ? argv.back() : "/";
        if (phone_.read_file(dir))
            return ok(dir + "\n");
        if (!phone_.is_dir(dir))
            return fail("ls: " + dir + ": No such file or directory\n", 1);
        std::string out;
        const std::string prefix = dir.back() == '/' ? dir : dir + "/";
        std::vector<std::string> names;
        for (const std::string& p : phone_.list_files(dir)) {
            std::string rest = p.substr(prefix.size());
            rest = rest.substr(0, rest.find('/'));
            if (std::find(names.begin(), names.end(), rest) == names.end())
                names.push_back(rest);
        }
        for (const std::string& n : names)
            out += n + "\n";
        return ok(out);
    }
    if (cmd == "grep") {
        bool invert = false;
        std::string pattern;
        for (std::size_t k = 1; k < argv.size(); ++k) {
            if (argv[k] == "-v")
                invert = true;
            else if (argv[k][0] != '-' && pattern.empty())
                pattern = argv[k];
        }
        std::string out;
        std::stringstream ss(input);
        std::string l;
        while (std::getline(ss, l))
            if ((l.find(pattern) != std::string::npos) != invert)
                out += l + "\n";
        return out.empty() ? fail("", 1) : ok(out);
    }
    if (cmd == "input")
        return run_input(argv);
    if (cmd == "uiautomator")
        return run_uiautomator(argv);
    if (cmd == "dumpsys")
        return run_dumpsys(argv);
    if (cmd == "am")
        return run_am(argv);
    if (cmd == "pm")
        return run_pm(argv, read_stdin);
    if (cmd == "cmd") {
        if (sdk() < 24)
            return fail("/system/bin/sh: cmd: inaccessible or not found\n", 127);
        if (argv.size() >= 2 && argv[1] == "package") {
            std::vector<std::string> pm_argv { "pm" };
            pm_argv.insert(pm_argv.end(), argv.begin() + 2, argv.end());
            return run_pm(pm_argv, read_stdin);
        }
        return fail("cmd: Can't find service: " + (argv.size() > 1 ? argv[1] : std::string {}) + "\n", 20);
    }
    if (cmd == "monkey") {
        std::string package;
        for (std::size_t k = 1; k + 1 < argv.size(); ++k)
            if (argv[k] == "-p")
                package = argv[k + 1];
        if (!package.empty() && installed(package) && phone_.has_launcher_activity(package)
            && phone_.start_app(package))
            return ok(
                "Events injected: 1\n## Network stats: elapsed time=14ms (0ms mobile, 0ms wifi, 14ms not connected)\n");
        return fail("** No activities found to run, monkey aborted.\n", 251);
    }
    return fail("/system/bin/sh: " + cmd + ": inaccessible or not found\n", 127);
}

ShellResult Device::run_input(const std::vector<std::string>& argv)
{
    static const std::string usage
        = "Usage: input [<source>] <command> [<arg>...]\n\nThe sources are: \n      trackball\n      joystick\n"
          "      touchnavigation\n      mouse\n      keyboard\n      gamepad\n      touchpad\n      dpad\n"
          "      stylus\n      touchscreen\n\nThe commands and default sources are:\n"
          "      text <string> (Default: touchscreen)\n      keyevent [--longpress] <key code number or name> ... "
          "(Default: keyboard)\n"
          "      tap <x> <y> (Default: touchscreen)\n      swipe <x1> <y1> <x2> <y2> [duration(ms)] (Default: "
          "touchscreen)\n";
    std::size_t k = 1;
    static const char* sources[] = { "touchscreen", "keyboard", "touchpad", "mouse", "dpad", "stylus", "trackball" };
    if (k < argv.size() && std::find(std::begin(sources), std::end(sources), argv[k]) != std::end(sources))
        ++k;
    if (k >= argv.size())
        return fail(usage, 1);
    const std::string what = argv[k];
    std::vector<double> nums;
    for (std::size_t j = k + 1; j < argv.size(); ++j) {
        double v = 0;
        if (!parse_number(argv[j], v))
            nums.push_back(NAN);
        else
            nums.push_back(v);
    }
    auto bad = [&] {
        for (double v : nums)
            if (std::isnan(v))
                return true;
        return false;
    };
    if (what == "tap") {
        if (nums.size() != 2 || bad())
            return fail(usage, 1);
        phone_.tap(static_cast<int>(std::lround(nums[0])), static_cast<int>(std::lround(nums[1])));
        return ok();
    }
    if (what == "swipe") {
        if ((nums.size() != 4 && nums.size() != 5) || bad())
            return fail(usage, 1);
        const int ms = nums.size() == 5 ? static_cast<int>(nums[4]) : 300;
        phone_.swipe(static_cast<int>(std::lround(nums[0])), static_cast<int>(std::lround(nums[1])),
            static_cast<int>(std::lround(nums[2])), static_cast<int>(std::lround(nums[3])), ms);
        if (ms > 0)
            phone_.clock().sleep_for(std::chrono::milliseconds(ms));
        return ok();
    }
    if (what == "text") {
        if (k + 1 >= argv.size())
            return fail(usage, 1);
        std::string text = argv[k + 1];
        for (std::size_t p; (p = text.find("%s")) != std::string::npos;)
            text.replace(p, 2, " ");
        for (unsigned char c : text)
            if (c >= 0x80)
                // The virtual keyboard's key map has no events for such characters.
                return fail("Exception occurred while executing:\njava.lang.NullPointerException: Attempt to get "
                            "length of null array\n\tat com.android.commands.input.Input.sendText(Input.java:168)\n"
                            "\tat com.android.commands.input.Input.run(Input.java:97)\n",
                    1);
        phone_.type_text(text);
        return ok();
    }
    if (what == "keyevent") {
        std::vector<int> codes;
        for (std::size_t j = k + 1; j < argv.size(); ++j) {
            if (argv[j] == "--longpress")
                continue;
            const int code = keycode_of(argv[j]);
            if (code < 0)
                return fail("Error: unknown key code \"" + argv[j] + "\"\n" + usage, 1);
            codes.push_back(code);
        }
        if (codes.empty())
            return fail(usage, 1);
        for (int c : codes)
            phone_.press_key(c);
        return ok();
    }
    return fail("Error: Unknown command: " + what + "\n" + usage, 1);
}

ShellResult Device::run_uiautomator(const std::vector<std::string>& argv)
{
    if (argv.size() < 2 || argv[1] != "dump")
        return fail(
            "Usage: uiautomator <subcommand> [options]\n\nAvailable subcommands:\n\nhelp: displays help message\n\n"
            "runtest: executes UI automation tests\n\ndump: creates an XML dump of current UI hierarchy\n\n"
            "events: prints out accessibility events until terminated\n",
            1);
    std::string path = "/sdcard/window_dump.xml";
    for (std::size_t k = 2; k < argv.size(); ++k)
        if (argv[k] != "--compressed" && argv[k] != "--verbose")
            path = argv[k];
    {
        std::lock_guard lock(mutex_);
        if (server_running_)
            return fail("java.lang.IllegalStateException: UiAutomationService android.accessibilityservice."
                        "IAccessibilityServiceClient$Stub$Proxy@3b8fbcd7already registered!\n"
                        "\tat "
                        "android.app.UiAutomationConnection.registerUiTestAutomationServiceLocked("
                        "UiAutomationConnection.java:344)\n",
                1);
    }
    const auto dump = phone_.dump_xml_shared();
    std::string_view xml = *dump;
    const bool killed = phone_.with_faults([](Faults& f) {
        if (f.killed_dumps <= 0)
            return false;
        --f.killed_dumps;
        return true;
    });
    if (killed)
        xml = xml.substr(0, xml.size() * 3 / 5);
    ShellResult r;
    if (path == "/dev/tty") {
        r.out.reserve(xml.size() + 64);
        r.out.append(xml);
    } else {
        phone_.put_file(path, std::string(xml));
    }
    if (killed) {
        r.err = "Killed\n";
        r.status = 137;
        return r;
    }
    r.out += "UI hierchary dumped to: " + path + "\n";
    return r;
}

ShellResult Device::run_dumpsys(const std::vector<std::string>& argv)
{
    const std::string service = argv.size() > 1 ? argv[1] : "";
    const std::string act = phone_.current_activity();
    const std::string focus = act.empty() ? "null" : "Window{3c2b1a0 u0 " + act + "}";
    if (service == "window") {
        std::string out
            = "WINDOW MANAGER WINDOWS (dumpsys window windows)\n"
              "  Window #0 Window{91a3b4e u0 com.android.systemui.ImageWallpaper}:\n"
              "    mDisplayId=0 stackId=0 mSession=Session{9e0c2 1034:u0a10022} mClient=android.os.BinderProxy@1d0e\n";
        if (!act.empty())
            out += "  Window #1 " + focus + ":\n    mDisplayId=0 stackId=1 mSession=Session{f5c 2214:u0a10061}\n";
        out += "\n  mCurrentFocus=" + focus + "\n";
        out += "  mFocusedApp="
            + (act.empty() ? std::string("null")
                           : "AppWindowToken{4d1e2 token=Token{5c3f0a1 ActivityRecord{2e4b9c8 u0 " + act + " t12}}}")
            + "\n";
        return ok(out);
    }
    if (service == "activity") {
        std::string out = "ACTIVITY MANAGER ACTIVITIES (dumpsys activity activities)\n  Stack #1:\n";
        if (!act.empty())
            out += "    mResumedActivity: ActivityRecord{2e4b9c8 u0 " + act + " t12}\n";
        return ok(out);
    }
    return ok("Can't find service: " + service + "\n");
}

ShellResult Device::run_am(const std::vector<std::string>& argv)
{
    const std::string sub = argv.size() > 1 ? argv[1] : "";
    if (sub == "force-stop" && argv.size() >= 3) {
        const std::string package = argv.back();
        if (package == server_package || package == server_test_package)
            crash_server();
        phone_.force_stop(package);
        return ok();
    }
    if (sub == "start") {
        std::string component, package;
        for (std::size_t k = 2; k < argv.size(); ++k) {
            if (argv[k] == "-n" && k + 1 < argv.size())
                component = argv[++k];
            else if ((argv[k] == "-a" || argv[k] == "-c" || argv[k] == "-d" || argv[k] == "-f") && k + 1 < argv.size())
                ++k;
            else if (argv[k][0] != '-')
                package = argv[k];
        }
        if (!component.empty())
            package = component.substr(0, component.find('/'));
        if (package.empty())
            return fail("Error: Intent does not match any activities: Intent { }\n", 1);
        if (!installed(package) || !phone_.has_launcher_activity(package) || !phone_.start_app(package))
            return ok("Starting: Intent { cmp=" + component + " }\nError type 3\nError: Activity class {" + component
                + "} does not exist.\n");
        return ok("Starting: Intent { cmp=" + component + " }\n");
    }
    if (sub == "instrument") {
        bool wait = false;
        std::string component;
        for (std::size_t k = 2; k < argv.size(); ++k) {
            if (argv[k] == "-w")
                wait = true;
            else if (argv[k] == "-e" && k + 2 < argv.size())
                k += 2;
            else if (argv[k][0] != '-')
                component = argv[k];
        }
        const std::string package = component.substr(0, component.find('/'));
        std::string runner = component.substr(component.find('/') + 1);
        if (!runner.empty() && runner[0] == '.')
            runner = package + runner;
        std::unique_lock lock(mutex_);
        auto it = packages_.find(package);
        const bool known = it != packages_.end() && !it->second.instrumentation.empty()
            && it->second.instrumentation == runner && packages_.count(it->second.instrumentation_target) > 0;
        if (!known)
            return ok("INSTRUMENTATION_STATUS: id=ActivityManagerService\nINSTRUMENTATION_STATUS: Error=Unable to find "
                      "instrumentation info for: ComponentInfo{"
                + component
                + "}\nINSTRUMENTATION_STATUS_CODE: -1\n"
                  "android.util.AndroidException: INSTRUMENTATION_FAILED: "
                + component + "\n");
        // A new instrumentation replaces the running one, whose process is killed.
        ++generation_;
        server_running_ = true;
        server_ready_at_ = phone_.clock().steady_now() + std::chrono::milliseconds(800);
        const long generation = generation_;
        lock.unlock();
        changed_.notify_all();
        server_->reset();
        ShellResult r;
        if (wait) {
            r.instrumentation = true;
            r.instrumentation_generation = generation;
        }
        return r;
    }
    return fail("usage: am [subcommand] [options]\n", 1);
}

ShellResult Device::run_pm(
    const std::vector<std::string>& argv, const std::function<std::string(std::size_t)>& read_stdin)
{
    const std::string sub = argv.size() > 1 ? argv[1] : "";
    if (sub == "list" && argv.size() >= 3 && argv[2] == "packages") {
        std::string filter;
        bool paths = false;
        for (std::size_t k = 3; k < argv.size(); ++k) {
            if (argv[k] == "-f")
                paths = true;
            else if (argv[k][0] != '-')
                filter = argv[k];
        }
        std::lock_guard lock(mutex_);
        std::string out;
        for (const auto& [name, p] : packages_)
            if (name.find(filter) != std::string::npos)
                out += "package:" + (paths ? p.path + "=" : std::string {}) + name + "\n";
        return ok(out);
    }
    if (sub == "list" && argv.size() >= 3 && argv[2] == "instrumentation") {
        std::lock_guard lock(mutex_);
        std::string out;
        for (const auto& [name, p] : packages_)
            if (!p.instrumentation.empty())
                out += "instrumentation:" + name + "/" + p.instrumentation + " (target=" + p.instrumentation_target
                    + ")\n";
        return ok(out);
    }
    if (sub == "path" && argv.size() >= 3) {
        std::lock_guard lock(mutex_);
        auto it = packages_.find(argv[2]);
        if (it == packages_.end())
            return fail("", 1);
        return ok("package:" + it->second.path + "\n");
    }
    if (sub == "uninstall" && argv.size() >= 3) {
        std::lock_guard lock(mutex_);
        if (packages_.erase(argv.back()) == 0)
            return ok("Failure [DELETE_FAILED_INTERNAL_ERROR]\n");
        return ok("Success\n");
    }
    if (sub == "install") {
        std::string path;
        long long stream_size = -1;
        for (std::size_t k = 2; k < argv.size(); ++k) {
            if (argv[k] == "-S" && k + 1 < argv.size())
                stream_size = std::atoll(argv[++k].c_str());
            else if (argv[k] == "-i" || argv[k] == "--user" || argv[k] == "--install-location")
                ++k;
            else if (argv[k][0] != '-')
                path = argv[k];
        }
        std::string bytes;
        if (stream_size >= 0) {
            if (!read_stdin)
                return ok("Error: APK content must be streamed\n");
            while (bytes.size() < static_cast<std::size_t>(stream_size)) {
                std::string chunk = read_stdin(static_cast<std::size_t>(stream_size) - bytes.size());
                if (chunk.empty())
                    break;
                bytes += chunk;
            }
            if (bytes.size() != static_cast<std::size_t>(stream_size))
                return ok("Failure [INSTALL_FAILED_INVALID_APK: Failed to read all of the apk]\n");
        } else {
            auto content = phone_.read_file(path);
            if (!content)
                return ok("\tpkg: " + path + "\nFailure [INSTALL_FAILED_INVALID_URI]\n");
            bytes = *content;
        }
        const std::string result = install(bytes);
        return ok((stream_size < 0 ? "\tpkg: " + path + "\n" : std::string {}) + result + "\n");
    }
    return fail("usage: pm list packages [-f] [FILTER]\n       pm path PACKAGE\n       pm install [-r] PATH\n", 1);
}

std::string Device::install(const std::string& apk_bytes)
{
    const auto info = read_apk_info(apk_bytes);
    if (!info)
        return "Failure [INSTALL_PARSE_FAILED_NOT_APK: Failed parse during installPackageLI: Failed to parse base.apk]";
    if (info->min_sdk > sdk())
        return "Failure [INSTALL_FAILED_OLDER_SDK: Failed parse during installPackageLI: /data/app/vmdl1290335178.tmp/"
               "base.apk (at Binary XML file line #7): Requires newer sdk version #"
            + std::to_string(info->min_sdk) + " (current version is #" + std::to_string(sdk()) + ")]";
    bool was_server = false;
    {
        std::lock_guard lock(mutex_);
        packages_[info->package] = { info->package, "/data/app/" + info->package + "-1/base.apk", info->instrumentation,
            info->instrumentation_target };
        was_server = server_running_ && (info->package == server_package || info->package == server_test_package);
    }
    // Replacing a package kills its running process.
    if (was_server)
        crash_server();
    return "Success";
}

bool Device::installed(const std::string& package) const
{
    std::lock_guard lock(mutex_);
    return packages_.count(package) > 0;
}

bool Device::server_listening()
{
    std::lock_guard lock(mutex_);
    return server_running_ && phone_.clock().steady_now() >= server_ready_at_;
}

long Device::server_generation() const
{
    std::lock_guard lock(mutex_);
    return server_running_ ? generation_ : -1;
}

void Device::crash_server()
{
    {
        std::lock_guard lock(mutex_);
        if (!server_running_)
            return;
        server_running_ = false;
        ++generation_;
    }
    changed_.notify_all();
    server_->reset();
}

std::string Device::wait_instrumentation(long generation, const std::function<bool()>& cancelled)
{
    std::unique_lock lock(mutex_);
    while (server_running_ && generation_ == generation) {
        if (cancelled && cancelled())
            return {};
        changed_.wait_for(lock, std::chrono::milliseconds(50));
    }
    return "INSTRUMENTATION_RESULT: shortMsg=Process crashed.\nINSTRUMENTATION_CODE: 0\n";
}

} // namespace phonesim
