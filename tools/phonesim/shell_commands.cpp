// The commands of the simulated shell, one function each, answering with the text and the
// status of the real tools (Android 6's toolbox and Java tools, toybox from Android 7).
#include "shell.h"

#include "uia2_server.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <functional>
#include <map>
#include <sstream>

namespace phonesim {

namespace {

constexpr const char* server_package = "io.appium.uiautomator2.server";
constexpr const char* server_test_package = "io.appium.uiautomator2.server.test";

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
        { "KEYCODE_POWER", 26 }, { "KEYCODE_MOVE_END", 123 } };
    auto it = names.find(word);
    if (it != names.end())
        return it->second;
    double v = 0;
    if (parse_number(word, v) && v >= 0 && v == std::floor(v))
        return static_cast<int>(v);
    return -1;
}

// A short hexadecimal name for a window or a record, stable for the same thing.
std::string object_hash(const std::string& of)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "%07zx", std::hash<std::string> {}(of)&0xfffffff);
    return buf;
}

// A file's time as `ls -l` prints it in the device's time zone (Asia/Shanghai, UTC+8).
std::string date_of(std::int64_t seconds)
{
    const std::time_t t = static_cast<std::time_t>(seconds + 8 * 3600);
    std::tm tm {};
    gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M", &tm);
    return buf;
}

// --- sh's own and small tools --------------------------------------------------------

ShellResult cmd_true(ShellCall&)
{
    return shell_ok();
}

ShellResult cmd_false(ShellCall&)
{
    return shell_fail("", 1);
}

ShellResult cmd_exit(ShellCall& c)
{
    return shell_fail("", c.args.size() > 1 ? std::atoi(c.args[1].c_str()) : 0);
}

ShellResult cmd_echo(ShellCall& c)
{
    bool newline = true;
    std::size_t from = 1;
    if (c.args.size() > 1 && c.args[1] == "-n") {
        newline = false;
        from = 2;
    }
    std::string out;
    for (std::size_t k = from; k < c.args.size(); ++k)
        out += (k > from ? " " : "") + c.args[k];
    return shell_ok(newline ? out + "\n" : out);
}

ShellResult cmd_id(ShellCall& c)
{
    if (c.args[0] == "whoami")
        return shell_ok("shell\n");
    return shell_ok("uid=2000(shell) gid=2000(shell) groups=2000(shell),1004(input),1007(log)\n");
}

ShellResult cmd_sleep(ShellCall& c)
{
    double s = 0;
    if (c.args.size() < 2 || !parse_number(c.args[1], s) || s < 0)
        return shell_fail("sleep: bad number\n", 1);
    c.turn.wait(s);
    return shell_ok();
}

ShellResult cmd_getprop(ShellCall& c)
{
    if (c.args.size() >= 2)
        return shell_ok(c.device.property(c.args[1]) + "\n");
    std::string out;
    for (const char* p : { "ro.build.version.release", "ro.build.version.sdk", "ro.product.brand",
             "ro.product.manufacturer", "ro.product.model", "ro.product.name", "sys.boot_completed" })
        out += std::string("[") + p + "]: [" + c.device.property(p) + "]\n";
    return shell_ok(out);
}

ShellResult cmd_wm(ShellCall& c)
{
    const PhoneOptions& o = c.phone().options();
    if (c.args.size() >= 2 && c.args[1] == "size")
        return shell_ok("Physical size: " + std::to_string(o.width) + "x" + std::to_string(o.height) + "\n");
    if (c.args.size() >= 2 && c.args[1] == "density")
        return shell_ok("Physical density: 240\n");
    return shell_fail("usage: wm [subcommand] [options]\n       wm size [reset|WxH|WdpxHdp]\n", 1);
}

ShellResult cmd_settings(ShellCall& c)
{
    std::vector<std::string> a(c.args.begin() + 1, c.args.end());
    if (a.size() >= 2 && a[0] == "--user")
        a.erase(a.begin(), a.begin() + 2);
    if (a.size() == 3 && a[0] == "get")
        return shell_ok(c.device.setting(a[1], a[2]) + "\n");
    if (a.size() >= 4 && a[0] == "put") {
        c.device.put_setting(a[1], a[2], a[3]);
        return shell_ok();
    }
    return shell_fail("usage:  settings [--user <USER_ID> | current] get namespace key\n"
                      "        settings [--user <USER_ID> | current] put namespace key value\n",
        1);
}

// --- files ---------------------------------------------------------------------------

ShellResult cmd_cat(ShellCall& c)
{
    if (c.args.size() == 1 && !c.piped && c.io.read_stdin && c.io.write_stdout) {
        // Copies the stream as it comes, to its end.
        for (std::string chunk; !(chunk = c.read_input(1 << 20)).empty();)
            c.turn.released([&] { c.io.write_stdout(chunk); });
        return shell_ok();
    }
    if (c.args.size() == 1)
        return shell_ok(c.read_all_input());
    ShellResult r;
    for (std::size_t k = 1; k < c.args.size(); ++k) {
        auto content = c.phone().read_file(c.args[k]);
        if (content) {
            r.out += *content;
        } else {
            r.err += "cat: " + c.args[k] + ": No such file or directory\n";
            r.status = 1;
        }
    }
    return r;
}

ShellResult cmd_rm(ShellCall& c)
{
    ShellResult r;
    bool force = false;
    for (std::size_t k = 1; k < c.args.size(); ++k) {
        const std::string& a = c.args[k];
        if (a.size() > 1 && a[0] == '-') {
            force = force || a.find('f') != std::string::npos;
            continue;
        }
        if (!c.phone().remove_file(a) && !force) {
            r.err += "rm: " + a + ": No such file or directory\n";
            r.status = 1;
        }
    }
    return r;
}

ShellResult cmd_nothing(ShellCall&)
{
    return shell_ok(); // mkdir, chmod, touch, sync: the storage needs no folders made
}

// `ls [-l] PATH`: toolbox on Android 6, toybox (with links and "total") from Android 7.
ShellResult cmd_ls(ShellCall& c)
{
    bool long_form = false;
    std::string dir = "/";
    for (std::size_t k = 1; k < c.args.size(); ++k) {
        if (c.args[k].size() > 1 && c.args[k][0] == '-')
            long_form = long_form || c.args[k].find('l') != std::string::npos;
        else
            dir = c.args[k];
    }
    Phone& phone = c.phone();
    const bool toybox = c.sdk() >= 24;
    auto line = [&](const std::string& path, const std::string& name) {
        if (!long_form)
            return name + "\n";
        const auto content = phone.read_file(path);
        const std::string date = date_of(phone.file_mtime(path).value_or(1767225600));
        const std::string mode = content ? "-rw-rw----" : "drwxrwx--x";
        const std::string size = content ? std::to_string(content->size()) : toybox ? "4096" : "";
        char buf[512];
        if (toybox)
            std::snprintf(buf, sizeof buf, "%s %d root sdcard_rw %8s %s %s\n", mode.c_str(), content ? 1 : 2,
                size.c_str(), date.c_str(), name.c_str());
        else
            std::snprintf(buf, sizeof buf, "%s root     sdcard_rw %8s %s %s\n", mode.c_str(), size.c_str(),
                date.c_str(), name.c_str());
        return std::string(buf);
    };
    if (phone.read_file(dir))
        return shell_ok(line(dir, dir));
    if (!phone.is_dir(dir))
        return shell_fail("ls: " + dir + ": No such file or directory\n", 1);
    const std::string prefix = dir.back() == '/' ? dir : dir + "/";
    std::vector<std::string> names;
    for (const std::string& p : phone.list_files(dir)) {
        std::string rest = p.substr(prefix.size());
        rest = rest.substr(0, rest.find('/'));
        if (std::find(names.begin(), names.end(), rest) == names.end())
            names.push_back(rest);
    }
    std::string out = long_form && toybox ? "total " + std::to_string(names.size() * 8) + "\n" : "";
    for (const std::string& n : names)
        out += line(prefix + n, n);
    return shell_ok(out);
}

ShellResult cmd_grep(ShellCall& c)
{
    bool invert = false;
    std::string pattern;
    for (std::size_t k = 1; k < c.args.size(); ++k) {
        if (c.args[k] == "-v")
            invert = true;
        else if (c.args[k][0] != '-' && pattern.empty())
            pattern = c.args[k];
    }
    std::string out;
    std::stringstream ss(c.read_all_input());
    std::string l;
    while (std::getline(ss, l))
        if ((l.find(pattern) != std::string::npos) != invert)
            out += l + "\n";
    return out.empty() ? shell_fail("", 1) : shell_ok(out);
}

// --- processes -----------------------------------------------------------------------

struct Process {
    std::string user;
    int pid;
    int ppid;
    std::string name;
};

std::vector<Process> processes(ShellCall& c)
{
    Phone& phone = c.phone();
    std::vector<Process> list
        = { { "root", 1, 0, "/init" }, { "root", 256, 1, "zygote" }, { "system", 612, 256, "system_server" },
              { "u0_a22", 1021, 256, "com.android.systemui" }, { "u0_a15", 1187, 256, "com.android.launcher3" } };
    const std::string ime = c.device.selected_input_method();
    list.push_back({ "u0_a12", 1203, 256, ime.substr(0, ime.find('/')) });
    const std::pair<const char*, int> apps[]
        = { { wechat_package, 2140 }, { gallery_package, 2231 }, { documents_package, 2310 } };
    for (const auto& [package, pid] : apps)
        if (phone.running(package))
            list.push_back({ "u0_a61", pid, 256, package });
    if (c.device.server_running())
        list.push_back({ "u0_a70", 3210, 256, server_package });
    list.push_back({ "shell", 4100, 1, "/system/bin/sh" });
    list.push_back({ "shell", 4120, 4100, c.args[0] });
    return list;
}

ShellResult cmd_ps(ShellCall& c)
{
    const bool toybox = c.sdk() >= 26;
    bool all = !toybox;
    for (std::size_t k = 1; k < c.args.size(); ++k)
        all = all || c.args[k] == "-A" || c.args[k] == "-e" || c.args[k] == "-ef";
    std::string out = toybox ? "USER           PID  PPID     VSZ    RSS WCHAN            ADDR S NAME\n"
                             : "USER      PID   PPID  VSIZE  RSS   WCHAN              PC  NAME\n";
    for (const Process& p : processes(c)) {
        if (!all && p.user != "shell")
            continue;
        char buf[256];
        if (toybox)
            std::snprintf(buf, sizeof buf, "%-10s %5d %5d %7d %6d %-16s %4d S %s\n", p.user.c_str(), p.pid, p.ppid,
                1536000, 98000, "SyS_epoll_wait", 0, p.name.c_str());
        else
            std::snprintf(buf, sizeof buf, "%-9s %-5d %-5d %-6d %-5d %-18s %08x S %s\n", p.user.c_str(), p.pid, p.ppid,
                1536000, 98000, "SyS_epoll_", 0, p.name.c_str());
        out += buf;
    }
    return shell_ok(out);
}

ShellResult cmd_pidof(ShellCall& c)
{
    std::string out;
    for (const Process& p : processes(c))
        for (std::size_t k = 1; k < c.args.size(); ++k)
            if (p.name == c.args[k])
                out += (out.empty() ? "" : " ") + std::to_string(p.pid);
    return out.empty() ? shell_fail("", 1) : shell_ok(out + "\n");
}

// --- input ---------------------------------------------------------------------------

const std::string input_usage
    = "Usage: input [<source>] <command> [<arg>...]\n\nThe sources are: \n      trackball\n      joystick\n"
      "      touchnavigation\n      mouse\n      keyboard\n      gamepad\n      touchpad\n      dpad\n"
      "      stylus\n      touchscreen\n\nThe commands and default sources are:\n"
      "      text <string> (Default: touchscreen)\n      keyevent [--longpress] <key code number or name> ... "
      "(Default: keyboard)\n"
      "      tap <x> <y> (Default: touchscreen)\n      swipe <x1> <y1> <x2> <y2> [duration(ms)] (Default: "
      "touchscreen)\n";

std::optional<std::vector<int>> coordinates(const std::vector<std::string>& words, std::size_t from)
{
    std::vector<int> out;
    for (std::size_t j = from; j < words.size(); ++j) {
        double v = 0;
        if (!parse_number(words[j], v))
            return std::nullopt;
        out.push_back(static_cast<int>(std::lround(v)));
    }
    return out;
}

ShellResult input_text(ShellCall& c, std::string text)
{
    // "%s" stands for a space: the tool's own escape.
    for (std::size_t p; (p = text.find("%s")) != std::string::npos;)
        text.replace(p, 2, " ");
    for (unsigned char ch : text)
        if (ch >= 0x80)
            // The virtual keyboard's key map has no events for such characters.
            return shell_fail("Exception occurred while executing:\njava.lang.NullPointerException: Attempt to get "
                              "length of null array\n\tat com.android.commands.input.Input.sendText(Input.java:168)\n"
                              "\tat com.android.commands.input.Input.run(Input.java:97)\n",
                1);
    // Each character is a key event, which the selected input method turns into text.
    c.device.type_keys(text);
    return shell_ok();
}

ShellResult cmd_input(ShellCall& c)
{
    static const char* sources[] = { "touchscreen", "keyboard", "touchpad", "mouse", "dpad", "stylus", "trackball" };
    std::size_t k = 1;
    if (k < c.args.size() && std::find(std::begin(sources), std::end(sources), c.args[k]) != std::end(sources))
        ++k;
    if (k >= c.args.size())
        return shell_fail(input_usage, 1);
    const std::string what = c.args[k];
    if (what == "tap") {
        const auto at = coordinates(c.args, k + 1);
        if (!at || at->size() != 2)
            return shell_fail(input_usage, 1);
        c.phone().tap((*at)[0], (*at)[1]);
        return shell_ok();
    }
    if (what == "swipe") {
        const auto at = coordinates(c.args, k + 1);
        if (!at || (at->size() != 4 && at->size() != 5))
            return shell_fail(input_usage, 1);
        const int ms = at->size() == 5 ? (*at)[4] : 300;
        c.phone().swipe((*at)[0], (*at)[1], (*at)[2], (*at)[3], ms);
        c.turn.wait(ms / 1000.0); // the finger moves for that long
        return shell_ok();
    }
    if (what == "text") {
        if (k + 1 >= c.args.size())
            return shell_fail(input_usage, 1);
        return input_text(c, c.args[k + 1]);
    }
    if (what == "keyevent") {
        std::vector<int> codes;
        for (std::size_t j = k + 1; j < c.args.size(); ++j) {
            if (c.args[j] == "--longpress")
                continue;
            const int code = keycode_of(c.args[j]);
            if (code < 0)
                return shell_fail("Error: unknown key code \"" + c.args[j] + "\"\n" + input_usage, 1);
            codes.push_back(code);
        }
        if (codes.empty())
            return shell_fail(input_usage, 1);
        for (int code : codes)
            c.phone().press_key(code);
        return shell_ok();
    }
    return shell_fail("Error: Unknown command: " + what + "\n" + input_usage, 1);
}

// --- uiautomator dump ----------------------------------------------------------------

// Waits as DumpCommand's waitForIdle(1000, 10000) does: for a second without events, at
// most ten seconds. Its connection to the accessibility service is new and has seen no
// event yet, so the second counts from its start at the earliest. False when the screen
// never settled.
bool wait_for_idle(ShellCall& c)
{
    Phone& phone = c.phone();
    const double quiet = phone.profile().dump_quiet_seconds;
    const auto start = phone.clock().steady_now();
    const auto limit = start + std::chrono::seconds(10);
    for (;;) {
        const auto idle = std::max(phone.settles_at(), start)
            + std::chrono::duration_cast<tolvane::Clock::Duration>(std::chrono::duration<double>(quiet));
        if (idle <= phone.clock().steady_now())
            return true;
        if (idle > limit) {
            c.turn.wait_until(limit);
            return false;
        }
        c.turn.wait_until(idle);
    }
}

ShellResult cmd_uiautomator(ShellCall& c)
{
    if (c.args.size() < 2 || c.args[1] != "dump")
        return shell_fail(
            "Usage: uiautomator <subcommand> [options]\n\nAvailable subcommands:\n\nhelp: displays help message\n\n"
            "runtest: executes UI automation tests\n\ndump: creates an XML dump of current UI hierarchy\n\n"
            "events: prints out accessibility events until terminated\n",
            1);
    std::string path = "/sdcard/window_dump.xml";
    for (std::size_t k = 2; k < c.args.size(); ++k)
        if (c.args[k][0] != '-')
            path = c.args[k];
    if (c.device.server_running())
        return shell_fail("java.lang.IllegalStateException: UiAutomationService android.accessibilityservice."
                          "IAccessibilityServiceClient$Stub$Proxy@3b8fbcd7already registered!\n"
                          "\tat android.app.UiAutomationConnection.registerUiTestAutomationServiceLocked("
                          "UiAutomationConnection.java:344)\n",
            1);
    Phone& phone = c.phone();
    const bool never_idle = phone.with_faults([](Faults& f) { return f.idle_errors > 0 && f.idle_errors-- > 0; });
    if (never_idle) {
        c.turn.wait(10);
        return shell_fail("ERROR: could not get idle state.\n", 0);
    }
    if (!wait_for_idle(c))
        return shell_fail("ERROR: could not get idle state.\n", 0);
    std::string xml = phone.dump_xml();
    c.turn.wait(phone.profile().dump_walk_seconds);
    const bool killed = phone.with_faults([](Faults& f) { return f.killed_dumps > 0 && f.killed_dumps-- > 0; });
    if (killed)
        xml.resize(xml.size() * 3 / 5);
    ShellResult r;
    if (path != "/dev/tty")
        phone.put_file(path, xml);
    else if (c.io.tty)
        r.out = xml;
    // Without a terminal /dev/tty cannot be opened: the dump goes to the log, not here.
    if (killed) {
        r.err = "Killed\n";
        r.status = 137;
        return r;
    }
    r.out += "UI hierchary dumped to: " + path + "\n";
    return r;
}

// --- dumpsys -------------------------------------------------------------------------

ShellResult dumpsys_window(ShellCall& c)
{
    Phone& phone = c.phone();
    const std::vector<WindowInfo> windows = phone.windows();
    const std::string activity = phone.current_activity();
    std::string out = "WINDOW MANAGER WINDOWS (dumpsys window windows)\n"
                      "  Window #0 Window{91a3b4e u0 com.android.systemui.ImageWallpaper}:\n"
                      "    mDisplayId=0 stackId=0 mSession=Session{9e0c2 1034:u0a10022} mClient=android.os.Binder"
                      "Proxy@1d0e\n";
    std::string focus = "null";
    for (std::size_t i = 0; i < windows.size(); ++i) {
        const WindowInfo& w = windows[i];
        const std::string name = "Window{" + object_hash(w.title + std::to_string(i)) + " u0 " + w.title + "}";
        out += "  Window #" + std::to_string(i + 1) + " " + name + ":\n    mDisplayId=0 stackId=1 mSession=Session{"
            + object_hash(w.package) + " 2214:u0a10061} mOwnerUid=10061 package=" + w.package + "\n";
        if (w.focusable)
            focus = name;
    }
    out += "\n  mCurrentFocus=" + focus + "\n";
    out += "  mFocusedApp="
        + (activity.empty()
                ? std::string("null")
                : "AppWindowToken{4d1e2 token=Token{5c3f0a1 ActivityRecord{2e4b9c8 u0 " + activity + " t12}}}")
        + "\n";
    return shell_ok(out);
}

ShellResult dumpsys_package(ShellCall& c, const std::string& name)
{
    const InstalledPackage* p = c.device.package(name);
    if (!p)
        return shell_ok(); // nothing about a package that is not there
    std::string version = p->version_name;
    if (name == wechat_package && c.phone().faults().hide_text)
        version = "8.0.56"; // a version that hides chat text from automation
    const std::string hash = object_hash(name);
    return shell_ok("Packages:\n  Package [" + name + "] (" + hash + "):\n    userId=10061\n    pkg=Package{" + hash
        + " " + name + "}\n    codePath=" + p->path.substr(0, p->path.rfind('/')) + "\n    resourcePath="
        + p->path.substr(0, p->path.rfind('/')) + "\n    versionCode=" + std::to_string(p->version_code)
        + " minSdk=" + std::to_string(p->min_sdk) + " targetSdk=28\n    versionName=" + version
        + "\n    flags=[ HAS_CODE ALLOW_CLEAR_USER_DATA ALLOW_BACKUP ]\n");
}

ShellResult cmd_dumpsys(ShellCall& c)
{
    const std::string service = c.args.size() > 1 ? c.args[1] : "";
    const std::string sub = c.args.size() > 2 ? c.args[2] : "";
    if (service == "window")
        return dumpsys_window(c);
    if (service == "package" && !sub.empty())
        return dumpsys_package(c, sub);
    if (service == "activity") {
        const std::string act = c.phone().current_activity();
        if (sub == "top")
            return shell_ok("TASK com.android.launcher3 id=12\n  ACTIVITY " + act + " 4a1b2c3 pid=2140\n");
        std::string out = "ACTIVITY MANAGER ACTIVITIES (dumpsys activity activities)\n  Stack #1:\n";
        if (!act.empty())
            out += "    mResumedActivity: ActivityRecord{2e4b9c8 u0 " + act + " t12}\n";
        return shell_ok(out);
    }
    return shell_ok("Can't find service: " + service + "\n");
}

// --- activities, packages, instrumentation ---------------------------------------------

ShellResult cmd_am(ShellCall& c)
{
    const std::vector<std::string>& a = c.args;
    const std::string sub = a.size() > 1 ? a[1] : "";
    Phone& phone = c.phone();
    if (sub == "force-stop" && a.size() >= 3) {
        const std::string package = a.back();
        if (package == server_package || package == server_test_package)
            c.device.crash_server_locked();
        phone.force_stop(package);
        return shell_ok();
    }
    if (sub == "start") {
        std::string component, package;
        for (std::size_t k = 2; k < a.size(); ++k) {
            if (a[k] == "-n" && k + 1 < a.size())
                component = a[++k];
            else if ((a[k] == "-a" || a[k] == "-c" || a[k] == "-d" || a[k] == "-f") && k + 1 < a.size())
                ++k;
            else if (a[k][0] != '-')
                package = a[k];
        }
        if (!component.empty())
            package = component.substr(0, component.find('/'));
        if (package.empty())
            return shell_fail("Error: Intent does not match any activities: Intent { }\n", 1);
        if (!c.device.package(package) || !phone.has_launcher_activity(package) || !phone.start_app(package))
            return shell_ok("Starting: Intent { cmp=" + component + " }\nError type 3\nError: Activity class {"
                + component + "} does not exist.\n");
        return shell_ok("Starting: Intent { cmp=" + component + " }\n");
    }
    if (sub == "instrument") {
        bool wait = false;
        std::string component;
        for (std::size_t k = 2; k < a.size(); ++k) {
            if (a[k] == "-w")
                wait = true;
            else if (a[k] == "-e" && k + 2 < a.size())
                k += 2;
            else if (a[k][0] != '-')
                component = a[k];
        }
        const std::string package = component.substr(0, component.find('/'));
        std::string runner = component.substr(component.find('/') + 1);
        if (!runner.empty() && runner[0] == '.')
            runner = package + runner;
        const InstalledPackage* p = c.device.package(package);
        if (!p || p->instrumentation.empty() || p->instrumentation != runner
            || !c.device.package(p->instrumentation_target))
            return shell_ok("INSTRUMENTATION_STATUS: id=ActivityManagerService\nINSTRUMENTATION_STATUS: Error=Unable "
                            "to find instrumentation info for: ComponentInfo{"
                + component + "}\nINSTRUMENTATION_STATUS_CODE: -1\nandroid.util.AndroidException: "
                + "INSTRUMENTATION_FAILED: " + component + "\n");
        const long generation = c.device.start_server(c.turn);
        ShellResult r;
        if (wait) {
            r.instrumentation = true;
            r.instrumentation_generation = generation;
        }
        return r;
    }
    return shell_fail("usage: am [subcommand] [options]\n", 1);
}

ShellResult pm_install(ShellCall& c, const std::vector<std::string>& a)
{
    std::string path;
    long long stream_size = -1;
    for (std::size_t k = 2; k < a.size(); ++k) {
        if (a[k] == "-S" && k + 1 < a.size())
            stream_size = std::atoll(a[++k].c_str());
        else if (a[k] == "-i" || a[k] == "--user" || a[k] == "--install-location")
            ++k;
        else if (a[k][0] != '-')
            path = a[k];
    }
    std::string bytes;
    if (stream_size >= 0) {
        if (c.piped || !c.io.read_stdin)
            return shell_ok("Error: APK content must be streamed\n");
        while (bytes.size() < static_cast<std::size_t>(stream_size)) {
            const std::string chunk = c.read_input(static_cast<std::size_t>(stream_size) - bytes.size());
            if (chunk.empty())
                break;
            bytes += chunk;
        }
        if (bytes.size() != static_cast<std::size_t>(stream_size))
            return shell_ok("Failure [INSTALL_FAILED_INVALID_APK: Failed to read all of the apk]\n");
        return shell_ok(c.device.install_locked(bytes) + "\n");
    }
    auto content = c.phone().read_file(path);
    if (!content)
        return shell_ok("\tpkg: " + path + "\nFailure [INSTALL_FAILED_INVALID_URI]\n");
    return shell_ok("\tpkg: " + path + "\n" + c.device.install_locked(*content) + "\n");
}

ShellResult cmd_pm(ShellCall& c)
{
    const std::vector<std::string>& a = c.args;
    const std::string sub = a.size() > 1 ? a[1] : "";
    if (sub == "list" && a.size() >= 3 && a[2] == "packages") {
        std::string filter;
        bool paths = false;
        for (std::size_t k = 3; k < a.size(); ++k) {
            if (a[k] == "-f")
                paths = true;
            else if (a[k][0] != '-')
                filter = a[k];
        }
        std::string out;
        for (const auto& [name, p] : c.device.packages())
            if (name.find(filter) != std::string::npos)
                out += "package:" + (paths ? p.path + "=" : std::string {}) + name + "\n";
        return shell_ok(out);
    }
    if (sub == "list" && a.size() >= 3 && a[2] == "instrumentation") {
        std::string out;
        for (const auto& [name, p] : c.device.packages())
            if (!p.instrumentation.empty())
                out += "instrumentation:" + name + "/" + p.instrumentation + " (target=" + p.instrumentation_target
                    + ")\n";
        return shell_ok(out);
    }
    if (sub == "path" && a.size() >= 3) {
        const InstalledPackage* p = c.device.package(a[2]);
        return p ? shell_ok("package:" + p->path + "\n") : shell_fail("", 1);
    }
    if (sub == "uninstall" && a.size() >= 3)
        return shell_ok(c.device.uninstall(a.back()) ? "Success\n" : "Failure [DELETE_FAILED_INTERNAL_ERROR]\n");
    if (sub == "install")
        return pm_install(c, a);
    return shell_fail(
        "usage: pm list packages [-f] [FILTER]\n       pm path PACKAGE\n       pm install [-r] PATH\n", 1);
}

ShellResult cmd_cmd(ShellCall& c)
{
    if (c.sdk() < 24)
        return shell_fail("/system/bin/sh: cmd: inaccessible or not found\n", 127);
    if (c.args.size() >= 2 && c.args[1] == "package") {
        ShellCall pm = c;
        pm.args = { "pm" };
        pm.args.insert(pm.args.end(), c.args.begin() + 2, c.args.end());
        return cmd_pm(pm);
    }
    return shell_fail("cmd: Can't find service: " + (c.args.size() > 1 ? c.args[1] : std::string {}) + "\n", 20);
}

ShellResult cmd_monkey(ShellCall& c)
{
    std::string package;
    for (std::size_t k = 1; k + 1 < c.args.size(); ++k)
        if (c.args[k] == "-p")
            package = c.args[k + 1];
    Phone& phone = c.phone();
    if (!package.empty() && c.device.package(package) && phone.has_launcher_activity(package)
        && phone.start_app(package))
        return shell_ok(
            "Events injected: 1\n## Network stats: elapsed time=14ms (0ms mobile, 0ms wifi, 14ms not connected)\n");
    return shell_fail("** No activities found to run, monkey aborted.\n", 251);
}

// --- input methods -----------------------------------------------------------------------

// `ime list|enable|disable|set`: Android 6's Ime tool, from Android 9 the input method
// service's own shell command, with their texts.
ShellResult cmd_ime(ShellCall& c)
{
    const std::vector<std::string>& a = c.args;
    const std::string sub = a.size() > 1 ? a[1] : "";
    Device& d = c.device;
    const bool newer = c.sdk() >= 28;
    if (sub == "list") {
        const bool all = std::find(a.begin(), a.end(), "-a") != a.end();
        const bool brief = std::find(a.begin(), a.end(), "-s") != a.end();
        std::string out;
        for (const std::string& id : d.input_methods()) {
            if (!all && !d.input_method_enabled(id))
                continue;
            if (brief) {
                out += id + "\n";
                continue;
            }
            const std::string package = id.substr(0, id.find('/'));
            std::string cls = id.substr(id.find('/') + 1);
            if (!cls.empty() && cls[0] == '.')
                cls = package + cls;
            out += id + ":\n  mId=" + id + " mSettingsActivityName=null\n  mIsDefaultResId=0x0\n  Service:\n"
                + "    priority=0 preferredOrder=0 match=0x108000 specificIndex=-1 isDefault=false\n"
                + "    ServiceInfo:\n      name=" + cls + "\n      packageName=" + package + "\n";
        }
        return shell_ok(out);
    }
    if ((sub == "enable" || sub == "disable" || sub == "set") && a.size() >= 3) {
        const std::string& id = a[2];
        const auto known = d.input_methods();
        if (std::find(known.begin(), known.end(), id) == known.end()) {
            if (!newer)
                return shell_fail("Error: Unknown id: " + id + "\n", 0);
            const char* verb = sub == "set" ? "selected" : sub == "enable" ? "enabled" : "disabled";
            return shell_fail("Unknown input method " + id + " cannot be " + verb + " for user #0\n", 0);
        }
        if (sub == "set") {
            // The setting is written; the system keeps to an enabled method (device.h).
            d.put_setting("secure", "default_input_method", id);
            return shell_ok("Input method " + id + " selected" + (newer ? " for user #0" : "") + "\n");
        }
        const bool enable = sub == "enable";
        const bool was = d.input_method_enabled(id);
        d.enable_input_method(id, enable);
        return shell_ok("Input method " + id + ": " + (was == enable ? "already " : "now ")
            + (enable ? "enabled" : "disabled") + "\n");
    }
    return shell_fail("usage: ime list [-a] [-s]\n       ime enable ID\n       ime disable ID\n       ime set ID\n", 1);
}

using K = ShellCommand::Kind;

const ShellCommand commands[] = {
    { "true", K::builtin, cmd_true },
    { ":", K::builtin, cmd_true },
    { "false", K::builtin, cmd_false },
    { "exit", K::builtin, cmd_exit },
    { "echo", K::builtin, cmd_echo },
    { "id", K::native, cmd_id },
    { "whoami", K::native, cmd_id },
    { "sleep", K::native, cmd_sleep },
    { "getprop", K::native, cmd_getprop },
    { "cat", K::native, cmd_cat },
    { "rm", K::native, cmd_rm },
    { "mkdir", K::native, cmd_nothing },
    { "chmod", K::native, cmd_nothing },
    { "touch", K::native, cmd_nothing },
    { "sync", K::native, cmd_nothing },
    { "ls", K::native, cmd_ls },
    { "grep", K::native, cmd_grep },
    { "ps", K::native, cmd_ps },
    { "pidof", K::native, cmd_pidof },
    { "dumpsys", K::native, cmd_dumpsys },
    { "cmd", K::native, cmd_cmd },
    { "wm", K::java, cmd_wm },
    { "settings", K::java, cmd_settings },
    { "input", K::java, cmd_input },
    { "uiautomator", K::java, cmd_uiautomator },
    { "am", K::java, cmd_am },
    { "pm", K::java, cmd_pm },
    { "monkey", K::java, cmd_monkey },
    { "ime", K::java, cmd_ime },
};

} // namespace

const ShellCommand* find_shell_command(const std::string& name)
{
    for (const ShellCommand& c : commands)
        if (name == c.name)
            return &c;
    return nullptr;
}

} // namespace phonesim
