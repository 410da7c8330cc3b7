#include "engine/wechat_screens.h"

#include <algorithm>
#include <array>
#include <stdexcept>

namespace tolvane {

namespace {

ScreenElement by_id(const char* name, Screen screen, QueryForm form, std::string id)
{
    return { name, screen, form, std::move(id), {}, {}, {}, {} };
}

ScreenElement by_id_and_text(const char* name, Screen screen, std::string id, std::string text)
{
    return { name, screen, QueryForm::selector, std::move(id), std::move(text), {}, {}, {} };
}

ScreenElement by_text(const char* name, Screen screen, QueryForm form, std::string text)
{
    return { name, screen, form, {}, std::move(text), {}, {}, {} };
}

ScreenElement by_description(const char* name, Screen screen, QueryForm form, std::string description)
{
    return { name, screen, form, {}, {}, std::move(description), {}, {} };
}

ScreenElement by_place(const char* name, Screen screen, std::string query)
{
    return { name, screen, QueryForm::xpath, {}, {}, {}, std::move(query), {} };
}

constexpr const char* text_view = "android.widget.TextView";
constexpr const char* linear_layout = "android.widget.LinearLayout";

// The element, recognisable after a renaming by its class and its text.
ScreenElement heir_by_text(ScreenElement element, const char* widget, std::string text)
{
    element.heir = { widget, std::move(text), {}, false };
    return element;
}

// The same by its description: the back controls, all "返回".
ScreenElement heir_by_description(ScreenElement element, const char* widget, std::string description)
{
    element.heir = { widget, {}, std::move(description), false };
    return element;
}

constexpr QueryForm selector = QueryForm::selector;
constexpr QueryForm xpath = QueryForm::xpath;

// The system's dialogs carry Android's own ids; WeChat's prompt is known by its button.
// Order matters: the not-responding window also holds aerr_close, so it comes first.
std::vector<PopupDialog> popup_dialogs()
{
    auto same = [](const char* name, const char* package, ScreenElement element) {
        return PopupDialog { name, package, element, element };
    };
    return {
        same("微信版本更新提示", wechat_package, by_text("update_later", Screen::home, selector, "以后再说")),
        // Android 7 and later: "等待" keeps the app; "关闭应用" would kill WeChat.
        same("应用无响应", "android", by_id("anr_wait", Screen::home, selector, "android:id/aerr_wait")),
        // Android 6: the same window as an AlertDialog, "等待" on its negative button.
        same("应用无响应", "android", by_id_and_text("anr_wait_button", Screen::home, "android:id/button2", "等待")),
        // The app crashed (Android 7 and later): closing the window lets WeChat be started again.
        same("应用已停止运行", "android", by_id("crash_close", Screen::home, selector, "android:id/aerr_close")),
    };
}

// Subscriptions, folded (muted) groups, notifications of mini-programs and services, and
// the plugins that post to the chat list.
std::vector<std::string> list_row_names()
{
    return { "订阅号消息", "折叠的群聊", "服务通知", "服务号消息", "微信运动", "腾讯新闻", "QQ邮箱提醒" };
}

// The badge on the chats tab: its label's tab holds it.
ScreenElement chats_tab_badge()
{
    ScreenElement badge = by_id_and_text("chats_tab_badge", Screen::chat_list, wechat_id("icon_tv"), "微信");
    badge.form = xpath;
    badge.steps = "/../..//*[@resource-id=\"" + wechat_id("kmv") + "\"]";
    return badge;
}

ScreenElement chat_back()
{
    ScreenElement back = by_id("chat_back", Screen::chat, xpath, wechat_id("cob"));
    back.steps = "/android.widget.LinearLayout[1]";
    return back;
}

// The only place to type in a chat; its text is the draft, so it has no mark of its own.
ScreenElement input_field()
{
    ScreenElement field = by_id("input_field", Screen::chat, selector, wechat_id("o4q"));
    field.heir = { "android.widget.EditText", {}, {}, true };
    return field;
}

ScreenElement new_friends_badge()
{
    ScreenElement badge = by_id("new_friends_badge", Screen::contacts, xpath, wechat_id("g_9"));
    badge.steps = "//*[@resource-id=\"" + wechat_id("kmv") + "\"]";
    return badge;
}

// The title bar's text while the chats tab shows: "微信", or "微信(N)" with unread messages.
ScreenElement chats_title()
{
    ScreenElement title = by_id("chats_title", Screen::chat_list, xpath, wechat_id("osw"));
    title.steps = "//*[starts-with(@text,\"微信\")]";
    return title;
}

WeChatScreens built_in()
{
    return WeChatScreens {
        .home_title_bar = by_id("home_title_bar", Screen::home, selector, wechat_id("osw")),
        .home_tab_bar = by_id("home_tab_bar", Screen::home, selector, wechat_id("d2h")),
        .chats_tab
        = heir_by_text(by_id_and_text("chats_tab", Screen::home, wechat_id("icon_tv"), "微信"), text_view, "微信"),
        .contacts_tab = by_text("contacts_tab", Screen::home, xpath, "通讯录"),
        .discover_tab = by_text("discover_tab", Screen::home, xpath, "发现"),
        .home_marker
        = heir_by_text(by_id_and_text("home_marker", Screen::home, wechat_id("icon_tv"), "我"), text_view, "我"),
        .chats_title = chats_title(),
        .chats_tab_badge = chats_tab_badge(),
        .up_indicator = heir_by_description(
            by_id("up_indicator", Screen::chat, selector, wechat_id("actionbar_up_indicator")), linear_layout, "返回"),
        .up_indicator_button = heir_by_description(
            by_id("up_indicator_button", Screen::new_friends, selector, wechat_id("actionbar_up_indicator_btn")),
            linear_layout, "返回"),
        .moments_back = heir_by_description(
            by_id("moments_back", Screen::moments, selector, wechat_id("mec")), linear_layout, "返回"),
        .album_back
        = heir_by_description(by_id("album_back", Screen::album, selector, wechat_id("b5i")), linear_layout, "返回"),
        .unread_badge = by_id("unread_badge", Screen::chat_list, xpath, wechat_id("o_u")),
        .chat_name = by_id("chat_name", Screen::chat_list, xpath, wechat_id("kbq")),
        .chat_title = by_id("chat_title", Screen::chat, xpath, wechat_id("obn")),
        .message_text = by_id("message_text", Screen::chat, xpath, wechat_id("bkl")),
        .message_avatar = by_id("message_avatar", Screen::chat, xpath, wechat_id("bk1")),
        .message_picture = by_id("message_picture", Screen::chat, xpath, wechat_id("bkm")),
        .message_file_name = by_id("message_file_name", Screen::chat, xpath, wechat_id("bkq")),
        .chat_back = chat_back(),
        .input_field = input_field(),
        .send_button
        = heir_by_text(by_id("send_button", Screen::chat, selector, wechat_id("bql")), "android.widget.Button", "发送"),
        .more_button = by_description("more_button", Screen::chat, xpath, "更多功能按钮，已折叠"),
        .album_entry = by_text("album_entry", Screen::more_panel, xpath, "相册"),
        .picture_mark = by_id("picture_mark", Screen::album, xpath, wechat_id("jdh")),
        // Its text counts the marked pictures once one is: recognised before that only.
        .album_send
        = heir_by_text(by_id("album_send", Screen::album, xpath, wechat_id("kaq")), "android.widget.Button", "发送"),
        .file_entry = by_text("file_entry", Screen::more_panel, xpath, "文件"),
        .phone_files = by_text("phone_files", Screen::file_chooser, xpath, "手机文件"),
        .browse_button = by_text("browse_button", Screen::phone_files, xpath, "选取"),
        .picker_search = by_description("picker_search", Screen::document_picker, xpath, "搜索"),
        // The hint ends in the one-character ellipsis, not in three full stops.
        .search_field = by_text("search_field", Screen::document_picker, xpath, "搜索…"),
        .file_thumbnail
        = by_id("file_thumbnail", Screen::document_picker, xpath, "com.android.documentsui:id/thumbnail"),
        .picker_file_title = by_id("picker_file_title", Screen::document_picker, selector, "android:id/title"),
        .confirm_send = by_text("confirm_send", Screen::chat, xpath, "发送"),
        .chats_search = by_description("chats_search", Screen::chat_list, xpath, "搜索"),
        // The only field of the search screen; its id has changed with WeChat's versions.
        .search_input = by_place("search_input", Screen::chat_search, "//android.widget.EditText"),
        .new_friends_entry = by_id("new_friends_entry", Screen::contacts, selector, wechat_id("g_9")),
        .new_friends_badge = new_friends_badge(),
        .new_friends_list = by_id("new_friends_list", Screen::new_friends, selector, wechat_id("d3n")),
        .accept_button = by_text("accept_button", Screen::new_friends, xpath, "接受"),
        .done_button = by_text("done_button", Screen::friend_verification, xpath, "完成"),
        .moments_entry = heir_by_text(
            by_id_and_text("moments_entry", Screen::discover, "android:id/title", "朋友圈"), text_view, "朋友圈"),
        .post_menu = by_id("post_menu", Screen::moments, selector, wechat_id("r2")),
        .post_author = by_id("post_author", Screen::moments, selector, wechat_id("fw5")),
        .post_text = by_id("post_text", Screen::moments, selector, wechat_id("ho8")),
        .like_button = by_text("like_button", Screen::moments, xpath, "赞"),
        .unlike_button = by_text("unlike_button", Screen::moments, selector, "取消"),
        .feed_loading = by_text("feed_loading", Screen::moments, selector, "正在加载..."),
        .gallery_menu = by_description("gallery_menu", Screen::gallery, selector, "更多选项"),
        .gallery_refresh = by_place("gallery_refresh", Screen::gallery,
            "//android.widget.ListView/android.widget.LinearLayout[3]/android.widget.LinearLayout[1]/"
            "android.widget.RelativeLayout[1]"),
        .popups = popup_dialogs(),
        .list_rows = list_row_names(),
    };
}

using Member = ScreenElement WeChatScreens::*;

// Every element member, in declaration order.
constexpr std::array members {
    &WeChatScreens::home_title_bar,
    &WeChatScreens::home_tab_bar,
    &WeChatScreens::chats_tab,
    &WeChatScreens::contacts_tab,
    &WeChatScreens::discover_tab,
    &WeChatScreens::home_marker,
    &WeChatScreens::chats_title,
    &WeChatScreens::chats_tab_badge,
    &WeChatScreens::up_indicator,
    &WeChatScreens::up_indicator_button,
    &WeChatScreens::moments_back,
    &WeChatScreens::album_back,
    &WeChatScreens::unread_badge,
    &WeChatScreens::chat_name,
    &WeChatScreens::chat_title,
    &WeChatScreens::message_text,
    &WeChatScreens::message_avatar,
    &WeChatScreens::message_picture,
    &WeChatScreens::message_file_name,
    &WeChatScreens::chat_back,
    &WeChatScreens::input_field,
    &WeChatScreens::send_button,
    &WeChatScreens::more_button,
    &WeChatScreens::album_entry,
    &WeChatScreens::picture_mark,
    &WeChatScreens::album_send,
    &WeChatScreens::file_entry,
    &WeChatScreens::phone_files,
    &WeChatScreens::browse_button,
    &WeChatScreens::picker_search,
    &WeChatScreens::search_field,
    &WeChatScreens::file_thumbnail,
    &WeChatScreens::picker_file_title,
    &WeChatScreens::confirm_send,
    &WeChatScreens::chats_search,
    &WeChatScreens::search_input,
    &WeChatScreens::new_friends_entry,
    &WeChatScreens::new_friends_badge,
    &WeChatScreens::new_friends_list,
    &WeChatScreens::accept_button,
    &WeChatScreens::done_button,
    &WeChatScreens::moments_entry,
    &WeChatScreens::post_menu,
    &WeChatScreens::post_author,
    &WeChatScreens::post_text,
    &WeChatScreens::like_button,
    &WeChatScreens::unlike_button,
    &WeChatScreens::feed_loading,
    &WeChatScreens::gallery_menu,
    &WeChatScreens::gallery_refresh,
};

// An element added to the struct but not to the list above fails here.
static_assert(sizeof(WeChatScreens)
    == members.size() * sizeof(ScreenElement) + sizeof(std::vector<PopupDialog>) + sizeof(std::vector<std::string>));

// An attribute test of an XPath predicate; the values of the table hold no quote.
std::string attribute(const char* name, const std::string& value)
{
    return std::string("[@") + name + "=\"" + value + "\"]";
}

} // namespace

std::string wechat_id(std::string_view name)
{
    return std::string(wechat_package) + ":id/" + std::string(name);
}

Selector ScreenElement::selector() const
{
    if (steps.empty()) {
        if (!id.empty() && !text.empty() && description.empty())
            return Selector::id_and_text(id, text);
        if (!id.empty() && text.empty() && description.empty())
            return Selector::id(id);
        if (id.empty() && !text.empty() && description.empty())
            return Selector::text(text);
        if (id.empty() && text.empty() && !description.empty())
            return Selector::description(description);
    }
    throw std::logic_error("element " + name + " cannot be named by a selector");
}

XPath ScreenElement::query() const
{
    std::string predicates;
    if (!id.empty())
        predicates += attribute("resource-id", id);
    if (!text.empty())
        predicates += attribute("text", text);
    if (!description.empty())
        predicates += attribute("content-desc", description);
    if (predicates.empty())
        return XPath(steps);
    return XPath("//*" + predicates + steps);
}

bool WeChatScreens::is_list_row(std::string_view name) const
{
    return std::find(list_rows.begin(), list_rows.end(), name) != list_rows.end();
}

const WeChatScreens& wechat_screens()
{
    static const WeChatScreens table = built_in();
    return table;
}

std::vector<const ScreenElement*> screen_elements(const WeChatScreens& screens)
{
    std::vector<const ScreenElement*> all;
    for (Member member : members)
        all.push_back(&(screens.*member));
    return all;
}

std::vector<ScreenElement*> screen_elements(WeChatScreens& screens)
{
    std::vector<ScreenElement*> all;
    for (Member member : members)
        all.push_back(&(screens.*member));
    return all;
}

const char* shown_at_times(std::string_view name)
{
    static constexpr std::pair<std::string_view, const char*> notes[] = {
        { "unread_badge", "有未读对话时才出现" },
        { "chats_tab_badge", "有未读消息时才出现" },
        { "message_text", "对话中有文字消息时才出现" },
        { "message_avatar", "对话中有消息时才出现" },
        { "message_picture", "对话中有图片消息时才出现" },
        { "message_file_name", "对话中有文件消息时才出现" },
        { "send_button", "输入框中有文字时才出现" },
        { "picture_mark", "相册中有图片时才出现" },
        { "file_thumbnail", "文件选取器以网格显示文件时才出现" },
        { "picker_file_title", "文件选取器列出文件时才出现" },
        { "new_friends_badge", "有新的好友申请时才出现" },
        { "accept_button", "有待通过的好友申请时才出现" },
        { "post_menu", "朋友圈有动态时才出现" },
        { "like_button", "点开动态的菜单后才出现" },
        { "unlike_button", "点开已赞动态的菜单后才出现" },
        { "feed_loading", "朋友圈加载时才出现" },
    };
    for (const auto& [element, note] : notes) {
        if (element == name)
            return note;
    }
    return nullptr;
}

const ScreenElement* find_screen_element(const WeChatScreens& screens, std::string_view name)
{
    for (const ScreenElement* element : screen_elements(screens)) {
        if (element->name == name)
            return element;
    }
    return nullptr;
}

} // namespace tolvane
