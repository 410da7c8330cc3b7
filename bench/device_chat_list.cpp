#include "device_chat_list.h"

#include <cstdio>

namespace tolvane::bench {

namespace {

std::string node(const std::string& cls, const std::string& id, const std::string& text, const std::string& desc,
    const std::string& bounds, bool clickable, const std::string& children = {})
{
    std::string attributes = "index=\"0\" text=\"" + text + "\" resource-id=\"" + id + "\" class=\"" + cls
        + "\" package=\"com.tencent.mm\" content-desc=\"" + desc
        + "\" checkable=\"false\" checked=\"false\" clickable=\"" + (clickable ? "true" : "false")
        + "\" enabled=\"true\" focusable=\"" + (clickable ? "true" : "false")
        + "\" focused=\"false\" scrollable=\"false\" long-clickable=\"false\" password=\"false\" selected=\"false\" "
          "bounds=\""
        + bounds + "\"";
    if (children.empty())
        return "<node " + attributes + " />";
    return "<node " + attributes + ">" + children + "</node>";
}

std::string box(int x1, int y1, int x2, int y2)
{
    char text[64];
    std::snprintf(text, sizeof text, "[%d,%d][%d,%d]", x1, y1, x2, y2);
    return text;
}

} // namespace

std::string make_chat_list(std::size_t approximate_bytes)
{
    const std::string fl = "android.widget.FrameLayout";
    const std::string ll = "android.widget.LinearLayout";
    const std::string rl = "android.widget.RelativeLayout";
    const std::string tv = "android.widget.TextView";
    const std::string iv = "android.widget.ImageView";
    std::string rows;
    std::string tail;
    // The tab bar and the title bar come after the list.
    std::string tabs;
    const char* labels[] = { "微信", "通讯录", "发现", "我" };
    for (int i = 0; i < 4; ++i)
        tabs += node(rl, "com.tencent.mm:id/g2s", "", "", box(i * 180, 1180, i * 180 + 180, 1280), true,
            node(tv, "com.tencent.mm:id/icon_tv", labels[i], "", box(i * 180, 1240, i * 180 + 180, 1270), false));
    tail = node(ll, "com.tencent.mm:id/osw", "", "", box(0, 1180, 720, 1280), false, tabs)
        + node(fl, "com.tencent.mm:id/cob", "", "", box(0, 40, 720, 130), false,
            node(ll, "", "", "返回", box(0, 40, 90, 130), true)
                + node(tv, "android:id/text1", "微信(3)", "", box(90, 40, 400, 130), false)
                + node(iv, "", "", "搜索", box(540, 40, 630, 130), true)
                + node(iv, "", "", "更多功能按钮", box(630, 40, 720, 130), true));
    int i = 0;
    while (rows.size() + tail.size() + 1200 < approximate_bytes) {
        int y = 130 + (i % 11) * 96;
        std::string badge = i % 3 == 0
            ? node(tv, "com.tencent.mm:id/o_u", std::to_string(i % 9 + 1), "", box(80, y + 4, 110, y + 30), false)
            : "";
        std::string avatar = node(fl, "", "", "", box(0, y, 120, y + 96), false,
            node(iv, "com.tencent.mm:id/a4k", "", "头像", box(20, y + 12, 92, y + 84), false) + badge);
        std::string texts = node(ll, "", "", "", box(120, y, 720, y + 96), false,
            node(ll, "", "", "", box(120, y + 10, 720, y + 50), false,
                node(
                    tv, "com.tencent.mm:id/kbq", "联系人" + std::to_string(i), "", box(120, y + 10, 560, y + 50), false)
                    + node(tv, "com.tencent.mm:id/otg",
                        "下午" + std::to_string(i % 12 + 1) + ":0" + std::to_string(i % 10), "",
                        box(560, y + 10, 700, y + 50), false))
                + node(tv, "com.tencent.mm:id/fhs", "最近的一条消息 " + std::to_string(i) + " 价格表", "",
                    box(120, y + 50, 700, y + 86), false));
        rows += node(ll, "com.tencent.mm:id/cj1", "", "", box(0, y, 720, y + 96), true,
            node(rl, "", "", "", box(0, y, 720, y + 96), false, avatar + texts));
        ++i;
    }
    std::string list
        = node("android.widget.ListView", "com.tencent.mm:id/i3y", "", "", box(0, 130, 720, 1180), false, rows);
    std::string content = node(fl, "android:id/content", "", "", box(0, 0, 720, 1280), false,
        node(fl, "", "", "", box(0, 0, 720, 1280), false,
            node(rl, "", "", "", box(0, 0, 720, 1280), false, list + tail)));
    std::string frames = node(fl, "", "", "", box(0, 0, 720, 1280), false,
        node(fl, "", "", "", box(0, 0, 720, 1280), false, node(ll, "", "", "", box(0, 0, 720, 1280), false, content)));
    return "<?xml version='1.0' encoding='UTF-8' standalone='yes' ?><hierarchy rotation=\"0\">" + frames
        + "</hierarchy>";
}

} // namespace tolvane::bench
