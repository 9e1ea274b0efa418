// Date and time codes of number formats: how a format's y, m, d, h, n, s
// and AM/PM codes are read, and a day serial laid out by them. VBA's Format
// and the worksheet's TEXT read their date patterns through this one code.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

// The two readings differ in a few letters: VBA's Format reads "y" as the
// day of the year and "n" as minutes; a worksheet format reads "y" and "yy"
// as the two-digit year, "yyy" and "yyyy" as the four-digit one, and has
// no "n". Only a worksheet format has elapsed times ("[h]", "[mm]", "[s]"),
// fractions of a second (".0" to ".000" after a second) and "mmmmm" (the
// month's first letter). Both read AM/PM and A/P.
enum class DateDialect : uint8_t { Vba, Sheet };

enum class DatePart : uint8_t {
  Literal, DayOfYear, Year2, Year4, Month, Month2, MonthAbbr, MonthName, MonthLetter, Day, Day2, WeekdayAbbr,
  WeekdayName, Hour, Hour2, Minute, Minute2, Second, Second2, SecondFraction, ElapsedHours, ElapsedMinutes,
  ElapsedSeconds, AmPm
};

struct DateToken {
  DatePart part = DatePart::Literal;
  // The literal; for AmPm the morning's text as its case is written ("AM",
  // "am", "A" or "a").
  std::string text;
  // The digits at least of an elapsed time; of a fraction of a second, its digits.
  uint8_t digits = 0;
};

// Bytes of the character at p[i] when it is no code in any pattern and so
// stands for itself, else 0. Letters and digits may be codes (of dates,
// times, exponents, placeholders), and so may the signs that text
// placeholders, case, fill and conditions use, which are not modelled: a
// pattern that holds one where its grammar gives it no meaning fails.
size_t pattern_literal_at(std::string_view p, size_t i);

// Whether the pattern holds a date or time code outside quotes and escapes.
bool is_date_pattern(std::string_view p, DateDialect dialect);

// The codes and literals of a date pattern: quoted text, \x, ".", "," and
// characters that are no code stand for themselves; m and mm after an hour
// or before a second are minutes. None when the pattern holds anything
// else (an unknown letter, a run of a code letter of no known length, a
// digit placeholder, a bracket that holds no elapsed time, an open quote).
std::optional<std::vector<DateToken>> parse_date_pattern(std::string_view p, DateDialect dialect);

// The day serial `x` (its whole part the date, its fraction the time of
// day, rounded to the second, or to the fraction of a second the tokens
// show; a second short of midnight is the next day) laid out by the
// tokens, with English month and day names. Elapsed times count from
// serial 0, the days included.
std::string format_date(double x, std::span<const DateToken> tokens);

}  // namespace quorvel
