// Moments (SnsTimeLineUI): the header with the loading text, the posts newest first with
// their two-dot menu button, and the menu of one post ("赞"/"取消", "评论").
#include "screens.h"

namespace phonesim {

using namespace screen;

namespace {

int post_height(const Post& p)
{
    return p.liked ? 308 : 260;
}

void header(Phone::State& s, Screen& sc, int y, const Rect& area, UiNode& list)
{
    UiNode* head = clipped_child(list, FL, { 0, y, W, y + 400 }, area, mm("fzg"));
    if (!head)
        return;
    if (UiNode* cover = clipped_child(*head, IV, { 0, y, W, y + 340 }, area, mm("fzh")))
        cover->desc = "朋友圈封面";
    clipped_child(*head, TV, { 300, y + 300, 560, y + 340 }, area, mm("fzi"), "小舟客服");
    if (UiNode* me = clipped_child(*head, IV, { 576, y + 280, 696, y + 400 }, area, mm("fzj")))
        me->desc = "我的头像";
    if (s.now() < sc.loading_until)
        clipped_child(*head, TV, { 0, y + 344, W, y + 396 }, area, mm("g0q"), "正在加载...");
}

// A post: avatar fw4, author fw5, text ho8, time hoi and the menu button r2 (content-desc
// "评论"); a liked post has the likes line kuj.
void post_item(Phone::State& s, Screen& sc, int i, int y, const Rect& area, UiNode& list)
{
    const Post& p = s.posts[static_cast<std::size_t>(i)];
    const int h = post_height(p);
    UiNode* post = clipped_child(list, LL, { 0, y, W, y + h }, area, mm("gwv"));
    if (!post)
        return;
    if (UiNode* avatar = clipped_child(*post, IV, { 24, y + 24, 104, y + 104 }, area, mm("fw4")))
        avatar->desc = p.author + "头像";
    UiNode* col = clipped_child(*post, LL, { 128, y + 24, 696, y + h - 8 }, area);
    if (!col)
        return;
    clipped_child(*col, TV, { 128, y + 24, 600, y + 64 }, area, mm("fw5"), p.author);
    clipped_child(*col, TV, { 128, y + 72, 696, y + 180 }, area, mm("ho8"), p.text);
    if (UiNode* foot = clipped_child(*col, RL, { 128, y + 188, 696, y + 252 }, area)) {
        clipped_child(*foot, TV, { 128, y + 200, 400, y + 240 }, area, mm("hoi"), p.time);
        if (UiNode* dots = clipped_child(*foot, IV, { 632, y + 196, 696, y + 244 }, area, mm("r2"))) {
            dots->desc = "评论";
            dots->on_tap([&sc, i] { sc.menu_post = sc.menu_post == i ? -1 : i; });
        }
    }
    if (p.liked)
        clipped_child(
            *col, TV, { 128, y + 256, 696, y + 296 }, area, mm("kuj"), p.liked_here ? "♡ 小舟客服" : "♡ 朋友们");
}

// The menu sits left of its post's two-dot button; any tap while it is open closes it.
void post_menu(Phone::State& s, Screen& sc, int py, const Rect& area, UiNode& frame)
{
    UiNode& layer = frame.add(FL, area);
    layer.on_tap([&sc] { sc.menu_post = -1; });
    Post& post = s.posts[static_cast<std::size_t>(sc.menu_post)];
    UiNode* menu = clipped_child(layer, LL, { 296, py + 188, 624, py + 252 }, area, mm("ggc"));
    if (!menu)
        return;
    if (UiNode* like = clipped_child(*menu, LL, { 296, py + 188, 460, py + 252 }, area, mm("ggd"))) {
        like->on_tap([&sc, &post] {
            // A like of ours can be taken back; a post liked elsewhere stays liked.
            if (post.liked == post.liked_here)
                post.liked = post.liked_here = !post.liked;
            sc.menu_post = -1;
        });
        clipped_child(*like, IV, { 312, py + 204, 344, py + 236 }, area, mm("gge"));
        clipped_child(*like, TV, { 352, py + 200, 452, py + 240 }, area, mm("ggf"), post.liked ? "取消" : "赞");
    }
    if (UiNode* comment = clipped_child(*menu, LL, { 460, py + 188, 624, py + 252 }, area, mm("ggg"))) {
        comment->on_tap([&sc] { sc.menu_post = -1; });
        clipped_child(*comment, IV, { 476, py + 204, 508, py + 236 }, area, mm("gge"));
        clipped_child(*comment, TV, { 516, py + 200, 616, py + 240 }, area, mm("ggf"), "评论");
    }
}

void build_moments(Phone::State& s, Screen& sc, UiNode& root)
{
    UiNode& frame = wechat_frames(root);
    const Rect area = *s.list_area(sc);
    UiNode& list = frame.add(LV, area, mm("ff1"));
    list.scrollable = true;
    int y = area.y1 - s.scroll_of(sc);
    header(s, sc, y, area, list);
    y += 400;
    int menu_top = 0;
    for (std::size_t i = 0; i < s.posts.size(); ++i) {
        if (static_cast<int>(i) == sc.menu_post)
            menu_top = y;
        post_item(s, sc, static_cast<int>(i), y, area, list);
        y += post_height(s.posts[i]);
    }
    // The back control and the camera are drawn over the feed.
    UiNode& top = frame.add(RL, { 0, 48, W, 144 }, mm("fzk"));
    UiNode& back = top.add(LL, { 0, 48, 96, 144 }, mm("mec"));
    back.desc = "返回";
    back.on_tap([&s] { s.pop(wechat_package); });
    top.add(IB, { 624, 48, W, 144 }, mm("fzl")).desc = "拍照分享";
    if (sc.menu_post >= 0 && sc.menu_post < static_cast<int>(s.posts.size()))
        post_menu(s, sc, menu_top, area, frame);
}

} // namespace

// Back closes a post's menu first.
constexpr ScreenType moments_screen = complete({
    .name = "moments",
    .activity = "com.tencent.mm/com.tencent.mm.plugin.sns.ui.SnsTimeLineUI",
    .build = build_moments,
    .list = { 0, 48, W, H },
    .content_height = [](const Phone::State& s, const Screen&) -> std::optional<int> {
        int content = 400;
        for (const Post& p : s.posts)
            content += post_height(p);
        return content;
    },
    .back = [](Phone::State&, Screen& sc) { return std::exchange(sc.menu_post, -1) >= 0; },
});

} // namespace phonesim
