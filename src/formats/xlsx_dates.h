#pragma once
// Dates as workbooks keep them: a day serial in Excel's 1900 system (1 = 1900-01-01, with
// the 29 February 1900 that Excel counts although it never was; the fraction is the time
// of day), and the ISO 8601 text of cells of type "d".
#include <optional>
#include <string>
#include <string_view>

namespace tolvane::xlsx {

// The 1904 system counts from 1904-01-01, which is serial 1462 in the 1900 system.
inline constexpr double days_1904_to_1900 = 1462;

// An ISO 8601 date, date-time or time ("2024-01-05", "2024-01-05T13:30:00Z", "13:30") as
// a 1900-system serial; nothing when the text is not one.
std::optional<double> parse_iso_date(std::string_view text);

// "2024-01-05", "2024-01-05 13:30:00" or "13:30:00"; nothing for a serial outside the
// years 1900 to 9999.
std::optional<std::string> serial_date_text(double serial);

} // namespace tolvane::xlsx
