// Shared by the built-in families: their entry points, the number conversions
// they have in common, and the interpreter coercions they use.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "types/cell_map.h"
#include "types/numtext.h"
#include "types/result.h"
#include "types/variant.h"
#include "types/workbook_sheet.h"
#include "vm/builtins/builtins.h"
#include "vm/core/format.h"
#include "vm/core/operators.h"

namespace quorvel {

// ORDER: alphabetical by name, as kVbaFuncNames in builtins.cpp.
// GCC's -Wshadow counts a scoped enumerator as shadowing the alias Array.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wshadow"
enum class VbaFunc : uint8_t {
  Abs, Array, Asc, CBool, CDbl, Chr, CInt, CLng, CSng, CStr, Date, Fix, Format, IIf, InStr, Int, IsArray,
  IsEmpty, IsNull, IsNumeric, Join, LBound, LCase, Left, Len, LTrim, Mid, Now, Range, Replace, Right, Round,
  RTrim, Sgn, Space, Split, Sqr, Str, String, Time, Trim, TypeName, UBound, UCase, Val, VarType,
};
#pragma GCC diagnostic pop

using Args = std::span<const Variant>;

Result<Variant> builtin_conversion(VbaFunc f, Args args);
Result<Variant> builtin_text(VbaFunc f, Args args);
Result<Variant> builtin_maths(VbaFunc f, Args args);
Result<Variant> builtin_clock(VbaFunc f);
Result<Variant> builtin_arrays(VbaFunc f, Args args, const VbaCallSite& site);
Result<Variant> builtin_inspection(VbaFunc f, Args args);

// Range("a") over a resolved rectangle of the active sheet: its values row by
// row, Empty where nothing is stored; reversed corners give an empty Array.
Result<Variant> range_cells(const CellMap& cells, const Rect& rect, std::string_view address);

// Digits conversion: fraction dropped, saturating to 32 bits, NaN 0.
int32_t to_digits(double d);
// Nearest whole number, ties to the even neighbour (independent of the
// floating-point rounding mode).
double round_half_even(double d);
// Nearest whole number, halves away from zero.
double round_half_away(double d);
// value x 10^digits rounded, then divided back; digit counts
// past what a double holds give the value itself, or 0 below its magnitude.
double round_to_digits(double value, int32_t digits, bool halves_to_even);

// Decimal text of an unsigned count (128-bit counts saturate).
std::string count_text(unsigned __int128 n);

}  // namespace quorvel
