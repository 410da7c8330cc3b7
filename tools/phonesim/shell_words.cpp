#include "shell_words.h"

#include <stdexcept>

namespace phonesim {

std::vector<ShellToken> split_shell_line(const std::string& line)
{
    std::vector<ShellToken> out;
    std::string word;
    bool in_word = false;
    auto flush = [&] {
        if (in_word)
            out.push_back({ ShellToken::Kind::word, word });
        word.clear();
        in_word = false;
    };
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '\'') {
            const std::size_t end = line.find('\'', i + 1);
            if (end == std::string::npos)
                throw std::runtime_error("/system/bin/sh: syntax error: unterminated quoted string");
            word.append(line, i + 1, end - i - 1);
            in_word = true;
            i = end;
        } else if (c == '"') {
            in_word = true;
            std::size_t j = i + 1;
            for (; j < line.size() && line[j] != '"'; ++j) {
                if (line[j] == '\\' && j + 1 < line.size()
                    && (line[j + 1] == '"' || line[j + 1] == '\\' || line[j + 1] == '$' || line[j + 1] == '`')) {
                    ++j;
                }
                word += line[j];
            }
            if (j >= line.size())
                throw std::runtime_error("/system/bin/sh: syntax error: unterminated quoted string");
            i = j;
        } else if (c == '\\') {
            if (i + 1 < line.size()) {
                if (line[i + 1] != '\n')
                    word += line[i + 1];
                ++i;
            }
            in_word = true;
        } else if (c == ' ' || c == '\t' || c == '\n') {
            flush();
        } else if (c == ';' || c == '|' || c == '&' || c == '>' || c == '<') {
            // "2>" and "2>&1" belong to the redirection when the 2 stands alone.
            std::string op(1, c);
            if (c == '>' && in_word && word == "2") {
                word.clear();
                in_word = false;
                op = "2>";
                if (line.compare(i + 1, 2, "&1") == 0) {
                    op = "2>&1";
                    i += 2;
                }
            } else {
                flush();
                if ((c == '&' || c == '|' || c == '>') && i + 1 < line.size() && line[i + 1] == c) {
                    op += c;
                    ++i;
                }
            }
            out.push_back({ ShellToken::Kind::op, op });
        } else {
            word += c;
            in_word = true;
        }
    }
    flush();
    return out;
}

std::string shell_quote(const std::string& word)
{
    std::string out = "'";
    for (char c : word) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    out += '\'';
    return out;
}

} // namespace phonesim
