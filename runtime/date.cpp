// Day numbers and ISO dates of the catalog's release dates.
#include "runtime/date.h"

#include <cstdio>

namespace rt {
namespace {

// Days from 0000-03-01 of the proleptic calendar, the usual civil-day count.
std::int64_t DaysFromCivil(std::int64_t y, int m, int d) {
    // The year is taken to begin in March, so that the leap day comes last and shifts no later
    // month. January 1801 thus counts as month 10 of year 1800.
    y -= m <= 2;
    // Division truncates toward zero, so negative years are moved down by 399 first: year -1 gives
    // era -1 and year 399 of that era.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    // March to July, and again August to December, span 153 days, and the formula spreads them as
    // 31, 30, 31, 30, 31. April starts at (153 + 2) / 5 = 31, May at 308 / 5 = 61.
    const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe;
}

const std::int64_t kDay4 = DaysFromCivil(1801, 1, 1);

// Does no bounds check: the caller must know that from + n lies within the text. ParseIsoDate
// tests the length first for that reason.
bool Digits(std::string_view s, std::size_t from, std::size_t n, int& value) {
    value = 0;
    for (std::size_t i = from; i < from + n; ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        value = value * 10 + (s[i] - '0');
    }
    return true;
}

}  // namespace

bool IsLeapYear(int year) {
    return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

int DaysInMonth(int year, int month) {
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12) return 0;
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

std::int32_t DayNumber(int year, int month, int day) {
    return static_cast<std::int32_t>(DaysFromCivil(year, month, day) - kDay4 + kFirstDay);
}

CalendarDate DateOfDay(std::int32_t dayNumber) {
    const std::int64_t z = std::int64_t{dayNumber} - kFirstDay + kDay4;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    // Takes out the leap days before dividing by 365. On the last day of an era, 146096, this
    // gives 146096 - 100 + 4 - 1 = 145999, hence year 399; without the last term it would be 400.
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    CalendarDate c;
    c.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    c.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    // January and February belong to the next civil year, which undoes the shift made in
    // DaysFromCivil.
    c.year = static_cast<int>(yoe + era * 400 + (c.month <= 2));
    return c;
}

std::string IsoDate(std::int32_t dayNumber) {
    if (dayNumber == kNoDate) return {};
    const CalendarDate c = DateOfDay(dayNumber);
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", c.year, c.month, c.day);
    return buffer;
}

// The day number is written only on success and the reason only on failure. The calendar test
// precedes the range test, so 1800-02-30 is reported as no date rather than as out of range.
bool ParseIsoDate(std::string_view text, std::int32_t& dayNumber, std::string& reason) {
    if (text.empty()) {
        dayNumber = kNoDate;
        return true;
    }
    int y = 0, m = 0, d = 0;
    if (text.size() != 10 || text[4] != '-' || text[7] != '-' || !Digits(text, 0, 4, y) ||
        !Digits(text, 5, 2, m) || !Digits(text, 8, 2, d)) {
        reason = "is not a date of the form YYYY-MM-DD";
        return false;
    }
    if (m < 1 || m > 12 || d < 1 || d > DaysInMonth(y, m)) {
        reason = "is not a date";
        return false;
    }
    if (y < 1801 || y > 2099) {
        reason = "lies outside 1801-01-01 to 2099-12-31";
        return false;
    }
    dayNumber = DayNumber(y, m, d);
    return true;
}

}  // namespace rt
