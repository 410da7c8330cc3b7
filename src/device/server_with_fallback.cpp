#include "device/server_with_fallback.h"

namespace tolvane {

ServerWithFallback::ServerWithFallback(std::unique_ptr<AutomationServer> server, std::unique_ptr<DeviceBackend> shell,
    Clock& clock, DeviceLog log_sink, RestartSchedule schedule)
    : server_(std::move(server))
    , shell_(std::move(shell))
    , clock_(clock)
    , log_(std::move(log_sink))
    , schedule_(std::move(schedule))
{
    if (auto what = try_start()) {
        serving_ = true;
        up_since_ = clock_.steady_now();
        log("自动化服务已启动（" + *what + "）");
        return;
    }
    // The first start counts as the first restart: the next one follows the schedule.
    restarts_ = 1;
    next_restart_ = clock_.steady_now() + delay_before(restarts_);
    log("改用 shell 方式操作设备");
    shell_->between_passes();
}

ServerWithFallback::~ServerWithFallback()
{
    if (serving_)
        stop_server();
}

void ServerWithFallback::log(const std::string& line) const
{
    if (log_)
        log_(line);
}

std::chrono::seconds ServerWithFallback::delay_before(int restart) const
{
    const auto index = static_cast<std::size_t>(restart);
    return index < schedule_.first_delays.size() ? schedule_.first_delays[index] : schedule_.then_every;
}

std::optional<std::string> ServerWithFallback::try_start()
{
    try {
        std::string what = server_->start();
        last_failure_.clear();
        return what;
    } catch (const DeviceError& e) {
        if (e.what() != last_failure_)
            log(std::string("无法启动自动化服务：") + e.what());
        last_failure_ = e.what();
        return std::nullopt;
    }
}

void ServerWithFallback::stop_server()
{
    try {
        server_->stop();
    } catch (const DeviceError&) {
        // The device cannot be reached: there is nothing left to stop, and the shell
        // reports the device's state at its first step.
    }
}

void ServerWithFallback::lose_server(const std::string& reason)
{
    log("自动化服务已停止：" + reason);
    serving_ = false;
    stop_server();
    const auto now = clock_.steady_now();
    if (now - up_since_ >= schedule_.stable_after)
        restarts_ = 0;
    next_restart_ = now + delay_before(restarts_);
    last_failure_.clear();
    log("改用 shell 方式操作设备，稍后在操作间隙重启自动化服务");
}

void ServerWithFallback::between_passes()
{
    if (serving_)
        return;
    if (clock_.steady_now() >= next_restart_) {
        ++restarts_;
        if (auto what = try_start()) {
            serving_ = true;
            up_since_ = clock_.steady_now();
            log("自动化服务已恢复（" + *what + "），不再使用 shell 方式");
            return;
        }
        next_restart_ = clock_.steady_now() + delay_before(restarts_);
    }
    // The shell serves on: its upkeep (the input method it types through) is done now,
    // not in the middle of a reply.
    shell_->between_passes();
}

std::string ServerWithFallback::name() const
{
    return serving_ ? server_->name() : shell_->name();
}

template <typename F>
auto ServerWithFallback::with_backend(F action) -> decltype(action(std::declval<DeviceBackend&>()))
{
    if (serving_) {
        try {
            return action(*server_);
        } catch (const ServerGone& e) {
            lose_server(e.what());
        }
    }
    return action(*shell_);
}

std::string ServerWithFallback::dump_hierarchy()
{
    return with_backend([](DeviceBackend& b) { return b.dump_hierarchy(); });
}

void ServerWithFallback::tap(int x, int y)
{
    with_backend([&](DeviceBackend& b) { b.tap(x, y); });
}

void ServerWithFallback::swipe(int x1, int y1, int x2, int y2, std::chrono::milliseconds duration)
{
    with_backend([&](DeviceBackend& b) { b.swipe(x1, y1, x2, y2, duration); });
}

void ServerWithFallback::type_text(const std::string& text)
{
    with_backend([&](DeviceBackend& b) { b.type_text(text); });
}

void ServerWithFallback::press_key(int keycode)
{
    with_backend([&](DeviceBackend& b) { b.press_key(keycode); });
}

std::optional<std::string> ServerWithFallback::current_package()
{
    return with_backend([](DeviceBackend& b) { return b.current_package(); });
}

void ServerWithFallback::start_app(const std::string& package)
{
    with_backend([&](DeviceBackend& b) { b.start_app(package); });
}

ScreenSize ServerWithFallback::screen_size()
{
    return with_backend([](DeviceBackend& b) { return b.screen_size(); });
}

std::string ServerWithFallback::run_shell(const std::string& command)
{
    return shell_->run_shell(command);
}

Record ServerWithFallback::device_info()
{
    return with_backend([](DeviceBackend& b) { return b.device_info(); });
}

} // namespace tolvane
