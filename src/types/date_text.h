// Dates and times written as text: DATEVALUE's reading, and the narrower
// one of a spreadsheet reading what is typed into a cell, which a macro's
// value writes and Format's date patterns share.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace quorvel {

// DATEVALUE's reading: year, month and day split at the first two "/" (when
// the text holds one) or "-", the third part keeping any further separator;
// each part trimmed; the year ASCII digits with an optional sign within 32
// bits, month and day digits with an optional "+" and no range test. A last
// part of four digits after a first of one or two is month/day/year. The
// day serial by date_to_serial, or none.
std::optional<int64_t> datevalue_serial(std::string_view t);

// A whole date as a spreadsheet reads it when typed: DATEVALUE's reading
// of digits alone (blanks only around the whole text), the year of four
// digits from 1900 to 9999, or of two after month and day (00 to 29 in
// 20xx, 30 to 99 in 19xx), the month 1 to 12 and the day one of that
// month; or the month named in English, in full or by its first three
// letters, before the day ("Jan 15, 2024", "January 15 2024") or after it
// ("15 January 2024"), with a year of four digits. "2024-01-15",
// "2024/1/5", "1/15/2024" and "1/15/24" are dates; "2024-13-01",
// "15/01/2024", "24-1-15", "2024 - 1 - 15" and "Jan 15" are not. The one
// reading of a macro's value writes and of Format's date patterns.
std::optional<int64_t> typed_date_serial(std::string_view t);

// A whole date, a whole date and a time of day after blanks or a "T", or a
// time of day alone: hours, minutes and optional seconds joined by ":"
// (one or two digits each; hours to 23, or 1 to 12 before AM or PM in any
// case, with or without a blank; minutes and seconds to 59). The day
// serial with the time of day as its fraction: "2024-01-15 13:45",
// "1/15/2024 1:45 PM", "2024-01-15T13:45:30" and "10:30 AM" read; "25:00",
// "10:30:15.5" and "13:45 PM" do not.
std::optional<double> typed_date_time_serial(std::string_view t);

}  // namespace quorvel
