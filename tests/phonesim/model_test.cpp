// The phone's screens, driven in-process on the test clock.
#include "control.h"
#include "in_process.h"

#include <functional>
#include <gtest/gtest.h>
#include <list>
#include <pugixml.hpp>
#include <utility>
#include <vector>

using namespace phonesim;
using tolvane::test::TestClock;

namespace {

using test::InProcessApi;

struct PhoneFixture : ::testing::Test {
    TestClock clock;
    Phone phone { clock };
    Device device { phone };
    InProcessApi api { device };

    pugi::xpath_node_set nodes(const std::string& xpath)
    {
        // Each look keeps its own document: node sets of earlier looks stay valid.
        docs_.emplace_back();
        EXPECT_TRUE(docs_.back().load_string(phone.dump_xml().c_str()));
        return docs_.back().select_nodes(xpath.c_str());
    }
    void tap_node(const pugi::xml_node& n)
    {
        int x1, y1, x2, y2;
        ASSERT_EQ(std::sscanf(n.attribute("bounds").value(), "[%d,%d][%d,%d]", &x1, &y1, &x2, &y2), 4);
        phone.tap((x1 + x2) / 2, (y1 + y2) / 2);
    }
    void tap_first(const std::string& xpath)
    {
        auto set = nodes(xpath);
        ASSERT_FALSE(set.empty()) << xpath;
        tap_node(set.first().node());
    }
    void open_wechat()
    {
        ASSERT_TRUE(phone.start_app(wechat_package));
        clock.advance(std::chrono::seconds(3));
    }
    std::list<pugi::xml_document> docs_;
};

} // namespace

TEST_F(PhoneFixture, WeChatShowsASplashUntilItHasStartedThenItsHomeWithTabsAndMarkers)
{
    ASSERT_TRUE(phone.start_app(wechat_package));
    EXPECT_TRUE(nodes("//node[@resource-id='com.tencent.mm:id/icon_tv']").empty());
    EXPECT_EQ(phone.current_package(), "com.tencent.mm");
    clock.advance(std::chrono::milliseconds(2100));
    const auto tabs = nodes("//node[@resource-id='com.tencent.mm:id/icon_tv']");
    ASSERT_EQ(tabs.size(), 4u);
    EXPECT_STREQ(tabs[3].node().attribute("text").value(), "我");
    EXPECT_FALSE(nodes("//node[@resource-id='com.tencent.mm:id/osw']").empty());
    EXPECT_FALSE(nodes("//node[@resource-id='com.tencent.mm:id/d2h']").empty());
    // A second start only brings it to the front.
    phone.press_key(3);
    EXPECT_EQ(phone.current_package(), "com.android.launcher3");
    ASSERT_TRUE(phone.start_app(wechat_package));
    EXPECT_FALSE(nodes("//node[@resource-id='com.tencent.mm:id/icon_tv']").empty());
}

TEST_F(PhoneFixture, ChatListHasTheBulkOfTheRealAppAndItsBadgeSitsThreeLevelsBelowTheRow)
{
    open_wechat();
    phone.add_message("张伟", "价格");
    const std::string xml = phone.dump_xml();
    EXPECT_GE(xml.size(), 30u * 1024);
    EXPECT_GE(test::xml_depth(xml), 16); // hierarchy plus 15 levels
    auto badges = nodes("//node[@resource-id='com.tencent.mm:id/o_u']");
    ASSERT_EQ(badges.size(), 1u);
    const pugi::xml_node row = badges.first().node().parent().parent().parent();
    EXPECT_STREQ(row.attribute("clickable").value(), "true");
    tap_node(row);
    EXPECT_EQ(phone.screen_json()["chat"], "张伟");
    const auto texts = nodes("//node[@resource-id='com.tencent.mm:id/bkl']");
    ASSERT_FALSE(texts.empty());
    EXPECT_STREQ(texts[texts.size() - 1].node().attribute("text").value(), "价格");
    tap_first("//node[@resource-id='com.tencent.mm:id/cob']/node[1]");
    EXPECT_TRUE(nodes("//node[@resource-id='com.tencent.mm:id/o_u']").empty()) << "opening a chat reads it";
}

TEST_F(PhoneFixture, PinnedChatsStayOnTopAndListRowsCarryBadgesThatTheDoubleTapStopsOn)
{
    open_wechat();
    phone.pin_chat("陈静", true);
    phone.add_message("张伟", "价格");
    phone.set_list_row("订阅号消息", 1, true);
    phone.set_list_row("折叠的群聊", 2, false);
    auto names = [&] {
        std::vector<std::string> out;
        for (const auto& n : nodes("//node[@resource-id='com.tencent.mm:id/kbq']"))
            out.push_back(n.node().attribute("text").value());
        return out;
    };
    const auto shown = names();
    ASSERT_GE(shown.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(shown.begin(), shown.begin() + 4),
        (std::vector<std::string> { "陈静", "折叠的群聊", "订阅号消息", "张伟" }));
    // The count is in the tab's total and drawn as a chat's; the dot is neither.
    EXPECT_STREQ(
        nodes("//node[@resource-id='com.tencent.mm:id/osw']//node[@text]").first().node().attribute("text").value(),
        "微信(3)");
    EXPECT_FALSE(nodes("//node[@resource-id='com.tencent.mm:id/cj1'][.//node[@text='折叠的群聊']]"
                       "//node[@resource-id='com.tencent.mm:id/o_u' and @text='2']")
                     .empty());
    EXPECT_FALSE(nodes("//node[@resource-id='com.tencent.mm:id/cj1'][.//node[@text='订阅号消息']]"
                       "//node[@resource-id='com.tencent.mm:id/a2f']")
                     .empty());
    EXPECT_FALSE(
        run_control_command(device, nullptr, { { "cmd", "message" }, { "chat", "订阅号消息" }, { "text", "x" } })
            .value("ok", true));
    // The double tap goes from row to row with a badge, count or dot, then back to the first.
    for (int scroll : { 128, 256, 384, 128 }) {
        phone.tap(90, 1220);
        phone.tap(90, 1220);
        EXPECT_EQ(phone.screen_json()["scroll"], scroll);
    }
    // A list row opens a list: no chat, no field to type in.
    tap_first("//node[@resource-id='com.tencent.mm:id/cj1'][.//node[@text='折叠的群聊']]");
    EXPECT_EQ(phone.screen_json()["screen"], "list");
    EXPECT_TRUE(nodes("//node[@resource-id='com.tencent.mm:id/cob']").empty());
    EXPECT_TRUE(nodes("//node[@resource-id='com.tencent.mm:id/o4q']").empty());
    EXPECT_EQ(phone.report()["list_rows"]["折叠的群聊"]["opened"], 1);
    tap_first("//node[@resource-id='com.tencent.mm:id/actionbar_up_indicator']");
    EXPECT_EQ(phone.screen_json()["screen"], "home");
}

TEST_F(PhoneFixture, SendButtonShowsOnlyWithTextAndSendsTheWholeDraft)
{
    open_wechat();
    phone.add_message("陈静", "在吗");
    tap_first("(//node[@resource-id='com.tencent.mm:id/o_u'])[1]/../../..");
    EXPECT_TRUE(nodes("//node[@resource-id='com.tencent.mm:id/bql']").empty());
    tap_first("//node[@resource-id='com.tencent.mm:id/o4q']");
    ASSERT_TRUE(phone.type_text("你好"));
    ASSERT_TRUE(phone.type_text(" world"));
    tap_first("//node[@resource-id='com.tencent.mm:id/bql']");
    const auto sent = phone.sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].chat, "陈静");
    EXPECT_EQ(sent[0].value, "你好 world");
    EXPECT_TRUE(nodes("//node[@resource-id='com.tencent.mm:id/bql']").empty());
}

TEST_F(PhoneFixture, GalleryRefreshEntryIsWhereTheRefreshQueryPointsAndScansNewPictures)
{
    phone.add_picture("IMG_NEW.jpg", false);
    ASSERT_TRUE(phone.start_app(gallery_package));
    EXPECT_TRUE(nodes("//node[@content-desc='更多选项']").empty()) << "still starting";
    clock.advance(std::chrono::seconds(1));
    tap_first("//node[@content-desc='更多选项']");
    // The product's query, over class-named elements.
    const auto entry = InProcessApi(device).call("POST", "/session", nlohmann::json::object());
    const std::string sid = entry["sessionId"];
    const auto found = api.call("POST", "/session/" + sid + "/element",
        { { "strategy", "xpath" },
            { "selector",
                "//android.widget.ListView/android.widget.LinearLayout[3]/"
                "android.widget.LinearLayout[1]/android.widget.RelativeLayout[1]" } });
    ASSERT_EQ(found["status"], 200) << found.dump();
    const std::string id = found["value"]["ELEMENT"];
    EXPECT_EQ(api.call("GET", "/session/" + sid + "/element/" + id + "/text", nullptr)["value"], "");
    api.call("POST", "/session/" + sid + "/element/" + id + "/click", nlohmann::json::object());
    EXPECT_EQ(phone.gallery_refreshes(), 1);
    EXPECT_TRUE(nodes("//node[@content-desc='更多选项']").size() == 1 && nodes("//node[@text='刷新']").empty());
}

TEST_F(PhoneFixture, NewFriendsListScrollsWhenRequestsOverflowTheScreen)
{
    for (int i = 0; i < 12; ++i)
        phone.add_friend_request("朋友" + std::to_string(i), "你好");
    open_wechat();
    tap_first("//node[@text='通讯录']");
    tap_first("//node[@resource-id='com.tencent.mm:id/g_9']");
    const std::size_t first_screen = nodes("//node[@text='接受']").size();
    EXPECT_GT(first_screen, 3u);
    EXPECT_LT(first_screen, 12u);
    tap_first("//node[@text='接受']");
    EXPECT_TRUE(nodes("//node[@text='接受']").empty()) << "the verification page is open";
    tap_first("//node[@text='完成']");
    EXPECT_EQ(nodes("//node[@text='已添加']").size(), 1u);
    phone.swipe(360, 1152, 360, 128, 500);
    EXPECT_FALSE(nodes("//node[@text='朋友0']").empty()) << "the list ends with the oldest request";
    EXPECT_EQ(phone.accepted_requests(), std::vector<std::string> { "朋友11" });
}

TEST_F(PhoneFixture, MomentsLoadForAWhileAndALikedPostNoLongerOffersTheLike)
{
    phone.add_post("甲", "旧的", true);
    phone.add_post("乙", "新的", false);
    open_wechat();
    tap_first("//node[@text='发现']");
    tap_first("//node[@resource-id='android:id/title' and @text='朋友圈']");
    EXPECT_FALSE(nodes("//node[@text='正在加载...']").empty());
    clock.advance(std::chrono::seconds(5));
    EXPECT_TRUE(nodes("//node[@text='正在加载...']").empty());
    ASSERT_EQ(nodes("//node[@resource-id='com.tencent.mm:id/r2']").size(), 2u);
    tap_first("(//node[@resource-id='com.tencent.mm:id/r2'])[1]");
    tap_first("//node[@text='赞']");
    EXPECT_EQ(phone.liked_posts(), std::vector<std::string> { "乙: 新的" });
    auto menus = nodes("//node[@resource-id='com.tencent.mm:id/r2']");
    tap_node(menus[1].node());
    EXPECT_TRUE(nodes("//node[@text='赞']").empty());
    EXPECT_FALSE(nodes("//node[@text='取消']").empty());
}

TEST_F(PhoneFixture, DocumentPickerSearchHintEndsInTheEllipsisCharacterAndFiltersByName)
{
    phone.put_file("/sdcard/Download/价格表.pdf", "pdf");
    phone.put_file("/sdcard/Download/合同.docx", "doc");
    open_wechat();
    phone.add_message("刘洋", "要资料");
    tap_first("(//node[@resource-id='com.tencent.mm:id/o_u'])[1]/../../..");
    tap_first("//node[@content-desc='更多功能按钮，已折叠']");
    EXPECT_TRUE(nodes("//node[@text='文件']").empty()) << "the file entry is on the second page";
    phone.swipe(684, 1152, 36, 1152, 500);
    tap_first("//node[@text='文件']");
    tap_first("//node[@text='手机文件']");
    tap_first("//node[@text='选取']");
    EXPECT_EQ(phone.current_package(), "com.android.documentsui");
    tap_first("//node[@content-desc='搜索']");
    EXPECT_TRUE(nodes("//node[@text='搜索...']").empty());
    auto field = nodes("//node[@text='搜索…']");
    ASSERT_EQ(field.size(), 1u);
    tap_node(field.first().node());
    ASSERT_TRUE(phone.type_text("价格"));
    phone.press_key(66);
    const auto titles = nodes("//node[@resource-id='android:id/title']");
    ASSERT_EQ(titles.size(), 1u);
    EXPECT_STREQ(titles.first().node().attribute("text").value(), "价格表.pdf");
    tap_node(titles.first().node());
    tap_first("//node[@text='发送']");
    ASSERT_EQ(phone.sent().size(), 1u);
    EXPECT_EQ(phone.sent()[0].kind, "file");
    EXPECT_EQ(phone.sent()[0].value, "价格表.pdf");
}

// The walk of a careful client (it presses Enter in the picker, picks the file by its
// name, lets flings and changes of screen settle) on either profile and Android version.
struct WalkCase {
    int sdk;
    bool real;
};

class ScriptedWalk : public ::testing::TestWithParam<WalkCase> { };

INSTANTIATE_TEST_SUITE_P(ProfilesAndVersions, ScriptedWalk,
    ::testing::Values(WalkCase { 23, false }, WalkCase { 23, true }, WalkCase { 28, true }), [](const auto& info) {
        return std::string(info.param.real ? "Real" : "Fast") + "Sdk" + std::to_string(info.param.sdk);
    });

TEST_P(ScriptedWalk, OfTheThreeServicesIsReportedExactly)
{
    TestClock clock;
    PhoneOptions options;
    options.sdk = GetParam().sdk;
    options.profile = GetParam().real ? real_profile() : fast_profile();
    Phone phone(clock, options);
    Device device(phone);
    InProcessApi api(device);
    test::stage_walk([&](const nlohmann::json& r) { return run_control_command(device, nullptr, r); });
    test::Automation automation(api, clock);
    const test::WalkResult result = test::full_walk(automation);
    EXPECT_EQ(result.chats_answered, 3);
    EXPECT_EQ(result.likes, 2);
    nlohmann::json report = run_control_command(device, nullptr, { { "cmd", "report" } });
    const nlohmann::json expected = test::expected_report();
    EXPECT_EQ(report["sent"], expected["sent"]);
    EXPECT_EQ(report["accepted"], expected["accepted"]);
    EXPECT_EQ(report["liked"], expected["liked"]);
    EXPECT_EQ(report["screen"]["screen"], "home");
}
