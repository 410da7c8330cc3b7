// tolvane-cli device check against the phone model, and a run that heals a renamed id:
// every screen the passes use is checked without an effect, a renamed id is named on its
// screen with its heir, and the run uses the heir.
#include "device_check.h"
#include "engine/navigation.h"
#include "engine/passes.h"
#include "engine/wechat_heirs.h"
#include "scene.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace tolvane;

namespace {

using test::Scene;
using test::SceneOptions;
using testing::Contains;
using testing::HasSubstr;
using Lines = std::vector<std::string>;

struct Checked {
    cli::CheckResult result;
    Lines lines;

    // The line of one element ("对话  input_field  找到  ..."), "" when there is none.
    std::string of(const std::string& name) const
    {
        for (const std::string& line : lines) {
            if (line.find("  " + name + "  ") != std::string::npos)
                return line;
        }
        return {};
    }
};

Checked check(Scene& s)
{
    Checked checked;
    checked.result = cli::check_screens(
        *s.device, s.clock, s.run.wechat, [&](const std::string& line) { checked.lines.push_back(line); });
    return checked;
}

// A customer waits with an unread message; the album and Moments have content.
void busy_account(Scene& s)
{
    s.on_home();
    s.phone.add_message("张伟", "你好");
    s.phone.add_post("陈静", "新品上架", false);
    s.later();
}

class DeviceCheck : public testing::TestWithParam<int> { };

TEST_P(DeviceCheck, ReachesEveryScreenWithoutAnEffect)
{
    Scene s(SceneOptions { .sdk = GetParam() });
    busy_account(s);
    const Checked checked = check(s);
    EXPECT_EQ(checked.result.status, 0) << testing::PrintToString(checked.lines);
    for (const char* name : { "chat_title", "chat_back", "input_field", "more_button", "up_indicator", "album_entry",
             "file_entry", "picture_mark", "album_send", "album_back", "phone_files", "browse_button", "picker_search",
             "search_field", "new_friends_entry", "moments_back" })
        EXPECT_THAT(checked.of(name), HasSubstr("  找到  ")) << name;
    EXPECT_THAT(checked.of("confirm_send"), HasSubstr("未检查（发送文件时才出现"));
    EXPECT_THAT(checked.of("done_button"), HasSubstr("未检查（通过好友申请时才出现"));
    // Nothing sent, nothing ticked, and WeChat back on its home screen.
    EXPECT_TRUE(s.phone.sent().empty());
    EXPECT_TRUE(s.at_home());
    // The customer's message is still unread: the pass answers it.
    auto_response(s.run, *s.device);
    EXPECT_EQ(s.sent_to("张伟"), Lines { "text:您好，在的" });
}

INSTANTIATE_TEST_SUITE_P(Sdk, DeviceCheck, testing::Values(23, 28));

TEST(DeviceCheckChats, WalksAChatNotARowThatOpensAList)
{
    Scene s;
    busy_account(s);
    // A pinned 订阅号消息 without a badge is the list's first quiet row.
    s.phone.pin_chat("订阅号消息", true);
    s.later();
    const Checked checked = check(s);
    EXPECT_EQ(checked.result.status, 0) << testing::PrintToString(checked.lines);
    EXPECT_THAT(checked.of("input_field"), HasSubstr("  找到  "));
    EXPECT_EQ(s.phone.report()["list_rows"]["订阅号消息"]["opened"], 0);
}

TEST(DeviceCheckChats, OpensNoChatWithAnUnreadBadgeEvenWhenItsIdChanged)
{
    Scene s;
    s.on_home();
    // Every row has an unread badge (the rows that open lists too), and the badge shows under
    // an id the table does not know.
    for (const char* chat : { "陈静", "刘洋", "采购群", "王芳", "李娜", "张伟", "微信团队", "文件传输助手" })
        s.phone.add_message(chat, "在吗");
    for (const char* row : { "服务通知", "订阅号消息" })
        s.phone.set_list_row(row, 1, false);
    s.phone.with_faults([](phonesim::Faults& f) { f.renamed_ids["com.tencent.mm:id/o_u"] = "com.tencent.mm:id/o_v"; });
    s.later();
    const Checked checked = check(s);
    EXPECT_THAT(checked.of("input_field"), HasSubstr("未检查（对话列表中没有可打开的无未读消息对话"));
    s.phone.with_faults([](phonesim::Faults& f) { f.renamed_ids.clear(); });
    auto_response(s.run, *s.device);
    EXPECT_EQ(s.phone.sent().size(), 7u); // every chat but the muted group still unread
}

// One id of each screen renamed: the check names it missing on its screen, with its heir
// where the element has a mark to be recognised by.
struct Renamed {
    const char* id;
    const char* element;
    const char* finding;
};

class RenamedId : public testing::TestWithParam<std::tuple<int, Renamed>> { };

TEST_P(RenamedId, IsNamedOnItsScreen)
{
    const auto& [sdk, renamed] = GetParam();
    Scene s(SceneOptions { .sdk = sdk });
    busy_account(s);
    s.phone.with_faults([&](phonesim::Faults& f) {
        f.renamed_ids[wechat_id(renamed.id)] = wechat_id(std::string(renamed.id) + "_new");
    });
    s.later();
    const Checked checked = check(s);
    EXPECT_EQ(checked.result.status, 1);
    EXPECT_THAT(checked.of(renamed.element), HasSubstr("缺少"));
    EXPECT_THAT(checked.of(renamed.element), HasSubstr(renamed.finding));
    EXPECT_TRUE(s.phone.sent().empty());
}

std::string renamed_name(const testing::TestParamInfo<std::tuple<int, Renamed>>& info)
{
    return std::get<1>(info.param).element + std::string("_sdk") + std::to_string(std::get<0>(info.param));
}

INSTANTIATE_TEST_SUITE_P(EachScreen, RenamedId,
    testing::Combine(testing::Values(23, 28),
        testing::Values(Renamed { "osw", "home_title_bar", "没有可辨认的文字或描述" },
            Renamed { "obn", "chat_title", "没有可辨认的文字或描述" },
            Renamed { "o4q", "input_field", "id 已变：o4q → o4q_new" },
            Renamed { "actionbar_up_indicator", "up_indicator", "id 已变" },
            Renamed { "kaq", "album_send", "id 已变：kaq → kaq_new" },
            Renamed { "b5i", "album_back", "id 已变：b5i → b5i_new" },
            Renamed { "g_9", "new_friends_entry", "没有可辨认的文字或描述" },
            Renamed { "actionbar_up_indicator_btn", "up_indicator_button", "id 已变" },
            Renamed { "d3n", "new_friends_list", "" }, Renamed { "mec", "moments_back", "id 已变：mec → mec_new" })),
    renamed_name);

} // namespace

namespace {

const std::string healed_input_field = "元素 id 已变：input_field o4q → o4q_new，本次运行已改用新 id；"
                                       "`tolvane-cli device check --fix` 可写入 wechat_ids.ini";

class IdHealing : public testing::TestWithParam<int> { };

TEST_P(IdHealing, ARunAnswersThroughARenamedInputFieldWithOneLine)
{
    Scene s(SceneOptions { .sdk = GetParam() });
    s.on_home();
    IdHealer healer(s.sink, s.clock, s.run.wechat);
    s.device->set_id_repair(healer.as_repair());
    s.phone.with_faults([](phonesim::Faults& f) { f.renamed_ids[wechat_id("o4q")] = wechat_id("o4q_new"); });
    s.phone.add_message("张伟", "你好");
    s.later();
    auto_response(s.run, *s.device);
    back_to_index(s.run, *s.device);
    s.phone.add_message("李娜", "你好");
    auto_response(s.run, *s.device);
    EXPECT_EQ(s.sent_to("张伟"), Lines { "text:您好，在的" });
    EXPECT_EQ(s.sent_to("李娜"), Lines { "text:您好，在的" });
    EXPECT_EQ(std::count(s.sink.lines.begin(), s.sink.lines.end(), healed_input_field), 1);
    EXPECT_THAT(s.sink.events, Contains(RunEvent(events::IdHealed { "input_field", "o4q", "o4q_new" })));
}

TEST_P(IdHealing, RenamedTabLabelsAreHealedOnTheHomeScreen)
{
    Scene s(SceneOptions { .sdk = GetParam() });
    s.on_home();
    IdHealer healer(s.sink, s.clock, s.run.wechat);
    s.device->set_id_repair(healer.as_repair());
    s.phone.with_faults([](phonesim::Faults& f) { f.renamed_ids[wechat_id("icon_tv")] = wechat_id("icon_tv2"); });
    s.phone.add_message("张伟", "你好");
    s.later();
    const auto started = s.clock.steady_now();
    back_to_index(s.run, *s.device);
    EXPECT_LT(s.clock.steady_now() - started, std::chrono::seconds(5));
    auto_response(s.run, *s.device);
    EXPECT_EQ(s.sent_to("张伟"), Lines { "text:您好，在的" });
    EXPECT_EQ(healer.healed(), (std::map<std::string, std::string> { { "home_marker", wechat_id("icon_tv2") } }));
}

TEST_P(IdHealing, AnElementWithoutAMarkStaysMissing)
{
    // The badge's text is a count: nothing to recognise its heir by.
    Scene s(SceneOptions { .sdk = GetParam() });
    s.on_home();
    IdHealer healer(s.sink, s.clock, s.run.wechat);
    s.device->set_id_repair(healer.as_repair());
    s.phone.with_faults([](phonesim::Faults& f) { f.renamed_ids[wechat_id("o_u")] = wechat_id("o_u2"); });
    s.phone.add_message("张伟", "你好");
    s.later();
    auto_response(s.run, *s.device);
    EXPECT_TRUE(s.phone.sent().empty());
    EXPECT_TRUE(healer.healed().empty());
    EXPECT_TRUE(s.device->renamed_ids().empty());
    // WeChat counts the message the list shows no badge for: the operator is told what to
    // do, once an hour, however many cycles find nothing.
    const auto hints = [&] {
        return std::count_if(s.sink.lines.begin(), s.sink.lines.end(), [](const std::string& line) {
            return line.starts_with("微信界面可能已更新：unread_badge 找不到，请运行 tolvane-cli device check")
                && line.ends_with("（微信显示有 1 条未读消息，对话列表中却没有未读标记）");
        });
    };
    EXPECT_EQ(hints(), 1);
    for (int cycle = 0; cycle < 3; ++cycle) {
        back_to_index(s.run, *s.device);
        auto_response(s.run, *s.device);
    }
    EXPECT_EQ(hints(), 1);
    s.clock.advance(std::chrono::hours(1));
    back_to_index(s.run, *s.device);
    auto_response(s.run, *s.device);
    EXPECT_EQ(hints(), 2);
}

INSTANTIATE_TEST_SUITE_P(Sdk, IdHealing, testing::Values(23, 28));

} // namespace
