#include "engine/wechat_ids.h"

#include "formats/ini_file.h"
#include "formats/system_errors.h"
#include "formats/utf8.h"
#include "platform/error.h"
#include "platform/files.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <optional>
#include <string_view>
#include <system_error>

namespace tolvane {

namespace {

// Larger than any table of overrides an operator writes by hand.
constexpr std::uintmax_t max_file_size = 64 * 1024;
constexpr std::size_t max_id_size = 200;
// A label of WeChat's is a few characters; a text override is at most this many.
constexpr std::size_t max_text_characters = 64;
// What one Start says about the file at most; a longer list is one line of its count.
constexpr std::size_t max_lines = 50;
// Names and values are shown up to this many bytes.
constexpr std::size_t shown_bytes = 80;

bool is_name_char(char c, bool first)
{
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
    return letter || (!first && c >= '0' && c <= '9');
}

// An Android resource entry name: a letter or "_", then letters, digits and "_".
bool is_entry_name(std::string_view name)
{
    if (name.empty())
        return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (!is_name_char(name[i], i == 0))
            return false;
    }
    return true;
}

// A package name: entry names joined by dots.
bool is_package_name(std::string_view name)
{
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = name.find('.', start);
        if (!is_entry_name(name.substr(start, dot == std::string_view::npos ? dot : dot - start)))
            return false;
        if (dot == std::string_view::npos)
            return true;
        start = dot + 1;
    }
}

// The whole file, or a problem line; a file that is not there is "".
std::optional<std::string> read_small_file(const std::filesystem::path& file, std::string& problem)
{
    const std::string shown = path_to_utf8(file);
    std::error_code error;
    const auto status = std::filesystem::status(file, error);
    if (!std::filesystem::exists(status))
        return std::string();
    if (!std::filesystem::is_regular_file(status)) {
        problem = "元素 id 配置 " + shown + " 不是文件，使用内置 id";
        return std::nullopt;
    }
    const auto size = std::filesystem::file_size(file, error);
    if (error || size > max_file_size) {
        problem = "元素 id 配置 " + shown + " 过大（超过 64 KB），使用内置 id";
        return std::nullopt;
    }
    errno = 0;
    std::FILE* in = open_file(file, "rb");
    if (!in) {
        problem = "无法读取元素 id 配置 " + shown + "：" + system_error_text(errno ? errno : EACCES) + "，使用内置 id";
        return std::nullopt;
    }
    std::string text(static_cast<std::size_t>(size), '\0');
    // A file that grew since its size was taken is read up to that size.
    text.resize(std::fread(text.data(), 1, text.size(), in));
    std::fclose(in);
    return text;
}

// A character that moves the console's cursor, changes its colours or turns the text around.
bool is_control(char32_t code)
{
    return code < 0x20 || code == 0x7F || (code >= 0x80 && code <= 0x9F) || code == 0x200E || code == 0x200F
        || (code >= 0x202A && code <= 0x202E) || (code >= 0x2066 && code <= 0x2069);
}

// A name or value of the file as a line may show it: cut before `limit` bytes on a
// character's boundary (with "…"), and every control character written as an escape, so
// that nothing in the file moves the console's cursor, changes its colours or turns the
// text around. The file's text is UTF-8 (the INI reader makes sure).
std::string printable(std::string_view text, std::size_t limit = shown_bytes)
{
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto byte = static_cast<unsigned char>(text[i]);
        std::size_t length = byte < 0x80 ? 1 : byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
        length = std::min(length, text.size() - i);
        const std::string_view character = text.substr(i, length);
        char32_t code = byte;
        if (length > 1)
            decode_utf8_front(character, code);
        std::string piece;
        if (is_control(code)) {
            char escaped[16];
            std::snprintf(escaped, sizeof escaped, code < 0x100 ? "\\x%02X" : "\\u%04X", static_cast<unsigned>(code));
            piece = escaped;
        } else {
            piece = std::string(character);
        }
        if (out.size() + piece.size() > limit)
            return out + "…";
        out += piece;
        i += length;
    }
    return out;
}

std::string trimmed(std::string_view text)
{
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    const std::size_t last = text.find_last_not_of(" \t");
    return std::string(text.substr(first, last - first + 1));
}

std::string lower(std::string text)
{
    for (char& c : text)
        c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    return text;
}

// "o4q" for WeChat's own ids.
std::string written_id(const std::string& id)
{
    const std::string own = wechat_id("");
    return id.starts_with(own) ? id.substr(own.size()) : id;
}

// More names of rows that open lists, separated by commas or "、"; the built-in ones stay.
void add_list_rows(WeChatIds& result, const std::string& value)
{
    std::vector<std::string> added;
    std::size_t start = 0;
    while (start <= value.size()) {
        std::size_t end = value.size();
        std::size_t next = end;
        for (std::string_view separator : { ",", "，", "、" }) {
            const std::size_t at = value.find(separator, start);
            if (at != std::string::npos && at < end) {
                end = at;
                next = at + separator.size();
            }
        }
        const std::string name = trimmed(std::string_view(value).substr(start, end - start));
        if (!name.empty() && !result.screens.is_list_row(name)) {
            result.screens.list_rows.push_back(name);
            added.push_back(printable(name));
        }
        if (end == value.size())
            break;
        start = next;
    }
    if (added.empty()) {
        result.problems.push_back(
            std::string("元素 id 配置中 ") + list_rows_key + " 没有新的名称，已忽略：" + printable(value));
        return;
    }
    std::string names;
    for (const std::string& name : added)
        names += (names.empty() ? "" : "、") + name;
    result.changed.push_back("不当作对话打开的列表行已加：" + names);
}

} // namespace

std::string set_wechat_ids(const std::string& text, const std::map<std::string, std::string>& ids)
{
    const std::string newline = text.find("\r\n") != std::string::npos ? "\r\n" : "\n";
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
        start = end + 1;
    }
    std::map<std::string, std::string> left = ids;
    bool in_section = false;
    std::optional<std::size_t> section_end; // after the [WeChat] section's last entry
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string line = trimmed(lines[i]);
        if (line.starts_with("[")) {
            in_section = line == "[WeChat]";
            if (in_section)
                section_end = i + 1;
            continue;
        }
        if (!in_section || line.empty() || line.starts_with(";") || line.starts_with("#"))
            continue;
        section_end = i + 1;
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos)
            continue;
        const auto id = ids.find(lower(trimmed(std::string_view(line).substr(0, equals))));
        if (id == ids.end())
            continue;
        lines[i] = id->first + " = " + written_id(id->second);
        left.erase(id->first);
    }
    std::vector<std::string> added;
    for (const auto& [name, id] : left)
        added.push_back(name + " = " + written_id(id));
    if (!section_end) {
        if (!lines.empty() && !trimmed(lines.back()).empty())
            lines.emplace_back();
        lines.emplace_back("[WeChat]");
        section_end = lines.size();
    }
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(*section_end), added.begin(), added.end());
    std::string out;
    for (const std::string& line : lines)
        out += line + newline;
    return out;
}

std::string full_resource_id(const std::string& value)
{
    if (value.size() > max_id_size)
        return {};
    const std::size_t marker = value.find(":id/");
    if (marker == std::string::npos)
        return is_entry_name(value) ? wechat_id(value) : std::string();
    if (is_package_name(std::string_view(value).substr(0, marker))
        && is_entry_name(std::string_view(value).substr(marker + 4)))
        return value;
    return {};
}

namespace {

ScreenElement* element_named(WeChatScreens& screens, const std::string& name)
{
    for (ScreenElement* candidate : screen_elements(screens)) {
        if (candidate->name == name)
            return candidate;
    }
    return nullptr;
}

void apply_ids(WeChatIds& result, const IniDocument& document)
{
    for (const std::string& key : document.keys("WeChat")) {
        const std::string value = document.value("WeChat", key).value_or("");
        if (key == list_rows_key) {
            add_list_rows(result, value);
            continue;
        }
        ScreenElement* element = element_named(result.screens, key);
        if (!element) {
            result.problems.push_back("元素 id 配置中的名称未知，已忽略：" + printable(key));
            continue;
        }
        if (element->id.empty()) {
            result.problems.push_back("元素 " + key + " 按文字或描述查找，没有可改的 id，已忽略");
            continue;
        }
        const std::string id = full_resource_id(value);
        if (id.empty()) {
            result.problems.push_back("元素 id 配置中 " + key + " 的值不是资源 id，已忽略：" + printable(value));
            continue;
        }
        element->id = id;
        result.changed.push_back("元素 id 已改：" + key + " = " + id);
    }
}

// Why a text of the file cannot stand for an element's text; empty when it can. It goes
// into the queries as data between quotes, so a quote or a bracket (which could end that
// data or begin a condition of its own), a control character or a text longer than any
// label is refused rather than escaped.
std::string text_problem(std::string_view text)
{
    if (text.empty())
        return "为空";
    std::size_t characters = 0;
    for (std::size_t i = 0; i < text.size(); ++characters) {
        char32_t code = 0;
        const std::size_t length = decode_utf8_front(text.substr(i), code);
        if (length == 0)
            return "不是 UTF-8 文字";
        if (is_control(code))
            return "含有控制字符";
        if (std::u32string_view(U"\"'[](){}<>").find(code) != std::u32string_view::npos)
            return "含有引号或括号";
        i += length;
    }
    if (characters > max_text_characters)
        return "超过 64 个字";
    return {};
}

void apply_texts(WeChatIds& result, const IniDocument& document)
{
    for (const std::string& key : document.keys("Texts")) {
        const std::string value = document.value("Texts", key).value_or("");
        ScreenElement* element = element_named(result.screens, key);
        if (!element) {
            result.problems.push_back("元素文字配置中的名称未知，已忽略：" + printable(key));
            continue;
        }
        std::string* text = !element->text.empty() ? &element->text
            : !element->description.empty()        ? &element->description
                                                   : nullptr;
        if (!text) {
            result.problems.push_back("元素 " + key + " 不按文字或描述查找，没有可改的文字，已忽略");
            continue;
        }
        if (const std::string problem = text_problem(value); !problem.empty()) {
            result.problems.push_back("元素文字配置中 " + key + " 的文字" + problem + "，已忽略：" + printable(value));
            continue;
        }
        // The mark an heir is recognised by is the label the screen shows now.
        if (element->heir.text == *text)
            element->heir.text = value;
        if (element->heir.description == *text)
            element->heir.description = value;
        *text = value;
        result.changed.push_back("元素文字已改：" + key + " = " + value);
    }
}

} // namespace

WeChatIds apply_wechat_ids(const WeChatScreens& base, const std::string& text, const std::string& origin)
{
    WeChatIds result { base, {}, {} };
    IniDocument document;
    try {
        document = IniDocument::parse(text, origin);
    } catch (const Error& failure) {
        result.problems.push_back("元素 id 配置无法读取：" + printable(failure.what(), 1024) + "，使用内置 id");
        return result;
    }
    if (!document.has_section("WeChat") && !document.has_section("Texts")) {
        result.problems.push_back("元素 id 配置 " + origin + " 中没有 [WeChat] 节或 [Texts] 节，使用内置 id");
        return result;
    }
    for (const std::string& section : document.sections()) {
        if (section != "WeChat" && section != "Texts")
            result.problems.push_back(
                "元素 id 配置中的 [" + printable(section) + "] 节不会被读取，只读 [WeChat] 和 [Texts]");
    }
    apply_ids(result, document);
    apply_texts(result, document);
    return result;
}

WeChatIds load_wechat_ids(const WeChatScreens& base, const std::filesystem::path& file)
{
    std::string problem;
    const std::optional<std::string> text = read_small_file(file, problem);
    if (!text)
        return WeChatIds { base, {}, { problem } };
    if (text->empty())
        return WeChatIds { base, {}, {} };
    return apply_wechat_ids(base, *text, path_to_utf8(file));
}

WeChatScreens load_operator_wechat_ids(
    const std::function<void(const std::string&)>& say, const std::filesystem::path& file)
{
    WeChatIds ids = load_wechat_ids(wechat_screens(), file);
    std::size_t said = 0, left = 0;
    for (const auto* lines : { &ids.problems, &ids.changed }) {
        for (const std::string& line : *lines) {
            if (said < max_lines) {
                say(line);
                ++said;
            } else {
                ++left;
            }
        }
    }
    if (left > 0)
        say("元素 id 配置 " + path_to_utf8(file) + " 另有 " + std::to_string(left) + " 条提示没有列出");
    return std::move(ids.screens);
}

} // namespace tolvane
