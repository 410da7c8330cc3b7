#include "formats/xlsx_xml_stream.h"

#include "formats/xlsx_number_format.h"
#include "platform/error.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace tolvane::xlsx {
namespace {

// Hands out the text in pieces of a fixed size, so tokens straddle every boundary.
class PieceSource : public ByteSource {
public:
    PieceSource(std::string text, std::size_t piece)
        : text_(std::move(text))
        , piece_(piece)
    {
    }
    std::size_t read(char* buffer, std::size_t size) override
    {
        const std::size_t n = std::min({ size, piece_, text_.size() - at_ });
        std::copy_n(text_.data() + at_, n, buffer);
        at_ += n;
        return n;
    }

private:
    std::string text_;
    std::size_t piece_;
    std::size_t at_ = 0;
};

// A flat trace of the events: "<name a=value>", "</name>", "[text]".
std::string trace(const std::string& xml, std::size_t piece)
{
    PieceSource source(xml, piece);
    XmlStream stream(source, "");
    std::string out;
    for (auto e = stream.next(); e != XmlStream::Event::end_of_document; e = stream.next()) {
        if (e == XmlStream::Event::start) {
            out += "<" + std::string(stream.name());
            if (stream.has_attribute("r"))
                out += " r=" + stream.attribute("r");
            out += ">";
        } else if (e == XmlStream::Event::end) {
            out += "</" + std::string(stream.name()) + ">";
        } else {
            std::string text;
            stream.append_text(text);
            out += "[" + text + "]";
        }
    }
    return out;
}

TEST(XlsxXmlStream, SameEventsWhateverThePieceSize)
{
    const std::string xml = "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
                            "<x:sheetData xmlns:x=\"urn:x\"><!-- note > here --><x:c r='A&amp;1' t=\"a>b\"/>"
                            "<x:t>a &lt;&#x4F60;&#22909;&gt; b\r\nc</x:t><x:t><![CDATA[<raw & kept>]]></x:t>"
                            "<x:v >1</x:v ></x:sheetData>";
    const std::string expected
        = "<sheetData><c r=A&1></c><t>[a <你好> b\nc]</t><t>[<raw & kept>]</t><v>[1]</v></sheetData>";
    for (std::size_t piece : { 1u, 2u, 3u, 7u, 64u, 100000u }) {
        SCOPED_TRACE(piece);
        EXPECT_EQ(trace(xml, piece), expected);
    }
}

// Character references as writers put them (openpyxl: every non-ASCII character), of every
// length, with leading zeros, next to each other and at the very end of a text.
TEST(XlsxXmlStream, CharacterReferences)
{
    const std::pair<const char*, const char*> cases[] = {
        { "&#20851;&#38190;&#35789;1&#65292;x", "关键词1，x" },
        { "&#65;&#66;&#67;", "ABC" },
        { "&#0000065;&#00000065;&#x41;", "AAA" },
        { "&#X41;", nullptr },
        { "&#1114111;", "\xF4\x8F\xBF\xBF" },
        { "&#128512;z", "\xF0\x9F\x98\x80z" },
        { "a&#9;b&#10;&#13;", "a\tb\n\r" },
        { "&#x4f60;&#x597D;", "你好" },
        { "&#02048;&#65533;&#01234;&#12354;&#12354;&#12354;", "\xE0\xA0\x80\xEF\xBF\xBD\xD3\x92あああ" },
        { "&#55296;&#12354;", nullptr },
        { "&#12354;&#65535;", nullptr },
        { "&#12354;&#123:4;", nullptr },
    };
    for (const auto& [text, decoded] : cases) {
        SCOPED_TRACE(text);
        const std::string xml = std::string("<t>") + text + "</t>";
        if (!decoded) {
            EXPECT_THROW(trace(xml, 100000), FormatError);
            continue;
        }
        for (std::size_t piece : { 3u, 100000u })
            EXPECT_EQ(trace(xml, piece), std::string("<t>[") + decoded + "]</t>");
    }
    // Eight digits and more, and a number past the last character.
    EXPECT_EQ(trace("<t>&#00000000065;</t>", 100000), "<t>[A]</t>");
    EXPECT_THROW(trace("<t>&#1114112;</t>", 100000), FormatError);
    EXPECT_THROW(trace("<t>&#99999999999;</t>", 100000), FormatError);
    EXPECT_THROW(trace("<t>&#12a;</t>", 100000), FormatError);
}

TEST(XlsxXmlStream, MalformedOrDangerousInputFails)
{
    const std::pair<const char*, const char*> cases[] = {
        { "", "不完整" },
        { "<a><b></a>", "不配对" },
        { "<a><b>", "不完整" },
        { "<a>text", "不完整" },
        { "<a x=\"1></a>", "不完整" },
        { "<a>&lol;</a>", "未定义的实体" },
        { "<a>&#0;</a>", "字符引用超出范围" },
        { "<a>&#xD800;</a>", "字符引用超出范围" },
        { "<a>& b</a>", "合法的实体" },
        { "<!DOCTYPE a [<!ENTITY e \"x\">]><a>&e;</a>", "DOCTYPE" },
        { "<a/><b/>", "不止一个根元素" },
        { "text<a/>", "根元素之外有文本" },
        { "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a/>", "不支持的编码" },
        { "\xFF\xFE<\0a\0/\0>\0", "UTF-16" },
        { "<a b></a>", "属性" },
    };
    for (const auto& [xml, says] : cases) {
        SCOPED_TRACE(xml);
        try {
            trace(std::string(xml, std::char_traits<char>::length(xml) + (xml[0] == '\xFF' ? 7 : 0)), 5);
            ADD_FAILURE() << "no failure";
        } catch (const FormatError& e) {
            EXPECT_NE(std::string(e.what()).find(says), std::string::npos) << e.what();
        }
    }
}

TEST(XlsxNumberFormat, DateCodesAreFoundOutsideLiteralsAndBrackets)
{
    const std::pair<const char*, bool> cases[] = {
        { "yyyy-mm-dd", true },
        { "yyyy\"年\"m\"月\"d\"日\"", true },
        { "h:mm AM/PM", true },
        { "[h]:mm:ss", true },
        { "[$-804]aaaa", true },
        { "[Red][<100]0.0", false },
        { "General", false },
        { "0.00E+00", false },
        { "0.00%", false },
        { "#,##0;[Red]-#,##0", false },
        { "\"day\" 0", false },
        { "0\\d", false },
        { "@", false },
        { "[DBNum1][$-804]yyyy\"年\"m\"月\"", true },
    };
    for (const auto& [code, is_date] : cases)
        EXPECT_EQ(is_date_format_code(code), is_date) << code;
    EXPECT_TRUE(is_builtin_date_format(14));
    EXPECT_TRUE(is_builtin_date_format(31)); // yyyy"年"m"月"d"日" in Chinese Excel
    EXPECT_FALSE(is_builtin_date_format(49)); // "@"
    EXPECT_FALSE(is_builtin_date_format(0));
}

} // namespace
} // namespace tolvane::xlsx
