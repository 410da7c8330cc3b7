// The auto-reply pass on a shop's account after a few months: hundreds of chats, most of
// them read, a few unread ones anywhere in the list, muted groups, and chats that do not
// behave. On the simulated phone at Android 6 and 9, on the test clock.
#include "engine/navigation.h"
#include "engine/passes.h"
#include "engine/service_loop.h"
#include "scene.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <cstdio>
#include <iostream>

using // Hundreds of chats through the phone model take minutes each in the sanitizers' Debug
// build, where every allocation records its whole stack: there the shorter lists of the
// other tests go through the same code.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define SKIP_LONG_LISTS() GTEST_SKIP() << "hundreds of chats: too slow under the sanitizers"
#else
#define SKIP_LONG_LISTS() static_cast<void>(0)
#endif

    namespace tolvane;

namespace {

using test::Scene;
using Lines = std::vector<std::string>;

constexpr int sdks[] = { 23, 28 };

template <typename Event> std::vector<Event> reported(const test::RecordingSink& sink)
{
    std::vector<Event> found;
    for (const RunEvent& event : sink.events) {
        if (const auto* e = std::get_if<Event>(&event))
            found.push_back(*e);
    }
    return found;
}

double paused(const Scene& s)
{
    double total = 0;
    for (double p : s.clock.pause_seconds())
        total += p;
    return total;
}

// `read` chats answered long ago: read, below whatever comes in later.
void read_chats(Scene& s, int read)
{
    for (int i = 1; i <= read; ++i)
        s.phone.add_message("老客户" + std::to_string(i), "没有规则");
    s.on_home();
    answer_unread_chats(s.run, *s.device, AutoReplyLimits { .pass_time = std::chrono::hours(2) });
    ASSERT_TRUE(s.phone.report()["unread"].empty());
    back_to_index(s.run, *s.device);
    s.forget();
}

// The name on the chat list's row at that height of the screen; "" when none.
std::string chat_at(Scene& s, int y)
{
    pugi::xml_document doc;
    doc.load_string(s.phone.dump_xml().c_str());
    for (const auto& found : doc.select_nodes("//node[@resource-id='com.tencent.mm:id/cj1']")) {
        int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
        if (std::sscanf(found.node().attribute("bounds").value(), "[%d,%d][%d,%d]", &x1, &y1, &x2, &y2) != 4)
            continue;
        if (y >= y1 && y < y2)
            return found.node()
                .select_node(".//node[@resource-id='com.tencent.mm:id/kbq']")
                .node()
                .attribute("text")
                .value();
    }
    return {};
}

std::size_t count_starting(const Lines& lines, const std::string& start)
{
    return static_cast<std::size_t>(
        std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.starts_with(start); }));
}

} // namespace

TEST(BusyAccount, NothingUnreadEndsAtOnceWhateverTheListsLength)
{
    SKIP_LONG_LISTS();
    for (int sdk : sdks) {
        for (int chats : { 5, 200 }) {
            Scene s({ .sdk = sdk });
            read_chats(s, chats);
            // A muted group's member asks: WeChat leaves it out of the unread total, and so
            // does the pass.
            s.phone.add_message("采购群", "价格");
            auto_response(s.run, *s.device);
            EXPECT_TRUE(s.sink.lines.empty()) << sdk << " " << chats << ::testing::PrintToString(s.sink.lines);
            // No badge wait, no swipe: what the tab and the title take to show.
            EXPECT_LT(paused(s), 1.0) << sdk << " " << chats << ::testing::PrintToString(s.clock.pause_seconds());
            EXPECT_EQ(s.phone.screen_json()["scroll"], 0) << sdk << " " << chats;
            EXPECT_TRUE(s.sent_to("采购群").empty()) << sdk;
        }
    }
}

TEST(BusyAccount, UnreadChatsAreAnsweredWithoutLookingFurtherThanTheTotal)
{
    SKIP_LONG_LISTS();
    for (int sdk : sdks) {
        // Three unread chats on top of 200 read ones: answered, and the list never moved.
        Scene s({ .sdk = sdk });
        read_chats(s, 200);
        for (const char* name : { "张伟", "李娜", "王芳" })
            s.phone.add_message(name, "你好");
        auto_response(s.run, *s.device);
        for (const char* name : { "张伟", "李娜", "王芳" })
            EXPECT_EQ(s.sent_to(name), Lines { "text:您好，在的" }) << sdk << name;
        // No swipe: each is followed by a pause of 1 s.
        const auto pauses = s.clock.pause_seconds();
        EXPECT_EQ(std::count(pauses.begin(), pauses.end(), 1.0), 0) << sdk << ::testing::PrintToString(pauses);
        EXPECT_EQ(s.phone.screen_json()["scroll"], 0) << sdk;
    }
}

TEST(BusyAccount, UnreadChatsSpreadOverALongListAllAnsweredInOnePass)
{
    SKIP_LONG_LISTS();
    for (int sdk : sdks) {
        Scene s({ .sdk = sdk, .real = true });
        // 200 chats; every fifth keeps its badge while the others are read (opened, no rule
        // for their message), so the 40 unread ones stand all down the list.
        auto keeps_badge = [](const std::string& chat) {
            return chat.starts_with("客户") && std::stoi(chat.substr(std::string("客户").size())) % 5 == 0;
        };
        for (int i = 1; i <= 200; ++i)
            s.phone.add_message("客户" + std::to_string(i), i % 5 == 0 ? "你好" : "没有规则");
        s.on_home();
        s.backend->lose_tap = [&](int, int y) { return keeps_badge(chat_at(s, y)); };
        answer_unread_chats(s.run, *s.device, AutoReplyLimits { .pass_time = std::chrono::hours(2) });
        ASSERT_TRUE(s.phone.sent().empty()) << sdk;
        ASSERT_EQ(s.phone.report()["unread"].size(), 40u) << sdk;
        s.backend->lose_tap = nullptr;
        s.forget();
        back_to_index(s.run, *s.device);
        const auto started = s.clock.steady_now();
        s.backend->swipes_up = 0;
        auto_response(s.run, *s.device);
        EXPECT_EQ(s.phone.sent().size(), 40u) << sdk;
        // WeChat's double tap on the chats tab brought each unread row up: no drag.
        EXPECT_EQ(s.backend->swipes_up, 0) << sdk;
        EXPECT_TRUE(s.phone.report()["unread"].empty()) << sdk << s.phone.report()["unread"].dump();
        EXPECT_EQ(count_starting(s.sink.lines, "还有 "), 0u) << sdk;
        std::cout << "SDK " << sdk << ": 40 unread among 200 in "
                  << std::chrono::duration_cast<std::chrono::seconds>(s.clock.steady_now() - started).count()
                  << " s of the test clock\n";
    }
}

// Pinned chats on top, and rows that open lists (subscriptions, folded groups, service
// notifications) with a count or a red dot: WeChat's double tap stops on those rows too and
// its total counts theirs. Every customer is answered, pinned or far down, and no list row
// is opened, nor given up on with a line.
TEST(BusyAccount, RowsThatOpenListsAreLeftAloneAndPinnedChatsAnswered)
{
    for (int sdk : sdks) {
        Scene s({ .sdk = sdk });
        // From the bottom up: a customer, two list rows, 20 chats read, a folded group's
        // count, three pinned chats.
        s.phone.add_message("远客户", "你好");
        s.phone.set_list_row("服务通知", 1, false);
        s.phone.set_list_row("订阅号消息", 1, true);
        for (int i = 1; i <= 20; ++i)
            s.phone.add_message("老客户" + std::to_string(i), "没有规则");
        s.phone.set_list_row("折叠的群聊", 2, false);
        for (const char* name : { "门店群", "李经理", "王总" })
            s.phone.pin_chat(name, true);
        s.phone.add_message("李经理", "你好");
        s.on_home();
        // A first pass reads the 20 (the far customer's row takes no tap meanwhile).
        s.backend->lose_tap = [&](int, int y) { return chat_at(s, y) == "远客户"; };
        answer_unread_chats(s.run, *s.device, AutoReplyLimits { .pass_time = std::chrono::hours(2) });
        ASSERT_EQ(s.phone.report()["unread"], nlohmann::json({ { "远客户", 1 } })) << sdk;
        s.backend->lose_tap = nullptr;
        s.forget();
        s.phone.add_message("王总", "你好");
        back_to_index(s.run, *s.device);
        s.backend->swipes_up = 0;
        auto_response(s.run, *s.device);
        for (const char* name : { "王总", "李经理", "远客户" })
            EXPECT_EQ(s.sent_to(name), Lines { "text:您好，在的" }) << sdk << name;
        EXPECT_TRUE(s.phone.report()["unread"].empty()) << sdk;
        EXPECT_EQ(s.phone.report()["list_rows"],
            nlohmann::json::parse(R"({"服务通知": {"unread": 1, "dot": false, "opened": 0},
                "订阅号消息": {"unread": 1, "dot": true, "opened": 0},
                "折叠的群聊": {"unread": 2, "dot": false, "opened": 0}})"))
            << sdk;
        // The double tap passed each list row on its way to the far customer: no drag.
        EXPECT_EQ(s.backend->swipes_up, 0) << sdk;
        EXPECT_TRUE(reported<events::ReplyFailed>(s.sink).empty()) << sdk << ::testing::PrintToString(s.sink.lines);
        EXPECT_EQ(count_starting(s.sink.lines, "对话（"), 0u) << sdk << ::testing::PrintToString(s.sink.lines);
        EXPECT_EQ(count_starting(s.sink.lines, "还有 "), 0u) << sdk;
    }
}

TEST(BusyAccount, AListRowsCountIsNoCustomerWaiting)
{
    for (int sdk : sdks) {
        {
            // Only the folded groups' count: the pass looks, opens nothing and says nothing.
            Scene s({ .sdk = sdk });
            s.phone.set_list_row("折叠的群聊", 2, false);
            s.on_home();
            const auto started = s.clock.steady_now();
            auto_response(s.run, *s.device);
            // As idle as a list with nothing unread: no pause, no wait.
            EXPECT_EQ(s.clock.steady_now() - started, std::chrono::seconds(0))
                << sdk << ::testing::PrintToString(s.clock.pause_seconds());
            EXPECT_TRUE(s.sink.lines.empty()) << sdk << ::testing::PrintToString(s.sink.lines);
            EXPECT_EQ(s.phone.report()["list_rows"]["折叠的群聊"]["opened"], 0) << sdk;
        }
        {
            // Out of time at once: one customer is left, not the list row's two entries.
            Scene s({ .sdk = sdk });
            s.phone.add_message("张伟", "你好");
            s.phone.set_list_row("折叠的群聊", 2, false);
            s.on_home();
            answer_unread_chats(s.run, *s.device, AutoReplyLimits { .pass_time = std::chrono::seconds(0) });
            EXPECT_EQ(s.sink.lines, Lines { "还有 1 个未读对话未处理，下一轮继续" }) << sdk;
        }
    }
}

// The folded groups' count far down a long list: the first pass walks down to account for
// it; the next idle ones stop at the first screen, until a customer writes.
TEST(BusyAccount, AListRowsCountFarDownIsWalkedToOnce)
{
    SKIP_LONG_LISTS();
    for (int sdk : sdks) {
        Scene s({ .sdk = sdk });
        s.phone.set_list_row("折叠的群聊", 2, false);
        read_chats(s, 500);
        auto_response(s.run, *s.device);
        back_to_index(s.run, *s.device);
        s.clock.clear_pauses();
        const auto started = s.clock.steady_now();
        auto_response(s.run, *s.device);
        EXPECT_EQ(s.clock.steady_now() - started, std::chrono::seconds(0))
            << sdk << ::testing::PrintToString(s.clock.pause_seconds());
        back_to_index(s.run, *s.device);
        s.phone.add_message("张伟", "你好");
        auto_response(s.run, *s.device);
        EXPECT_EQ(s.sent_to("张伟"), Lines { "text:您好，在的" }) << sdk;
        EXPECT_EQ(s.phone.report()["list_rows"]["折叠的群聊"]["opened"], 0) << sdk;
    }
}

TEST(BusyAccount, ALongListBeyondThePassTimeIsFinishedByTheNextPass)
{
    SKIP_LONG_LISTS();
    for (int sdk : sdks) {
        Scene s({ .sdk = sdk });
        for (int i = 1; i <= 260; ++i)
            s.phone.add_message("客户" + std::to_string(i), "你好");
        s.on_home();
        const auto started = s.clock.steady_now();
        auto_response(s.run, *s.device);
        const auto took = std::chrono::duration_cast<std::chrono::seconds>(s.clock.steady_now() - started);
        EXPECT_LT(took.count(), 600 + 60) << sdk;
        const auto left = s.phone.report()["unread"].size();
        ASSERT_GT(left, 0u) << sdk;
        EXPECT_EQ(s.sink.lines.back(), "还有 " + std::to_string(left) + " 个未读对话未处理，下一轮继续") << sdk;
        // The next passes go on where this one stopped.
        for (int pass = 0; pass < 4 && !s.phone.report()["unread"].empty(); ++pass) {
            s.forget();
            back_to_index(s.run, *s.device);
            auto_response(s.run, *s.device);
        }
        EXPECT_TRUE(s.phone.report()["unread"].empty()) << sdk;
        EXPECT_EQ(s.phone.sent().size(), 260u) << sdk;
        EXPECT_EQ(count_starting(s.sink.lines, "还有 "), 0u) << sdk;
    }
}

TEST(BusyAccount, AChatIsTriedTwiceAPassAtMost)
{
    for (int sdk : sdks) {
        {
            // A row that a tap does not open.
            Scene s({ .sdk = sdk });
            s.on_home();
            s.phone.add_message("李娜", "价格");
            s.phone.add_message("张伟", "你好");
            int lost = 0;
            s.backend->lose_tap = [&](int, int y) {
                if (chat_at(s, y) != "张伟")
                    return false;
                if (++lost > 10)
                    throw DeviceGone("the pass spins on one chat");
                return true;
            };
            EXPECT_NO_THROW(auto_response(s.run, *s.device)) << sdk;
            EXPECT_EQ(lost, 2) << sdk;
            EXPECT_EQ(count_starting(s.sink.lines, "对话（张伟）点击 2 次未能打开，本轮跳过"), 1u)
                << sdk << ::testing::PrintToString(s.sink.lines);
            EXPECT_EQ(s.sent_to("李娜").size(), 1u) << sdk;
        }
        {
            // A customer who writes again whenever the chat is left: answered twice, then
            // left for the next pass.
            Scene s({ .sdk = sdk });
            s.on_home();
            s.phone.add_message("张伟", "你好");
            int again = 0;
            s.backend->after_tap = [&] {
                if (s.phone.screen_json()["screen"] == "home" && !s.phone.report()["unread"].contains("张伟")
                    && !s.phone.sent().empty() && s.phone.sent().back().chat == "张伟" && again < 10
                    && static_cast<int>(s.phone.sent().size()) > again) {
                    ++again;
                    s.phone.add_message("张伟", "你好");
                }
            };
            auto_response(s.run, *s.device);
            EXPECT_EQ(s.sent_to("张伟").size(), 2u) << sdk;
            EXPECT_EQ(count_starting(s.sink.lines, "对话（张伟）本轮已打开 2 次，未读标记仍在，本轮跳过"), 1u)
                << sdk << ::testing::PrintToString(s.sink.lines);
        }
    }
}

TEST(BusyAccount, AReplySentIsAReplyWhenTheWayBackFails)
{
    for (int sdk : sdks) {
        Scene s({ .sdk = sdk });
        s.on_home();
        s.phone.add_message("张伟", "你好");
        // The chat's back control lost its id: the reply goes out, the way back fails.
        s.phone.with_faults([](phonesim::Faults& f) { f.hidden_ids.insert("com.tencent.mm:id/cob"); });
        s.later();
        auto_response(s.run, *s.device);
        EXPECT_EQ(s.sent_to("张伟"), Lines { "text:您好，在的" }) << sdk;
        EXPECT_EQ(count_starting(s.sink.lines, "已回复张伟，返回对话列表失败："), 1u)
            << sdk << ::testing::PrintToString(s.sink.lines);
        EXPECT_THAT(
            reported<events::ReplySent>(s.sink), testing::ElementsAre(events::ReplySent { "张伟", ReplyKind::text }));
        EXPECT_TRUE(reported<events::ReplyFailed>(s.sink).empty()) << sdk;
    }
}

TEST(BusyAccount, ACustomersWordsAreNotTakenForAPopup)
{
    for (int sdk : sdks) {
        Scene s({ .sdk = sdk });
        s.on_home();
        for (const auto& [name, text] :
            { std::pair { "张伟", "以后再说" }, { "李娜", "等待" }, { "王芳", "关闭应用" } })
            s.phone.add_message(name, text);
        // The title bar's marker is missing: the cycle looks for a pop-up in front of it.
        s.phone.with_faults([](phonesim::Faults& f) { f.hidden_ids.insert("com.tencent.mm:id/osw"); });
        s.later();
        s.cycle(RunParameters { .auto_reply = true });
        EXPECT_TRUE(reported<events::PopupClosed>(s.sink).empty()) << sdk << ::testing::PrintToString(s.sink.lines);
        EXPECT_EQ(s.phone.report()["unread"].size(), 3u) << sdk << s.phone.report()["unread"].dump();
        // The real prompt is still closed.
        s.phone.with_faults([](phonesim::Faults& f) { f.popup = "update"; });
        s.later();
        EXPECT_TRUE(close_popup(s.run, *s.device)) << sdk;
        EXPECT_EQ(s.phone.faults().popup, "") << sdk;
    }
}

TEST(BusyAccount, UnreadCountsAsWeChatWritesThem)
{
    const std::pair<const char*, std::optional<UnreadCount>> badges[] = {
        { "7", UnreadCount { 7, true } },
        { "99+", UnreadCount { 99, false } },
        { "…", UnreadCount { 1, false } },
        { "", std::nullopt },
    };
    for (const auto& [text, count] : badges)
        EXPECT_EQ(parse_unread_count(text), count) << text;
    const std::pair<const char*, std::optional<UnreadCount>> titles[] = {
        { "微信", UnreadCount { 0, true } },
        { "微信(12)", UnreadCount { 12, true } },
        { "微信（3）", UnreadCount { 3, true } },
        { "微信(999+)", UnreadCount { 999, false } },
        { "通讯录", std::nullopt },
        { "微信(连接中)", std::nullopt },
    };
    for (const auto& [text, count] : titles)
        EXPECT_EQ(parse_chats_title(text), count) << text;
}

TEST(BusyAccount, ABurstOfFriendRequestsTakesAMinuteACycle)
{
    for (int sdk : sdks) {
        Scene s({ .sdk = sdk });
        s.on_home();
        for (int i = 1; i <= 150; ++i)
            s.phone.add_friend_request("客户" + std::to_string(i), "你好");
        const auto started = s.clock.steady_now();
        pass_friends(s.run, *s.device);
        const auto took = std::chrono::duration_cast<std::chrono::seconds>(s.clock.steady_now() - started);
        EXPECT_LE(took.count(), 70) << sdk;
        const int pending = s.phone.report()["pending_requests"];
        ASSERT_GT(pending, 0) << sdk;
        EXPECT_EQ(s.sink.lines.back(), "还有 " + std::to_string(pending) + " 个好友申请未处理，下一轮继续") << sdk;
        // The next passes go on where this one stopped.
        for (int pass = 0; pass < 12 && s.phone.report()["pending_requests"] != 0; ++pass) {
            back_to_index(s.run, *s.device);
            pass_friends(s.run, *s.device);
        }
        EXPECT_EQ(s.phone.accepted_requests().size(), 150u) << sdk;
    }
}

TEST(BusyAccount, MomentsBelowTheFirstScreenAreLikedMinuteByMinute)
{
    for (int sdk : sdks) {
        Scene s({ .sdk = sdk });
        // Two posts liked long ago, then 30 new ones: newest on top.
        s.phone.add_post("老朋友2", "旧动态2", true);
        s.phone.add_post("老朋友1", "旧动态1", true);
        for (int i = 1; i <= 30; ++i)
            s.phone.add_post("好友" + std::to_string(i), "动态" + std::to_string(i), false);
        s.on_home();
        const auto started = s.clock.steady_now();
        send_hearts(s.run, *s.device);
        const auto took = std::chrono::duration_cast<std::chrono::seconds>(s.clock.steady_now() - started);
        EXPECT_LE(took.count(), 60 + 20) << sdk;
        EXPECT_EQ(count_starting(s.sink.lines, "朋友圈点赞已用满本轮时间"), 1u)
            << sdk << ::testing::PrintToString(s.sink.lines);
        EXPECT_EQ(count_starting(s.sink.lines, "已完成全部点赞..."), 0u) << sdk;
        // A new post meanwhile: liked first, then the pass goes on past its earlier likes.
        s.phone.add_post("好友31", "动态31", false);
        for (int pass = 0; pass < 10 && s.phone.report()["unliked_posts"] != 0; ++pass) {
            s.forget();
            send_hearts(s.run, *s.device);
        }
        EXPECT_EQ(s.phone.report()["unliked_posts"], 0) << sdk;
        EXPECT_EQ(s.phone.liked_posts().size(), 31u) << sdk;
        EXPECT_EQ(s.sink.lines.back(), "已完成全部点赞...") << sdk << ::testing::PrintToString(s.sink.lines);
        // Done: the next pass stops at the newest post, liked.
        s.forget();
        send_hearts(s.run, *s.device);
        EXPECT_EQ(count_starting(s.sink.lines, "点赞+1"), 0u) << sdk;
        EXPECT_EQ(s.sink.lines.back(), "已完成全部点赞...") << sdk;
    }
}

TEST(BusyAccount, AnIdleCycleCostsTheSameWithFiveChatsAsWithFiveHundred)
{
    SKIP_LONG_LISTS();
    for (int sdk : sdks) {
        double cycle[2] = {};
        const int sizes[2] = { 5, 500 };
        for (int i = 0; i < 2; ++i) {
            Scene s({ .sdk = sdk });
            read_chats(s, sizes[i]);
            const auto started = s.clock.steady_now();
            s.cycle(RunParameters { .add_friend = true, .auto_reply = true, .send_heart = true });
            cycle[i] = std::chrono::duration<double>(s.clock.steady_now() - started).count();
        }
        std::cout << "SDK " << sdk << ": an idle cycle takes " << cycle[0] << " s with 5 chats, " << cycle[1]
                  << " s with 500 (pauses and swipes on the test clock)\n";
        EXPECT_LE(cycle[1], cycle[0] * 1.1) << sdk;
    }
}
