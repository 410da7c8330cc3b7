// Friend requests: "新的朋友" (FMessageConversationUI), "通过朋友验证"
// (SayHiWithSnsPermissionUI) and, on versions that go there after "完成", the new
// contact's page (ContactInfoUI).
#include "screens.h"

namespace phonesim {

using namespace screen;

namespace {

// One 136 px row of a request (name d3w, message d3x) with Button d3t "接受" or TextView
// d3u "已添加".
void request_row(Phone::State& s, int i, int y, UiNode& list)
{
    const FriendRequest& r = s.requests[static_cast<std::size_t>(i)];
    UiNode& row = list.add(RL, { 0, y, W, y + 136 }, mm("d3r"));
    row.clickable = true;
    row.add(IV, { 24, y + 24, 112, y + 112 }, mm("d3s")).desc = r.name + "头像";
    UiNode& col = row.add(LL, { 136, y + 24, 540, y + 112 });
    col.add(TV, { 136, y + 24, 540, y + 64 }, mm("d3w"), r.name);
    col.add(TV, { 136, y + 72, 540, y + 108 }, mm("d3x"), r.message);
    const Rect button { 560, y + 40, 696, y + 96 };
    if (r.accepted)
        row.add(TV, button, mm("d3u"), "已添加");
    else
        row.add(BT, button, mm("d3t"), "接受").on_tap([&s, i] {
            Screen v;
            v.request = i;
            s.push(wechat_package, verify_friend_screen, v);
        });
}

// ListView d3n: a search row, "近三天", then the requests.
void build_new_friends(Phone::State& s, Screen& sc, UiNode& root)
{
    UiNode& frame = wechat_frames(root);
    UiNode& bar = action_bar(s, frame, mm("gfq"), mm("actionbar_up_indicator_btn"), "新的朋友");
    bar.add(TV, { 544, 64, 704, 128 }, mm("gfr"), "添加朋友").clickable = true;
    int y = 0;
    UiNode& list = s.add_list(sc, frame, LV, mm("d3n"), y);
    UiNode& search = list.add(LL, { 0, y, W, y + 120 }, mm("d3o"));
    search.clickable = true;
    search.add(TV, { 96, y + 40, 600, y + 80 }, mm("d3p"), "微信号/手机号");
    list.add(TV, { 24, y + 120, W, y + 180 }, mm("d3q"), "近三天");
    for (std::size_t i = 0; i < s.requests.size(); ++i)
        request_row(s, static_cast<int>(i), y + 180 + static_cast<int>(i) * 136, list);
}

// "完成" (e2r) accepts; then WeChat returns to the list, or (switch after_accept=contact)
// shows the new contact's page in place of this one.
void build_verify_friend(Phone::State& s, Screen& sc, UiNode& root)
{
    UiNode& frame = wechat_frames(root);
    UiNode& bar = action_bar(s, frame, mm("gfq"), mm("actionbar_up_indicator_btn"), "通过朋友验证");
    const int idx = sc.request;
    bar.add(BT, { 592, 64, 704, 128 }, mm("e2r"), "完成").on_tap([&s, idx] {
        FriendRequest& r = s.requests[static_cast<std::size_t>(idx)];
        r.accepted_here = r.accepted_here || !r.accepted;
        r.accepted = true;
        s.pop(wechat_package);
        if (s.faults->after_accept != "contact")
            return;
        Screen contact;
        contact.request = idx;
        s.push(wechat_package, contact_screen, contact);
    });
    UiNode& col = frame.add("android.widget.ScrollView", { 0, 144, W, H }, mm("e2s")).add(LL, { 0, 144, W, 900 });
    col.add(TV, { 32, 170, 400, 210 }, mm("e2t"), "设置备注");
    UiNode& remark = col.add(ET, { 32, 220, 688, 300 }, mm("e2u"), s.requests[static_cast<std::size_t>(idx)].name);
    remark.focusable = true;
    remark.max_length = 16;
    col.add(TV, { 32, 340, 400, 380 }, mm("e2t"), "标签");
    col.add(TV, { 32, 400, 688, 460 }, mm("e2v"), "添加标签");
    col.add(TV, { 32, 500, 400, 540 }, mm("e2t"), "朋友权限");
    int y = 560;
    for (const char* label : { "聊天、朋友圈、微信运动等", "仅聊天" }) {
        UiNode& choice = col.add(RL, { 0, y, W, y + 90 });
        choice.clickable = true;
        choice.add(TV, { 32, y + 24, 600, y + 64 }, {}, label);
        y += 100;
    }
}

// The contact's page: back (content-desc "返回"), the name and WeChat id, "发消息".
void build_contact(Phone::State& s, Screen& sc, UiNode& root)
{
    const FriendRequest& r = s.requests[static_cast<std::size_t>(sc.request)];
    UiNode& frame = wechat_frames(root);
    action_bar(s, frame, mm("gfq"), mm("actionbar_up_indicator_btn"), "");
    UiNode& list = frame.add(LV, { 0, 144, W, H }, mm("c6r"));
    UiNode& head = list.add(LL, { 0, 144, W, 400 }, mm("c6s"));
    head.add(IV, { 40, 184, 200, 344 }, mm("c6t")).desc = r.name + "头像";
    head.add(TV, { 232, 200, 680, 250 }, mm("c6u"), r.name);
    head.add(TV, { 232, 260, 680, 300 }, mm("c6v"), "微信号：wxid_" + std::to_string(sc.request + 1000));
    list.add(TV, { 0, 420, W, 520 }, mm("c6w"), "朋友圈").clickable = true;
    UiNode& send = list.add(LL, { 0, 560, W, 660 }, mm("c6x"));
    send.clickable = true;
    send.add(TV, { 300, 590, 420, 630 }, {}, "发消息");
    UiNode& call = list.add(LL, { 0, 660, W, 760 }, mm("c6y"));
    call.clickable = true;
    call.add(TV, { 280, 690, 440, 730 }, {}, "音视频通话");
}

} // namespace

constexpr ScreenType new_friends_screen = complete({
    .name = "new_friends",
    .activity = "com.tencent.mm/com.tencent.mm.plugin.subapp.ui.friend.FMessageConversationUI",
    .build = build_new_friends,
    .list = { 0, 144, W, H },
    .content_height = [](const Phone::State& s, const Screen&) -> std::optional<int> {
        return 120 + 60 + static_cast<int>(s.requests.size()) * 136;
    },
});

constexpr ScreenType verify_friend_screen = complete({
    .name = "verify_friend",
    .activity = "com.tencent.mm/com.tencent.mm.plugin.profile.ui.SayHiWithSnsPermissionUI",
    .build = build_verify_friend,
});

constexpr ScreenType contact_screen = complete({
    .name = "contact",
    .activity = "com.tencent.mm/com.tencent.mm.plugin.profile.ui.ContactInfoUI",
    .build = build_contact,
});

} // namespace phonesim
