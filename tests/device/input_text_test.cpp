// What the shell gives `input text`: modified UTF-7 for the UnicodeIME (checked against
// the mailbox-name examples of IMAP and by decoding as the input method does), the pieces
// a long or tricky text is cut into, and the plain steps without the input method.
#include "device/device_errors.h"
#include "device/input_text.h"
#include "fake_shell.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tolvane {
namespace {

TEST(ModifiedUtf7, EncodesAsTheImeDecodes)
{
    const struct {
        const char* text;
        const char* encoded;
    } cases[] = {
        { "", "" },
        { "price list 1-2", "price list 1-2" },
        { "a&b", "a&-b" },
        { "~peter/mail/台北/日本語", "~peter/mail/&U,BTFw-/&ZeVnLIqe-" },
        { "价格表", "&TvdoPIho-" },
        { "😀", "&2D3eAA-" }, // a surrogate pair in one run
        { "&😀&", "&-&2D3eAA-&-" },
        { "é", "&AOk-" },
        { "\n", "&AAo-" }, // control characters are no printable ASCII
        { "\xc3\xbf\xc4\x80", "&AP8BAA-" }, // 4 bits left over, padded with zeros
        { "价格表 😀 a'; rm -rf /sdcard #", "&TvdoPIho- &2D3eAA- a'; rm -rf /sdcard #" },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(encode_modified_utf7(c.text), c.encoded) << c.text;
        EXPECT_EQ(test::decode_modified_utf7(c.encoded), c.text) << c.text;
    }
}

TEST(ModifiedUtf7, RefusesWhatIsNotUtf8)
{
    for (const char* bad : { "\xff", "a\xe4\xbb", "\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80" })
        EXPECT_THROW(encode_modified_utf7(bad), DeviceError) << bad;
}

// What `input text` makes of one piece: "%s" is a blank.
std::string as_typed(std::string piece)
{
    for (auto at = piece.find("%s"); at != std::string::npos; at = piece.find("%s", at + 1))
        piece.replace(at, 2, " ");
    return test::decode_modified_utf7(piece);
}

TEST(UnicodeInputPieces, EveryPieceTypesItsOwnPartOfTheText)
{
    std::string long_text;
    for (int i = 0; i < 400; ++i)
        long_text += "价格😀";
    const struct {
        std::string text;
        std::size_t pieces;
    } cases[] = {
        { "价格表 😀 a'; rm -rf /sdcard #", 1 },
        { "50%s off & 100% sure", 2 }, // "%s" typed literally: cut between '%' and 's'
        { "%%s", 2 },
        { "100% 满意", 1 }, // a '%' before a blank is typed as it is
        { long_text, 5 },
        { std::string(2500, 'a'), 3 },
    };
    for (const auto& c : cases) {
        auto pieces = unicode_input_pieces(c.text);
        EXPECT_EQ(pieces.size(), c.pieces) << c.text.substr(0, 40);
        std::string typed;
        for (const auto& piece : pieces) {
            EXPECT_LE(piece.size(), 1000u);
            EXPECT_EQ(piece.find(' '), std::string::npos) << "blanks travel as %s";
            typed += as_typed(piece);
        }
        EXPECT_EQ(typed, c.text) << c.text.substr(0, 40);
    }
    EXPECT_TRUE(unicode_input_pieces("").empty());
}

TEST(PlainInputSteps, KeepAsciiExactAndRefuseTheRest)
{
    auto steps = plain_input_steps("a'; rm -rf /sdcard #");
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_EQ(steps[0].text, "a';%srm%s-rf%s/sdcard%s#");

    steps = plain_input_steps("50%s off\nok");
    ASSERT_EQ(steps.size(), 4u);
    EXPECT_EQ(steps[0].text, "50%");
    EXPECT_EQ(steps[1].text, "s%soff");
    EXPECT_EQ(steps[2].keycode, 66);
    EXPECT_EQ(steps[3].text, "ok");

    for (const char* text : { "价格表 😀", "café", "a\x01" }) {
        try {
            plain_input_steps(text);
            ADD_FAILURE() << text;
        } catch (const DeviceError& e) {
            EXPECT_THAT(e.what(), testing::HasSubstr("无法输入中文"));
        }
    }
    EXPECT_TRUE(plain_input_steps("").empty());
}

} // namespace
} // namespace tolvane
