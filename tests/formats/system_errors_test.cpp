#include "formats/system_errors.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

namespace tolvane {
namespace {

TEST(SystemErrors, ChineseFirstWithTheSystemsWordsKept)
{
    const struct {
        int code;
        const char* chinese;
    } cases[] = {
        { ENAMETOOLONG, "文件名过长" },
        { EACCES, "没有访问权限" },
        { ENOSPC, "磁盘空间不足" },
        { ECONNREFUSED, "连接被拒绝" },
    };
    for (const auto& c : cases) {
        const std::string original = std::strerror(c.code);
        const std::string expected = std::string(c.chinese) + "（" + original + "）";
        EXPECT_EQ(system_error_text(c.code), expected);
        EXPECT_EQ(system_error_text(std::make_error_code(static_cast<std::errc>(c.code))), expected);
        // Known only by the system's words, as QFile reports it.
        EXPECT_EQ(system_message_text(original), expected);
    }
    EXPECT_EQ(system_message_text("Something else entirely"), "Something else entirely");
}

} // namespace
} // namespace tolvane
