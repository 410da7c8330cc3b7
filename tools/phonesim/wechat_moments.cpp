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

void header(Phone::State& s, Screen& sc, int y, UiNode& list)
{
    UiNode& head = list.add(FL, { 0, y, W, y + 400 }, mm("fzg"));
    head.add(IV, { 0, y, W, y + 340 }, mm("fzh")).desc = "朋友圈封面";
    head.add(TV, { 300, y + 300, 560, y + 340 }, mm("fzi"), "小舟客服");
    head.add(IV, { 576, y + 280, 696, y + 400 }, mm("fzj")).desc = "我的头像";
    if (s.now() < sc.loading_until)
        head.add(TV, { 0, y + 344, W, y + 396 }, mm("g0q"), "正在加载...");
}

// A post: avatar fw4, author fw5, text ho8, time hoi and the menu button r2 (content-desc
// "评论"); a liked post has the likes line kuj.
void post_item(Phone::State& s, Screen& sc, int i, int y, UiNode& list)
{
    const Post& p = s.posts[static_cast<std::size_t>(i)];
    const int h = post_height(p);
    UiNode& post = list.add(LL, { 0, y, W, y + h }, mm("gwv"));
    post.add(IV, { 24, y + 24, 104, y + 104 }, mm("fw4")).desc = p.author + "头像";
    UiNode& col = post.add(LL, { 128, y + 24, 696, y + h - 8 });
    col.add(TV, { 128, y + 24, 600, y + 64 }, mm("fw5"), p.author);
    col.add(TV, { 128, y + 72, 696, y + 180 }, mm("ho8"), p.text);
    UiNode& foot = col.add(RL, { 128, y + 188, 696, y + 252 });
    foot.add(TV, { 128, y + 200, 400, y + 240 }, mm("hoi"), p.time);
    UiNode& dots = foot.add(IV, { 632, y + 196, 696, y + 244 }, mm("r2"));
    dots.desc = "评论";
    dots.on_tap([&sc, i] { sc.menu_post = sc.menu_post == i ? -1 : i; });
    if (p.liked)
        col.add(TV, { 128, y + 256, 696, y + 296 }, mm("kuj"), p.liked_here ? "♡ 小舟客服" : "♡ 朋友们");
}

// The menu sits left of its post's two-dot button; any tap while it is open closes it.
void post_menu(Phone::State& s, Screen& sc, int py, UiNode& frame)
{
    UiNode& layer = frame.add(FL, *s.list_area(sc));
    layer.clips = true;
    layer.on_tap([&sc] { sc.menu_post = -1; });
    Post& post = s.posts[static_cast<std::size_t>(sc.menu_post)];
    UiNode& menu = layer.add(LL, { 296, py + 188, 624, py + 252 }, mm("ggc"));
    UiNode& like = menu.add(LL, { 296, py + 188, 460, py + 252 }, mm("ggd"));
    like.on_tap([&sc, &post] {
        // A like of ours can be taken back; a post liked elsewhere stays liked.
        if (post.liked == post.liked_here)
            post.liked = post.liked_here = !post.liked;
        sc.menu_post = -1;
    });
    like.add(IV, { 312, py + 204, 344, py + 236 }, mm("gge"));
    like.add(TV, { 352, py + 200, 452, py + 240 }, mm("ggf"), post.liked ? "取消" : "赞");
    UiNode& comment = menu.add(LL, { 460, py + 188, 624, py + 252 }, mm("ggg"));
    comment.on_tap([&sc] { sc.menu_post = -1; });
    comment.add(IV, { 476, py + 204, 508, py + 236 }, mm("gge"));
    comment.add(TV, { 516, py + 200, 616, py + 240 }, mm("ggf"), "评论");
}

void build_moments(Phone::State& s, Screen& sc, UiNode& root)
{
    UiNode& frame = wechat_frames(root);
    int y = 0;
    UiNode& list = s.add_list(sc, frame, LV, mm("ff1"), y);
    header(s, sc, y, list);
    y += 400;
    int menu_top = 0;
    for (std::size_t i = 0; i < s.posts.size(); ++i) {
        if (static_cast<int>(i) == sc.menu_post)
            menu_top = y;
        post_item(s, sc, static_cast<int>(i), y, list);
        y += post_height(s.posts[i]);
    }
    // The back control and the camera are drawn over the feed.
    UiNode& top = frame.add(RL, { 0, 48, W, 144 }, mm("fzk"));
    UiNode& back = top.add(LL, { 0, 48, 96, 144 }, mm("mec"));
    back.desc = "返回";
    back.on_tap([&s] { s.pop(wechat_package); });
    top.add(IB, { 624, 48, W, 144 }, mm("fzl")).desc = "拍照分享";
    if (sc.menu_post >= 0 && sc.menu_post < static_cast<int>(s.posts.size()))
        post_menu(s, sc, menu_top, frame);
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
