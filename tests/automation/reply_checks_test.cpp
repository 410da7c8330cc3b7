// A reply on the phone model, checked at each end: the typed text read back from the field
// before it is sent, the sent reply looked for in the chat, the customer's own newest
// message taken (not our reply, not a bubble without text), and what the customer writes
// while a reply is typed answered before the chat is left.
#include "engine/passes.h"
#include "scene.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace tolvane;

namespace {

using test::Scene;
using Lines = std::vector<std::string>;

template <typename Event> std::vector<Event> reported(const test::RecordingSink& sink)
{
    std::vector<Event> found;
    for (const RunEvent& event : sink.events) {
        if (const auto* e = std::get_if<Event>(&event))
            found.push_back(*e);
    }
    return found;
}

std::vector<std::string> failures(const test::RecordingSink& sink)
{
    std::vector<std::string> found;
    for (const auto& line : sink.lines) {
        if (line.starts_with("自动回复失败"))
            found.push_back(line);
    }
    return found;
}

TEST(ReplyTyping, TheFieldIsReadBackAndTypedAgainUpToTwiceThenTheReasonIsSaid)
{
    struct Case {
        const char* name;
        std::function<void(Scene&, int typing)> before, after;
        Lines sent;
        int typings;
        const char* failure; // a part of the failure line; nullptr: none
    };
    const Case cases[] = {
        { "focus lost once", [](Scene& s, int n) { n == 1 ? s.phone.drop_focus() : void(); }, nullptr,
            { "text:您好，在的" }, 2, nullptr },
        { "the field holds more than typed", nullptr,
            [](Scene& s, int n) { n == 1 ? void(s.phone.type_text("!")) : void(); }, { "text:您好，在的" }, 2,
            nullptr },
        { "focus lost every time", [](Scene& s, int) { s.phone.drop_focus(); }, nullptr, {}, 3,
            "没有获得焦点的输入框" },
        { "the field never holds the text", nullptr, [](Scene& s, int) { s.phone.type_text("!"); }, {}, 3,
            "输入框中的文字与回复不符（应为“您好，在的”，实为“您好，在的!”）" },
    };
    for (const Case& c : cases) {
        Scene s;
        s.on_home();
        s.phone.add_message("张伟", "你好");
        if (c.before)
            s.backend->before_typing = [&](int n) { c.before(s, n); };
        if (c.after)
            s.backend->after_typing = [&](int n) { c.after(s, n); };
        auto_response(s.run, *s.device);
        EXPECT_EQ(s.sent_to("张伟"), c.sent) << c.name;
        EXPECT_EQ(s.backend->typings, c.typings) << c.name;
        const auto failed = failures(s.sink);
        if (c.failure) {
            ASSERT_EQ(failed.size(), 1u) << c.name;
            EXPECT_THAT(failed[0], testing::HasSubstr(c.failure)) << c.name;
            EXPECT_TRUE(reported<events::ReplySent>(s.sink).empty()) << c.name;
        } else {
            EXPECT_TRUE(failed.empty()) << c.name << testing::PrintToString(failed);
        }
    }
}

TEST(ReplySending, ASendThatNeverShowsInTheChatIsAFailedReply)
{
    for (const char* message : { "你好", "资料", "图片" }) {
        Scene s;
        s.on_home();
        s.phone.add_picture("IMG_0001.jpg");
        // An earlier answer to the same message is in the chat already: it is no proof.
        s.phone.add_message("张伟", message);
        auto_response(s.run, *s.device);
        ASSERT_EQ(s.sent_to("张伟").size(), 1u) << message;
        s.phone.add_message("张伟", message);
        back_to_index(s.run, *s.device);
        s.forget();
        s.phone.with_faults([](phonesim::Faults& f) { f.drop_send = 1; });
        auto_response(s.run, *s.device);
        EXPECT_EQ(s.sent_to("张伟").size(), 1u) << message;
        EXPECT_EQ(failures(s.sink), Lines { "自动回复失败（张伟）：发送后没有在对话中看到回复" }) << message;
        EXPECT_TRUE(reported<events::ReplySent>(s.sink).empty()) << message;
    }
}

TEST(ReplySending, TheCustomersBubbleWithoutTextIsTheirNewestMessageNotTheTextBeforeIt)
{
    for (const char* kind : { "picture", "voice", "sticker" }) {
        Scene s;
        s.on_home();
        s.phone.add_message("李娜", "资料");
        auto_response(s.run, *s.device);
        ASSERT_EQ(s.sent_to("李娜"), Lines { "file:价格表.pdf" }) << kind;
        s.forget();
        s.phone.add_message("李娜", "", kind);
        auto_response(s.run, *s.device);
        EXPECT_EQ(s.sent_to("李娜"), Lines { "file:价格表.pdf" }) << kind << ": no second file";
        EXPECT_THAT(reported<events::NoText>(s.sink), testing::ElementsAre(events::NoText { "李娜" })) << kind;
    }
}

TEST(ReplySending, WhatTheCustomerWritesWhileAReplyIsTypedIsAnsweredBeforeTheChatIsLeft)
{
    {
        Scene s;
        s.on_home();
        s.phone.add_message("张伟", "你好");
        s.backend->after_typing = [&](int n) {
            if (n == 1)
                s.phone.add_message("张伟", "价格"); // the chat is open: no badge
        };
        auto_response(s.run, *s.device);
        EXPECT_EQ(
            s.sent_to("张伟"), (Lines { "text:您好，在的", "text:价格表请看：a'; rm -rf /sdcard # $(id) \"引号\"" }));
        EXPECT_EQ(std::count(s.sink.lines.begin(), s.sink.lines.end(), "--返回对话列表..."), 1);
    }
    {
        // One who writes at every reply is answered three times in one visit.
        Scene s;
        s.on_home();
        s.phone.add_message("张伟", "你好");
        s.backend->after_typing = [&](int n) { s.phone.add_message("张伟", n % 2 ? "在吗" : "价格"); };
        auto_response(s.run, *s.device);
        EXPECT_EQ(s.sent_to("张伟").size(), 3u);
    }
    {
        // A picture sent meanwhile has no text: the one reply stands.
        Scene s;
        s.on_home();
        s.phone.add_message("张伟", "资料");
        // The file's name is typed into the picker's search.
        s.backend->after_typing = [&](int) { s.phone.add_message("张伟", "", "picture"); };
        auto_response(s.run, *s.device);
        EXPECT_EQ(s.sent_to("张伟"), Lines { "file:价格表.pdf" });
    }
}

} // namespace
