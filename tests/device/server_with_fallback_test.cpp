// The automation server with the shell as the way out, on the test clock: the shell serves
// at once when the server is gone, restarts come only between passes and on the backoff
// schedule, one log line per change of state, never one per call.
#include "device/server_with_fallback.h"
#include "fake_backend.h"
#include "test_clock.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tolvane {
namespace {

using test::FakeBackend;
using test::TestClock;
using testing::ElementsAre;
using testing::HasSubstr;

// What the fake server does and did, kept apart so the test still sees it once the
// decorator owns the server.
struct ServerState {
    bool running = false;
    bool start_fails = false;
    bool stop_fails = false;
    std::vector<double> starts; // at these seconds of the test clock
    int stops = 0;
    int served = 0;
};

double seconds(const Clock& clock)
{
    return std::chrono::duration<double>(clock.steady_now().time_since_epoch()).count();
}

class FakeServer final : public AutomationServer {
public:
    FakeServer(ServerState& state, Clock& clock)
        : state_(state)
        , clock_(clock)
    {
    }
    std::string start() override
    {
        state_.starts.push_back(seconds(clock_));
        if (state_.start_fails)
            throw DeviceError("自动化服务启动后 30 秒内无应答");
        state_.running = true;
        return "fake 1";
    }
    void stop() override
    {
        ++state_.stops;
        state_.running = false;
        if (state_.stop_fails)
            throw DeviceGone("设备 127.0.0.1:7555 不可用：device offline");
    }
    std::string name() const override { return "UiAutomator2"; }
    std::string dump_hierarchy() override { return serve(test::hierarchy("")); }
    void tap(int, int) override { serve(""); }
    void swipe(int, int, int, int, std::chrono::milliseconds) override { serve(""); }
    void type_text(const std::string&) override { serve(""); }
    void press_key(int) override { serve(""); }
    std::optional<std::string> current_package() override { return serve("com.tencent.mm"); }
    void start_app(const std::string&) override { serve(""); }
    ScreenSize screen_size() override { return serve(ScreenSize { 720, 1280 }); }
    Record device_info() override { return serve(Record {}); }

private:
    template <typename T> T serve(T value)
    {
        if (!state_.running)
            throw ServerGone("自动化服务的端口未开放：closed");
        ++state_.served;
        return value;
    }
    ServerState& state_;
    Clock& clock_;
};

struct Fallback : testing::Test {
    TestClock clock;
    ServerState server;
    FakeBackend* shell = nullptr;
    std::vector<std::string> log;
    std::unique_ptr<ServerWithFallback> backend;

    void open()
    {
        auto fake_shell = std::make_unique<FakeBackend>();
        shell = fake_shell.get();
        backend = std::make_unique<ServerWithFallback>(std::make_unique<FakeServer>(server, clock),
            std::move(fake_shell), clock, [this](const std::string& line) { log.push_back(line); });
    }
    void crash() { server.running = false; }
};

TEST_F(Fallback, TheShellServesAtOnceAndTheLogSaysSoOnce)
{
    for (bool device_offline : { false, true }) {
        log.clear();
        server = {};
        open();
        EXPECT_EQ(backend->name(), "UiAutomator2");
        crash();
        // While the device is offline, stopping the server fails too: that must not keep
        // the lost server in service (a log line for every call).
        server.stop_fails = device_offline;
        for (int i = 0; i < 100; ++i)
            backend->dump_hierarchy();
        backend->tap(1, 2);
        EXPECT_EQ(shell->dumps, 100);
        EXPECT_EQ(shell->actions.size(), 1u);
        EXPECT_EQ(backend->name(), "fake");
        ASSERT_EQ(log.size(), 3u);
        EXPECT_EQ(log[0], "自动化服务已启动（fake 1）");
        EXPECT_THAT(log[1], HasSubstr("自动化服务已停止：自动化服务的端口未开放"));
        EXPECT_THAT(log[2], HasSubstr("改用 shell 方式操作设备"));
        EXPECT_EQ(server.stops, 1);
    }
}

TEST_F(Fallback, TheServerComesBackBetweenPassesOnlyAndServesAgain)
{
    open();
    crash();
    backend->dump_hierarchy();
    // Inside a pass, however long: no restart.
    for (int i = 0; i < 600; ++i) {
        clock.advance(std::chrono::seconds(1));
        backend->tap(1, 1);
    }
    EXPECT_EQ(server.starts.size(), 1u);
    backend->between_passes();
    EXPECT_EQ(server.starts.size(), 2u);
    EXPECT_EQ(backend->name(), "UiAutomator2");
    EXPECT_THAT(log.back(), HasSubstr("自动化服务已恢复（fake 1）"));
    const int served = server.served;
    backend->dump_hierarchy();
    EXPECT_EQ(server.served, served + 1);
    backend->between_passes(); // serving: nothing to do
    EXPECT_EQ(server.starts.size(), 2u);
}

TEST_F(Fallback, RestartsBackOffToEveryFiveMinutesAndEachReasonIsLoggedOnce)
{
    open();
    const double lost_at = 100;
    clock.advance(std::chrono::seconds(100));
    crash();
    server.start_fails = true;
    backend->dump_hierarchy();
    for (int second = 0; second < 1800; ++second) {
        backend->between_passes();
        clock.advance(std::chrono::seconds(1));
    }
    std::vector<double> after_loss;
    for (std::size_t i = 1; i < server.starts.size(); ++i)
        after_loss.push_back(server.starts[i] - lost_at);
    EXPECT_THAT(after_loss, ElementsAre(0, 10, 40, 100, 400, 700, 1000, 1300, 1600));
    EXPECT_EQ(std::count_if(log.begin(), log.end(),
                  [](const std::string& line) { return line.find("无法启动自动化服务") != std::string::npos; }),
        1);
    EXPECT_EQ(backend->name(), "fake");
}

TEST_F(Fallback, AServerThatKeepsCrashingIsRestartedLessOften)
{
    open();
    clock.advance(std::chrono::minutes(10));
    crash();
    backend->dump_hierarchy();
    backend->between_passes(); // at once: it had served well
    ASSERT_EQ(server.starts.size(), 2u);
    clock.advance(std::chrono::minutes(1));
    crash();
    backend->dump_hierarchy();
    backend->between_passes();
    EXPECT_EQ(server.starts.size(), 2u) << "lost again within a minute: not at once";
    clock.advance(std::chrono::seconds(10));
    backend->between_passes();
    EXPECT_EQ(server.starts.size(), 3u);
    // Five minutes of service: the next loss is restarted at once again.
    clock.advance(std::chrono::minutes(5));
    crash();
    backend->dump_hierarchy();
    backend->between_passes();
    EXPECT_EQ(server.starts.size(), 4u);
}

TEST_F(Fallback, NoServerAtOpenBeginsOnTheShell)
{
    server.start_fails = true;
    open();
    EXPECT_EQ(backend->name(), "fake");
    EXPECT_THAT(log, ElementsAre("无法启动自动化服务：自动化服务启动后 30 秒内无应答", "改用 shell 方式操作设备"));
    backend->between_passes();
    EXPECT_EQ(server.starts.size(), 1u);
    clock.advance(std::chrono::seconds(10));
    server.start_fails = false;
    backend->between_passes();
    EXPECT_EQ(backend->name(), "UiAutomator2");
}

TEST_F(Fallback, AGoneDeviceOrAFailedLookIsNoLostServer)
{
    open();
    backend.reset();
    EXPECT_EQ(server.stops, 1) << "the server is stopped with the handle";

    struct Throwing final : AutomationServer {
        std::function<void()> fault;
        std::string start() override { return "x"; }
        void stop() override { }
        std::string name() const override { return "UiAutomator2"; }
        std::string dump_hierarchy() override
        {
            fault();
            return {};
        }
        void tap(int, int) override { fault(); }
        void swipe(int, int, int, int, std::chrono::milliseconds) override { }
        void type_text(const std::string&) override { }
        void press_key(int) override { }
        std::optional<std::string> current_package() override { return {}; }
        void start_app(const std::string&) override { }
        ScreenSize screen_size() override { return {}; }
        Record device_info() override { return {}; }
    };
    auto throwing = std::make_unique<Throwing>();
    auto* server_ptr = throwing.get();
    ServerWithFallback fallback(std::move(throwing), std::make_unique<FakeBackend>(), clock, {});
    server_ptr->fault = [] { throw DeviceGone("device offline"); };
    EXPECT_THROW(fallback.tap(1, 1), DeviceGone);
    server_ptr->fault = [] { throw LookFailed("Timed out waiting for root AccessibilityNodeInfo"); };
    EXPECT_THROW(fallback.dump_hierarchy(), LookFailed);
    EXPECT_EQ(fallback.name(), "UiAutomator2");
}

TEST_F(Fallback, TheShellsUpkeepRunsBetweenPassesWhileItServesNeverInsideOne)
{
    open();
    crash();
    backend->tap(1, 1); // the shell takes over inside a pass
    EXPECT_EQ(shell->upkeeps, 0);
    server.start_fails = true;
    backend->between_passes();
    EXPECT_EQ(shell->upkeeps, 1);
    clock.advance(std::chrono::seconds(10));
    server.start_fails = false;
    backend->between_passes();
    EXPECT_EQ(backend->name(), "UiAutomator2");
    EXPECT_EQ(shell->upkeeps, 1) << "none once the server serves again";

    // Beginning on the shell: at once.
    server = ServerState {};
    server.start_fails = true;
    open();
    EXPECT_EQ(shell->upkeeps, 1);
}

} // namespace
} // namespace tolvane
