#pragma once
// Records (ordered maps of names to values) and their one-line text form, used in log
// lines for the run parameters and the device information:
//   {'simulate_path': 'D:\\emu\\player.exe', 'add_friend': True, 'count': 3, 'inner': {...}}
// Texts are written in single quotes. Escapes, so that a line always reads back unambiguous:
//   backslash -> \\      single quote -> \'
//   newline -> \n        carriage return -> \r      tab -> \t
//   other control characters (below 0x20, and 0x7f) -> \xHH (two lower-case hex digits)
// Every other character, Chinese included, is written as it is (UTF-8).
#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace tolvane {

struct RecordValue;
using Record = std::vector<std::pair<std::string, RecordValue>>;

struct RecordValue {
    std::variant<std::string, bool, std::int64_t, Record> value;

    RecordValue(std::string text)
        : value(std::move(text))
    {
    }
    RecordValue(const char* text)
        : value(std::string(text))
    {
    }
    RecordValue(bool flag)
        : value(flag)
    {
    }
    RecordValue(int number)
        : value(static_cast<std::int64_t>(number))
    {
    }
    RecordValue(std::int64_t number)
        : value(number)
    {
    }
    RecordValue(Record record)
        : value(std::move(record))
    {
    }
};

// The text form of a text value: quoted and escaped as above.
std::string quote_text(const std::string& text);
std::string to_record_text(const RecordValue& value);
std::string to_record_text(const Record& record);

} // namespace tolvane
