// The interpreter's two ways of turning a value into text: the VBA text form
// and the number formatting behind the Format function.
#pragma once

#include <string>
#include <string_view>

#include "types/result.h"
#include "types/variant.h"

namespace quorvel {

// Display text, except Null gives "", an Array its elements joined by ", "
// and a Record "[Record]".
std::string vba_to_str(const Variant& v);

// The Format function. Numbers, Dates (as day serials) and texts that read
// as a number follow the pattern: digit placeholders (0 #), grouping comma,
// point, percent, exponents (E+00, E-00) and literals ("text", \x, and any
// character that is no code: not a letter, digit or sign with a meaning in
// some pattern), before, after or between the placeholders, in up to three
// sections (positive; negative; zero), rounded half away from zero on 15
// significant digits; or date and time codes over the day serial, where a
// text stands for the date, date and time or time of day
// typed_date_time_serial reads in it, and any other text but "" fails; or a
// named format. Other values give their VBA text form. A pattern outside all
// of these fails, naming it.
Result<std::string> format_vba(const Variant& v, std::string_view pattern);

}  // namespace quorvel
