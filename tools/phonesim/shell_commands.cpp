// The commands of the simulated shell, one function each, answering with the text and the
// status of the real tools (Android 6's toolbox and Java tools, toybox from Android 7).
#include "shell.h"

#include "media_store.h"
#include "uia2_server.h"

#include <algorithm>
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
    if (auto it = names.find(word); it != names.end())
        return it->second;
    double v = 0;
    return parse_number(word, v) && v >= 0 && v == std::floor(v) ? static_cast<int>(v) : -1;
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

std::string arg(const ShellCall& c, std::size_t i)
{
    return i < c.args.size() ? c.args[i] : std::string {};
}

bool has_arg(const ShellCall& c, const char* word)
{
    return std::find(c.args.begin() + 1, c.args.end(), word) != c.args.end();
}

// --- sh's own and small tools --------------------------------------------------------

ShellResult cmd_echo(ShellCall& c)
{
    const std::size_t from = arg(c, 1) == "-n" ? 2 : 1;
    std::string out;
    for (std::size_t k = from; k < c.args.size(); ++k)
        out += (k > from ? " " : "") + c.args[k];
    return shell_ok(from == 1 ? out + "\n" : out);
}

Task<ShellResult> cmd_sleep(ShellCall& c)
{
    double s = 0;
    if (c.args.size() < 2 || !parse_number(c.args[1], s) || s < 0)
        co_return shell_fail("sleep: bad number\n", 1);
    co_await c.wait(s);
    co_return shell_ok();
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
    if (arg(c, 1) == "size")
        return shell_ok("Physical size: " + std::to_string(o.width) + "x" + std::to_string(o.height) + "\n");
    if (arg(c, 1) == "density")
        return shell_ok("Physical density: 240\n");
    return shell_fail("usage: wm [subcommand] [options]\n       wm size [reset|WxH|WdpxHdp]\n", 1);
}

// Switching the input method restarts input: the field that had the focus can lose it,
// and text typed next goes nowhere until the field is tapped again.
void focus_after_switch(ShellCall& c, const std::string& method_before)
{
    if (c.device.selected_input_method() != method_before)
        c.phone().drop_focus();
}

ShellResult cmd_settings(ShellCall& c)
{
    std::vector<std::string> a(c.args.begin() + 1, c.args.end());
    if (a.size() >= 2 && a[0] == "--user")
        a.erase(a.begin(), a.begin() + 2);
    if (a.size() == 3 && a[0] == "get")
        return shell_ok(c.device.setting(a[1], a[2]) + "\n");
    if (a.size() >= 4 && a[0] == "put") {
        const std::string method = c.device.selected_input_method();
        c.device.put_setting(a[1], a[2], a[3]);
        focus_after_switch(c, method);
        return shell_ok();
    }
    return shell_fail("usage:  settings [--user <USER_ID> | current] get namespace key\n"
                      "        settings [--user <USER_ID> | current] put namespace key value\n",
        1);
}

// --- files ---------------------------------------------------------------------------

Task<ShellResult> cmd_cat(ShellCall& c)
{
    if (c.args.size() == 1 && !c.piped && c.io.input && c.io.write_stdout) {
        // Copies the stream as it comes, to its end.
        for (;;) {
            const std::string chunk = co_await c.read_input(1 << 20);
            if (chunk.empty())
                co_return shell_ok();
            c.io.write_stdout(chunk);
        }
    }
    if (c.args.size() == 1) {
        std::string all = co_await c.read_all_input();
        co_return shell_ok(std::move(all));
    }
    ShellResult r;
    for (std::size_t k = 1; k < c.args.size(); ++k) {
        if (auto content = c.phone().read_file(c.args[k])) {
            r.out += *content;
        } else {
            r.err += "cat: " + c.args[k] + ": No such file or directory\n";
            r.status = 1;
        }
    }
    co_return r;
}

ShellResult cmd_rm(ShellCall& c)
{
    ShellResult r;
    const bool force = std::any_of(c.args.begin() + 1, c.args.end(),
        [](const std::string& a) { return a.size() > 1 && a[0] == '-' && a.find('f') != std::string::npos; });
    for (std::size_t k = 1; k < c.args.size(); ++k) {
        const std::string& a = c.args[k];
        if ((a.size() < 2 || a[0] != '-') && !c.phone().remove_file(a) && !force) {
            r.err += "rm: " + a + ": No such file or directory\n";
            r.status = 1;
        }
    }
    return r;
}

// One line of `ls`: toolbox's columns on Android 6, toybox's (with links) from Android 7.
std::string ls_line(ShellCall& c, bool long_form, const std::string& path, const std::string& name)
{
    if (!long_form)
        return name + "\n";
    const bool toybox = c.sdk() >= 24;
    const auto content = c.phone().read_file(path);
    const std::string date = date_of(c.phone().file_mtime(path).value_or(1767225600));
    const std::string mode = content ? "-rw-rw----" : "drwxrwx--x";
    const std::string size = content ? std::to_string(content->size()) : toybox ? "4096" : "";
    char buf[512];
    if (toybox)
        std::snprintf(buf, sizeof buf, "%s %d root sdcard_rw %8s %s %s\n", mode.c_str(), content ? 1 : 2, size.c_str(),
            date.c_str(), name.c_str());
    else
        std::snprintf(buf, sizeof buf, "%s root     sdcard_rw %8s %s %s\n", mode.c_str(), size.c_str(), date.c_str(),
            name.c_str());
    return buf;
}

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
    if (phone.read_file(dir))
        return shell_ok(ls_line(c, long_form, dir, dir));
    if (!phone.is_dir(dir))
        return shell_fail("ls: " + dir + ": No such file or directory\n", 1);
    const std::string prefix = dir.back() == '/' ? dir : dir + "/";
    std::vector<std::string> names;
    for (const std::string& p : phone.list_files(dir)) {
        const std::string name = p.substr(prefix.size(), p.find('/', prefix.size()) - prefix.size());
        if (std::find(names.begin(), names.end(), name) == names.end())
            names.push_back(name);
    }
    std::string out = long_form && c.sdk() >= 24 ? "total " + std::to_string(names.size() * 8) + "\n" : "";
    for (const std::string& n : names)
        out += ls_line(c, long_form, prefix + n, n);
    return shell_ok(out);
}

Task<ShellResult> cmd_grep(ShellCall& c)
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
    const std::string input = co_await c.read_all_input();
    std::stringstream ss(input);
    for (std::string l; std::getline(ss, l);)
        if ((l.find(pattern) != std::string::npos) != invert)
            out += l + "\n";
    co_return out.empty() ? shell_fail("", 1) : shell_ok(out);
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
    std::vector<Process> list
        = { { "root", 1, 0, "/init" }, { "root", 256, 1, "zygote" }, { "system", 612, 256, "system_server" },
              { "u0_a22", 1021, 256, "com.android.systemui" }, { "u0_a15", 1187, 256, "com.android.launcher3" } };
    const std::string ime = c.device.selected_input_method();
    list.push_back({ "u0_a12", 1203, 256, ime.substr(0, ime.find('/')) });
    const std::pair<const char*, int> apps[]
        = { { wechat_package, 2140 }, { gallery_package, 2231 }, { documents_package, 2310 } };
    for (const auto& [package, pid] : apps)
        if (c.phone().running(package))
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
    const bool all = !toybox || has_arg(c, "-A") || has_arg(c, "-e") || has_arg(c, "-ef");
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
        if (has_arg(c, p.name.c_str()))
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

// The numbers from words[from] on; nothing when one is not a number or there are not
// between `least` and `most` of them.
std::optional<std::vector<int>> numbers(
    const std::vector<std::string>& words, std::size_t from, std::size_t least, std::size_t most)
{
    std::vector<int> out;
    for (std::size_t j = from; j < words.size(); ++j) {
        double v = 0;
        if (!parse_number(words[j], v))
            return std::nullopt;
        out.push_back(static_cast<int>(std::lround(v)));
    }
    if (out.size() < least || out.size() > most)
        return std::nullopt;
    return out;
}

ShellResult input_text(ShellCall& c, std::string text)
{
    // "%s" stands for a space: the tool's own escape.
    for (std::size_t p; (p = text.find("%s")) != std::string::npos;)
        text.replace(p, 2, " ");
    if (std::any_of(text.begin(), text.end(), [](char ch) { return static_cast<unsigned char>(ch) >= 0x80; }))
        // The virtual keyboard's key map has no events for such characters.
        return shell_fail("Exception occurred while executing:\njava.lang.NullPointerException: Attempt to get "
                          "length of null array\n\tat com.android.commands.input.Input.sendText(Input.java:168)\n"
                          "\tat com.android.commands.input.Input.run(Input.java:97)\n",
            1);
    // Each character is a key event, which the selected input method turns into text.
    c.device.type_keys(text);
    return shell_ok();
}

ShellResult input_keys(ShellCall& c, std::size_t from)
{
    std::vector<int> codes;
    for (std::size_t j = from; j < c.args.size(); ++j) {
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

Task<ShellResult> cmd_input(ShellCall& c)
{
    static const char* sources[] = { "touchscreen", "keyboard", "touchpad", "mouse", "dpad", "stylus", "trackball" };
    const std::size_t k = std::find(std::begin(sources), std::end(sources), arg(c, 1)) != std::end(sources) ? 2 : 1;
    const std::string what = arg(c, k);
    if (what == "tap") {
        const auto at = numbers(c.args, k + 1, 2, 2);
        if (!at)
            co_return shell_fail(input_usage, 1);
        c.phone().tap((*at)[0], (*at)[1]);
        co_return shell_ok();
    }
    if (what == "swipe") {
        const auto at = numbers(c.args, k + 1, 4, 5);
        if (!at)
            co_return shell_fail(input_usage, 1);
        const int ms = at->size() == 5 ? (*at)[4] : 300;
        c.phone().swipe((*at)[0], (*at)[1], (*at)[2], (*at)[3], ms);
        co_await c.wait(ms / 1000.0); // the finger moves for that long
        co_return shell_ok();
    }
    if (what == "text")
        co_return k + 1 < c.args.size() ? input_text(c, c.args[k + 1]) : shell_fail(input_usage, 1);
    if (what == "keyevent")
        co_return input_keys(c, k + 1);
    co_return shell_fail(what.empty() ? input_usage : "Error: Unknown command: " + what + "\n" + input_usage, 1);
}

// --- uiautomator dump ----------------------------------------------------------------

// Waits as DumpCommand's waitForIdle(1000, 10000) does: for a second without events, at
// most ten seconds. Its connection to the accessibility service is new and has seen no
// event yet, so the second counts from its start at the earliest. False when the screen
// never settled.
Task<bool> wait_for_idle(ShellCall& c)
{
    Scheduler& scheduler = c.device.scheduler();
    const double quiet = c.phone().profile().dump_quiet_seconds;
    const auto start = scheduler.now();
    const auto limit = start + std::chrono::seconds(10);
    for (;;) {
        const auto idle = std::max(c.phone().settles_at(), start)
            + std::chrono::duration_cast<tolvane::Clock::Duration>(std::chrono::duration<double>(quiet));
        if (idle <= scheduler.now())
            co_return true;
        if (idle > limit) {
            co_await scheduler.sleep_until(limit);
            co_return false;
        }
        co_await scheduler.sleep_until(idle);
    }
}

Task<ShellResult> cmd_uiautomator(ShellCall& c)
{
    if (arg(c, 1) != "dump")
        co_return shell_fail(
            "Usage: uiautomator <subcommand> [options]\n\nAvailable subcommands:\n\nhelp: displays help message\n\n"
            "runtest: executes UI automation tests\n\ndump: creates an XML dump of current UI hierarchy\n\n"
            "events: prints out accessibility events until terminated\n",
            1);
    std::string path = "/sdcard/window_dump.xml";
    for (std::size_t k = 2; k < c.args.size(); ++k)
        if (c.args[k][0] != '-')
            path = c.args[k];
    if (c.device.server_running())
        co_return shell_fail("java.lang.IllegalStateException: UiAutomationService android.accessibilityservice."
                             "IAccessibilityServiceClient$Stub$Proxy@3b8fbcd7already registered!\n"
                             "\tat android.app.UiAutomationConnection.registerUiTestAutomationServiceLocked("
                             "UiAutomationConnection.java:344)\n",
            1);
    Phone& phone = c.phone();
    const bool never_idle = phone.with_faults([](Faults& f) { return f.idle_errors > 0 && f.idle_errors-- > 0; });
    bool idle = false;
    if (never_idle)
        co_await c.wait(10);
    else
        idle = co_await wait_for_idle(c);
    if (!idle)
        co_return shell_fail("ERROR: could not get idle state.\n", 0);
    std::string xml = phone.dump_xml();
    co_await c.wait(phone.profile().dump_walk_seconds);
    const bool killed = phone.with_faults([](Faults& f) { return f.killed_dumps > 0 && f.killed_dumps-- > 0; });
    if (killed)
        xml.resize(xml.size() * 3 / 5);
    ShellResult r;
    if (path != "/dev/tty")
        phone.put_file(path, xml);
    else if (c.io.tty)
        r.out = xml;
    // Without a terminal /dev/tty cannot be opened: the dump goes to the log, not here.
    if (killed)
        co_return ShellResult { r.out, "Killed\n", 137 };
    r.out += "UI hierchary dumped to: " + path + "\n";
    co_return r;
}

// --- dumpsys -------------------------------------------------------------------------

ShellResult dumpsys_window(ShellCall& c)
{
    const std::vector<WindowInfo> windows = c.phone().windows();
    const std::string activity = c.phone().current_activity();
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
    out += "\n  mCurrentFocus=" + focus + "\n  mFocusedApp="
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
    // A version that hides chat text from automation.
    const std::string version = name == wechat_package && c.phone().faults().hide_text ? "8.0.56" : p->version_name;
    const std::string hash = object_hash(name);
    const std::string folder = p->path.substr(0, p->path.rfind('/'));
    return shell_ok("Packages:\n  Package [" + name + "] (" + hash + "):\n    userId=10061\n    pkg=Package{" + hash
        + " " + name + "}\n    codePath=" + folder + "\n    resourcePath=" + folder + "\n    versionCode="
        + std::to_string(p->version_code) + " minSdk=" + std::to_string(p->min_sdk) + " targetSdk=28\n    versionName="
        + version + "\n    flags=[ HAS_CODE ALLOW_CLEAR_USER_DATA ALLOW_BACKUP ]\n");
}

ShellResult cmd_dumpsys(ShellCall& c)
{
    const std::string service = arg(c, 1), sub = arg(c, 2);
    if (service == "window")
        return dumpsys_window(c);
    if (service == "package" && !sub.empty())
        return dumpsys_package(c, sub);
    if (service != "activity")
        return shell_ok("Can't find service: " + service + "\n");
    const std::string act = c.phone().current_activity();
    if (sub == "top")
        return shell_ok("TASK com.android.launcher3 id=12\n  ACTIVITY " + act + " 4a1b2c3 pid=2140\n");
    return shell_ok("ACTIVITY MANAGER ACTIVITIES (dumpsys activity activities)\n  Stack #1:\n"
        + (act.empty() ? "" : "    mResumedActivity: ActivityRecord{2e4b9c8 u0 " + act + " t12}\n"));
}

// --- activities, packages, instrumentation ---------------------------------------------

ShellResult am_start(ShellCall& c)
{
    std::string component, package;
    for (std::size_t k = 2; k < c.args.size(); ++k) {
        const std::string& a = c.args[k];
        if (a == "-n" && k + 1 < c.args.size())
            component = c.args[++k];
        else if ((a == "-a" || a == "-c" || a == "-d" || a == "-f") && k + 1 < c.args.size())
            ++k;
        else if (a[0] != '-')
            package = a;
    }
    if (!component.empty())
        package = component.substr(0, component.find('/'));
    if (package.empty())
        return shell_fail("Error: Intent does not match any activities: Intent { }\n", 1);
    const std::string starting = "Starting: Intent { cmp=" + component + " }\n";
    if (!c.device.package(package) || !c.phone().has_launcher_activity(package) || !c.phone().start_app(package))
        return shell_ok(starting + "Error type 3\nError: Activity class {" + component + "} does not exist.\n");
    return shell_ok(starting);
}

ShellResult am_instrument(ShellCall& c)
{
    std::string component;
    for (std::size_t k = 2; k < c.args.size(); ++k) {
        if (c.args[k] == "-e" && k + 2 < c.args.size())
            k += 2;
        else if (c.args[k][0] != '-')
            component = c.args[k];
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
    ShellResult r;
    r.instrumentation_generation = c.device.start_server();
    r.instrumentation = has_arg(c, "-w");
    return r;
}

ShellResult cmd_am(ShellCall& c)
{
    const std::string sub = arg(c, 1);
    if (sub == "force-stop" && c.args.size() >= 3) {
        if (c.args.back() == server_package || c.args.back() == server_test_package)
            c.device.crash_server();
        c.phone().force_stop(c.args.back());
        return shell_ok();
    }
    if (sub == "start")
        return am_start(c);
    if (sub == "instrument")
        return am_instrument(c);
    if (sub == "broadcast")
        return am_broadcast(c);
    return shell_fail("usage: am [subcommand] [options]\n", 1);
}

Task<ShellResult> pm_install(ShellCall& c)
{
    std::string path;
    long long stream_size = -1;
    for (std::size_t k = 2; k < c.args.size(); ++k) {
        const std::string& a = c.args[k];
        if (a == "-S" && k + 1 < c.args.size())
            stream_size = std::atoll(c.args[++k].c_str());
        else if (a == "-i" || a == "--user" || a == "--install-location")
            ++k;
        else if (a[0] != '-')
            path = a;
    }
    if (stream_size < 0) {
        auto content = c.phone().read_file(path);
        co_return shell_ok("\tpkg: " + path + "\n"
            + (content ? c.device.install(*content) : std::string("Failure [INSTALL_FAILED_INVALID_URI]")) + "\n");
    }
    if (c.piped || !c.io.input)
        co_return shell_ok("Error: APK content must be streamed\n");
    const auto size = static_cast<std::size_t>(stream_size);
    std::string bytes;
    while (bytes.size() < size) {
        const std::string chunk = co_await c.read_input(size - bytes.size());
        if (chunk.empty())
            co_return shell_ok("Failure [INSTALL_FAILED_INVALID_APK: Failed to read all of the apk]\n");
        bytes += chunk;
    }
    co_return shell_ok(c.device.install(bytes) + "\n");
}

Task<ShellResult> cmd_pm(ShellCall& c)
{
    const std::string sub = arg(c, 1);
    const bool list = sub == "list";
    std::string out;
    if (list && arg(c, 2) == "packages") {
        std::string filter;
        for (std::size_t k = 3; k < c.args.size(); ++k)
            if (c.args[k][0] != '-')
                filter = c.args[k];
        for (const auto& [name, p] : c.device.packages())
            if (name.find(filter) != std::string::npos)
                out += "package:" + (has_arg(c, "-f") ? p.path + "=" : std::string {}) + name + "\n";
        co_return shell_ok(out);
    }
    if (list && arg(c, 2) == "instrumentation") {
        for (const auto& [name, p] : c.device.packages())
            if (!p.instrumentation.empty())
                out += "instrumentation:" + name + "/" + p.instrumentation + " (target=" + p.instrumentation_target
                    + ")\n";
        co_return shell_ok(out);
    }
    const InstalledPackage* p = c.device.package(arg(c, 2));
    if (sub == "path" && c.args.size() >= 3)
        co_return p ? shell_ok("package:" + p->path + "\n") : shell_fail("", 1);
    if (sub == "uninstall" && c.args.size() >= 3)
        co_return shell_ok(
            c.device.uninstall(c.args.back()) ? "Success\n" : "Failure [DELETE_FAILED_INTERNAL_ERROR]\n");
    if (sub == "install")
        co_return co_await pm_install(c);
    co_return shell_fail(
        "usage: pm list packages [-f] [FILTER]\n       pm path PACKAGE\n       pm install [-r] PATH\n", 1);
}

Task<ShellResult> cmd_cmd(ShellCall& c)
{
    if (c.sdk() < 24)
        co_return shell_fail("/system/bin/sh: cmd: inaccessible or not found\n", 127);
    if (arg(c, 1) != "package")
        co_return shell_fail("cmd: Can't find service: " + arg(c, 1) + "\n", 20);
    ShellCall pm = c;
    pm.args.erase(pm.args.begin(), pm.args.begin() + 2);
    pm.args.insert(pm.args.begin(), "pm");
    co_return co_await cmd_pm(pm);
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

std::string ime_entry(const std::string& id)
{
    const std::string package = id.substr(0, id.find('/'));
    std::string cls = id.substr(id.find('/') + 1);
    if (!cls.empty() && cls[0] == '.')
        cls = package + cls;
    return id + ":\n  mId=" + id + " mSettingsActivityName=null\n  mIsDefaultResId=0x0\n  Service:\n"
        + "    priority=0 preferredOrder=0 match=0x108000 specificIndex=-1 isDefault=false\n"
        + "    ServiceInfo:\n      name=" + cls + "\n      packageName=" + package + "\n";
}

// `ime list|enable|disable|set`: Android 6's Ime tool, from Android 9 the input method
// service's own shell command, with their texts.
ShellResult cmd_ime(ShellCall& c)
{
    const std::string sub = arg(c, 1), id = arg(c, 2);
    Device& d = c.device;
    const bool newer = c.sdk() >= 28;
    if (sub == "list") {
        std::string out;
        for (const std::string& m : d.input_methods())
            if (has_arg(c, "-a") || d.input_method_enabled(m))
                out += has_arg(c, "-s") ? m + "\n" : ime_entry(m);
        return shell_ok(out);
    }
    if ((sub != "enable" && sub != "disable" && sub != "set") || id.empty())
        return shell_fail(
            "usage: ime list [-a] [-s]\n       ime enable ID\n       ime disable ID\n       ime set ID\n", 1);
    const auto known = d.input_methods();
    if (std::find(known.begin(), known.end(), id) == known.end()) {
        if (!newer)
            return shell_fail("Error: Unknown id: " + id + "\n", 0);
        const char* verb = sub == "set" ? "selected" : sub == "enable" ? "enabled" : "disabled";
        return shell_fail("Unknown input method " + id + " cannot be " + verb + " for user #0\n", 0);
    }
    const std::string method_before = d.selected_input_method();
    if (sub == "set") {
        // The setting is written; the system keeps to an enabled method (device.h).
        d.put_setting("secure", "default_input_method", id);
        focus_after_switch(c, method_before);
        return shell_ok("Input method " + id + " selected" + (newer ? " for user #0" : "") + "\n");
    }
    const bool enable = sub == "enable";
    const bool was = d.input_method_enabled(id);
    d.enable_input_method(id, enable);
    focus_after_switch(c, method_before);
    return shell_ok(
        "Input method " + id + ": " + (was == enable ? "already " : "now ") + (enable ? "enabled" : "disabled") + "\n");
}

using K = ShellCommand::Kind;

ShellResult ok(ShellCall&)
{
    return shell_ok(); // true, and what the storage needs no doing of (mkdir, chmod, touch, sync)
}

const ShellCommand commands[] = {
    { "true", K::builtin, ok },
    { ":", K::builtin, ok },
    { "false", K::builtin, [](ShellCall&) { return shell_fail("", 1); } },
    { "exit", K::builtin, [](ShellCall& c) { return shell_fail("", std::atoi(arg(c, 1).c_str())); } },
    { "echo", K::builtin, cmd_echo },
    { "id", K::native,
        [](ShellCall&) {
            return shell_ok("uid=2000(shell) gid=2000(shell) groups=2000(shell),1004(input),1007(log)\n");
        } },
    { "whoami", K::native, [](ShellCall&) { return shell_ok("shell\n"); } },
    { "sleep", K::native, nullptr, cmd_sleep },
    { "getprop", K::native, cmd_getprop },
    { "cat", K::native, nullptr, cmd_cat },
    { "rm", K::native, cmd_rm },
    { "mkdir", K::native, ok },
    { "chmod", K::native, ok },
    { "touch", K::native, ok },
    { "sync", K::native, ok },
    { "ls", K::native, cmd_ls },
    { "grep", K::native, nullptr, cmd_grep },
    { "ps", K::native, cmd_ps },
    { "pidof", K::native, cmd_pidof },
    { "dumpsys", K::native, cmd_dumpsys },
    { "cmd", K::native, nullptr, cmd_cmd },
    { "wm", K::java, cmd_wm },
    { "settings", K::java, cmd_settings },
    { "input", K::java, nullptr, cmd_input },
    { "uiautomator", K::java, nullptr, cmd_uiautomator },
    { "am", K::java, cmd_am },
    { "pm", K::java, nullptr, cmd_pm },
    { "monkey", K::java, cmd_monkey },
    { "ime", K::java, cmd_ime },
    { "content", K::java, cmd_content },
    { "find", K::native, cmd_find },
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
