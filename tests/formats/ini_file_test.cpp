#include "formats/ini_file.h"
#include "formats/utf8.h"
#include "platform/error.h"

#include <gtest/gtest.h>

using namespace tolvane;
using namespace std::string_literals;

namespace {
struct ValueCase {
    const char* name;
    std::string text;
    std::string key;
    std::optional<std::string> expected;
};
} // namespace

TEST(IniFile, ReadingRules)
{
    const std::string long_path = "D:\\" + std::string(296, 'p') + ".exe";
    const ValueCase cases[] = {
        { "equals", "[General]\nsimulate_path = D:/emu/a.exe\n", "simulate_path", "D:/emu/a.exe" },
        { "colon", "[General]\nsimulate_path: D:/emu/a.exe\n", "simulate_path", "D:/emu/a.exe" },
        { "key in capitals", "[General]\nADD_FRIEND = TRUE \n", "add_friend", "TRUE" },
        { "blanks around key and value", "[General]\n  add_friend\t=   True   \n", "add_friend", "True" },
        { "semicolon inside a value is literal", "[General]\nsimulate_path = D:\\emu;x\\MuMuPlayer.exe\n",
            "simulate_path", "D:\\emu;x\\MuMuPlayer.exe" },
        { "hash inside a value is literal", "[General]\nsimulate_path = C:/a #b/c.exe\n", "simulate_path",
            "C:/a #b/c.exe" },
        { "no expansion", "[General]\nsimulate_path = %APPDATA%/${HOME}/$x\n", "simulate_path",
            "%APPDATA%/${HOME}/$x" },
        { "first separator splits", "[General]\nsimulate_path = C:\\a=b.exe\n", "simulate_path", "C:\\a=b.exe" },
        { "long value", "[General]\nsimulate_path = " + long_path + "\r\n", "simulate_path", long_path },
        { "comment lines", "; top\n[General]\n# simulate_path = x\n;add_friend = True\n", "simulate_path",
            std::nullopt },
        { "empty value", "[General]\nsimulate_path =\n", "simulate_path", "" },
        { "CR line breaks", "[General]\rsimulate_path = a\rauto_reply = b\r", "auto_reply", "b" },
        { "byte-order mark", "\xEF\xBB\xBF[General]\r\nsimulate_path = a\r\n", "simulate_path", "a" },
        { "other section ignored", "[Other]\nsimulate_path = x\n[General]\n", "simulate_path", std::nullopt },
        { "Chinese path", "[General]\nsimulate_path = D:/模拟器/播放器.exe\n", "simulate_path",
            "D:/模拟器/播放器.exe" },
    };
    for (const auto& c : cases) {
        auto document = IniDocument::parse(c.text, "config.ini");
        EXPECT_EQ(document.value("General", c.key), c.expected) << c.name;
    }
}

TEST(IniFile, SectionNamesAreCaseSensitive)
{
    auto document = IniDocument::parse("[general]\nadd_friend = True\n", "config.ini");
    EXPECT_FALSE(document.has_section("General"));
    EXPECT_TRUE(document.has_section("general"));
}

TEST(IniFile, MalformedInputFails)
{
    const std::string broken[] = {
        "simulate_path = a\n[General]\n", // key before any section
        "[General]\nthis line has no separator\n", // neither header nor key
        "[General]\nadd_friend = a\nADD_FRIEND = b\n", // key twice
        "[General]\n[General]\n", // section twice
        "[General\n", // unclosed header
        "[General]\n= value\n", // no key
    };
    for (const auto& text : broken)
        EXPECT_THROW(IniDocument::parse(text, "config.ini"), FormatError) << text;
}

TEST(IniFile, TextThatIsNotUtf8Fails)
{
    // "模拟器" in GBK.
    const std::string gbk = "[General]\nsimulate_path = \xC4\xA3\xC4\xE2\xC6\xF7\n";
    try {
        IniDocument::parse(gbk, "config/config.ini");
        FAIL() << "GBK text was accepted";
    } catch (const FormatError& failure) {
        EXPECT_NE(std::string(failure.what()).find("config/config.ini"), std::string::npos);
    }
    EXPECT_FALSE(is_valid_utf8("\xC0\xAF")); // overlong "/"
    EXPECT_FALSE(is_valid_utf8("\xED\xA0\x80")); // surrogate
    EXPECT_TRUE(is_valid_utf8("价格 😀"));
}

// Notepad's "Unicode": UTF-16 with its byte-order mark, little- or big-endian.
TEST(IniFile, Utf16WithByteOrderMarkIsRead)
{
    const auto utf16 = [](const std::u16string& text, bool little) {
        std::string bytes = little ? "\xFF\xFE" : "\xFE\xFF";
        for (const char16_t unit : text) {
            const char low = static_cast<char>(unit & 0xFF), high = static_cast<char>(unit >> 8);
            bytes += little ? std::string { low, high } : std::string { high, low };
        }
        return bytes;
    };
    for (const bool little : { true, false }) {
        const auto document = IniDocument::parse(utf16(u"[WeChat]\r\n键 = 值😀\r\n", little), "ids.ini");
        EXPECT_EQ(document.value("WeChat", "键"), "值😀") << little;
    }
    const struct {
        std::string bytes;
        const char* says;
    } broken[] = {
        { "\xFF\xFE[\0]"s, "字节数为奇数" },
        { utf16(u"[a]\r\nk = ", true) + "\x00\xDC"s, "UTF-16 编码有误" }, // a low surrogate alone
        { utf16(u"[a]\r\nk = ", true) + "\x3D\xD8"s + "a\0"s, "UTF-16 编码有误" }, // a high one without its partner
    };
    for (const auto& c : broken) {
        try {
            IniDocument::parse(c.bytes, "ids.ini");
            ADD_FAILURE() << "read";
        } catch (const FormatError& failure) {
            EXPECT_NE(std::string(failure.what()).find(c.says), std::string::npos) << failure.what();
        }
    }
}
