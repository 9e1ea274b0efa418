// Locale-independent number reading and writing, and the saturating
// float-to-integer conversion. Never strtod/printf: the host may set a locale.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace quorvel {

// Shortest text that reads back as exactly `d`, written out without exponent:
// 2.0 -> "2", 1e21 -> "1000000000000000000000", 1e-7 -> "0.0000001",
// -0.0 -> "-0", NaN -> "NaN", infinities -> "inf" / "-inf".
std::string format_shortest(double d);

// Shortest round-trip digits with at least one fractional digit, exponent form
// for magnitudes below 1e-4 or from 1e16 on: "2.0", "1e16", "1.5e-5".
std::string format_debug_float(double d);

// Decimal text of an integer.
std::string format_int(int64_t v);

// The number grammar: optional sign, digits with an optional point (digits
// on at least one side), optional exponent. No blanks; "inf" and "nan" are
// no numbers. Out-of-range exponents give infinity (or zero).
std::optional<double> parse_float_text(std::string_view s);

// False when parse_float_text(s) must fail, told by the first byte alone (a
// number starts with a sign, a digit or a point): a cheap test before the
// parse where many texts are met.
inline bool may_be_float_text(std::string_view s) {
  if (s.empty()) return false;
  const char c = s.front();
  return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// The same, and inf / infinity / nan in any case after an optional sign:
// the number texts a stored file may hold.
std::optional<double> parse_stored_float(std::string_view s);

// A number as a spreadsheet reads a text typed into a cell, the one rule of
// a macro's value writes, IsNumeric and the conversion functions: blanks
// around it are trimmed; then the number grammar, after an optional sign and
// a leading "$" (in either order), with "," grouping the whole digits in
// threes and a trailing "%" taking a hundredth in the text (the point moves
// two places, so "12.3%" is the double nearest 0.123); or all but the sign in
// parentheses, negative. " 12", "1,234", "50%", "$5" and "(5)" are numbers;
// "1,2", "- 5", dates and "nan" are not.
std::optional<double> parse_typed_number(std::string_view s);

// Shortest round-trip decimal digits of a finite non-zero |d| (no trailing
// zeros) and the power of ten of the first digit: 1.005 gives "1005", 0.
void shortest_decimal(double d, std::string& digits, int& exp10);
// The same into `digits`, which holds kShortestDigitsRoom bytes; gives the
// count.
inline constexpr size_t kShortestDigitsRoom = 32;
size_t shortest_digits(double d, char* digits, int& exp10);

// How a decimal is cut to fewer places.
enum class DecimalRounding : uint8_t {
  HalfAway,    // to the nearer end, halves away from zero
  Away,        // away from zero whenever anything is cut
  TowardZero,  // what is cut is dropped
};

// Rounds a decimal written as its digits (no sign; the first digit stands at
// 10^exp10; empty for zero) to `places` places after the point (a negative
// count rounds to tens, hundreds, ...). The digits are those of the number
// as shown, so 1.005 is "1005" and rounds half away to 1.01 whatever its
// binary value. The result has no trailing zeros; a carry may move exp10 up.
// The one rounding of numbers shown or rounded as decimals: Format, TEXT
// and ROUND.
void round_decimal_digits(std::string& digits, int64_t& exp10, int64_t places, DecimalRounding how);
// The same over the first `size` bytes of `digits`, which has room for one
// more (a carry); `size` becomes the rounded count.
void round_decimal_digits(char* digits, size_t& size, int64_t& exp10, int64_t places, DecimalRounding how);

// The significant digits a spreadsheet shows of a number.
inline constexpr size_t kShownDigits = 15;

// The decimal a spreadsheet shows of a finite non-zero |d|: its shortest
// round-trip digits cut to kShownDigits, halves away from zero, so that
// what arithmetic leaves beyond them is gone: 3 * 1.005 (3.0149999999999997)
// gives "3015", 0; 1.005 gives "1005", 0. No trailing zeros; `digits` holds
// kShortestDigitsRoom bytes; gives the count.
size_t shown_digits(double d, char* digits, int& exp10);
void shown_decimal(double d, std::string& digits, int& exp10);

// A finite double rounded as round_decimal_digits rounds its shown decimal
// (shown_digits), read back as the nearest double (the sign kept; beyond the
// double range an infinity). NaN and infinities come back unchanged. Rounds
// in binary (scale, round, unscale) when the scaled value is clearly away
// from where the decimal could round otherwise (a half; a whole for Away and
// TowardZero), which gives the same double; else through the digits.
double round_shown(double d, int64_t places, DecimalRounding how);
// Its plain twin: always through the digits.
double round_shown_plain(double d, int64_t places, DecimalRounding how);
// Its binary path alone: none where it leaves the value to the digits.
std::optional<double> round_shown_binary(double d, int64_t places, DecimalRounding how);
// Off: round_shown takes the plain path (tests compare the two).
extern bool round_quick_path;

// Signed decimal integer, optional sign, digits only; absent on overflow.
std::optional<int64_t> parse_int_text(std::string_view s);

// Truncates toward zero into I; NaN gives 0, beyond the range the nearest limit.
template <class I>
constexpr I saturate(double d) {
  static_assert(std::numeric_limits<I>::is_integer);
  if (std::isnan(d)) return 0;
  // Both limits of every integer type up to 64 bits are exact as doubles or
  // round up to the next power of two, so these comparisons are exact.
  constexpr double hi = static_cast<double>(std::numeric_limits<I>::max());
  constexpr double lo = static_cast<double>(std::numeric_limits<I>::min());
  if (d >= hi) return std::numeric_limits<I>::max();
  if (d <= lo) return std::numeric_limits<I>::min();
  return static_cast<I>(d);
}

// Count conversion: fraction dropped, NaN and negatives 0, saturating at 2^64-1.
inline uint64_t to_count(double d) { return saturate<uint64_t>(d); }

inline bool is_whole(double d) { return std::isfinite(d) && std::trunc(d) == d; }

// Integer value of a whole double within +-2^63 (2^63 saturates), else none.
inline std::optional<int64_t> whole_int64(double d) {
  if (!is_whole(d)) return std::nullopt;
  if (d > 9223372036854775808.0 || d < -9223372036854775808.0) return std::nullopt;
  return saturate<int64_t>(d);
}

}  // namespace quorvel
