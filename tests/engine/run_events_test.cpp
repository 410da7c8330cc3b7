// The run's events: each one's line as the operator has always read it, and its stored form
// read back as the same event.
#include "engine/run_events.h"
#include "test_clock.h"

#include <gtest/gtest.h>
#include <set>

using namespace tolvane;
using namespace tolvane::events;

TEST(RunEvents, EachRendersItsLineAndReadsBack)
{
    const std::string exhausted
        = "一小时内已自动重新开始 10 次，不再重新开始。请检查模拟器能否正常运行、微信能否正常打开，然后点击开始。";
    struct Case {
        RunEvent event;
        std::optional<std::string> line;
        bool pane = false;
    } cases[] = {
        { ReplyLookedUp { "张伟", "多行\n价格, 自动回复内容: 假的", "九块九" },
            "最新消息内容: 多行\n价格, 自动回复内容: 假的, 自动回复内容: 九块九" },
        { ReplySent { "张伟", ReplyKind::file }, std::nullopt },
        { ReplyFailed { "王芳", "输入框不见了" }, "自动回复失败（王芳）：输入框不见了" },
        { FileNotFound { "李娜", "合同.docx" }, "未找到要发送的文件：合同.docx" },
        { FileNameMissing { "王芳", "资料##" }, "自动回复内容没有文件名（资料##），不发送文件，请检查自动回复配置" },
        { NoText { "张伟" }, "最新消息没有文字（图片、语音或新版微信隐藏了文字），不自动回复" },
        { NoRule { "陈静", "运费多少" }, "--未找到自动回复内容" },
        { RequestAccepted {}, "通过好友申请+1" },
        { RequestsFailed { "设备断开", 2 }, "处理好友申请失败：设备断开（失败前本次已接受2个申请）" },
        { Liked {}, "点赞+1" },
        { LikeFailed { "找不到菜单" }, "点赞失败：找不到菜单" },
        { PopupClosed { "微信版本更新提示" }, "关闭弹窗：微信版本更新提示" },
        { RunEnded { "设备已断开" }, "运行异常结束：设备已断开", true },
        { RestartScheduled { 60, 3 }, "60 秒后自动重新开始（今天第 3 次）", true },
        { RestartsExhausted { 10 }, exhausted, true },
        { IdHealed { "input_field", "o4q", "o4r" },
            "元素 id 已变：input_field o4q → o4r，本次运行已改用新 id；`tolvane-cli device check --fix` 可写入 "
            "wechat_ids.ini",
            true },
        { ReplyRetried { "张伟", 2 }, "重试自动回复（张伟），第 2 次" },
        { ReplyRecovered { "张伟", false }, "已补发自动回复（张伟）" },
        { ReplyRecovered { "张伟", true }, "自动回复（张伟）已在对话中，不再重发" },
        { ReplyGivenUp { "张伟" }, "已放弃自动回复（张伟），请人工回复", true },
    };
    std::set<std::size_t> kinds;
    const auto at = test::TestClock::local(2026, 3, 14, 7, 20, 30);
    for (const auto& c : cases) {
        SCOPED_TRACE(event_name(c.event));
        kinds.insert(c.event.index());
        const std::optional<EventLine> line = line_of(c.event);
        ASSERT_EQ(line.has_value(), c.line.has_value());
        if (line) {
            EXPECT_EQ(line->text, *c.line);
            EXPECT_EQ(line->pane, c.pane);
        }
        const std::string stored = event_json(c.event, at);
        EXPECT_EQ(stored.find('\n'), std::string::npos) << stored;
        EXPECT_TRUE(stored.starts_with(
            std::string("{\"time\":\"2026-03-14 07:20:30\",\"event\":\"") + event_name(c.event) + "\""))
            << stored;
        const std::optional<StoredEvent> read = read_event(stored);
        ASSERT_TRUE(read.has_value()) << stored;
        EXPECT_EQ(read->day, "2026-03-14");
        EXPECT_EQ(read->hour, 7);
        EXPECT_TRUE(read->event == c.event) << stored;
    }
    EXPECT_EQ(kinds.size(), std::variant_size_v<RunEvent>) << "every event once";
}

TEST(RunEvents, WhatIsNotAnEventOfThisBuildReadsAsNothing)
{
    const char* lines[] = {
        "", "not json", "[1, 2]",
        R"({"event":"liked"})", // no time
        R"({"time":"2026-03-14 10:00:00"})", // no name
        R"({"time":"2026-03-14 25:00:00","event":"liked"})", R"({"time":"2026-3-14 10:00:00","event":"liked"})",
        R"({"time":20260314,"event":"liked"})", R"({"time":"2026-03-14 10:00:00","event":"a_newer_event"})",
        R"({"time":"2026-03-14 10:00:00","event":"reply_sent","chat":5})", // a field of another type
        "{\"time\":\"2026-03-14 10:00:00\",\"event\":\"liked\"", // cut
    };
    for (const char* line : lines)
        EXPECT_FALSE(read_event(line).has_value()) << line;

    // A field an older build did not write takes its default.
    const auto older = read_event(R"({"time":"2026-03-14 10:00:00","event":"requests_failed","error":"x"})");
    ASSERT_TRUE(older.has_value());
    EXPECT_TRUE(older->event == RunEvent(RequestsFailed { "x", 0 }));
}

TEST(RunEvents, TextsThatAreNotUtf8AreStoredReplacedOnOneLine)
{
    const std::string stored
        = event_json(ReplyFailed { "张\xff伟", "a\nb" }, test::TestClock::local(2026, 3, 14, 9, 0, 0));
    EXPECT_EQ(stored.find('\n'), std::string::npos);
    const auto read = read_event(stored);
    ASSERT_TRUE(read.has_value()) << stored;
    EXPECT_TRUE(read->event == RunEvent(ReplyFailed { "张\xef\xbf\xbd伟", "a\nb" }));
}
