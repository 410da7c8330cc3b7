// The media store's answer to `content query`, as devices print it, and the lines that
// name a file the picker cannot find.
#include "engine/reply_files_check.h"

#include <gtest/gtest.h>

namespace tolvane {
namespace {

TEST(ReplyFilesCheck, MediaStoreAnswersAsDevicesPrintThem)
{
    const std::pair<const char*, std::set<std::string>> cases[] = {
        { "Row: 0 _display_name=价格表.pdf\nRow: 1 _display_name=a, b.pdf\n", { "价格表.pdf", "a, b.pdf" } },
        { "Row: 0 _display_name=价格表.pdf\r\nRow: 1 _display_name=NULL\r\n", { "价格表.pdf", "NULL" } },
        { "No result found.\n", {} },
    };
    for (const auto& [output, names] : cases)
        EXPECT_EQ(indexed_names(output), names) << output;
    for (const char* refused : { "", "Error while accessing provider:media\njava.lang.SecurityException: denied\n",
             "/system/bin/sh: content: not found\n" })
        EXPECT_THROW(indexed_names(refused), DeviceError) << refused;
}

TEST(ReplyFilesCheck, LinesNameTheFileItsRowAndWhatToDo)
{
    EXPECT_EQ(
        missing_file_line({ { "目录.pdf", 4 }, std::nullopt }), "自动回复需要的文件不在手机上：目录.pdf（第 4 行）");
    // Filled in steps: mingw's GCC 12 takes the nested temporary's string for uninitialised.
    MissingReplyFile copied_file;
    copied_file.file = { "合同.pdf", 3 };
    copied_file.copied_to = "/sdcard/Download/合同.pdf";
    const std::string copied = missing_file_line(copied_file);
    EXPECT_NE(copied.find("已复制到手机的 /sdcard/Download/合同.pdf，但还没有进入手机的媒体库"), std::string::npos);
    EXPECT_NE(copied.find("合同.pdf（第 3 行）"), std::string::npos);
    EXPECT_NE(copied.find("MEDIA_SCANNER_SCAN_FILE -d \"file:///sdcard/Download/合同.pdf\""), std::string::npos);
}

} // namespace
} // namespace tolvane
