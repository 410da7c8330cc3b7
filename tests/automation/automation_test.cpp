// The automation against the simulated phone in-process, on the test clock: what was
// written, which pauses were taken, and what the phone recorded.
#include "engine/navigation.h"
#include "engine/passes.h"
#include "engine/reply_sending.h"
#include "engine/service_loop.h"
#include "scene.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace tolvane;

namespace {

using test::Scene;
using testing::ElementsAre;
using testing::UnorderedElementsAre;

using Lines = std::vector<std::string>;

// The events of one kind that the automation reported, in order.
template <typename Event> std::vector<Event> reported(const test::RecordingSink& sink)
{
    std::vector<Event> found;
    for (const RunEvent& event : sink.events) {
        if (const auto* e = std::get_if<Event>(&event))
            found.push_back(*e);
    }
    return found;
}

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
    run_cycle(s.run, *s.device, RunParameters {});
    EXPECT_TRUE(s.sink.lines.empty());
    EXPECT_EQ(s.clock.pause_seconds(), std::vector<double> { 10 });

    // Auto-reply and friend requests on, nothing to do: "1" then "2", then the pause.
    s.forget();
    std::vector<std::string> order;
    std::vector<CycleTask> table = cycle_table();
    for (auto& task : table) {
        task.operation = [&order, step = task.step](RunContext&, Device&) { order.push_back(std::to_string(step)); };
    }
    run_cycle(s.run, *s.device, RunParameters { .add_friend = true, .auto_reply = true }, table);
    EXPECT_EQ(s.sink.lines, (Lines { "1", "2" }));
    EXPECT_EQ(order, (std::vector<std::string> { "1", "2" }));
    EXPECT_EQ(s.clock.pause_seconds(), std::vector<double> { 10 });

    s.forget();
    order.clear();
    run_cycle(s.run, *s.device, RunParameters { .send_heart = true }, table);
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
    run_cycle(s.run, *s.device, RunParameters { .add_friend = true, .auto_reply = true }, table);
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

    EXPECT_EQ(s.sent_to("张伟"), Lines { "text:您好，在的" });
    EXPECT_EQ(s.sent_to("李娜"), Lines { "file:价格表.pdf" });
    EXPECT_EQ(s.sent_to("王芳"), Lines { "picture:IMG_0001.jpg" });
    EXPECT_TRUE(s.sent_to("陈静").empty());
    EXPECT_EQ(s.sent_to("刘洋"), Lines { "text:价格表请看：a'; rm -rf /sdcard # $(id) \"引号\"" });
    EXPECT_EQ(s.phone.sent().size(), 4u);
    EXPECT_NE(std::find(s.sink.lines.begin(), s.sink.lines.end(), "--未找到自动回复内容"), s.sink.lines.end());
    // What the run summary counts: each reply sent with its kind and chat, the one unanswered.
    using events::ReplySent;
    EXPECT_THAT(reported<ReplySent>(s.sink),
        UnorderedElementsAre(ReplySent { "张伟", ReplyKind::text }, ReplySent { "李娜", ReplyKind::file },
            ReplySent { "王芳", ReplyKind::album }, ReplySent { "刘洋", ReplyKind::text }));
    EXPECT_THAT(reported<events::NoRule>(s.sink), ElementsAre(events::NoRule { "陈静", "没有规则" }));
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
    // 2 s after opening, 2 s before sending; the unread total (one) is made up then, so
    // no badge is waited for and the list is not looked at further down.
    EXPECT_EQ(s.clock.pause_seconds(), (std::vector<double> { 2, 2 }));
}

TEST(AutoReply, WorkbookProblemsAreSaidWithTheChat)
{
    {
        // No workbook: every chat would fail alike, so the pass ends at the first one and
        // the others keep their badges.
        Scene s;
        std::filesystem::remove(s.run.workbook);
        s.on_home();
        s.phone.add_message("李娜", "你好");
        s.phone.add_message("张伟", "价格");
        auto_response(s.run, *s.device);
        EXPECT_TRUE(s.phone.sent().empty());
        ASSERT_EQ(s.sink.lines.size(), 2u) << ::testing::PrintToString(s.sink.lines);
        EXPECT_EQ(s.sink.lines[0], "找到新消息，处理最新消息...");
        EXPECT_TRUE(s.sink.lines[1].starts_with("自动回复失败（张伟）：读取自动回复配置失败：")) << s.sink.lines[1];
        EXPECT_EQ(s.phone.report()["unread"].size(), 1u);
    }
    {
        // One rule's reply cell is empty: that chat is said to have failed, the next one
        // is answered.
        Scene s;
        s.on_home();
        s.phone.add_message("李娜", "你好");
        s.phone.add_message("张伟", "空回复");
        auto_response(s.run, *s.device);
        EXPECT_EQ(s.sent_to("李娜"), Lines { "text:您好，在的" });
        ASSERT_GE(s.sink.lines.size(), 4u);
        EXPECT_EQ(Lines(s.sink.lines.begin(), s.sink.lines.begin() + 4),
            (Lines { "找到新消息，处理最新消息...", "最新消息内容: 空回复, 自动回复内容: 无",
                "自动回复失败（张伟）：自动回复内容不是文本（空单元格），请检查自动回复配置", "--返回对话列表..." }));
    }
}

TEST(AutoReply, NoUnreadChatEndsAtOnceWithoutALine)
{
    Scene s;
    s.on_home();
    auto_response(s.run, *s.device);
    EXPECT_TRUE(s.sink.lines.empty());
    EXPECT_TRUE(s.clock.pause_seconds().empty());
}

// An idle friend pass costs no drag while the list fits the screen (Android then reports
// it as not scrollable); once earlier requests fill more than a screen, it looks below.
TEST(FriendRequests, AListThatFitsTheScreenIsNotDragged)
{
    for (const int accepted_before : { 2, 12 }) {
        Scene s;
        s.on_home();
        for (int i = 1; i <= accepted_before; ++i)
            s.phone.add_friend_request("客户" + std::to_string(i), "你好");
        pass_friends(s.run, *s.device);
        ASSERT_EQ(s.phone.accepted_requests().size(), static_cast<std::size_t>(accepted_before));
        back_to_index(s.run, *s.device);
        const auto started = s.clock.steady_now();
        pass_friends(s.run, *s.device);
        const auto took = std::chrono::duration_cast<std::chrono::seconds>(s.clock.steady_now() - started);
        if (accepted_before == 2)
            EXPECT_EQ(took.count(), 2) << "the two pauses of opening the list, and no drag";
        else
            EXPECT_GE(took.count(), 5) << "a drag and its pause";
    }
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

TEST(FriendRequests, NonePendingReturnsQuietly)
{
    Scene s;
    s.on_home();
    pass_friends(s.run, *s.device);
    EXPECT_TRUE(s.sink.lines.empty());
    // Contacts and the list; an empty list cannot scroll, so nothing is below it.
    EXPECT_EQ(s.clock.pause_seconds(), (std::vector<double> { 1, 1 }));
    EXPECT_TRUE(s.phone.accepted_requests().empty());
}

TEST(FriendRequests, FailuresAreSaidWithTheAcceptsBeforeThem)
{
    {
        Scene s;
        s.on_home();
        s.phone.add_friend_request("客户1", "你好");
        s.phone.with_faults([](phonesim::Faults& f) { f.hidden_ids.insert("com.tencent.mm:id/g_9"); });
        s.later();
        pass_friends(s.run, *s.device);
        ASSERT_EQ(s.sink.lines.size(), 1u);
        EXPECT_TRUE(s.sink.lines[0].starts_with("处理好友申请失败：")) << s.sink.lines[0];
        EXPECT_TRUE(s.sink.lines[0].ends_with("（失败前本次已接受0个申请）")) << s.sink.lines[0];
    }
    {
        // WeChat opens the new contact's page after an accept, and its back control is
        // gone: one accepted, then the failure.
        Scene s;
        s.on_home();
        for (int i = 1; i <= 4; ++i)
            s.phone.add_friend_request("客户" + std::to_string(i), "你好");
        s.phone.with_faults([](phonesim::Faults& f) {
            f.after_accept = "contact";
            f.hidden_ids.insert("com.tencent.mm:id/actionbar_up_indicator_btn");
        });
        s.later();
        pass_friends(s.run, *s.device);
        EXPECT_EQ(s.phone.accepted_requests().size(), 1u);
        ASSERT_EQ(s.sink.lines.size(), 2u) << ::testing::PrintToString(s.sink.lines);
        EXPECT_EQ(s.sink.lines[0], "通过好友申请+1");
        EXPECT_TRUE(s.sink.lines[1].starts_with("处理好友申请失败：")) << s.sink.lines[1];
        EXPECT_TRUE(s.sink.lines[1].ends_with("（失败前本次已接受1个申请）")) << s.sink.lines[1];
    }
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
        // The end of the feed ends the pass too.
        { { false, false, false }, { "点赞+1", "点赞+1", "点赞+1", "已完成全部点赞..." }, 3 },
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

// The Android versions whose document pickers search differently (on Enter up to 8.1, by
// themselves from 9), each in both views.
struct Phone {
    int sdk;
    const char* view;
};
constexpr Phone phones[] = { { 23, "list" }, { 23, "grid" }, { 28, "list" }, { 28, "grid" } };

std::string name_of(const Phone& p)
{
    return "SDK " + std::to_string(p.sdk) + " " + p.view;
}

TEST(FileReply, SendsTheNamedFileNeverTheFirstListed)
{
    for (const Phone& p : phones) {
        Scene s({ .sdk = p.sdk, .picker_view = p.view });
        // Newer files list first; the first also contains the name searched for.
        s.phone.put_file("/sdcard/Download/报价单.xlsx", "PK");
        s.phone.put_file("/sdcard/Download/旧价格表.pdf", "%PDF-1.3");
        s.on_home();
        s.phone.add_message("李娜", "资料");
        auto_response(s.run, *s.device);
        EXPECT_EQ(s.phone.sent().size(), 1u) << name_of(p);
        EXPECT_EQ(s.sent_to("李娜"), Lines { "file:价格表.pdf" }) << name_of(p);
        EXPECT_EQ(s.backend->keys, std::vector<int> { 66 }) << name_of(p);
        EXPECT_TRUE(s.phone.report()["unread"].empty()) << name_of(p);
    }
}

TEST(FileReply, AMissingFileIsSaidAndThePassGoesOn)
{
    for (const Phone& p : phones) {
        Scene s({ .sdk = p.sdk, .picker_view = p.view });
        test::write_workbook(
            s.run.workbook, { { "目录", "目录##产品目录.pdf" }, { "资料", "资料##" }, { "你好", "您好，在的" } });
        s.on_home();
        s.phone.add_message("张伟", "你好");
        s.phone.add_message("王芳", "资料");
        s.phone.add_message("李娜", "目录");
        auto_response(s.run, *s.device);
        // Nothing but the text reply: no file of that name, and no name at all.
        std::vector<std::string> sent;
        for (const auto& item : s.phone.sent())
            sent.push_back(item.chat + " " + item.kind + ":" + item.value);
        EXPECT_EQ(sent, Lines { "张伟 text:您好，在的" }) << name_of(p);
        const auto& lines = s.sink.lines;
        EXPECT_NE(std::find(lines.begin(), lines.end(), "未找到要发送的文件：产品目录.pdf"), lines.end())
            << name_of(p) << ::testing::PrintToString(lines);
        EXPECT_NE(
            std::find(lines.begin(), lines.end(), "自动回复内容没有文件名（资料##），不发送文件，请检查自动回复配置"),
            lines.end())
            << name_of(p);
        for (const auto& line : lines)
            EXPECT_FALSE(line.starts_with("自动回复失败")) << name_of(p) << line;
        // Counted as failed replies of their chats, and not as sent.
        EXPECT_THAT(
            reported<events::FileNotFound>(s.sink), ElementsAre(events::FileNotFound { "李娜", "产品目录.pdf" }))
            << name_of(p);
        EXPECT_THAT(
            reported<events::FileNameMissing>(s.sink), ElementsAre(events::FileNameMissing { "王芳", "资料##" }))
            << name_of(p);
        EXPECT_THAT(reported<events::ReplySent>(s.sink), ElementsAre(events::ReplySent { "张伟", ReplyKind::text }))
            << name_of(p);
        // The picker was left for the chat, and the chat for the list.
        EXPECT_EQ(s.phone.current_package(), wechat_package) << name_of(p);
        EXPECT_TRUE(s.phone.report()["unread"].empty()) << name_of(p);
    }
}

TEST(AutoReply, MessagesWithoutTextAreNotAnswered)
{
    for (int sdk : { 23, 28 }) {
        Scene s({ .sdk = sdk });
        s.on_home();
        s.phone.add_message("张伟", "价格");
        s.phone.add_message("李娜", ""); // a message whose text does not reach automation
        auto_response(s.run, *s.device);
        // The empty text would have matched the first rule.
        EXPECT_TRUE(s.sent_to("李娜").empty()) << sdk;
        EXPECT_EQ(s.sent_to("张伟").size(), 1u) << sdk;
        EXPECT_EQ(std::count(s.sink.lines.begin(), s.sink.lines.end(),
                      "最新消息没有文字（图片、语音或新版微信隐藏了文字），不自动回复"),
            1)
            << sdk;

        // A WeChat that hides every text: nothing is answered.
        Scene hidden({ .sdk = sdk });
        hidden.on_home();
        hidden.phone.with_faults([](phonesim::Faults& f) { f.hide_text = true; });
        hidden.phone.add_message("张伟", "价格");
        hidden.phone.add_message("李娜", "你好");
        auto_response(hidden.run, *hidden.device);
        EXPECT_TRUE(hidden.phone.sent().empty()) << sdk;
        EXPECT_EQ(std::count(hidden.sink.lines.begin(), hidden.sink.lines.end(),
                      "最新消息没有文字（图片、语音或新版微信隐藏了文字），不自动回复"),
            2)
            << sdk;
        EXPECT_TRUE(hidden.phone.report()["unread"].empty()) << sdk;
    }
}

TEST(AutoReply, AFailedReplyIsSaidAndTheNextChatAnswered)
{
    Scene s;
    s.on_home();
    // The album's picture marks lost their id: the album reply fails there.
    s.phone.with_faults([](phonesim::Faults& f) { f.hidden_ids.insert("com.tencent.mm:id/jdh"); });
    s.phone.add_message("张伟", "你好");
    s.phone.add_message("王芳", "图片");
    s.phone.add_message("李娜", "价格");
    auto_response(s.run, *s.device);
    EXPECT_TRUE(s.sent_to("王芳").empty());
    EXPECT_EQ(s.sent_to("李娜").size(), 1u);
    EXPECT_EQ(s.sent_to("张伟"), Lines { "text:您好，在的" });
    const auto failed = std::find_if(s.sink.lines.begin(), s.sink.lines.end(),
        [](const std::string& line) { return line.starts_with("自动回复失败（王芳）："); });
    ASSERT_NE(failed, s.sink.lines.end()) << ::testing::PrintToString(s.sink.lines);
    EXPECT_NE(failed->find("com.tencent.mm:id/jdh"), std::string::npos) << *failed;
    EXPECT_TRUE(s.phone.report()["unread"].empty());
}

TEST(AutoReply, UnreadChatsBelowTheFoldAreAnsweredAndTheListReturnsToItsTop)
{
    for (int sdk : { 23, 28 }) {
        Scene s({ .sdk = sdk, .real = true });
        s.on_home();
        // Older chats that were answered, then 14 unread ones: more than a screen of each.
        for (int i = 1; i <= 10; ++i)
            s.phone.add_message("老客户" + std::to_string(i), "没有规则");
        auto_response(s.run, *s.device);
        ASSERT_TRUE(s.phone.report()["unread"].empty());
        s.forget();
        for (int i = 1; i <= 14; ++i)
            s.phone.add_message("客户" + std::to_string(i), "你好");
        auto_response(s.run, *s.device);
        for (int i = 1; i <= 14; ++i)
            EXPECT_EQ(s.sent_to("客户" + std::to_string(i)), Lines { "text:您好，在的" }) << sdk << " 客户" << i;
        EXPECT_TRUE(s.phone.report()["unread"].empty()) << sdk;
        EXPECT_EQ(s.phone.sent().size(), 14u) << sdk;
        EXPECT_EQ(s.phone.screen_json()["scroll"], 0) << sdk << s.phone.screen_json().dump();
    }
}

TEST(AutoReply, ARowMovedByANewMessageOpensAChatThatIsServedOnce)
{
    Scene s;
    s.on_home();
    s.phone.add_message("老客户", "你好");
    auto_response(s.run, *s.device);
    ASSERT_EQ(s.sent_to("老客户").size(), 1u);
    // 张伟 unread below 老客户, whose newest message was read while the chat was open.
    s.phone.add_message("张伟", "价格");
    back_to_index(s.run, *s.device);
    s.device->tap(Selector::id_and_text(wechat_id("icon_tv"), "微信"));
    s.later();
    s.device->tap(Selector::id_and_text(wechat_id("kbq"), "老客户"));
    s.later();
    s.phone.add_message("老客户", "你好");
    back_to_index(s.run, *s.device);
    s.later();
    s.forget();
    // A message arrives between the look at the badges and the tap on 张伟's row: the rows
    // move down, and the tap lands on 老客户's.
    s.backend->taps = 0;
    s.backend->before_tap = [&](int tap) {
        if (tap == 2)
            s.phone.add_message("王芳", "图片");
    };
    auto_response(s.run, *s.device);
    // The chat that opened instead is served: 老客户's second 你好 had no reply after it.
    EXPECT_EQ(s.sent_to("老客户").size(), 2u);
    EXPECT_EQ(s.sent_to("张伟").size(), 1u);
    EXPECT_EQ(s.sent_to("王芳").size(), 1u);
}

TEST(FriendRequests, ManyRequestsAcrossFlingsAllAccepted)
{
    for (int sdk : { 23, 28 }) {
        for (const char* after : { "list", "contact" }) {
            Scene s({ .sdk = sdk, .real = true });
            s.on_home();
            for (int i = 1; i <= 30; ++i)
                s.phone.add_friend_request("客户" + std::to_string(i), "我是客户" + std::to_string(i));
            s.phone.with_faults([&](phonesim::Faults& f) { f.after_accept = after; });
            accept_friend_requests(s.run, *s.device, std::chrono::hours(1));
            EXPECT_EQ(s.phone.accepted_requests().size(), 30u) << sdk << after;
            EXPECT_EQ(s.phone.report()["pending_requests"], 0) << sdk << after;
            // One line per request accepted, nothing else.
            EXPECT_EQ(s.sink.lines, std::vector<std::string>(30, "通过好友申请+1"))
                << ::testing::PrintToString(s.sink.lines);
        }
    }
}

TEST(MomentsLikes, AFailedLikeIsNotTakenForALikedPost)
{
    Scene s;
    s.phone.add_post("好友2", "动态2", false);
    s.phone.add_post("好友1", "动态1", false);
    s.on_home();
    // A WeChat whose like button reads otherwise: the menu shows neither "赞" nor "取消".
    WeChatScreens renamed = wechat_screens();
    renamed.like_button.text = "点个赞";
    RunContext run { s.sink, s.clock, 720, 1280, s.run.workbook, renamed };
    send_hearts(run, *s.device);
    EXPECT_TRUE(s.phone.liked_posts().empty());
    for (const auto& line : s.sink.lines) {
        EXPECT_NE(line, "已点过赞");
        EXPECT_NE(line, "已完成全部点赞...");
    }
    const auto failed = std::find_if(s.sink.lines.begin(), s.sink.lines.end(),
        [](const std::string& line) { return line.starts_with("点赞失败："); });
    ASSERT_NE(failed, s.sink.lines.end()) << ::testing::PrintToString(s.sink.lines);
    EXPECT_NE(failed->find("点个赞"), std::string::npos) << *failed;
    // The menu left open is closed by the way home.
    EXPECT_TRUE(s.device->is_present(Selector::id_and_text(wechat_id("icon_tv"), "我")));
}
