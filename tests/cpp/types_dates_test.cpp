/*
 * Pins how typed text becomes a date serial and how serials turn back into text. Table rows carry
 * one expected value per reading or dialect and run the same input through each, so they show
 * where the readings part ways; an empty optional means the input is refused. Formatting takes two
 * steps: parse_date_pattern builds tokens for one dialect, then format_date applies them to a
 * serial. The last test checks that date_to_serial undoes serial_to_ymd.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "types/date_format.h"
#include "types/date_text.h"
#include "types/serial.h"
#include "types/typed_text.h"
#include "types/variant.h"

using namespace quorvel;

namespace {

// Marks an expected refusal; nullopt fits the optional columns of the tables whatever type they
// hold.
constexpr std::nullopt_t no = std::nullopt;

// Seconds of a time of day as a fraction of a day, as the readers build it.
double at(int64_t day, int64_t secs) { return static_cast<double>(day) + static_cast<double>(secs) / 86400.0; }

}  // namespace

// Each text under the three readings: DATEVALUE's, a whole date typed into
// a cell, and the dates, date-times and times of Format's date patterns.
TEST(DateText, ThreeReadings) {
  struct Case {
    const char* text;
    std::optional<int64_t> datevalue, typed;
    std::optional<double> date_time;
  };
  // Serials count 1900-01-01 as 1 and keep a slot for 29 February 1900, a day the calendar lacks:
  // 59 days to the end of February plus that slot put 1 March at 61. In the 2024-13-01 row
  // DATEVALUE rolls the month over: 45658 is the day after 12/31/2024 at 45657. Times are
  // fractions of a day, 13:45 being 49500 of 86400 seconds.
  const Case cases[] = {
      {"2024-01-15", 45306, 45306, 45306.0},
      {" 2024/1/5 ", 45296, 45296, 45296.0},
      {"1/15/2024", 45306, 45306, 45306.0},
      {"1-15-2024", 45306, 45306, 45306.0},
      {"12/31/2024", 45657, 45657, 45657.0},
      {"1900-01-01", 1, 1, 1.0},
      {"1900-03-01", 61, 61, 61.0},
      {"2024-02-29", 45351, 45351, 45351.0},
      {"9999-12-31", 2958465, 2958465, 2958465.0},
      // a typed date names its month or has a two-digit year after month
      // and day (00-29 in 20xx, 30-99 in 19xx); DATEVALUE reads neither
      {"Jan 15, 2024", no, 45306, 45306.0},
      {"15 january 2024", no, 45306, 45306.0},
      {"JANUARY 15 2024", no, 45306, 45306.0},
      {"1/15/24", 389, 45306, 45306.0},
      {"1/15/30", 395, 10973, 10973.0},
      {"12/31/29", 395, 47483, 47483.0},
      {"Feb 30, 2024", no, no, no},
      {"Jan 15 2024 ", no, 45306, 45306.0},
      {"Janu 15, 2024", no, no, no},
      {"Jan  15,  2024", no, 45306, 45306.0},
      {"Jan 15, 24", no, no, no},
      {"15 Jan, 2024", no, no, no},
      {"Jan 15,, 2024", no, no, no},
      {"Jan 2024", no, no, no},
      // DATEVALUE alone reads what is no calendar day, signs, blanks inside
      // and years outside four digits
      {"2023-02-29", 44986, no, no},
      {"1900-02-29", 61, no, no},
      {"2024-13-01", 45658, no, no},
      {"2024-01-00", 45291, no, no},
      {"1899-12-31", 365, no, no},
      {"2024 - 1 - 15", 45306, no, no},
      {"+2024-+1-+15", 45306, no, no},
      {"10000-01-01", 2958466, no, no},
      // none of them
      {"15.01.2024", no, no, no},
      {"2024-01-15x", no, no, no},
      {"2024/01-15", no, no, no},
      {"2024-1-", no, no, no},
      {"45306", no, no, no},
      {"555-1234", no, no, no},
      {"", no, no, no},
      // dates with a time of day, and times
      {"2024-01-15 13:45", no, no, at(45306, 49500)},
      {"2024-01-15T13:45:30", no, no, at(45306, 49530)},
      {"1/15/2024  1:45 PM", no, no, at(45306, 49500)},
      {"2024-01-15 12:00 am", no, no, at(45306, 0)},
      {"10:30", no, no, at(0, 37800)},
      {" 10:30 AM ", no, no, at(0, 37800)},
      {"12:30pm", no, no, at(0, 45000)},
      {"0:05", no, no, at(0, 300)},
      {"23:59:59", no, no, at(0, 86399)},
      {"9:5:7", no, no, at(0, 32707)},
      {"24:00", no, no, no},
      {"10:60", no, no, no},
      {"13:45 PM", no, no, no},
      {"10:30:15.5", no, no, no},
      {"10:", no, no, no},
      {"10:30 xm", no, no, no},
      {"2024-01-15 25:00", no, no, no},
      {"2024-13-01 10:00", no, no, no},
      {"2024-01-15 10", no, no, no},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(datevalue_serial(c.text), c.datevalue);
    EXPECT_EQ(typed_date_serial(c.text), c.typed);
    // Compared without tolerance, so at() has to add day and fraction in the same way as the
    // reader does.
    EXPECT_EQ(typed_date_time_serial(c.text), c.date_time);
  }
}

TEST(DateText, TypedCellValues) {
  struct Case {
    const char* text;
    std::optional<Variant> want;
  };
  // 9007199254740993 is 2^53 + 1, which a double cannot hold, so that row requires integer text to
  // keep its full int64_t value. 1e999 is too large for a double and is refused, not stored as
  // infinity.
  const Case cases[] = {
      {" 12", Variant(int64_t{12})},
      {"12.3%", Variant(0.123)},
      {"9007199254740993", Variant(int64_t{9007199254740993})},
      {"TRUE", Variant(true)},
      {" false ", Variant(false)},
      {"2024-01-15", Variant(Date{45306})},
      {"1/15/2024", Variant(Date{45306})},
      {"1/15/24", Variant(Date{45306})},
      {"Jan 15, 2024", Variant(Date{45306})},
      {"february 1, 2024", Variant(Date{45323})},
      {"15 March 2024", Variant(Date{45366})},
      {"fall 15, 2024", no},
      {"2024-01-15 10:30", no},
      {"10:30", no},
      {"1e999", no},
      {"truth", no},
      {"north", no},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::optional<Variant> got = typed_cell_value(c.text);
    // Stops the test on a mismatch, so *c.want below is not read from an empty optional.
    ASSERT_EQ(got.has_value(), c.want.has_value());
    if (got) {
      EXPECT_EQ(debug_text(*got), debug_text(*c.want));
    }
  }
}

TEST(DateFormat, CodesInBothDialects) {
  struct Case {
    double serial;
    const char* pattern;
    std::optional<std::string> vba, sheet;
  };
  // The letter m means minutes next to hours or seconds and months elsewhere: 45306.3 under mm/dd
  // hh:mm gives month 01 and minute 12, as 0.3 of a day is 7:12. Rounding carries into the date,
  // so 45306.999999 shows midnight of the next day. Bracketed codes do not wrap at a day: 1.75
  // days under [h]:mm is 42 hours.
  const Case cases[] = {
      {45306, "yyyy-mm-dd", "2024-01-15", "2024-01-15"},
      {45657, "DD MMM YYYY", "31 Dec 2024", "31 Dec 2024"},
      {45306, "dddd, mmmm d", "Monday, January 15", "Monday, January 15"},
      {45306.75, "ddd d/m/yy h:mm AM/PM", "Mon 15/1/24 6:00 PM", "Mon 15/1/24 6:00 PM"},
      {45306.573, "hh:mm:ss", "13:45:07", "13:45:07"},
      {0.3, "mm:ss", "12:00", "12:00"},
      {45306.3, "mm/dd hh:mm", "01/15 07:12", "01/15 07:12"},
      {45306.999999, "yyyy-mm-dd hh:mm", "2024-01-16 00:00", "2024-01-16 00:00"},
      {45306, "dd.mm.yyyy \"week\"", "15.01.2024 week", "15.01.2024 week"},
      {0.25, "h am/pm", "6 am", "6 am"},
      // the letters the two readings differ in
      {45306, "y", "15", "24"},
      {45306, "yyy", no, "2024"},
      {45306, "hh:nn", "00:00", no},
      // the sheet's own: elapsed times, fractions of a second, the month's
      // first letter; both read A/P
      {1.75, "[h]:mm", no, "42:00"},
      {0.5, "[mm]:ss", no, "720:00"},
      {0.5 + 1.0 / 86400, "[s]", no, "43201"},
      {45306.5, "ss.00 mmmmm", no, "00.00 J"},
      {0.75, "h:mm A/P", "6:00 P", "6:00 P"},
      {0.25, "h a/p", "6 a", "6 a"},
      {45306, "[h]", no, "1087344"},
      {45306, "mmmmm", no, "J"},
      // patterns neither reads
      {45306, "[d]", no, no},
      {45306, "ss.0000", no, no},
      {45306, "ddddd", no, no},
      {45306, "yyyy q", no, no},
      {45306.5, "hh:mm:ss.000", no, "12:00:00.000"},
      {45306, "yyyy\"", no, no},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    for (DateDialect dialect : {DateDialect::Vba, DateDialect::Sheet}) {
      const std::optional<std::string>& want = dialect == DateDialect::Vba ? c.vba : c.sheet;
      std::optional<std::vector<DateToken>> tokens = parse_date_pattern(c.pattern, dialect);
      ASSERT_EQ(tokens.has_value(), want.has_value()) << static_cast<int>(dialect);
      if (tokens) {
        // format_date is not told the dialect, so the differences must already lie in the tokens:
        // y yields the day of the year, 15, for Vba and the year, 24, for Sheet.
        EXPECT_EQ(format_date(c.serial, *tokens), *want);
      }
    }
  }
}

// Letters inside quotes or after a backslash are literal text and do not count as date codes, so
// "yy"0 and \d0 give false in both dialects.
TEST(DateFormat, WhatMakesADatePattern) {
  struct Case {
    const char* pattern;
    bool vba, sheet;
  };
  const Case cases[] = {
      {"yyyy", true, true},     {"AM/PM", true, true}, {"nn", true, false},      {"General", true, false},
      {"0.00", false, false},   {"\"yy\"0", false, false}, {"\\d0", false, false}, {"#,##0 $", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_date_pattern(c.pattern, DateDialect::Vba), c.vba) << c.pattern;
    EXPECT_EQ(is_date_pattern(c.pattern, DateDialect::Sheet), c.sheet) << c.pattern;
  }
}

TEST(Serial, DateToSerialInvertsTheDisplay) {
  // 59 and 61 stand on either side of serial 60, the 29 February 1900 that the calendar lacks; 60
  // itself is left out. 366 is the last day of 1900, and 2958465 is 9999-12-31.
  for (int64_t serial : {1, 59, 61, 366, 45306, 2958465}) {
    const Ymd ymd = serial_to_ymd(serial);
    EXPECT_EQ(date_to_serial(ymd.year, ymd.month, ymd.day), serial) << serial;
  }
}
