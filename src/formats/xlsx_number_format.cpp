#include "formats/xlsx_number_format.h"

namespace tolvane::xlsx {

bool is_builtin_date_format(int id)
{
    return (id >= 14 && id <= 22) || (id >= 27 && id <= 36) || (id >= 45 && id <= 47) || (id >= 50 && id <= 58);
}

bool is_date_format_code(std::string_view code)
{
    for (std::size_t i = 0; i < code.size(); ++i) {
        const char c = code[i];
        switch (c) {
        case '"': {
            const auto close = code.find('"', i + 1);
            if (close == std::string_view::npos)
                return false;
            i = close;
            break;
        }
        case '\\':
        case '_':
        case '*':
            ++i; // the next character is literal, a width or a fill
            break;
        case '[': {
            const auto close = code.find(']', i + 1);
            if (close == std::string_view::npos)
                return false;
            const std::string_view inside = code.substr(i + 1, close - i - 1);
            // [h], [mm], [ss]: elapsed time. Everything else in brackets is a colour, a
            // condition or a locale.
            if (!inside.empty() && inside.find_first_not_of(inside[0]) == std::string_view::npos
                && (inside[0] == 'h' || inside[0] == 'H' || inside[0] == 'm' || inside[0] == 'M' || inside[0] == 's'
                    || inside[0] == 'S'))
                return true;
            i = close;
            break;
        }
        case 'G':
        case 'g':
            // "General" holds an e and no date; a lone g is the era of East Asian dates.
            if (code.substr(i, 7) == "General" || code.substr(i, 7) == "general") {
                i += 6;
                break;
            }
            return true;
        case 'a':
            // aaa, aaaa: the weekday in Chinese and Japanese formats.
            if (i + 1 < code.size() && code[i + 1] == 'a')
                return true;
            break;
        case 'E':
        case 'e':
            // E+ and E- are scientific notation; a lone e is the era year.
            if (i + 1 < code.size() && (code[i + 1] == '+' || code[i + 1] == '-'))
                break;
            return true;
        case 'y':
        case 'Y':
        case 'm':
        case 'M':
        case 'd':
        case 'D':
        case 'h':
        case 'H':
        case 's':
        case 'S':
            return true;
        default:
            break;
        }
    }
    return false;
}

} // namespace tolvane::xlsx
