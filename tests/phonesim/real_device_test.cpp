// What a real device does that a kind stand-in hides, in-process on the test clock: the
// real profile's timings and flings, dialogs as windows, the document picker by Android
// version, hidden text, input methods, lists longer than a screen, and what the phone's
// one thread keeps of many clients.
#include "adb_transport.h"
#include "control.h"
#include "control_client.h"
#include "in_process.h"
#include "scrolling.h"
#include "test_net.h"
#include "utf7.h"

#include "required.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace phonesim;
using test::PhoneOnHome;

namespace {

double seconds_since(const tolvane::test::TestClock& clock, tolvane::Clock::SteadyTime t)
{
    return std::chrono::duration<double>(clock.steady_now() - t).count();
}

bool contains(const std::vector<std::string>& list, const std::string& item)
{
    return std::find(list.begin(), list.end(), item) != list.end();
}

const std::string tab_contacts = "//node[@resource-id='com.tencent.mm:id/icon_tv' and @text='通讯录']";

} // namespace

// --- timing -------------------------------------------------------------------------

TEST(Timing, AStockDumpTakesOverASecondAndWaitsForTheScreenToSettle)
{
    for (const bool real : { true, false }) {
        PhoneOnHome p(23, real ? real_profile() : fast_profile());
        auto start = p.clock.steady_now();
        ASSERT_EQ(p.device.run("uiautomator dump /sdcard/d.xml").status, 0);
        // Java start 0.4 s, a second without events (a new connection has seen none), the walk.
        EXPECT_NEAR(seconds_since(p.clock, start), real ? 1.7 : 0.0, 1e-6);
        start = p.clock.steady_now();
        p.device.run("input tap 270 1224");
        EXPECT_NEAR(seconds_since(p.clock, start), real ? 0.4 : 0.0, 1e-6) << "input starts a Java VM";
        start = p.clock.steady_now();
        p.device.run("uiautomator dump /sdcard/d.xml");
        EXPECT_NEAR(seconds_since(p.clock, start), real ? 1.7 : 0.0, 1e-6);
        EXPECT_NE(p.device.run("cat /sdcard/d.xml").out.find("新的朋友"), std::string::npos)
            << "the dump waited until the change settled";
    }
}

TEST(Timing, ALookDuringAChangeOfScreenShowsTheScreenBeforeOrTheNewOneHalfLaidOut)
{
    PhoneOnHome p(23, real_profile());
    ASSERT_TRUE(p.tap(tab_contacts));
    EXPECT_FALSE(p.texts("//node[@resource-id='com.tencent.mm:id/kbq']").empty()) << "still the chat list";
    EXPECT_TRUE(p.texts("//node[@text='新的朋友']").empty());
    p.clock.advance(std::chrono::milliseconds(200));
    EXPECT_EQ(p.texts("//node[@resource-id='android:id/text1']"), std::vector<std::string> { "通讯录" });
    EXPECT_TRUE(p.texts("//node[@text='新的朋友']").empty()) << "the list has no rows yet";
    p.clock.advance(std::chrono::milliseconds(150));
    EXPECT_FALSE(p.texts("//node[@text='新的朋友']").empty());

    PhoneOnHome fast(23, fast_profile());
    ASSERT_TRUE(fast.tap(tab_contacts));
    EXPECT_FALSE(fast.texts("//node[@text='新的朋友']").empty()) << "the fast profile changes at once";
}

TEST(Timing, TheServersLooksWaitForQuietAtMostTheSessionsIdleTimeoutAndCostByTheirSize)
{
    PhoneOnHome p(23, real_profile());
    const std::string sid = p.session(); // waitForIdleTimeout 100 ms
    auto start = p.clock.steady_now();
    ASSERT_EQ(test::http(p.device, "GET", "/session/" + sid + "/source")["status"], 200);
    const double settled_read = seconds_since(p.clock, start);
    EXPECT_GT(settled_read, 0.15); // a chat list of about 45 kB: 212 ms were measured for 55 kB
    EXPECT_LT(settled_read, 0.3);
    ASSERT_TRUE(p.tap(tab_contacts));
    start = p.clock.steady_now();
    const std::string source = test::http(p.device, "GET", "/session/" + sid + "/source")["value"];
    EXPECT_LE(seconds_since(p.clock, start), 0.1 + settled_read + 1e-6) << "no longer than the session's 100 ms";
    EXPECT_EQ(source.find("新的朋友"), std::string::npos) << "read before the change was drawn";
}

// --- flings ---------------------------------------------------------------------------

TEST(Fling, TheFigureOfAndroidsSplineForTheFriendPassSwipe)
{
    const Fling f = fling_after(0.8 * 1280 / 0.5);
    EXPECT_NEAR(f.distance, 500, 5);
    EXPECT_NEAR(f.seconds, 0.70, 0.01);
    EXPECT_EQ(fling_after(-2048).distance, -f.distance);
    EXPECT_EQ(fling_after(60).distance, 0) << "below 50 dp/s the list does not fling";
}

TEST(Fling, AFastSwipeScrollsFurtherThanItsDistanceSkippingRowsAndATapOnItOnlyStopsIt)
{
    for (const bool real : { true, false }) {
        PhoneOnHome p(23, real ? real_profile() : fast_profile());
        for (int i = 19; i >= 0; --i)
            p.phone.add_friend_request("朋友" + std::to_string(i), "你好");
        ASSERT_TRUE(p.tap(tab_contacts));
        p.clock.advance(std::chrono::seconds(1));
        ASSERT_TRUE(p.tap("//node[@resource-id='com.tencent.mm:id/g_9']"));
        p.clock.advance(std::chrono::seconds(1));
        const auto first_screen = p.texts("//node[@resource-id='com.tencent.mm:id/d3w']");
        EXPECT_EQ(first_screen.back(), "朋友6");
        p.phone.swipe(360, 1152, 360, 128, 500);
        p.clock.advance(std::chrono::milliseconds(600));
        const int moving = p.phone.screen_json()["scroll"];
        p.clock.advance(std::chrono::seconds(1));
        const int settled = p.phone.screen_json()["scroll"];
        if (!real) {
            EXPECT_EQ(settled, 1024 - 12) << "the fast profile scrolls the distance less the touch slop";
            continue;
        }
        EXPECT_GT(moving, 1024);
        EXPECT_LT(moving, settled) << "still moving after the finger lifted";
        EXPECT_NEAR(settled, 1012 + 500, 10);
        const auto second_screen = p.texts("//node[@resource-id='com.tencent.mm:id/d3w']");
        EXPECT_FALSE(contains(second_screen, "朋友8")) << "rows passed unseen";
        EXPECT_FALSE(contains(second_screen, "朋友9"));

        EXPECT_FALSE(contains(second_screen, "朋友7"));
        EXPECT_EQ(second_screen.front(), "朋友10");

        // A finger on the moving list stops it; that touch accepts nothing.
        p.phone.swipe(360, 300, 360, 1200, 500);
        p.clock.advance(std::chrono::milliseconds(700));
        const int caught = p.phone.screen_json()["scroll"];
        ASSERT_TRUE(p.tap("//node[@text='接受']"));
        EXPECT_EQ(p.phone.screen_json()["screen"], "new_friends");
        p.clock.advance(std::chrono::seconds(2));
        EXPECT_EQ(p.phone.screen_json()["scroll"].get<int>(), caught);
        EXPECT_TRUE(p.phone.accepted_requests().empty());
    }
}

// --- windows ------------------------------------------------------------------------

TEST(Windows, TheFileConfirmationAndTheGalleryMenuAreWindowsOfTheirOwn)
{
    PhoneOnHome p(23, real_profile());
    p.phone.put_file("/sdcard/Download/价格表.pdf", "pdf");
    p.phone.add_message("张伟", "资料");
    p.clock.advance(std::chrono::seconds(2));
    ASSERT_TRUE(p.tap("(//node[@resource-id='com.tencent.mm:id/o_u'])[1]/../../.."));
    p.clock.advance(std::chrono::seconds(1));
    for (const char* step : { "//node[@content-desc='更多功能按钮，已折叠']" }) {
        ASSERT_TRUE(p.tap(step));
        p.clock.advance(std::chrono::seconds(1));
    }
    p.phone.swipe(684, 1152, 36, 1152, 500);
    p.clock.advance(std::chrono::seconds(1));
    for (const char* step : { "//node[@text='文件']", "//node[@text='手机文件']", "//node[@text='选取']",
             "//node[@resource-id='android:id/title' and @text='价格表.pdf']" }) {
        ASSERT_TRUE(p.tap(step)) << step;
        p.clock.advance(std::chrono::seconds(1));
    }
    EXPECT_EQ(p.texts("//node[@text='发送给：']").size(), 1u);
    EXPECT_TRUE(p.texts("//node[@resource-id='com.tencent.mm:id/o4q']").empty()) << "the chat is behind the dialog";
    const std::string windows = p.device.run("dumpsys window windows").out;
    const std::string chatting = " u0 com.tencent.mm/com.tencent.mm.ui.chatting.ChattingUI}:";
    EXPECT_NE(windows.find(chatting), windows.rfind(chatting)) << "the dialog has a window of its own: " << windows;

    p.phone.start_app(gallery_package);
    p.clock.advance(std::chrono::seconds(2));
    ASSERT_TRUE(p.tap("//node[@content-desc='更多选项']"));
    p.clock.advance(std::chrono::seconds(1));
    EXPECT_EQ(p.texts("//node[@resource-id='android:id/title']"),
        (std::vector<std::string> { "选择相册", "按时间分组", "刷新", "设置" }));
    EXPECT_TRUE(p.texts("//node[@text='相册']").empty()) << "the gallery is behind its menu";
    p.phone.tap(100, 1000); // outside the menu: it closes
    p.clock.advance(std::chrono::seconds(1));
    EXPECT_FALSE(p.texts("//node[@text='相册']").empty());
}

// --- the document picker ----------------------------------------------------------------

struct PickerCase {
    int sdk;
    const char* view;
};

class Picker : public ::testing::TestWithParam<PickerCase> { };

INSTANTIATE_TEST_SUITE_P(ByAndroidVersionAndView, Picker,
    ::testing::Values(
        PickerCase { 23, "list" }, PickerCase { 23, "grid" }, PickerCase { 28, "list" }, PickerCase { 28, "grid" }),
    [](const auto& info) { return "Sdk" + std::to_string(info.param.sdk) + "_" + info.param.view; });

TEST_P(Picker, SearchesOnEnterUpToAndroid8OrAfterATypingPauseAndShowsThumbnailsInTheGridOnly)
{
    PhoneOnHome p(GetParam().sdk, real_profile());
    run_control_command(
        p.device, nullptr, { { "cmd", "fault" }, { "name", "picker_view" }, { "value", GetParam().view } });
    p.phone.put_file("/sdcard/Download/价格表.pdf", "pdf");
    p.phone.put_file("/sdcard/Download/new_contract.docx", "doc"); // newer: listed first
    p.phone.add_message("张伟", "资料");
    ASSERT_TRUE(p.tap("(//node[@resource-id='com.tencent.mm:id/o_u'])[1]/../../.."));
    p.clock.advance(std::chrono::seconds(1));
    ASSERT_TRUE(p.tap("//node[@content-desc='更多功能按钮，已折叠']"));
    p.clock.advance(std::chrono::seconds(1));
    p.phone.swipe(684, 1152, 36, 1152, 500);
    p.clock.advance(std::chrono::seconds(1));
    for (const char* step : { "//node[@text='文件']", "//node[@text='手机文件']", "//node[@text='选取']",
             "//node[@content-desc='搜索']", "//node[@text='搜索…']" }) {
        ASSERT_TRUE(p.tap(step)) << step;
        p.clock.advance(std::chrono::seconds(1));
    }
    const std::string titles = "//node[@resource-id='android:id/title']";
    const std::vector<std::string> all { "new_contract.docx", "价格表.pdf", "IMG_20260101_101500.jpg", "报价单.xlsx" };
    ASSERT_EQ(p.texts(titles), all);
    EXPECT_EQ(p.device.run("input text contract").status, 0);
    EXPECT_EQ(p.texts(titles), all) << "no search yet";
    p.clock.advance(std::chrono::milliseconds(800));
    if (GetParam().sdk < 28) {
        EXPECT_EQ(p.texts(titles), all) << "Android 6 searches on Enter only";
        p.device.run("input keyevent 66");
    }
    EXPECT_EQ(p.texts(titles), std::vector<std::string> { "new_contract.docx" });
    const bool grid = std::string(GetParam().view) == "grid";
    EXPECT_EQ(p.texts("//node[@resource-id='com.android.documentsui:id/thumbnail']").size(), grid ? 1u : 0u);
    EXPECT_EQ(p.texts("//node[@resource-id='com.android.documentsui:id/icon_thumb']").size(), grid ? 0u : 1u);
}

// --- hidden text, input ------------------------------------------------------------------

TEST(HiddenText, BubblesAndPreviewsReadEmpty)
{
    PhoneOnHome p(23, fast_profile());
    p.phone.add_message("张伟", "价格");
    run_control_command(p.device, nullptr, { { "cmd", "fault" }, { "name", "hide_text" }, { "value", true } });
    const auto previews = p.texts("//node[@resource-id='com.tencent.mm:id/ht5']");
    ASSERT_FALSE(previews.empty());
    EXPECT_EQ(previews.front(), "");
    EXPECT_EQ(p.texts("//node[@resource-id='com.tencent.mm:id/kbq']").front(), "张伟") << "names still show";
    ASSERT_TRUE(p.tap("(//node[@resource-id='com.tencent.mm:id/o_u'])[1]/../../.."));
    const auto bubbles = p.texts("//node[@resource-id='com.tencent.mm:id/bkl']");
    ASSERT_FALSE(bubbles.empty());
    EXPECT_EQ(bubbles.back(), "");
}

TEST(ServerKeys, GoToTheFocusedFieldOnlyAndAreCutAtItsLengthBelowAndroid7)
{
    for (int sdk : { 23, 28 }) {
        PhoneOnHome p(sdk, fast_profile());
        const std::string sid = p.session();
        const nlohmann::json body { { "text", std::string(2100, 'a') }, { "replace", true } };
        ASSERT_TRUE(p.tap("//node[@resource-id='com.tencent.mm:id/cj1']"));
        const nlohmann::json unfocused = test::http(p.device, "POST", "/session/" + sid + "/keys", body);
        EXPECT_EQ(unfocused["status"], 404);
        EXPECT_EQ(unfocused["value"]["error"], "no such element");
        ASSERT_TRUE(p.tap("//node[@resource-id='com.tencent.mm:id/o4q']"));
        EXPECT_EQ(test::http(p.device, "POST", "/session/" + sid + "/keys", body)["status"], 200);
        EXPECT_EQ(p.texts("//node[@resource-id='com.tencent.mm:id/o4q']").front().size(), sdk < 24 ? 2000u : 2100u);
        // Without "replace" the text is added to what the field holds.
        test::http(p.device, "POST", "/session/" + sid + "/keys", { { "text", "好" } });
        EXPECT_EQ(p.texts("//node[@resource-id='com.tencent.mm:id/o4q']").front().substr(sdk < 24 ? 1999 : 2099),
            sdk < 24 ? "a" : "a好")
            << "nothing more fits below Android 7";
    }
}

TEST(UnicodeIme, ModifiedUtf7RunsDecodeAsAppiumSettingsDoes)
{
    const std::pair<const char*, const char*> cases[] = {
        { "&-", "&" }, { "&ZeVnLIqe-", "日本語" }, { "&TvdoPA-", "价格" }, { "&2D3eAA-", "😀" },
        { "&ZeVnLA,-", "" }, // an odd byte left over: no character
    };
    for (const auto& [run, text] : cases) {
        const auto decoded = decode_modified_utf7_run(run);
        if (*text) {
            ASSERT_TRUE(decoded) << run;
            EXPECT_EQ(*decoded, text) << run;
        } else {
            EXPECT_FALSE(decoded) << run;
        }
    }
    EXPECT_FALSE(decode_modified_utf7_run("&ZeV*-")) << "not base64";
    EXPECT_FALSE(decode_modified_utf7_run("&2D0-")) << "a lone surrogate";
}

TEST(UnicodeIme, InstallingAppiumSettingsAddsTheImeThatTypesWhatInputTextCannot)
{
    const std::string old_settings = test::apk("appium-settings/6.0.8", "settings_apk-debug.apk");
    const std::string new_settings = test::apk("appium-settings/8.0.10", "settings_apk-debug.apk");
    if (old_settings.empty() || new_settings.empty())
        TOLVANE_MISSING("Appium Settings' APKs are missing: run scripts/install-deps");
    PhoneOnHome p(23, fast_profile());
    EXPECT_NE(p.device.install(new_settings).find("INSTALL_FAILED_OLDER_SDK"), std::string::npos);
    const std::string ime = "io.appium.settings/.UnicodeIME";
    EXPECT_EQ(p.device.run("ime list -a -s").out, "com.android.inputmethod.latin/.LatinIME\n");
    ASSERT_EQ(p.device.install(old_settings), "Success");
    EXPECT_NE(p.device.run("ime list -a -s").out.find(ime + "\n"), std::string::npos);
    EXPECT_EQ(p.device.run("ime list -s").out, "com.android.inputmethod.latin/.LatinIME\n") << "not enabled yet";

    ASSERT_TRUE(p.tap("//node[@resource-id='com.tencent.mm:id/cj1']"));
    ASSERT_TRUE(p.tap("//node[@resource-id='com.tencent.mm:id/o4q']"));
    const std::string field = "//node[@resource-id='com.tencent.mm:id/o4q']";
    p.device.run("input text '&TvdoPA-'");
    EXPECT_EQ(p.texts(field).front(), "&TvdoPA-") << "the keyboard types what it is given";
    p.device.run("input keyevent 123 67 67 67 67 67 67 67 67");
    EXPECT_EQ(p.device.run("ime set " + ime).out, "Input method " + ime + " selected\n");
    p.device.run("input text '&TvdoPA-'");
    EXPECT_EQ(p.texts(field).front(), "&TvdoPA-") << "a method that is not enabled is not used";
    p.device.run("input keyevent 67 67 67 67 67 67 67 67");
    EXPECT_EQ(p.device.run("ime enable " + ime).out, "Input method " + ime + ": now enabled\n");
    EXPECT_EQ(p.device.run("settings get secure default_input_method").out, ime + "\n");
    p.device.run("input text 'abc'");
    EXPECT_EQ(p.texts(field).front(), "") << "the switch took the focus from the field";
    ASSERT_TRUE(p.tap(field));
    p.device.run("input text 'a&-b%s&TvdoPA-&2D3eAA-'");
    EXPECT_EQ(p.texts(field).front(), "a&b 价格😀");
    EXPECT_NE(p.device.run("input text '价格'").err.find("NullPointerException"), std::string::npos)
        << "input text itself still takes ASCII only";
    EXPECT_EQ(p.device.run("ime set com.example/.None").err, "Error: Unknown id: com.example/.None\n");
}

// --- more work than one screen, after accepting a friend ---------------------------------------

TEST(ChatList, RowsBelowTheFoldAreNotInTheTreeUntilScrolledTo)
{
    PhoneOnHome p(23, real_profile());
    for (int i = 0; i < 14; ++i)
        p.phone.add_message("客户" + std::to_string(i), "你好");
    p.clock.advance(std::chrono::seconds(2));
    EXPECT_EQ(p.texts("//node[@resource-id='com.tencent.mm:id/o_u']").size(), 5u)
        << "one screen of 28 rows, the real account's three pinned chats on top";
    EXPECT_TRUE(p.texts("//node[@text='客户3']").empty());
    p.device.run("input swipe 360 1100 360 300 1000");
    p.clock.advance(std::chrono::seconds(2));
    EXPECT_FALSE(p.texts("//node[@text='客户3']").empty());
    EXPECT_TRUE(p.texts("//node[@text='客户13']").empty()) << "the top rows went off screen";
}

TEST(Friends, AfterAcceptingWeChatMayOpenTheNewContactsPage)
{
    for (const char* after : { "list", "contact" }) {
        PhoneOnHome p(23, fast_profile());
        p.phone.add_friend_request("客户甲", "你好");
        run_control_command(p.device, nullptr, { { "cmd", "fault" }, { "name", "after_accept" }, { "value", after } });
        ASSERT_TRUE(p.tap(tab_contacts));
        ASSERT_TRUE(p.tap("//node[@resource-id='com.tencent.mm:id/g_9']"));
        ASSERT_TRUE(p.tap("//node[@text='接受']"));
        ASSERT_TRUE(p.tap("//node[@text='完成']"));
        EXPECT_EQ(p.phone.accepted_requests(), std::vector<std::string> { "客户甲" });
        if (std::string(after) == "list") {
            EXPECT_EQ(p.texts("//node[@text='已添加']").size(), 1u);
            continue;
        }
        EXPECT_FALSE(p.texts("//node[@text='发消息']").empty());
        EXPECT_EQ(p.phone.screen_json()["screen"], "contact");
        ASSERT_TRUE(p.tap("//node[@content-desc='返回']"));
        EXPECT_EQ(p.texts("//node[@text='已添加']").size(), 1u) << "back on the requests";
    }
}

// --- one thread ---------------------------------------------------------------------------

// Every control client and ADB connection is served on the phone's one thread and
// forgotten when it is done: a phone scripted through its control channel for days keeps
// nothing of the clients that came and went.
TEST(OneThread, ClientsThatCameAndWentLeaveNothingBehind)
{
    tolvane::test::TestClock clock;
    Phone phone(clock);
    Device device(phone);
    Loop loop(device.scheduler());
    AdbTransport transport(device, loop, [](const std::string&) {});
    const int adb_port = transport.start(0);
    ControlServer control(device, loop, &transport, [](const std::string&) {});
    const int control_port = control.start(0);
    for (int i = 0; i < 300; ++i)
        ASSERT_TRUE(phonesim::control(control_port, { { "cmd", "ping" } })["ok"]);
    for (int i = 0; i < 30; ++i) {
        test::RawAdb adb(adb_port);
        adb.handshake();
        EXPECT_EQ(adb.run("exec:echo " + std::to_string(i), 1), std::to_string(i) + "\n");
    }
    // The last client's end reaches the phone a moment after its answer.
    const auto left = [&] {
        return control.clients() + transport.connections() + loop.call([&] { return device.scheduler().tasks(); });
    };
    for (int i = 0; i < 100 && left() > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(control.clients(), 0u);
    EXPECT_EQ(transport.connections(), 0u);
    EXPECT_EQ(loop.call([&] { return device.scheduler().tasks(); }), 0u);
}
