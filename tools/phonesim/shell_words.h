#pragma once
// Splitting a command line the way Android's /system/bin/sh does for the simple command
// lines adb sends: words with single quotes, double quotes and backslashes, the operators
// ';', '&&', '||' and '|', and the redirections '>', '>>', '<', '2>' and '2>&1'.
#include <string>
#include <vector>

namespace phonesim {

struct ShellToken {
    enum class Kind { word, op } kind = Kind::word;
    std::string text;
};

// Throws std::runtime_error with sh's message on an unterminated quote.
std::vector<ShellToken> split_shell_line(const std::string& line);

// Quotes a word for sh (single quotes, embedded ones as '\'').
std::string shell_quote(const std::string& word);

} // namespace phonesim
