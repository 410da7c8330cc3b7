#pragma once
// The automation server with the shell as the way out, as one backend. While the server
// serves, every operation goes to it; when it is gone (ServerGone), the shell takes over at
// once and the server is restarted later, between two passes only (never inside one, where
// polling a server that comes up would stall a reply): the first restart as soon as it is
// due, then after 10 s, 30 s, 60 s, then every 5 minutes while it keeps failing; the
// server serves again as soon as it runs. The schedule starts anew once the server has
// served for 5 minutes, so a server that keeps crashing is restarted less and less often.
// While the shell serves, its own upkeep (the input method it types through) runs between
// passes too, and at once when the handle begins on the shell.
// One log line per change (server lost, serving by shell, server back), and a failed
// restart is logged only when its reason differs from the last one.
#include "device/automation_server.h"
#include "platform/clock.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tolvane {

struct RestartSchedule {
    // The waits before the first restarts after a loss; then `then_every`.
    std::vector<std::chrono::seconds> first_delays { std::chrono::seconds(0), std::chrono::seconds(10),
        std::chrono::seconds(30), std::chrono::seconds(60) };
    std::chrono::seconds then_every { std::chrono::minutes(5) };
    // A server that served this long counts as well again: the next loss starts anew.
    std::chrono::seconds stable_after { std::chrono::minutes(5) };
};

class ServerWithFallback final : public DeviceBackend {
public:
    // Starts the server; when that fails, the handle begins on the shell and the server's
    // restarts follow the schedule.
    ServerWithFallback(std::unique_ptr<AutomationServer> server, std::unique_ptr<DeviceBackend> shell, Clock& clock,
        DeviceLog log_sink, RestartSchedule schedule = {});
    ~ServerWithFallback() override;
    ServerWithFallback(const ServerWithFallback&) = delete;
    ServerWithFallback& operator=(const ServerWithFallback&) = delete;

    // The backend that serves now: the server's name, or the shell's.
    std::string name() const override;
    std::string dump_hierarchy() override;
    void tap(int x, int y) override;
    void swipe(int x1, int y1, int x2, int y2, std::chrono::milliseconds duration) override;
    void type_text(const std::string& text) override;
    void press_key(int keycode) override;
    std::optional<std::string> current_package() override;
    void start_app(const std::string& package) override;
    ScreenSize screen_size() override;
    Record device_info() override;
    // Always through the shell, which the server's state does not touch.
    std::string run_shell(const std::string& command) override;
    // Restarts the server when it is gone and a restart is due.
    void between_passes() override;

private:
    template <typename F> auto with_backend(F action) -> decltype(action(std::declval<DeviceBackend&>()));
    // Starts the server; what runs, or nothing. A failure is logged once per distinct reason.
    std::optional<std::string> try_start();
    void lose_server(const std::string& reason);
    void stop_server();
    std::chrono::seconds delay_before(int restart) const;
    void log(const std::string& line) const;

    std::unique_ptr<AutomationServer> server_;
    std::unique_ptr<DeviceBackend> shell_;
    Clock& clock_;
    DeviceLog log_;
    RestartSchedule schedule_;
    bool serving_ = false; // true while the server serves
    // Restarts tried since the server last served for schedule_.stable_after.
    int restarts_ = 0;
    Clock::SteadyTime up_since_ {};
    Clock::SteadyTime next_restart_ {};
    std::string last_failure_;
};

} // namespace tolvane
