// The media store as the shell shows it: what the document picker lists is its index, not
// the folders; a file copied over adb waits for a scan.
#include "device.h"
#include "phone.h"

#include "test_clock.h"

#include <gtest/gtest.h>

using namespace phonesim;
using namespace std::chrono_literals;

namespace {

const char* const query = "content query --uri content://media/external/file --projection _display_name";

bool listed(Device& device, const std::string& name)
{
    return device.run(query).out.find("_display_name=" + name + "\n") != std::string::npos;
}

} // namespace

TEST(MediaStore, ACopiedFileIsInThePickerOnlyOnceIndexed)
{
    for (int sdk : { 23, 28, 32 }) {
        SCOPED_TRACE(sdk);
        tolvane::test::TestClock clock;
        PhoneOptions options;
        options.sdk = sdk;
        Phone phone(clock, options);
        Device device(phone);
        phone.put_file("/sdcard/Download/价格表.pdf", "%PDF");
        phone.put_file("/sdcard/Download/合同.pdf", "%PDF", false); // as adb push leaves it
        phone.put_file("/sdcard/Download/目录.pdf", "%PDF", false);
        EXPECT_TRUE(listed(device, "价格表.pdf"));
        EXPECT_TRUE(listed(device, "报价单.xlsx"));
        EXPECT_FALSE(listed(device, "合同.pdf"));
        EXPECT_EQ(phone.indexed_files().size(), 3u); // with the sample picture
        // In the folders all the same.
        EXPECT_NE(device.run("find /sdcard/ -type f").out.find("/sdcard/Download/合同.pdf\n"), std::string::npos);

        const ShellResult scan = device.run(
            "am broadcast -a android.intent.action.MEDIA_SCANNER_SCAN_FILE -d file:///sdcard/Download/合同.pdf");
        EXPECT_NE(scan.out.find("Broadcast completed: result=0"), std::string::npos);
        // The scan intent is delivered up to Android 10; from then on the media store finds
        // new files by itself, a while later.
        EXPECT_EQ(listed(device, "合同.pdf"), sdk <= 29);
        clock.advance(61s);
        EXPECT_EQ(listed(device, "目录.pdf"), sdk >= 29);
    }
}

TEST(MediaStore, QueriesAnswerAsTheContentToolDoes)
{
    tolvane::test::TestClock clock;
    PhoneOptions options;
    options.sample_content = false;
    Phone phone(clock, options);
    Device device(phone);
    EXPECT_EQ(device.run(query).out, "No result found.\n");
    phone.put_file("/sdcard/Download/a.pdf", "x");
    EXPECT_EQ(device.run("content query --uri content://media/external/file --projection _display_name:_data").out,
        "Row: 0 _display_name=a.pdf, _data=/storage/emulated/0/Download/a.pdf\n");
    EXPECT_NE(
        device.run("content query --uri content://media/external/nothing").out.find("Unknown URL"), std::string::npos);
    EXPECT_EQ(device.run("content query --frobnicate").status, 1);
    EXPECT_EQ(device.run("find /sdcard/ -name a.pdf").status, 1); // only what the product asks
}
