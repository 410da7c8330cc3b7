// phonesim: the simulated phone as a program, standing in for the MuMu emulator. It
// listens for the adb server on 127.0.0.1:7555 and for phonesim-ctl on 127.0.0.1:7556,
// and detaches from the console that started it unless --foreground is given. It takes
// the real device's time for everything (--profile real) unless told --profile fast.
#include "adb_transport.h"
#include "control.h"
#include "device.h"
#include "loop.h"
#include "phone.h"

#include "platform/clock.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

namespace {

struct Options {
    int port = 7555;
    int control_port = 7556;
    double time_scale = 0; // 0: from TOLVANE_TIME_SCALE
    bool foreground = false;
    std::string log_file;
    phonesim::PhoneOptions phone;
};

const char* usage = "用法: phonesim [选项]\n"
                    "  --port N                 ADB 端口 (默认 7555)\n"
                    "  --control-port N         控制端口 (默认 7556)\n"
                    "  --sdk 23|28|32           安卓系统版本 (默认 23, 即 Android 6.0.1)\n"
                    "  --profile real|fast      时间表现: real 如真机 (默认, 或取 PHONESIM_PROFILE), fast 即时应答\n"
                    "  --time-scale X           时间加速倍数 (默认取 TOLVANE_TIME_SCALE, 否则 1)\n"
                    "  --boot-seconds S         开机用时 (默认 0)\n"
                    "  --app-start-seconds S    微信冷启动用时 (默认 2)\n"
                    "  --moments-load-seconds S 朋友圈 \"正在加载...\" 显示时长 (默认 3)\n"
                    "  --empty                  不带示例聊天与相册\n"
                    "  --log FILE               日志文件 (后台运行时默认不记录)\n"
                    "  --foreground             不脱离控制台\n";

bool parse_number(const char* text, double& out)
{
    char* end = nullptr;
    out = std::strtod(text, &end);
    return end && *end == '\0' && end != text;
}

// One option with a number: where it goes, and the message when the value does not fit.
void number_option(const std::string& a, double v, Options& o, std::string& error)
{
    const bool port = a == "--port" || a == "--control-port";
    if (port && (v < 1 || v > 65535 || v != static_cast<int>(v)))
        error = "选项 " + a + " 需要 1 到 65535 之间的端口号";
    else if (a == "--sdk" && v != 23 && v != 28 && v != 32)
        error = "选项 --sdk 只接受 23、28 或 32";
    else if (a == "--time-scale" && v <= 0)
        error = "选项 --time-scale 需要一个正数";
    else if (v < 0)
        error = "选项 " + a + " 需要一个不小于 0 的数";
    if (!error.empty())
        return;
    if (port)
        (a == "--port" ? o.port : o.control_port) = static_cast<int>(v);
    else if (a == "--sdk")
        o.phone.sdk = static_cast<int>(v);
    else if (a == "--time-scale")
        o.time_scale = v;
    else
        (a == "--boot-seconds"               ? o.phone.boot_seconds
                : a == "--app-start-seconds" ? o.phone.app_start_seconds
                                             : o.phone.moments_load_seconds)
            = v;
}

bool parse_args(int argc, char** argv, Options& o, std::string& error)
{
    // As harsh as a real device unless asked otherwise: --profile, or PHONESIM_PROFILE for a
    // copy that is started without arguments (the stand-in emulator).
    const char* env = std::getenv("PHONESIM_PROFILE");
    const auto from_env = env ? phonesim::profile_named(env) : std::nullopt;
    if (env && !from_env) {
        error = "PHONESIM_PROFILE 只接受 real 或 fast";
        return false;
    }
    o.phone.profile = from_env ? *from_env : phonesim::real_profile();
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        const bool number = a == "--port" || a == "--control-port" || a == "--sdk" || a == "--time-scale"
            || a == "--boot-seconds" || a == "--app-start-seconds" || a == "--moments-load-seconds";
        double v = 0;
        if (a == "--help" || a == "-h") {
            std::cout << usage;
            std::exit(0);
        } else if (a == "--foreground") {
            o.foreground = true;
        } else if (a == "--empty") {
            o.phone.sample_content = false;
        } else if (a == "--log" && value) {
            o.log_file = argv[++i];
        } else if (a == "--profile" && value && phonesim::profile_named(value)) {
            o.phone.profile = *phonesim::profile_named(argv[++i]);
        } else if (a == "--log" || a == "--profile") {
            error = a == "--log" ? "选项 --log 需要文件名" : "选项 --profile 只接受 real 或 fast";
        } else if (!number) {
            error = "未知选项: " + a;
        } else if (!value || !parse_number(argv[++i], v)) {
            error = "选项 " + a + " 需要一个数值";
        } else {
            number_option(a, v, o, error);
        }
        if (!error.empty())
            return false;
    }
    return true;
}

// Detaches from the console: the parent waits until the child has its ports (or failed to
// get them) and reports that, so a caller sees a failure to start. Gives the pipe to write
// "ok" or the failure to (in the child).
int detach()
{
    int ready_pipe[2];
    if (::pipe(ready_pipe) != 0) {
        std::perror("phonesim: pipe");
        std::exit(1);
    }
    const pid_t pid = ::fork();
    if (pid < 0) {
        std::perror("phonesim: fork");
        std::exit(1);
    }
    if (pid > 0) {
        ::close(ready_pipe[1]);
        std::string message;
        char buf[512];
        for (ssize_t n; (n = ::read(ready_pipe[0], buf, sizeof buf)) > 0;)
            message.append(buf, static_cast<std::size_t>(n));
        if (message.rfind("ok", 0) == 0)
            std::exit(0);
        std::cerr << (message.empty() ? "phonesim: failed to start\n" : message);
        std::exit(1);
    }
    ::close(ready_pipe[0]);
    ::setsid();
    const int null_fd = ::open("/dev/null", O_RDWR);
    for (int fd : { 0, 1, 2 })
        ::dup2(null_fd, fd);
    if (null_fd > 2)
        ::close(null_fd);
    return ready_pipe[1];
}

// adbd comes up with the system: until then nothing listens on the port, and connections
// are refused by the system itself.
phonesim::Task<> listen_after_boot(
    phonesim::Device& device, phonesim::AdbTransport& transport, int port, phonesim::LogFn log)
{
    co_await device.scheduler().sleep(device.phone().options().boot_seconds);
    try {
        transport.start(port);
        log("booted: adb listening");
    } catch (const std::runtime_error& e) {
        log(std::string("after boot: ") + e.what());
    }
}

// The phone runs as fast as the program it serves: the same variable sets its clock.
double scale_from_environment()
{
    const char* text = std::getenv(tolvane::time_scale_variable);
    return tolvane::parse_time_scale(text ? text : "");
}

} // namespace

int main(int argc, char** argv)
{
    Options o;
    std::string error;
    if (!parse_args(argc, argv, o, error)) {
        std::cerr << "phonesim: " << error << "\n" << usage;
        return 2;
    }
    const int ready = o.foreground ? -1 : detach();
    std::ofstream log_file;
    if (!o.log_file.empty())
        log_file.open(o.log_file, std::ios::app);
    // Only the phone's thread writes it (main hands it its lines).
    const phonesim::LogFn log = [&](const std::string& line) {
        (log_file.is_open() ? static_cast<std::ostream&>(log_file) : std::cerr) << "phonesim: " << line << std::endl;
    };
    const double scale = o.time_scale > 0 ? o.time_scale : scale_from_environment();
    // Block the stop signals before the phone's thread starts, so that sigwait below gets them.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    for (int s : { SIGINT, SIGTERM, SIGHUP })
        sigaddset(&stop_signals, s);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
    ::signal(SIGPIPE, SIG_IGN);

    tolvane::SystemClock clock(scale);
    phonesim::Phone phone(clock, o.phone);
    phonesim::Device device(phone);
    phonesim::Loop loop(device.scheduler());
    phonesim::AdbTransport transport(device, loop, log);
    phonesim::ControlServer control(device, loop, &transport, log);
    try {
        transport.start(o.port);
        control.start(o.control_port);
    } catch (const std::runtime_error& e) {
        const std::string message = std::string("phonesim: ") + e.what() + "\n";
        if (ready < 0 || ::write(ready, message.data(), message.size()) < 0)
            std::cerr << message;
        return 1;
    }
    if (o.phone.boot_seconds > 0) {
        transport.stop(); // bound once: a port in use fails the start, not the boot
        loop.call([&] { device.scheduler().spawn(listen_after_boot(device, transport, o.port, log)); });
    }
    const auto say = [&](const std::string& line) { loop.call([&] { log(line); }); };
    say("listening: adb 127.0.0.1:" + std::to_string(o.port) + ", control 127.0.0.1:" + std::to_string(o.control_port)
        + ", sdk " + std::to_string(o.phone.sdk) + ", profile " + o.phone.profile.name + ", time scale "
        + std::to_string(scale));
    if (ready >= 0) {
        [[maybe_unused]] auto w = ::write(ready, "ok", 2);
        ::close(ready);
    }
    int sig = 0;
    sigwait(&stop_signals, &sig);
    say("stopping on signal " + std::to_string(sig));
    control.stop();
    transport.stop();
    return 0;
}
