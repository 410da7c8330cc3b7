// tolvane-cli run against the simulated phone (started as the emulator, taking a real
// device's time) through the real adb server, with a fault switched on at a chosen moment
// of the run: every Chinese reply must arrive and the service must go on serving, and no
// failure or recovery line may repeat more than 3 times in a row.
#include "adb_server.h"
#include "platform/process.h"
#include "simulated_phone.h"
#include "temp_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <iostream>
#include <set>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#ifdef TOLVANE_PHONESIM_PROGRAM
namespace tolvane {
namespace {

using namespace std::chrono_literals;
using Phone = test::SimulatedPhone;

constexpr const char* reply = "您好，最新价格表已更新，请问您需要哪款产品？";
// Time runs this many times as fast for the phone and for Tolvane alike;
// TOLVANE_E2E_TIME_SCALE=1 measures the recovery times at a real device's pace.
std::string time_scale()
{
    const char* scale = std::getenv("TOLVANE_E2E_TIME_SCALE");
    return scale && *scale ? scale : "10";
}

// Lines that belong to every cycle or pass and may follow each other without end.
const std::set<std::string> cycle_lines { "1", "2", "3", "没有新的好友申请", "执行定时任务: 自动点赞",
    "朋友圈没有可点赞的动态，本次点赞结束", "已完成全部点赞...", "已点过赞" };

class ServiceRun : public testing::Test {
protected:
    virtual int sdk() const { return 23; }
    void SetUp() override
    {
        std::string build_dir
            = std::filesystem::path(TOLVANE_PHONESIM_PROGRAM).parent_path().parent_path().parent_path().string();
        SystemLauncher launcher(child_environment);
        ASSERT_EQ(
            launcher.run_and_wait(TOLVANE_EMULATOR_FOLDER_SCRIPT, { (work / "emulator").string(), build_dir }), 0);
        emulator = (work / "emulator" / "NemuPlayer.exe").string();
        std::filesystem::create_directories(work / "config");
        std::filesystem::copy_file(std::filesystem::path(TOLVANE_SOURCE_DIR) / "assets/config/自动回复配置.xlsx",
            work / "config/自动回复配置.xlsx");
        ASSERT_EQ(
            launcher.run_and_wait(emulator, { "--empty", "--profile", "real", "--sdk", std::to_string(sdk()) }), 0);
        phone_pid = Phone::control({ { "cmd", "ping" } })["pid"].get<long>();
    }
    void TearDown() override
    {
        if (cli_pid > 0) {
            ::kill(cli_pid, SIGKILL);
            ::waitpid(cli_pid, nullptr, 0);
        }
        if (phone_pid > 0)
            Phone::end_process(phone_pid);
        if (own_port)
            stranger_adb("15037", "kill-server");
        if (HasFailure())
            std::cerr << test::read_file(work / "out.txt");
    }

    // tolvane-cli run with the services on, its output to out.txt.
    void start(bool auto_reply, bool add_friend, bool send_heart)
    {
        auto flag = [](bool on) { return on ? "True" : "False"; };
        test::write_file(work / "config/config.ini",
            "[General]\r\nsimulate_path = " + emulator + "\r\nadd_friend = " + flag(add_friend)
                + "\r\nauto_reply = " + flag(auto_reply) + "\r\nsend_heart = " + flag(send_heart) + "\r\n");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        const std::string out = (work / "out.txt").string();
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        posix_spawn_file_actions_addchdir_np(&actions, work.path().c_str());
        std::string program = TOLVANE_CLI_PROGRAM;
        std::string run = "run";
        char* argv[] = { program.data(), run.data(), nullptr };
        std::vector<std::string> environment = environment_with(own_port ? time_only : child_environment);
        std::vector<char*> envp;
        for (std::string& entry : environment)
            envp.push_back(entry.data());
        envp.push_back(nullptr);
        ASSERT_EQ(::posix_spawn(&cli_pid, program.c_str(), &actions, nullptr, argv, envp.data()), 0);
        posix_spawn_file_actions_destroy(&actions);
        wait_for_line("开始执行Tolvane脚本...");
    }

    // The messages of the output's log lines, in order.
    std::vector<std::string> messages() const
    {
        std::vector<std::string> out;
        std::istringstream text(test::read_file(work / "out.txt"));
        for (std::string line; std::getline(text, line);) {
            auto tag = line.find("] ");
            if (line.find(" [线程-") != std::string::npos && tag != std::string::npos)
                out.push_back(line.substr(tag + 2));
        }
        return out;
    }

    // Waits until the output holds the n-th line whose message starts with the text.
    void wait_for_line(const std::string& start, int n = 1, std::chrono::seconds limit = 240s)
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            int seen = 0;
            for (const auto& m : messages())
                seen += m.starts_with(start);
            if (seen >= n)
                return;
            std::this_thread::sleep_for(100ms);
        }
        FAIL() << "no line " << n << " starting " << start;
    }

    // Debian's adb run as another program runs it: on the port given.
    static void stranger_adb(const std::string& port, const std::string& command)
    {
        SystemLauncher().run_and_wait("timeout", { "20", TOLVANE_ADB_PROGRAM, "-P", port, command });
    }

    static std::vector<std::string> sent()
    {
        std::vector<std::string> out;
        const nlohmann::json answer = Phone::control({ { "cmd", "sent" } });
        for (const auto& item : answer["sent"])
            out.push_back(item["chat"].get<std::string>() + ":" + item["value"].get<std::string>());
        return out;
    }

    // Waits until the phone has sent n replies.
    static void wait_for_replies(std::size_t n, std::chrono::seconds limit = 240s)
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (sent().size() < n && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(200ms);
    }

    void fault(const std::string& name, const nlohmann::json& value = nullptr)
    {
        faulted_at = std::chrono::steady_clock::now();
        nlohmann::json request { { "cmd", "fault" }, { "name", name } };
        if (!value.is_null())
            request["value"] = value;
        ASSERT_TRUE(Phone::control(request)["ok"].get<bool>());
    }
    static void message(const std::string& chat)
    {
        Phone::control({ { "cmd", "message" }, { "chat", chat }, { "text", "价格" } });
    }

    // The longest run of one failure or recovery line (lines of every cycle left aside).
    int longest_repeat() const
    {
        int longest = 0, run = 0;
        std::string last;
        for (const auto& m : messages()) {
            if (cycle_lines.count(m))
                continue;
            run = m == last ? run + 1 : 1;
            last = m;
            longest = std::max(longest, run);
        }
        return longest;
    }

    // The replies to the chats, each once and unchanged, and the service still serving.
    void expect_served(const std::vector<std::string>& chats)
    {
        std::vector<std::string> expected;
        for (const auto& chat : chats)
            expected.push_back(chat + ":" + reply);
        wait_for_replies(expected.size());
        // From the last fault to the last of these replies, in the phone's seconds.
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - faulted_at).count()
            * std::stod(time_scale());
        std::cout << "recovery: last reply " << seconds << " s (device time) after the last fault\n";
        // In any order: when two customers wait, the newer chat stands higher and is answered
        // first, and under load a fault can hold the first one back until the second writes.
        const auto sorted = [](std::vector<std::string> replies) {
            std::sort(replies.begin(), replies.end());
            return replies;
        };
        EXPECT_EQ(sorted(sent()), sorted(expected));
        message("最后的客户");
        expected.push_back(std::string("最后的客户:") + reply);
        wait_for_replies(expected.size());
        EXPECT_EQ(sorted(sent()), sorted(expected));
        EXPECT_LE(longest_repeat(), 3);
        EXPECT_EQ(::waitpid(cli_pid, nullptr, WNOHANG), 0) << "the service ended";
    }

    // The real profile's chat list: three pinned chats on top (王总, 李经理, 门店群),
    // 订阅号消息 with a red dot and 折叠的群聊 with a count that the chats tab's total
    // includes; 服务通知 added with a count. Customers pinned or not, two of them and the
    // list rows below the first screen; then a new article brings 订阅号消息 to the top
    // while a pinned customer writes.
    void serve_a_real_accounts_chat_list()
    {
        Phone::control({ { "cmd", "list_row" }, { "name", "服务通知" }, { "unread", 1 } });
        const std::vector<std::string> customers { "王总", "门店群", "张伟", "李娜", "王芳", "陈静", "刘洋" };
        for (const auto& chat : customers)
            message(chat);
        start(true, false, false);
        std::vector<std::string> expected;
        for (const auto& chat : customers)
            expected.push_back(chat + ":" + reply);
        auto sorted = [](std::vector<std::string> v) {
            std::sort(v.begin(), v.end());
            return v;
        };
        wait_for_replies(expected.size());
        EXPECT_EQ(sorted(sent()), sorted(expected));
        Phone::control({ { "cmd", "list_row" }, { "name", "订阅号消息" }, { "unread", 1 }, { "dot", true } });
        message("李经理");
        expected.push_back(std::string("李经理:") + reply);
        wait_for_replies(expected.size());
        EXPECT_EQ(sorted(sent()), sorted(expected));
        // The passes after it end as well: the cycles go on.
        int cycles = 0;
        for (const auto& m : messages())
            cycles += m == "1";
        wait_for_line("1", cycles + 2);
        EXPECT_EQ(Phone::control({ { "cmd", "report" } })["list_rows"], nlohmann::json::parse(R"({
            "服务通知": {"unread": 1, "dot": false, "opened": 0},
            "订阅号消息": {"unread": 1, "dot": true, "opened": 0},
            "折叠的群聊": {"unread": 2, "dot": false, "opened": 0}})"));
        for (const auto& m : messages()) {
            for (const char* failure : { "失败", "本轮跳过", "还有 ", "没有对话记录" })
                EXPECT_THAT(m, testing::Not(testing::HasSubstr(failure)));
        }
        EXPECT_EQ(sent().size(), expected.size()) << "no reply twice";
        EXPECT_EQ(::waitpid(cli_pid, nullptr, WNOHANG), 0) << "the service ended";
    }

    test::AdbServer adb;
    // The phone, the emulator's adb.exe and tolvane-cli reach our adb server and run on the
    // same time scale.
    const std::vector<std::string> child_environment { "ANDROID_ADB_SERVER_PORT=" + std::to_string(adb.port()),
        std::string("TOLVANE_TIME_SCALE=") + time_scale() };
    // tolvane-cli without a port setting: on its own adb server's port, as on an operator's PC.
    bool own_port = false;
    const std::vector<std::string> time_only { std::string("TOLVANE_TIME_SCALE=") + time_scale() };
    test::TempDir work;
    std::string emulator;
    long phone_pid = 0;
    pid_t cli_pid = 0;
    std::chrono::steady_clock::time_point faulted_at = std::chrono::steady_clock::now();
};

TEST_F(ServiceRun, TwoServerCrashesOneCycleApart)
{
    start(true, false, false);
    message("张伟");
    wait_for_replies(1);
    fault("crash_server");
    message("李娜");
    wait_for_replies(2);
    wait_for_line("1", 4);
    fault("crash_server");
    message("王芳");
    expect_served({ "张伟", "李娜", "王芳" });
}

TEST_F(ServiceRun, DroppedTransportDuringTheFriendPass)
{
    Phone::control({ { "cmd", "friend_request" }, { "name", "客户甲" } });
    start(true, true, false);
    wait_for_line("2");
    fault("drop_transport", true);
    message("张伟");
    expect_served({ "张伟" });
}

TEST_F(ServiceRun, BusyScreenTimeOutsAtTheMarkerTest)
{
    start(true, false, false);
    message("张伟");
    wait_for_replies(1);
    wait_for_line("--返回对话列表...");
    fault("source_timeouts", 3);
    message("李娜");
    expect_served({ "张伟", "李娜" });
}

// Phone managers and other tools start an adb server on the usual port 5037, and an adb of
// another version kills the one it finds there: Tolvane's own server is elsewhere.
TEST_F(ServiceRun, AStrangersAdbServerOnTheUsualPortCostsNoReply)
{
    own_port = true;
    start(true, false, false);
    message("张伟");
    wait_for_replies(1);
    message("李娜");
    wait_for_line("最新消息内容: 价格", 2);
    stranger_adb("5037", "start-server");
    stranger_adb("5037", "kill-server");
    expect_served({ "张伟", "李娜" });
    for (const auto& m : messages()) {
        EXPECT_THAT(m, testing::Not(testing::HasSubstr("连接失败")));
        EXPECT_THAT(m, testing::Not(testing::HasSubstr("自动回复失败")));
    }
}

TEST_F(ServiceRun, PopUpsBetweenCycles)
{
    start(true, false, false);
    for (const char* popup : { "anr", "update" }) {
        wait_for_line("1", popup[0] == 'a' ? 1 : 3);
        fault("popup", popup);
        message(std::string("客户") + popup);
    }
    expect_served({ "客户anr", "客户update" });
    EXPECT_THAT(messages(), testing::Contains("关闭弹窗：应用无响应"));
    EXPECT_THAT(messages(), testing::Contains("关闭弹窗：微信版本更新提示"));
}

TEST_F(ServiceRun, AllConnectionsDroppedDuringTheMomentsPass)
{
    Phone::control({ { "cmd", "post" }, { "author", "好友1" }, { "text", "动态1" } });
    start(true, false, true);
    wait_for_line("3");
    fault("drop_connections");
    message("张伟");
    expect_served({ "张伟" });
}

class ServiceRunAndroid9 : public ServiceRun {
protected:
    int sdk() const override { return 28; }
};

TEST_F(ServiceRun, ARealAccountsChatListEveryCustomerAnsweredAndTheListRowsUntouched)
{
    serve_a_real_accounts_chat_list();
}

TEST_F(ServiceRunAndroid9, ARealAccountsChatListEveryCustomerAnsweredAndTheListRowsUntouched)
{
    serve_a_real_accounts_chat_list();
}

} // namespace
} // namespace tolvane
#endif
