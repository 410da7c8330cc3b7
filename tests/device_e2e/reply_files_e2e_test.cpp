// The files of the workbook's file replies, looked up on the simulated phone through the
// real adb server: one on the phone, one only copied there (adb push), one nowhere.
#include "adb_server.h"
#include "device/open_device.h"
#include "engine/reply_files_check.h"
#include "engine/start_checks.h"
#include "recording_sink.h"
#include "simulated_phone.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

namespace tolvane {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;

TEST(ReplyFilesOnThePhone, MissingCopiedAndPresentFiles)
{
    test::AdbServer adb;
    test::SimulatedPhone phone({ "--sdk", "28", "--time-scale", "20", "--app-start-seconds", "0" });
    ASSERT_TRUE(test::SimulatedPhone::control({ { "cmd", "file" }, { "name", "价格表.pdf" } })["ok"]);
    const std::string local = ::testing::TempDir() + "reply_files_合同.pdf";
    std::ofstream(local, std::ios::binary) << "%PDF";
    ASSERT_EQ(adb.run("connect 127.0.0.1:7555"), 0);
    ASSERT_EQ(adb.run("-s 127.0.0.1:7555 push " + local + " /sdcard/Download/合同.pdf"), 0);

    SystemClock clock { 20 };
    OpenOptions options;
    options.adb_port = adb.port();
    options.use_automation_server = false;
    auto device = open_device("127.0.0.1:7555", clock, options);
    test::RecordingSink sink;
    RunContext run { sink, clock };
    run.workbook = std::filesystem::path(TOLVANE_FIXTURES_DIR) / "xlsx" / "reply_files.xlsx";
    check_reply_files_at_start(run, *device);
    EXPECT_THAT(sink.pane,
        ElementsAre(HasSubstr("自动回复需要的文件已复制到手机的 /sdcard/Download/合同.pdf，但还没有进入手机的媒体库"),
            "自动回复需要的文件不在手机上：目录.pdf（第 4 行）"));
    EXPECT_EQ(device->current_package(), "com.android.launcher3"); // no app opened

    // Indexed as the line says: then only the file that is nowhere is missing.
    device->run_shell(
        "am broadcast -a android.intent.action.MEDIA_SCANNER_SCAN_FILE -d file:///sdcard/Download/合同.pdf");
    const auto missing = missing_reply_files(*device, reply_files(run.workbook));
    ASSERT_EQ(missing.size(), 1u);
    EXPECT_EQ(missing[0].file.name, "目录.pdf");
}

} // namespace
} // namespace tolvane
