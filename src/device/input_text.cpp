#include "device/input_text.h"

#include "device/device_errors.h"
#include "formats/utf8.h"

#include <cstdint>

namespace tolvane {

namespace {

constexpr char base64_digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+,";
constexpr int keycode_enter = 66;
constexpr int keycode_tab = 61;

bool printable_ascii(char32_t c)
{
    return c >= 0x20 && c <= 0x7e;
}

std::u32string decode(std::string_view text)
{
    auto decoded = decode_utf8(text);
    if (!decoded)
        throw DeviceError("要输入的文字不是有效的 UTF-8 编码");
    return *decoded;
}

void append_utf16(std::u16string& out, char32_t c)
{
    if (c < 0x10000) {
        out.push_back(static_cast<char16_t>(c));
    } else {
        c -= 0x10000;
        out.push_back(static_cast<char16_t>(0xd800 + (c >> 10)));
        out.push_back(static_cast<char16_t>(0xdc00 + (c & 0x3ff)));
    }
}

// "&" + modified base64 of the UTF-16 units + "-".
std::string encode_run(const std::u16string& units)
{
    std::string out = "&";
    std::uint32_t bits = 0;
    int count = 0;
    for (char16_t unit : units) {
        bits = (bits << 16) | unit;
        count += 16;
        while (count >= 6) {
            count -= 6;
            out += base64_digits[(bits >> count) & 0x3f];
        }
        bits &= (1u << count) - 1;
    }
    if (count > 0)
        out += base64_digits[(bits << (6 - count)) & 0x3f];
    return out + "-";
}

std::size_t encoded_run_size(std::size_t units)
{
    return 2 + (16 * units + 5) / 6;
}

// The text as tokens that no piece may cut: one printable character ("%s" for a blank,
// "&-" for '&'), or a run of other characters small enough for one piece.
std::vector<std::string> tokens(std::string_view text, std::size_t max_piece)
{
    std::vector<std::string> out;
    std::u16string run;
    auto flush = [&] {
        if (!run.empty())
            out.push_back(encode_run(run));
        run.clear();
    };
    for (char32_t c : decode(text)) {
        if (printable_ascii(c)) {
            flush();
            out.push_back(c == ' ' ? "%s" : c == '&' ? "&-" : std::string(1, static_cast<char>(c)));
            continue;
        }
        const std::size_t units = c < 0x10000 ? 1 : 2;
        if (!run.empty() && encoded_run_size(run.size() + units) > max_piece)
            flush();
        append_utf16(run, c);
    }
    flush();
    return out;
}

} // namespace

std::string encode_modified_utf7(std::string_view utf8)
{
    std::string out;
    std::u16string run;
    for (char32_t c : decode(utf8)) {
        if (!printable_ascii(c)) {
            append_utf16(run, c);
            continue;
        }
        if (!run.empty())
            out += encode_run(run);
        run.clear();
        out += c == '&' ? std::string("&-") : std::string(1, static_cast<char>(c));
    }
    if (!run.empty())
        out += encode_run(run);
    return out;
}

std::vector<std::string> unicode_input_pieces(std::string_view text, std::size_t max_piece)
{
    std::vector<std::string> pieces;
    std::string piece;
    for (const std::string& token : tokens(text, max_piece)) {
        const bool percent_then_s = !piece.empty() && piece.back() == '%' && token.front() == 's';
        if (!piece.empty() && (percent_then_s || piece.size() + token.size() > max_piece)) {
            pieces.push_back(piece);
            piece.clear();
        }
        piece += token;
    }
    if (!piece.empty())
        pieces.push_back(piece);
    return pieces;
}

std::vector<InputStep> plain_input_steps(std::string_view text)
{
    std::vector<InputStep> steps;
    std::string piece;
    auto flush = [&] {
        if (!piece.empty())
            steps.push_back({ piece, 0 });
        piece.clear();
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\n' || c == '\t') {
            flush();
            steps.push_back({ {}, c == '\n' ? keycode_enter : keycode_tab });
        } else if (c == '\r') {
            continue;
        } else if (!printable_ascii(static_cast<unsigned char>(c))) {
            throw DeviceError("shell 方式不经 Unicode 输入法无法输入中文、表情等非 ASCII 字符");
        } else if (c == ' ') {
            piece += "%s";
        } else if (c == '%' && i + 1 < text.size() && text[i + 1] == 's') {
            piece += '%';
            flush();
        } else {
            piece += c;
        }
    }
    flush();
    return steps;
}

} // namespace tolvane
