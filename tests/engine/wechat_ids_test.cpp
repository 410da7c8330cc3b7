// The operator's element ids: what config/wechat_ids.ini may change and how a wrong file
// is told without failing.
#include "engine/wechat_ids.h"
#include "formats/utf8.h"
#include "temp_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tolvane {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;

TEST(WeChatIds, ShortAndFullIdsChangeOnlyTheirElements)
{
    const WeChatIds ids = apply_wechat_ids(wechat_screens(),
        "; after the 8.0.50 update\n[WeChat]\nunread_badge = p_q\nMoments_Entry = android:id/title2\n", "ids.ini");
    EXPECT_TRUE(ids.problems.empty());
    EXPECT_EQ(ids.screens.unread_badge.id, "com.tencent.mm:id/p_q");
    EXPECT_EQ(ids.screens.unread_badge.query().expression(), "//*[@resource-id=\"com.tencent.mm:id/p_q\"]");
    // Found by id and text: the text stays.
    EXPECT_EQ(ids.screens.moments_entry.id, "android:id/title2");
    EXPECT_EQ(ids.screens.moments_entry.text, "朋友圈");
    EXPECT_EQ(ids.screens.send_button.id, wechat_screens().send_button.id);
    EXPECT_EQ(ids.changed.size(), 2u);
}

// Rows that open lists are named, not found by id: the file adds names, and the built-in
// ones stay.
TEST(WeChatIds, ListRowNamesAreAddedToTheBuiltInOnes)
{
    const WeChatIds ids = apply_wechat_ids(
        wechat_screens(), "[WeChat]\nlist_rows = 公众号消息， 小程序消息、订阅号消息,,\n", "ids.ini");
    EXPECT_TRUE(ids.problems.empty());
    EXPECT_THAT(ids.changed, ElementsAre("不当作对话打开的列表行已加：公众号消息、小程序消息"));
    for (const char* name : { "公众号消息", "小程序消息", "订阅号消息", "折叠的群聊" })
        EXPECT_TRUE(ids.screens.is_list_row(name)) << name;
    EXPECT_FALSE(ids.screens.is_list_row("张伟"));
    const WeChatIds empty = apply_wechat_ids(wechat_screens(), "[WeChat]\nlist_rows = 订阅号消息\n", "ids.ini");
    EXPECT_THAT(empty.problems, ElementsAre(HasSubstr("list_rows 没有新的名称")));
    EXPECT_EQ(empty.screens.list_rows, wechat_screens().list_rows);
}

TEST(WeChatIds, WrongEntriesAreToldAndLeftOut)
{
    struct Case {
        const char* text;
        const char* problem;
    } cases[] = {
        { "[WeChat]\nunread_bdage = x\n", "名称未知，已忽略：unread_bdage" },
        { "[WeChat]\ncontacts_tab = abc\n", "contacts_tab 按文字或描述查找" },
        // An id that would change what the query asks for, or is no id at all.
        { "[WeChat]\nunread_badge = o_u\"] | //*[@text=\"x\n", "unread_badge 的值不是资源 id" },
        { "[WeChat]\nunread_badge = \n", "unread_badge 的值不是资源 id" },
        { "[WeChat]\nunread_badge = 1abc\n", "unread_badge 的值不是资源 id" },
        { "[WeChat]\nunread_badge = com.tencent.mm:id/\n", "unread_badge 的值不是资源 id" },
        { "[General]\nunread_badge = o_u\n", "没有 [WeChat] 节或 [Texts] 节" },
        { "unread_badge = o_u\n", "无法读取" },
        { "[WeChat]\nunread_badge = a\nunread_badge = b\n", "无法读取" },
        { "[WeChat]\n\xff\xfe = x\n", "无法读取" },
    };
    for (const Case& c : cases) {
        const WeChatIds ids = apply_wechat_ids(wechat_screens(), c.text, "ids.ini");
        ASSERT_EQ(ids.problems.size(), 1u) << c.text;
        EXPECT_THAT(ids.problems[0], HasSubstr(c.problem)) << c.text;
        EXPECT_EQ(ids.screens.unread_badge.id, wechat_screens().unread_badge.id) << c.text;
        EXPECT_TRUE(ids.changed.empty()) << c.text;
    }
}

// A reworded label, or WeChat in another language: the element's text changes, and with it
// the mark its heir is recognised by; the query keeps the text as data.
TEST(WeChatIds, TextsChangeWhatTheElementIsFoundBy)
{
    const WeChatIds ids = apply_wechat_ids(wechat_screens(),
        "[Texts]\naccept_button = Accept\nchats_tab = Chats\nmore_button = More functions\n", "ids.ini");
    EXPECT_TRUE(ids.problems.empty()) << ids.problems[0];
    EXPECT_EQ(ids.changed.size(), 3u);
    EXPECT_EQ(ids.screens.accept_button.query().expression(), "//*[@text=\"Accept\"]");
    EXPECT_EQ(ids.screens.chats_tab.text, "Chats");
    EXPECT_EQ(ids.screens.chats_tab.heir.text, "Chats");
    EXPECT_EQ(ids.screens.chats_tab.id, wechat_screens().chats_tab.id);
    EXPECT_EQ(ids.screens.more_button.description, "More functions");
    EXPECT_EQ(ids.screens.home_marker.text, "我");
}

TEST(WeChatIds, TextsThatCouldChangeAQueryAreRefused)
{
    const struct {
        std::string value;
        const char* problem;
    } cases[] = {
        { "接受\"] | //*[@text=\"x", "含有引号或括号" },
        { "it's", "含有引号或括号" },
        { "接受]", "含有引号或括号" },
        { "a\x1b[31m", "含有控制字符" },
        { "turn\u202Eed", "含有控制字符" },
        { std::string(65, 'a'), "超过 64 个字" },
        { "", "为空" },
    };
    for (const auto& c : cases) {
        const WeChatIds ids
            = apply_wechat_ids(wechat_screens(), "[Texts]\naccept_button = " + c.value + "\n", "ids.ini");
        ASSERT_EQ(ids.problems.size(), 1u) << c.value;
        EXPECT_THAT(ids.problems[0], HasSubstr("accept_button 的文字" + std::string(c.problem))) << c.value;
        EXPECT_EQ(ids.screens.accept_button.text, "接受") << c.value;
    }
    // 64 Chinese characters are a text; an element found by its id alone has none to change.
    std::string long_label;
    for (int n = 0; n < 64; ++n)
        long_label += "字";
    EXPECT_TRUE(
        apply_wechat_ids(wechat_screens(), "[Texts]\naccept_button = " + long_label + "\n", "x").problems.empty());
    EXPECT_THAT(apply_wechat_ids(wechat_screens(), "[Texts]\nunread_badge = x\n", "x").problems,
        ElementsAre(HasSubstr("unread_badge 不按文字或描述查找")));
}

TEST(WeChatIds, FileOnDisk)
{
    test::TempDir dir;
    // No file: the built-in table, nothing said.
    const WeChatIds none = load_wechat_ids(wechat_screens(), dir / "wechat_ids.ini");
    EXPECT_TRUE(none.problems.empty() && none.changed.empty());
    test::write_file(dir / "wechat_ids.ini", "\xEF\xBB\xBF[WeChat]\r\nsend_button = zz9\r\n");
    EXPECT_EQ(
        load_wechat_ids(wechat_screens(), dir / "wechat_ids.ini").screens.send_button.id, "com.tencent.mm:id/zz9");
    test::write_file(dir / "big.ini", "[WeChat]\n" + std::string(100 * 1024, ';'));
    EXPECT_THAT(load_wechat_ids(wechat_screens(), dir / "big.ini").problems, ElementsAre(HasSubstr("过大")));
    EXPECT_THAT(load_wechat_ids(wechat_screens(), dir.path()).problems, ElementsAre(HasSubstr("不是文件")));
}

// A file of thousands of keys is a few lines per Start, not thousands.
TEST(WeChatIds, AtMostFiftyLinesAStart)
{
    test::TempDir dir;
    std::string text = "[WeChat]\nunread_badge = p_q\n";
    for (int n = 0; n < 3000; ++n)
        text += "k" + std::to_string(n) + " = x\n";
    test::write_file(dir / "wechat_ids.ini", text);
    std::vector<std::string> said;
    const WeChatScreens screens
        = load_operator_wechat_ids([&](const std::string& line) { said.push_back(line); }, dir / "wechat_ids.ini");
    EXPECT_EQ(screens.unread_badge.id, "com.tencent.mm:id/p_q");
    ASSERT_EQ(said.size(), 51u);
    EXPECT_THAT(said[0], HasSubstr("名称未知，已忽略：k0"));
    EXPECT_EQ(said[50], "元素 id 配置 " + (dir / "wechat_ids.ini").string() + " 另有 2951 条提示没有列出");
}

// Names and values from the file reach the pane and the console escaped, and cut between
// characters, never inside one.
TEST(WeChatIds, NamesAndValuesAreShownEscapedAndCutBetweenCharacters)
{
    std::string chinese;
    for (int n = 0; n < 200; ++n)
        chinese += "值";
    const WeChatIds ids = apply_wechat_ids(wechat_screens(),
        "[WeChat]\nred\x1b[31mname\x07 = x\nturn\u202Eed = x\nunread_badge = " + chinese + "\n", "ids.ini");
    ASSERT_EQ(ids.problems.size(), 3u);
    for (const std::string& line : ids.problems) {
        EXPECT_TRUE(is_valid_utf8(line)) << line;
        EXPECT_EQ(line.find('\x1b'), std::string::npos) << line;
    }
    EXPECT_THAT(ids.problems, testing::Contains(HasSubstr("已忽略：red\\x1B[31mname\\x07")));
    EXPECT_THAT(ids.problems, testing::Contains(HasSubstr("已忽略：turn\\u202Eed")));
    const std::string shown_value = ids.problems.back().substr(ids.problems.back().find("已忽略：") + 12);
    EXPECT_EQ(shown_value, chinese.substr(0, 78) + "…");
}

TEST(WeChatIds, SettingIdsKeepsEveryOtherLine)
{
    const std::map<std::string, std::string> heirs { { "input_field", wechat_id("o4r") },
        { "moments_entry", "android:id/title2" } };
    const struct {
        const char* what;
        std::string before;
        std::string after;
    } cases[] = {
        { "no file yet", "", "[WeChat]\ninput_field = o4r\nmoments_entry = android:id/title2\n" },
        { "a key replaced, comments and unknown keys kept",
            "; ids after the March update\n[WeChat]\nunread_badge = o_v\n# mine\nINPUT_FIELD = o4q\nfuture_key = x\n",
            "; ids after the March update\n[WeChat]\nunread_badge = o_v\n# mine\ninput_field = o4r\nfuture_key = "
            "x\nmoments_entry = android:id/title2\n" },
        { "new keys at the end of their section, other sections kept", "[WeChat]\nunread_badge = o_v\n\n[Other]\na = 1",
            "[WeChat]\nunread_badge = o_v\ninput_field = o4r\n"
            "moments_entry = android:id/title2\n\n[Other]\na = 1\n" },
        { "Windows line ends", "; x\r\n",
            "; x\r\n\r\n[WeChat]\r\ninput_field = o4r\r\nmoments_entry = android:id/title2\r\n" },
    };
    for (const auto& c : cases) {
        const std::string after = set_wechat_ids(c.before, heirs);
        EXPECT_EQ(after, c.after) << c.what;
        // What was written reads back as those ids.
        const WeChatIds read = apply_wechat_ids(wechat_screens(), after, "wechat_ids.ini");
        EXPECT_EQ(read.screens.input_field.id, wechat_id("o4r")) << c.what;
        EXPECT_EQ(read.screens.moments_entry.id, "android:id/title2") << c.what;
    }
}

} // namespace
} // namespace tolvane
