// Replies that failed for a device reason, tried again by the next cycles through WeChat's
// search; a customer never answered twice for one message.
#include "engine/chat_search.h"
#include "engine/navigation.h"
#include "engine/passes.h"
#include "engine/service_loop.h"
#include "scene.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace tolvane;

namespace {

using test::Scene;
using testing::Contains;
using testing::ElementsAre;
using Texts = std::vector<std::string>;

const RunParameters auto_reply_only { .auto_reply = true };
const std::string price_reply = "价格表请看：a'; rm -rf /sdcard # $(id) \"引号\"";

// What breaks a send in the chat: taps on its input field lost (the field never gets the
// focus, so nothing can be typed), or the device gone at that tap.
enum class Breaks { no, focus, device_gone };

struct RetryScene : Scene {
    Breaks breaks = Breaks::no;

    RetryScene()
    {
        backend->lose_tap = [this](int x, int y) {
            const bool input_field = x >= 96 && x <= 520 && y >= 1184 && y <= 1264
                && phone.current_activity().find("ChattingUI") != std::string::npos;
            if (!input_field || breaks == Breaks::no)
                return false;
            if (breaks == Breaks::device_gone)
                throw DeviceGone("设备 127.0.0.1:7555 不可用：device offline");
            return true;
        };
        on_home();
    }
};

template <typename Event> std::vector<Event> reported(const test::RecordingSink& sink)
{
    std::vector<Event> found;
    for (const RunEvent& event : sink.events)
        if (const auto* e = std::get_if<Event>(&event))
            found.push_back(*e);
    return found;
}

} // namespace

TEST(ReplyRetry, FailedSendIsRetriedThroughSearchAndRecoveredNextCycle)
{
    for (Breaks breaks : { Breaks::focus, Breaks::device_gone }) {
        SCOPED_TRACE(breaks == Breaks::focus ? "no focus" : "device gone");
        RetryScene s;
        s.phone.add_message("张伟", "价格");
        s.breaks = breaks;
        // A device gone during one reply fails that reply, not the run.
        EXPECT_NO_THROW(s.cycle(auto_reply_only));
        EXPECT_TRUE(s.sent().empty());
        EXPECT_EQ(reported<events::ReplyFailed>(s.sink).size(), 1u);
        EXPECT_EQ(s.run.retries.entries(),
            (std::vector<PendingReply> {
                { "张伟", "价格", price_reply, 1, s.run.retries.entries().at(0).first_failed } }));

        s.breaks = Breaks::no;
        s.forget();
        s.cycle(auto_reply_only);
        EXPECT_EQ(s.sent_to("张伟"), Texts { "text:" + price_reply });
        EXPECT_THAT(s.sink.lines, Contains("重试自动回复（张伟），第 2 次"));
        EXPECT_THAT(s.sink.lines, Contains("已补发自动回复（张伟）"));
        EXPECT_TRUE(s.run.retries.empty());
        EXPECT_TRUE(s.at_home());
        // A further cycle sends nothing more.
        s.cycle(auto_reply_only);
        EXPECT_EQ(s.sent().size(), 1u);
    }
}

TEST(ReplyRetry, WhatTheChatShowsDecidesTheRetry)
{
    struct Case {
        const char* name;
        std::function<void(RetryScene&)> meanwhile; // between the failed cycle and the next
        Texts sent; // to 张伟, in the end
        std::string line; // said by the retry
    } cases[] = {
        { "still the same message", [](RetryScene&) {}, { "text:" + price_reply }, "已补发自动回复（张伟）" },
        { "a newer message replaces it",
            [](RetryScene& s) {
                s.phone.add_message("张伟", "你好");
                // Its badge is cleared by the retry opening the chat, not answered twice.
            },
            { "text:您好，在的" }, "已补发自动回复（张伟）" },
        { "a newer message without a rule", [](RetryScene& s) { s.phone.add_message("张伟", "没有规则的问题"); }, {},
            "--未找到自动回复内容" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RetryScene s;
        s.phone.add_message("张伟", "价格");
        s.breaks = Breaks::focus;
        s.cycle(auto_reply_only);
        ASSERT_EQ(s.run.retries.entries().size(), 1u);
        s.breaks = Breaks::no;
        c.meanwhile(s);
        s.forget();
        s.cycle(auto_reply_only);
        EXPECT_EQ(s.sent_to("张伟"), c.sent);
        EXPECT_THAT(s.sink.lines, Contains(c.line));
        EXPECT_TRUE(s.run.retries.empty());
    }
}

TEST(ReplyRetry, AReplyAlreadyInTheChatCountsAsSent)
{
    RetryScene s;
    s.phone.add_message("张伟", "价格");
    s.cycle(auto_reply_only);
    ASSERT_EQ(s.sent_to("张伟").size(), 1u);
    // The send went through just before the device dropped: the failure remembered it.
    s.run.retries.failed("张伟", "价格", price_reply, s.clock.now());
    s.forget();
    s.cycle(auto_reply_only);
    EXPECT_EQ(s.sent_to("张伟").size(), 1u);
    EXPECT_THAT(reported<events::ReplyRecovered>(s.sink), ElementsAre(events::ReplyRecovered { "张伟", true }));
    EXPECT_THAT(s.sink.lines, Contains("自动回复（张伟）已在对话中，不再重发"));
    EXPECT_TRUE(s.run.retries.empty());
}

TEST(ReplyRetry, GivenUpAfterThreeTriesOrThirtyMinutes)
{
    {
        RetryScene s;
        s.phone.add_message("张伟", "价格");
        s.breaks = Breaks::focus;
        for (int cycle = 0; cycle < 4; ++cycle)
            s.cycle(auto_reply_only);
        EXPECT_TRUE(s.sent().empty());
        EXPECT_EQ(s.sink.count("重试自动回复（张伟），第 2 次"), 1);
        EXPECT_EQ(s.sink.count("重试自动回复（张伟），第 3 次"), 1);
        EXPECT_EQ(s.sink.count("已放弃自动回复（张伟），请人工回复"), 1);
        EXPECT_THAT(s.sink.pane, Contains("已放弃自动回复（张伟），请人工回复"));
        EXPECT_TRUE(s.run.retries.empty());
    }
    {
        RetryScene s;
        s.phone.add_message("张伟", "价格");
        s.breaks = Breaks::focus;
        s.cycle(auto_reply_only);
        s.breaks = Breaks::no;
        s.clock.advance(std::chrono::minutes(30));
        s.cycle(auto_reply_only);
        EXPECT_TRUE(s.sent().empty());
        EXPECT_EQ(s.sink.count("已放弃自动回复（张伟），请人工回复"), 1);
        EXPECT_EQ(s.sink.count("重试自动回复（张伟），第 2 次"), 0);
    }
}

TEST(ReplyRetry, QueueOnDiskServesARestartedRun)
{
    test::TempDir dir;
    const auto file = dir / "reply_retries.json";
    RetryScene s;
    s.run.retries = RetryQueue(file, nullptr);
    s.phone.add_message("张伟", "价格");
    s.breaks = Breaks::focus;
    s.cycle(auto_reply_only);
    s.breaks = Breaks::no;
    // A new run: a context of its own, the queue read from the file.
    RunContext restarted { s.sink, s.clock, 720, 1280, s.run.workbook };
    restarted.retries = RetryQueue(file, nullptr);
    run_cycle(restarted, *s.device, auto_reply_only);
    EXPECT_EQ(s.sent_to("张伟"), Texts { "text:" + price_reply });
    EXPECT_TRUE(RetryQueue(file, nullptr).empty());
}

TEST(ReplyRetry, TheChatThatOpenedInsteadIsServedAndTheBadgesChatLookedForAgain)
{
    RetryScene s;
    s.phone.add_message("张伟", "价格");
    s.later();
    s.backend->taps = 0;
    // 陈静 writes between the look at the list and the tap on 张伟's row: her row moves on
    // top, and the tap opens her chat.
    s.backend->before_tap = [&](int tap) {
        if (tap == 2)
            s.phone.add_message("陈静", "你好");
    };
    s.cycle(auto_reply_only);
    EXPECT_THAT(s.sink.lines, Contains("打开的是对话（陈静），处理其最新消息..."));
    EXPECT_EQ(s.sent_to("陈静"), Texts { "text:您好，在的" });
    EXPECT_EQ(s.sent_to("张伟"), Texts { "text:" + price_reply });
    s.cycle(auto_reply_only);
    EXPECT_EQ(s.sent().size(), 2u);
}

TEST(ReplyRetry, TitleOfALongerNameIsAnotherChat)
{
    EXPECT_TRUE(title_names("张伟", "张伟"));
    EXPECT_TRUE(title_names("采购群(25)", "采购群"));
    EXPECT_FALSE(title_names("张伟伟", "张伟"));
    EXPECT_FALSE(title_names("张伟(a)", "张伟"));
    EXPECT_EQ(chat_of_title("采购群(25)"), "采购群");
    EXPECT_EQ(chat_of_title("张伟"), "张伟");
}
