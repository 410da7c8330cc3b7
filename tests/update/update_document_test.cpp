#include "update/update_document.h"

#include <gtest/gtest.h>

namespace tolvane {
namespace {

TEST(UpdateDocument, TakesTheLastEntry)
{
    const UpdateEntry entry = parse_update_document(R"({"versions": [
        {"version": "9.9.9", "release_notes": "old", "file_size": "1 MB", "download_url": "https://a/old.zip"},
        {"version": "0.9.0", "release_notes": "2026-03-01", "file_size": "35.2 MB",
         "download_url": "https://site/dl/Brenmor_0.9.0.zip", "extra": true}], "other": 1})");
    EXPECT_EQ(entry.version, QStringLiteral("0.9.0"));
    EXPECT_EQ(entry.release_notes, QStringLiteral("2026-03-01"));
    EXPECT_EQ(entry.file_size, QStringLiteral("35.2 MB"));
    EXPECT_EQ(entry.download_url, QStringLiteral("https://site/dl/Brenmor_0.9.0.zip"));
}

TEST(UpdateDocument, NumericFileSizeInDecimalForm)
{
    const struct {
        const char* json;
        const char* shown;
    } cases[] = { { "36909875", "36909875" }, { "35.2", "35.2" }, { "0", "0" }, { "1e3", "1000" }, { "0.1", "0.1" } };
    for (const auto& c : cases) {
        const QByteArray doc
            = QByteArray(R"({"versions":[{"version":"1","release_notes":"","download_url":"u","file_size":)") + c.json
            + "}]}";
        EXPECT_EQ(parse_update_document(doc).file_size, QString::fromLatin1(c.shown)) << c.json;
    }
}

TEST(UpdateDocument, ReportsWhatIsWrong)
{
    const struct {
        const char* body;
        const char* description_has;
    } cases[] = {
        { "<html>502 Bad Gateway</html>", "JSON 格式错误：第 1 个字符处不是合法的值（illegal value）" },
        { "", "JSON 格式错误：第 1 个字符处" },
        { R"({"versions": [)", "JSON 格式错误：第 14 个字符处数组没有结束" },
        { R"([1, 2])", "JSON 对象" },
        { R"({"version": "1.0.0"})", "缺少字段 \"versions\"" },
        { R"({"versions": {"version": "1"}})", "\"versions\" 应为数组，实为对象" },
        { R"({"versions": []})", "空数组" },
        { R"({"versions": [{"version": "1"}, "x"]})", "最后一项应为对象，实为字符串" },
        { R"({"versions": [{"release_notes": "", "file_size": "1", "download_url": "u"}]})", "缺少字段 \"version\"" },
        { R"({"versions": [{"version": "1", "release_notes": "", "file_size": "1"}]})", "缺少字段 \"download_url\"" },
        { R"({"versions": [{"version": 1.1, "release_notes": "", "file_size": "1", "download_url": "u"}]})",
            "\"version\" 应为字符串，实为数字" },
        { R"({"versions": [{"version": "1", "release_notes": "", "file_size": true, "download_url": "u"}]})",
            "\"file_size\" 应为字符串或数字，实为布尔值" },
        { R"({"versions": [{"version": "1", "release_notes": null, "file_size": 1, "download_url": "u"}]})",
            "\"release_notes\" 应为字符串，实为null" },
    };
    for (const auto& c : cases) {
        try {
            parse_update_document(c.body);
            ADD_FAILURE() << "accepted: " << c.body;
        } catch (const FormatError& error) {
            EXPECT_NE(std::string(error.what()).find(c.description_has), std::string::npos)
                << c.body << " gave: " << error.what();
        }
    }
}

} // namespace
} // namespace tolvane
