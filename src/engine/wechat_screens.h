#pragma once
// WeChat's vocabulary: every element the automation looks for on WeChat's screens (and on
// the two Android screens it passes through, the gallery and the document picker), each
// under a name that says what it is on the screen, with the screen it shows on and how it
// is found. The passes name elements only through this table, so an element that WeChat
// renames is mended here, or for one run by changing a copy of the table, and nowhere else.
// Plain data: copied, walked and changed freely; a run reads its copy on the task thread.
#include "device/selector.h"

#include <string>
#include <string_view>
#include <vector>

namespace tolvane {

inline constexpr const char* wechat_package = "com.tencent.mm";
inline constexpr const char* gallery_package = "com.android.gallery3d";

// WeChat's element ids are written "com.tencent.mm:id/{name}".
std::string wechat_id(std::string_view name);

enum class Screen {
    home,
    chat_list,
    chat,
    more_panel,
    album,
    file_chooser,
    phone_files,
    document_picker,
    contacts,
    new_friends,
    friend_verification,
    discover,
    moments,
    gallery,
    chat_search, // WeChat's search, opened from the chat list
};

// The form in which an element is asked for. A failed wait names the query in its message
// and the device evaluates a Selector without XPath, so each element keeps one form.
enum class QueryForm { selector, xpath };

// How the element is recognised when WeChat has given it another id: by its widget class
// and a text or description that the update left as it was, or, for an input field, as the
// only widget of its class on its screen. An element without a mark is never healed.
struct HeirMark {
    std::string widget; // "android.widget.TextView"; empty: no mark
    std::string text;
    std::string description;
    bool only_of_its_class = false;

    bool empty() const { return widget.empty() || (text.empty() && description.empty() && !only_of_its_class); }
};

struct ScreenElement {
    std::string name; // as in the table: "unread_badge"
    Screen screen; // where it shows
    QueryForm form;
    std::string id; // the full resource id; empty when not found by id
    std::string text; // the exact text; empty when not found by text
    std::string description; // the exact content description; empty when not found by it
    // XPath steps from the element found by the attributes above to the one meant
    // ("/android.widget.LinearLayout[1]"); for an element found by its place alone (no
    // attribute), the whole query.
    std::string steps;
    HeirMark heir;

    // As a Selector: by id, id and text, text, or description. Throws std::logic_error for
    // an element that only an XPath query can name (steps, or text with description).
    Selector selector() const;
    // As an XPath query, e.g. //*[@resource-id="com.tencent.mm:id/o_u"].
    XPath query() const;
};

// A dialog that can stand in front of the screens the passes expect, and how it is closed.
struct PopupDialog {
    std::string name; // for the log
    // The package of the dialog's window: a pop-up is only taken for one when its sign
    // stands in a window of its own (smaller than the screen) drawn by this package.
    std::string package;
    ScreenElement sign; // its presence means the dialog is in front
    ScreenElement close; // tapped to close it
};

struct WeChatScreens {
    // Home screen: the title bar and the tab bar gate the passes of a cycle; the tab labels.
    ScreenElement home_title_bar;
    ScreenElement home_tab_bar;
    ScreenElement chats_tab;
    ScreenElement contacts_tab;
    ScreenElement discover_tab;
    ScreenElement home_marker; // the "我" tab: its presence means the home screen
    // The unread total of the chats: the title "微信(N)" while the chats tab shows, and the
    // chats tab's badge.
    ScreenElement chats_title;
    ScreenElement chats_tab_badge;
    // The controls that lead out of WeChat's inner screens, in the order they are tried.
    ScreenElement up_indicator;
    ScreenElement up_indicator_button;
    ScreenElement moments_back;
    ScreenElement album_back;
    // Chat list and chat.
    ScreenElement unread_badge; // its row is the parent of its parent's parent
    ScreenElement chat_name; // the contact's name in a row of the chat list
    ScreenElement chat_title; // the open chat's name
    ScreenElement message_text; // a text message's words
    // Each message shows its sender's avatar: on the left for the other side, on the right
    // for our own. A message's bubble lies beside its avatar.
    ScreenElement message_avatar;
    ScreenElement message_picture;
    ScreenElement message_file_name; // the name on a file message's card
    ScreenElement chat_back;
    ScreenElement input_field;
    ScreenElement send_button;
    ScreenElement more_button; // opens the panel of more functions
    // Sending a picture or a file.
    ScreenElement album_entry;
    ScreenElement picture_mark; // the first one marks the album's newest picture
    ScreenElement album_send;
    ScreenElement file_entry; // on the panel's second page
    ScreenElement phone_files;
    ScreenElement browse_button; // opens Android's document picker
    ScreenElement picker_search;
    ScreenElement search_field; // found by its hint
    ScreenElement file_thumbnail; // the first one is the first file found
    ScreenElement picker_file_title; // a file's name, in list and grid view; the text is the file's
    ScreenElement confirm_send;
    // Opening a chat by its name: the chat list's search button, the search screen's field.
    ScreenElement chats_search;
    ScreenElement search_input;
    // Friend requests.
    ScreenElement new_friends_entry;
    ScreenElement new_friends_badge; // the count of pending requests on that entry
    ScreenElement new_friends_list; // shows while the list of requests is in front
    ScreenElement accept_button;
    ScreenElement done_button;
    // Moments.
    ScreenElement moments_entry;
    ScreenElement post_menu; // the two-dot button of a post
    ScreenElement post_author; // a post's author, above its text and its menu
    ScreenElement post_text;
    ScreenElement like_button;
    ScreenElement unlike_button; // in place of the like button on a post liked already
    ScreenElement feed_loading;
    // The gallery, refreshed at the start of a run.
    ScreenElement gallery_menu;
    ScreenElement gallery_refresh;

    // Dialogs that stand in the way of the passes, closed when found, in the order tried.
    std::vector<PopupDialog> popups;
    // The names of the chat list's rows that open a list, not a chat ("订阅号消息",
    // "折叠的群聊", ...): they carry unread badges (a count or a red dot) like chats, but no
    // customer is behind them.
    std::vector<std::string> list_rows;

    bool is_list_row(std::string_view name) const;
};

// The table as built in.
const WeChatScreens& wechat_screens();

// Every element of the table, in table order: for checks against a live screen and for
// changing ids by name.
std::vector<const ScreenElement*> screen_elements(const WeChatScreens& screens);
std::vector<ScreenElement*> screen_elements(WeChatScreens& screens);
// For an element that its screen shows only at times (a badge with no unread chat, a like
// button before its menu is open), why it may be absent; nullptr for one always shown.
const char* shown_at_times(std::string_view name);

// The element of that name; nullptr when the table has none.
const ScreenElement* find_screen_element(const WeChatScreens& screens, std::string_view name);

} // namespace tolvane
