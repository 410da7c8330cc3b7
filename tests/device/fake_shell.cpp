#include "fake_shell.h"

#include "device/unicode_ime.h"
#include "fake_backend.h"
#include "formats/utf8.h"

#include <algorithm>
#include <cstdint>
#include <sstream>
#include <utility>

namespace tolvane::test {

namespace {

constexpr const char* latin_ime = "com.android.inputmethod.latin/.LatinIME";

std::string xml_escaped(const std::string& text)
{
    std::string out;
    for (char c : text) {
        if (c == '&')
            out += "&amp;";
        else if (c == '"')
            out += "&quot;";
        else if (c == '<')
            out += "&lt;";
        else if (c == '\n')
            out += "&#10;";
        else
            out += c;
    }
    return out;
}

// Removes the last n characters (code points).
void delete_back(std::string& text, std::size_t n)
{
    for (; n > 0 && !text.empty(); --n) {
        while (text.size() > 1 && (static_cast<unsigned char>(text.back()) & 0xc0) == 0x80)
            text.pop_back();
        text.pop_back();
    }
}

// Delete (67) removes a character before the caret (always at the end here), Enter (66)
// and Tab (61) insert theirs; Move-End (123) changes nothing.
void press_keys(std::string& field, const std::string& codes)
{
    std::istringstream in(codes);
    int code = 0;
    while (in >> code) {
        if (code == 67)
            delete_back(field, 1);
        else if (code == 66)
            field += '\n';
        else if (code == 61)
            field += '\t';
    }
}

std::vector<std::string> split_commands(const std::string& command)
{
    // Typed text may hold ';': such a command is one.
    if (command.starts_with("input text "))
        return { command };
    std::vector<std::string> parts;
    std::istringstream in(command);
    std::string part;
    while (std::getline(in, part, ';'))
        parts.push_back(part);
    return parts;
}

} // namespace

std::string decode_modified_utf7(const std::string& text)
{
    static const std::string digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+,";
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '&') {
            out += text[i];
            continue;
        }
        auto end = text.find('-', i);
        if (end == std::string::npos)
            return out + text.substr(i);
        if (end == i + 1) {
            out += '&';
        } else {
            std::uint32_t bits = 0;
            int count = 0;
            std::u16string units;
            for (std::size_t k = i + 1; k < end; ++k) {
                bits = (bits << 6) | static_cast<std::uint32_t>(digits.find(text[k]));
                count += 6;
                if (count >= 16) {
                    count -= 16;
                    units.push_back(static_cast<char16_t>((bits >> count) & 0xffff));
                }
            }
            for (std::size_t k = 0; k < units.size(); ++k) {
                char32_t c = units[k];
                if (c >= 0xd800 && c < 0xdc00 && k + 1 < units.size())
                    c = 0x10000 + ((c - 0xd800) << 10) + (units[++k] - 0xdc00);
                append_utf8(out, c);
            }
        }
        i = end;
    }
    return out;
}

std::string unquote_sh(const std::string& word)
{
    std::string out;
    bool quoted = false;
    for (std::size_t i = 0; i < word.size(); ++i) {
        if (word[i] == '\'')
            quoted = !quoted;
        else if (!quoted && word[i] == '\\' && i + 1 < word.size())
            out += word[++i];
        else
            out += word[i];
    }
    return out;
}

FakeShell::FakeShell()
{
    typed = [this](const std::string& argument) {
        std::string text = argument;
        for (auto at = text.find("%s"); at != std::string::npos; at = text.find("%s", at + 1))
            text.replace(at, 2, " ");
        return input_method == unicode_ime_id ? decode_modified_utf7(text) : text;
    };
}

std::string FakeShell::dump() const
{
    std::string field_node = field ? node("android.widget.EditText",
                                 "resource-id=\"com.tencent.mm:id/o4q\" focused=\"true\" text=\"" + xml_escaped(*field)
                                     + "\" bounds=\"[0,1100][600,1180]\"")
                                   : std::string();
    return "UI hierchary dumped to: /data/local/tmp/tolvane_dump.xml\n" + hierarchy(field_node);
}

std::string FakeShell::run(const std::string& command, std::chrono::milliseconds)
{
    commands.push_back(command);
    for (const auto& [prefix, answer] : handlers) {
        if (command.starts_with(prefix))
            return answer(command);
    }
    std::string out;
    for (const std::string& part : split_commands(command)) {
        if (part == "settings get secure default_input_method")
            out += input_method + "\n";
        else if (part == "ime list -a -s")
            out += std::string(latin_ime) + "\n" + (ime_installed ? std::string(unicode_ime_id) + "\n" : "");
        else if (part.starts_with("ime set ") || part.starts_with("ime enable ")) {
            std::string id = unquote_sh(part.substr(part.find(' ', 4) + 1));
            if (id != unicode_ime_id || ime_installed) {
                if (part.starts_with("ime set ") && input_method != id && switch_drops_focus && field) {
                    unfocused_ = field;
                    field.reset();
                }
                if (part.starts_with("ime set "))
                    input_method = id;
            } else {
                out += "Unknown input method " + id + " cannot be enabled for user #0\n";
            }
        } else if (part.starts_with("ime disable ")) {
            input_method = latin_ime;
        } else if (part == "ime list -s") {
            for (const std::string& method : enabled_methods)
                out += method + "\n";
            if (ime_installed)
                out += std::string(unicode_ime_id) + "\n";
        } else if (part.starts_with("input tap ") && unfocused_) {
            field = std::exchange(unfocused_, std::nullopt);
        } else if (part.starts_with("cat ") && part.find("tolvane_dump") != std::string::npos)
            out += dump();
        else if (part.starts_with("input keyevent ") && field)
            press_keys(*field, part.substr(15));
        else if (part.starts_with("input text ") && field)
            *field += typed(unquote_sh(part.substr(11)));
        else if (part == "getprop ro.build.version.sdk")
            out += std::to_string(sdk) + "\n";
    }
    return out;
}

void FakeShell::install(const std::string& apk_path, bool grant)
{
    installs.push_back(apk_path + (grant ? " -g" : ""));
    if (install_refused)
        throw InstallRefused("Failure [INSTALL_FAILED_OLDER_SDK]");
    ime_installed = true;
}

std::vector<std::string> FakeShell::matching(const std::string& prefix) const
{
    std::vector<std::string> found;
    for (const auto& c : commands) {
        if (c.starts_with(prefix))
            found.push_back(c);
    }
    return found;
}

} // namespace tolvane::test
