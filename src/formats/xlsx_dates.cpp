#include "formats/xlsx_dates.h"

#include "formats/xlsx_text.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

namespace tolvane::xlsx {

namespace {

// Serial 61 is 1900-03-01; from there on, serial 0 would be 1899-12-30 (after Excel's
// phantom leap day), which is 25569 days before 1970-01-01.
constexpr std::int64_t epoch_serial = 25569;
constexpr double last_serial = 2958466; // 9999-12-31

// Days from 1970-01-01 to a civil date and back (proleptic Gregorian), after H. Hinnant.
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d)
{
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void civil_from_days(std::int64_t z, int& y, unsigned& m, unsigned& d)
{
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y = static_cast<int>(yoe + era * 400 + (m <= 2));
}

// "2024-01-05" as a serial, or nothing.
std::optional<double> parse_day(std::string_view text)
{
    int y;
    unsigned m, d;
    if (!parse_whole(text.substr(0, 4), y) || !parse_whole(text.substr(5, 2), m) || !parse_whole(text.substr(8, 2), d)
        || m < 1 || m > 12 || d < 1 || d > 31)
        return std::nullopt;
    auto days = static_cast<double>(days_from_civil(y, m, d) + epoch_serial);
    return days < 61 ? days - 1 : days;
}

// "13:30" or "13:30:15.5", a zone suffix ignored, as a fraction of a day, or nothing.
std::optional<double> parse_time(std::string_view time)
{
    const auto zone = time.find_first_of("Z+-");
    if (zone != std::string_view::npos)
        time = time.substr(0, zone);
    unsigned h, mi;
    double s = 0;
    if (time.size() < 5 || time[2] != ':' || !parse_whole(time.substr(0, 2), h) || !parse_whole(time.substr(3, 2), mi))
        return std::nullopt;
    if (time.size() > 5 && (time[5] != ':' || !parse_whole(time.substr(6), s)))
        return std::nullopt;
    return (h * 3600.0 + mi * 60.0 + s) / 86400.0;
}

} // namespace

std::optional<double> parse_iso_date(std::string_view text)
{
    text = trim_xml_space(text);
    double days = 0;
    std::string_view time = text;
    if (text.size() >= 10 && text[4] == '-' && text[7] == '-') {
        const auto day = parse_day(text);
        if (!day)
            return std::nullopt;
        days = *day;
        time = {};
        if (text.size() > 10) {
            if (text[10] != 'T' && text[10] != ' ')
                return std::nullopt;
            time = text.substr(11);
        }
    }
    if (time.empty())
        return days;
    const auto fraction = parse_time(time);
    if (!fraction)
        return std::nullopt;
    return days + *fraction;
}

std::optional<std::string> serial_date_text(double serial)
{
    if (!std::isfinite(serial) || serial < 0 || serial > last_serial)
        return std::nullopt;
    const auto seconds = static_cast<std::int64_t>(std::llround(serial * 86400.0));
    const std::int64_t days = seconds / 86400;
    const std::int64_t second_of_day = seconds % 86400;
    char buffer[48];
    std::string out;
    if (days > 0) {
        int y;
        unsigned m, d;
        if (days == 60) {
            // Excel's 29 February 1900, shown as Excel shows it.
            y = 1900, m = 2, d = 29;
        } else {
            civil_from_days(days < 60 ? days - epoch_serial + 1 : days - epoch_serial, y, m, d);
        }
        std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02u", y, m, d);
        out = buffer;
    }
    if (second_of_day != 0 || days == 0) {
        std::snprintf(buffer, sizeof buffer, "%s%02lld:%02lld:%02lld", out.empty() ? "" : " ",
            static_cast<long long>(second_of_day / 3600), static_cast<long long>(second_of_day / 60 % 60),
            static_cast<long long>(second_of_day % 60));
        out += buffer;
    }
    return out;
}

} // namespace tolvane::xlsx
