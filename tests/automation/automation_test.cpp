// The automation against the simulated phone in-process, on the test clock: what was
// written, which pauses were taken, and what the phone recorded.
#include "engine/navigation.h"
#include "engine/passes.h"
#include "engine/reply_sending.h"
#include "engine/service_loop.h"
#include "phone_backend.h"
#include "temp_dir.h"
#include "test_clock.h"

#include <gtest/gtest.h>
#include <mutex>

using namespace tolvane;
using test::PhoneBackend;

namespace {

class RecordingSink final : public MessageSink {
public:
    void update_view(const Message& message) override { add(lines, message); }
    void update_important_view(const Message& message) override { add(lines, message); }
    void print(const std::string& text) override
    {
        std::lock_guard lock(mutex_);
        printed.push_back(text);
    }
    std::vector<std::string> lines;
    std::vector<std::string> printed;

private:
    void add(std::vector<std::string>& to, const Message& message)
    {
        std::lock_guard lock(mutex_);
        if (auto* text = std::get_if<std::string>(&message))
            to.push_back(*text);
        else if (auto* number = std::get_if<std::int64_t>(&message))
            to.push_back(std::to_string(*number));
        else
            to.push_back("<record>");
    }
    std::mutex mutex_;
};

phonesim::PhoneOptions options(int sdk = 23)
{
    phonesim::PhoneOptions o;
    o.sdk = sdk;
    return o;
}

struct Scene {
    test::TestClock clock;
    phonesim::Phone phone { clock, options() };
    PhoneBackend* backend = nullptr;
    std::unique_ptr<Device> device;
    RecordingSink sink;
    test::TempDir dir;
    RunContext run { sink, clock, 720, 1280, dir / "自动回复配置.xlsx" };

    Scene()
    {
        auto b = std::make_unique<PhoneBackend>(phone);
        backend = b.get();
        device = std::make_unique<Device>(std::move(b), clock);
        device->set_implicit_wait(std::chrono::seconds(20));
        test::write_workbook(run.workbook,
            { { "你好在吗", "您好，在的" }, { "价格", "价格表请看：a'; rm -rf /sdcard # $(id) \"引号\"" },
                { "资料", "资料##价格表.pdf" }, { "图片", "请看$$" }, { "空回复", "" } });
        phone.put_file("/sdcard/Download/价格表.pdf", "%PDF-1.4");
        // The picker as it was: the file reply taps the first thumbnail without pressing Enter.
        phone.with_faults([](phonesim::Faults& f) {
            f.picker_view = "grid";
            f.picker_search = "as_typed";
        });
    }

    // WeChat in front on its home screen, the lines and pauses of getting there forgotten.
    void on_home()
    {
        open_wechat(run, *device, wechat_package);
        back_to_index(run, *device);
        forget();
    }

    // Time passes (a look is reused only for a fraction of a second).
    void later() { clock.advance(std::chrono::seconds(1)); }

    void forget()
    {
        sink.lines.clear();
        sink.printed.clear();
        clock.clear_pauses();
    }
};

std::vector<std::string> sent_of(const phonesim::Phone& phone, const std::string& chat)
{
    std::vector<std::string> out;
    for (const auto& item : phone.sent()) {
        if (item.chat == chat)
            out.push_back(item.kind + ":" + item.value);
    }
    return out;
}

using Lines = std::vector<std::string>;

} // namespace

TEST(Navigation, OpenWeChatStartsItOnlyWhenNotInFront)
{
    Scene s;
    open_wechat(s.run, *s.device, wechat_package);
    EXPECT_EQ(s.sink.lines, Lines { "微信已启动.." });
    EXPECT_EQ(s.clock.pause_seconds().back(), 10);
    EXPECT_EQ(s.backend->started, std::vector<std::string> { "com.tencent.mm" });
    back_to_index(s.run, *s.device);
    s.forget();
    open_wechat(s.run, *s.device, wechat_package);
    EXPECT_EQ(s.sink.lines, Lines { "微信已经在运行..." });
    EXPECT_TRUE(s.clock.pauses().empty());
    EXPECT_EQ(s.backend->started.size(), 1u);
}

TEST(Navigation, BackToIndexLeavesInnerScreensWithoutPauses)
{
    Scene s;
    s.on_home();
    s.phone.add_message("张伟", "你好");
    // Two screens deep: a chat, then its more-functions panel.
    s.device->tap(Selector::id_and_text(wechat_id("icon_tv"), "微信"));
    s.device->find_one(XPath("//*[@resource-id=\"com.tencent.mm:id/o_u\"]")).parent().parent().parent().tap();
    s.device->tap(XPath("//*[@content-desc=\"更多功能按钮，已折叠\"]"));
    ASSERT_FALSE(s.device->is_present(Selector::id_and_text(wechat_id("icon_tv"), "我")));
    back_to_index(s.run, *s.device);
    EXPECT_TRUE(s.device->is_present(Selector::id_and_text(wechat_id("icon_tv"), "我")));
    EXPECT_TRUE(s.sink.lines.empty());
    EXPECT_TRUE(s.backend->keys.empty());
}

TEST(Navigation, BackToIndexEscalatesWhenTheHomeScreenNeverShows)
{
    {
        // Another app in front: Back every 20 walks leaves it for the launcher, which Back
        // cannot leave; at 2 minutes WeChat is started again and shows its home screen.
        Scene s;
        s.on_home();
        s.device->start_app("com.android.gallery3d");
        s.later();
        back_to_index(s.run, *s.device);
        ASSERT_FALSE(s.sink.lines.empty());
        EXPECT_EQ(s.sink.lines.back(), "2分钟内未能回到微信首页，重新启动微信...");
        for (std::size_t i = 0; i + 1 < s.sink.lines.size(); ++i)
            EXPECT_EQ(s.sink.lines[i], "连续20次未找到微信首页，按返回键...");
        EXPECT_EQ(s.backend->keys.size(), s.sink.lines.size() - 1);
        EXPECT_TRUE(s.device->is_present(Selector::id_and_text(wechat_id("icon_tv"), "我")));
    }
    {
        // Nothing brings WeChat home (its screens hidden as after an update): Back every 20
        // walks, WeChat started once at 2 minutes, the run ends at 5 minutes.
        Scene s;
        s.on_home();
        s.phone.with_faults([](phonesim::Faults& f) { f.hidden_ids.insert("com.tencent.mm:id/icon_tv"); });
        s.later();
        const auto started = s.clock.steady_now();
        try {
            back_to_index(s.run, *s.device);
            FAIL() << "no failure";
        } catch (const DeviceError& failure) {
            EXPECT_EQ(
                std::string(failure.what()), "5分钟内未能回到微信首页，当前前台应用：" + s.phone.current_package());
        }
        const auto lost = std::chrono::duration_cast<std::chrono::seconds>(s.clock.steady_now() - started);
        EXPECT_GE(lost.count(), 300);
        EXPECT_LT(lost.count(), 320);
        auto restart = std::find(s.sink.lines.begin(), s.sink.lines.end(), "2分钟内未能回到微信首页，重新启动微信...");
        ASSERT_NE(restart, s.sink.lines.end());
        EXPECT_EQ(std::count(s.sink.lines.begin(), s.sink.lines.end(), "2分钟内未能回到微信首页，重新启动微信..."), 1);
        EXPECT_EQ(s.sink.lines.front(), "连续20次未找到微信首页，按返回键...");
        EXPECT_GT(s.backend->keys.size(), 5u);
        EXPECT_EQ(s.backend->started.size(), 2u); // the open at the start, the one restart
    }
}

TEST(ServiceLoop, CycleTestsEachMarkerGroupOnceAndRunsTheEnabledPasses)
{
    Scene s;
    s.on_home();
    run_cycle(s.run, *s.device, ServiceSwitches {});
    EXPECT_TRUE(s.sink.lines.empty());
    EXPECT_EQ(s.clock.pause_seconds(), std::vector<double> { 10 });

    // Auto-reply and friend requests on, nothing to do: "1" then "2", then the pause.
    s.forget();
    std::vector<std::string> order;
    std::vector<CycleTask> table = cycle_table();
    for (auto& task : table) {
        task.operation = [&order, step = task.step](RunContext&, Device&) { order.push_back(std::to_string(step)); };
    }
    run_cycle(s.run, *s.device, ServiceSwitches { true, true, false }, table);
    EXPECT_EQ(s.sink.lines, (Lines { "1", "2" }));
    EXPECT_EQ(order, (std::vector<std::string> { "1", "2" }));
    EXPECT_EQ(s.clock.pause_seconds(), std::vector<double> { 10 });

    s.forget();
    order.clear();
    run_cycle(s.run, *s.device, ServiceSwitches { false, false, true }, table);
    EXPECT_EQ(s.sink.lines, (Lines { "3" }));
}

TEST(ServiceLoop, AbsentMarkerSkipsItsGroup)
{
    Scene s;
    s.on_home();
    s.phone.with_faults([](phonesim::Faults& f) { f.hidden_ids.insert("com.tencent.mm:id/osw"); });
    s.later();
    std::vector<CycleTask> table = cycle_table();
    int passes = 0;
    for (auto& task : table)
        task.operation = [&passes](RunContext&, Device&) { ++passes; };
    run_cycle(s.run, *s.device, ServiceSwitches { true, true, false }, table);
    EXPECT_EQ(passes, 0);
    EXPECT_TRUE(s.sink.lines.empty());
}

TEST(AutoReply, AnswersEachUnreadChatWithItsKindOfReply)
{
    Scene s;
    s.on_home();
    s.phone.add_picture("IMG_0001.jpg");
    s.phone.add_message("张伟", "你好"); // text
    s.phone.add_message("李娜", "资料"); // file
    s.phone.add_message("王芳", "图片"); // album
    s.phone.add_message("陈静", "没有规则"); // no rule
    s.phone.add_message("刘洋", "在吗"); // contained in "你好在吗"
    s.phone.add_message("刘洋", "价格"); // the newest one is answered
    auto_response(s.run, *s.device);

    EXPECT_EQ(sent_of(s.phone, "张伟"), Lines { "text:您好，在的" });
    EXPECT_EQ(sent_of(s.phone, "李娜"), Lines { "file:价格表.pdf" });
    EXPECT_EQ(sent_of(s.phone, "王芳"), Lines { "picture:IMG_0001.jpg" });
    EXPECT_TRUE(sent_of(s.phone, "陈静").empty());
    EXPECT_EQ(sent_of(s.phone, "刘洋"), Lines { "text:价格表请看：a'; rm -rf /sdcard # $(id) \"引号\"" });
    EXPECT_EQ(s.phone.sent().size(), 4u);
    EXPECT_NE(std::find(s.sink.lines.begin(), s.sink.lines.end(), "--未找到自动回复内容"), s.sink.lines.end());
    EXPECT_NE(std::find(s.sink.printed.begin(), s.sink.printed.end(), "发送文件: 价格表.pdf"), s.sink.printed.end());
    // Attachments are never announced as text replies.
    for (const auto& line : s.sink.lines) {
        EXPECT_EQ(line.find("--找到自动回复: 资料"), std::string::npos);
        EXPECT_EQ(line.find("--找到自动回复: 请看"), std::string::npos);
    }
}

TEST(AutoReply, OneChatLineByLineWithItsPauses)
{
    Scene s;
    s.on_home();
    s.phone.add_message("张伟", "你好");
    auto_response(s.run, *s.device);
    EXPECT_EQ(s.sink.lines,
        (Lines { "找到新消息，处理最新消息...", "最新消息内容: 你好, 自动回复内容: 您好，在的",
            "--找到自动回复: 您好，在的", "--返回对话列表..." }));
    // 2 s after opening, 2 s before sending; then the badge wait runs out (20 s of polls).
    auto pauses = s.clock.pause_seconds();
    ASSERT_GE(pauses.size(), 2u);
    EXPECT_EQ(pauses[0], 2);
    EXPECT_EQ(pauses[1], 2);
    double waited = 0;
    for (std::size_t i = 2; i < pauses.size(); ++i)
        waited += pauses[i];
    EXPECT_NEAR(waited, 20, 0.6);
}

TEST(AutoReply, WorkbookProblemsEndThePassWithOneLine)
{
    struct Case {
        const char* name;
        bool remove_workbook;
        Lines lines;
    } cases[] = {
        { "missing workbook", true, { "找到新消息，处理最新消息...", "读取自动回复配置失败：" } },
        { "empty reply cell", false,
            { "找到新消息，处理最新消息...", "最新消息内容: 空回复, 自动回复内容: 无",
                "自动回复内容不是文本（空单元格），请检查自动回复配置" } },
    };
    for (const auto& c : cases) {
        Scene s;
        if (c.remove_workbook)
            std::filesystem::remove(s.run.workbook);
        s.on_home();
        // The chat list shows the latest message on top: 张伟 comes first.
        s.phone.add_message("李娜", "你好");
        s.phone.add_message("张伟", "空回复");
        auto_response(s.run, *s.device);
        EXPECT_TRUE(s.phone.sent().empty()) << c.name; // the pass ended at the first chat
        ASSERT_EQ(s.sink.lines.size(), c.lines.size()) << c.name << ::testing::PrintToString(s.sink.lines);
        for (std::size_t i = 0; i < c.lines.size(); ++i)
            EXPECT_TRUE(s.sink.lines[i].starts_with(c.lines[i])) << c.name << ": " << s.sink.lines[i];
    }
}

TEST(AutoReply, NoUnreadChatEndsAfterTheBadgeWaitWithoutALine)
{
    Scene s;
    s.on_home();
    auto_response(s.run, *s.device);
    EXPECT_TRUE(s.sink.lines.empty());
    double waited = 0;
    for (double p : s.clock.pause_seconds())
        waited += p;
    EXPECT_NEAR(waited, 20, 0.6);
}

TEST(FriendRequests, AcceptsAllAcrossScreens)
{
    Scene s;
    s.on_home();
    for (int i = 1; i <= 12; ++i)
        s.phone.add_friend_request("客户" + std::to_string(i), "我是客户" + std::to_string(i));
    pass_friends(s.run, *s.device);
    EXPECT_EQ(s.phone.accepted_requests().size(), 12u);
    // One line per acceptance: the run summary counts them.
    EXPECT_EQ(s.sink.lines, Lines(12, "通过好友申请+1"));
}

TEST(FriendRequests, NonePendingReturnsQuietlyAfterTwoSeconds)
{
    Scene s;
    s.on_home();
    pass_friends(s.run, *s.device);
    EXPECT_TRUE(s.sink.lines.empty());
    EXPECT_EQ(s.clock.pause_seconds(), (std::vector<double> { 1, 1 }));
    EXPECT_TRUE(s.phone.accepted_requests().empty());
}

TEST(FriendRequests, MissingEntrySaysSo)
{
    Scene s;
    s.on_home();
    s.phone.with_faults([](phonesim::Faults& f) { f.hidden_ids.insert("com.tencent.mm:id/g_9"); });
    s.later();
    pass_friends(s.run, *s.device);
    EXPECT_EQ(s.sink.lines, Lines { "没有新的好友申请" });
}

TEST(MomentsLikes, LikesUpToTheFirstLikedPost)
{
    struct Case {
        std::vector<bool> liked;
        Lines likes_and_stops;
        std::size_t newly_liked;
    } cases[] = {
        { { false, false, true, false }, { "点赞+1", "点赞+1", "已点过赞", "已完成全部点赞..." }, 2 },
        { { true, false }, { "已点过赞", "已完成全部点赞..." }, 0 },
        { { false, false, false }, { "点赞+1", "点赞+1", "点赞+1", "已点过赞", "已完成全部点赞..." }, 3 },
    };
    for (const auto& c : cases) {
        Scene s;
        // The feed shows the newest post first: added last to first, post 1 is on top.
        for (std::size_t i = c.liked.size(); i-- > 0;)
            s.phone.add_post("好友" + std::to_string(i + 1), "动态" + std::to_string(i + 1), c.liked[i]);
        s.on_home();
        send_hearts(s.run, *s.device);
        Lines lines;
        for (const auto& line : s.sink.lines) {
            if (line != "执行定时任务: 自动点赞" && line != "正在加载...")
                lines.push_back(line);
        }
        EXPECT_EQ(lines, c.likes_and_stops)
            << ::testing::PrintToString(s.sink.lines) << ::testing::PrintToString(s.phone.liked_posts());
        EXPECT_EQ(s.phone.liked_posts().size(), c.newly_liked);
        EXPECT_EQ(s.sink.lines.front(), "执行定时任务: 自动点赞");
        EXPECT_TRUE(s.device->is_present(Selector::id_and_text(wechat_id("icon_tv"), "我")));
    }
}
