#include "formats/record_text.h"

#include <gtest/gtest.h>

using namespace tolvane;

TEST(RecordText, ParametersOfARun)
{
    Record parameters { { "simulate_path", "D:/emu/player.exe" }, { "add_friend", true }, { "auto_reply", false },
        { "send_heart", true } };
    EXPECT_EQ(to_record_text(parameters),
        "{'simulate_path': 'D:/emu/player.exe', 'add_friend': True, 'auto_reply': False, 'send_heart': True}");
}

TEST(RecordText, TextEscapes)
{
    struct Case {
        std::string text;
        std::string written;
    } cases[] = {
        { "D:\\emu\\MuMu.exe", "'D:\\\\emu\\\\MuMu.exe'" },
        { "it's", "'it\\'s'" },
        { "say \"hi\"", "'say \"hi\"'" },
        { "a\nb\r\tc", "'a\\nb\\r\\tc'" },
        { std::string("x\x01y\x7f", 4), "'x\\x01y\\x7f'" },
        { "", "''" },
        { "价格 😀", "'价格 😀'" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(quote_text(c.text), c.written) << c.text;
}

TEST(RecordText, NumbersAndNestedRecords)
{
    Record info { { "sdk", std::int64_t { 23 } }, { "display", Record { { "width", 720 }, { "height", -1 } } },
        { "empty", Record {} } };
    EXPECT_EQ(to_record_text(info), "{'sdk': 23, 'display': {'width': 720, 'height': -1}, 'empty': {}}");
}
