// Release dates: the catalog's day numbers (1 January 1801 is day 4, 0 is no date) and their
// ISO 8601 form YYYY-MM-DD.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace rt {

inline constexpr std::int32_t kNoDate = 0;
inline constexpr std::int32_t kFirstDay = 4;      // 1801-01-01
inline constexpr std::int32_t kLastDay = 109211;  // 2099-12-31

// Every fourth year, but not 1900 (nor any other century year that 400 does not divide).
bool IsLeapYear(int year);
int DaysInMonth(int year, int month);

// The day number of a calendar date (any valid date; those before 1801 give numbers below 4).
std::int32_t DayNumber(int year, int month, int day);

struct CalendarDate {
    int year = 0;
    int month = 0;
    int day = 0;
};
CalendarDate DateOfDay(std::int32_t dayNumber);

// "YYYY-MM-DD" of a day number; empty for 0 (no date). Days outside 1801..2099 are written with
// the same calendar, the year with as many digits as it takes (and a sign when negative).
std::string IsoDate(std::int32_t dayNumber);

// Reads "YYYY-MM-DD" (exactly that form) of a date from 1801-01-01 to 2099-12-31; an empty text
// is no date (0). False with `reason` otherwise.
bool ParseIsoDate(std::string_view text, std::int32_t& dayNumber, std::string& reason);

}  // namespace rt
