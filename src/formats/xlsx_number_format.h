#pragma once
// Tells date and time number formats from the others, as spreadsheet programs do: a
// number shown with such a format is a date to the operator.
#include <string_view>

namespace tolvane::xlsx {

// The built-in formats with a date or time (14-22, 45-47, and the East Asian 27-36, 50-58).
bool is_builtin_date_format(int id);

// A custom format code with a date or time code (y, m, d, h, s, elapsed [h] [mm] [ss],
// era e/g, weekday aaa) outside quoted text, escapes, fills, colours and conditions.
bool is_date_format_code(std::string_view code);

} // namespace tolvane::xlsx
