// Shared by the built-in families: their tables and handlers, the number
// conversions they have in common, and the interpreter coercions they use.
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
#include "vm/builtins/builtin_names.h"
#include "vm/builtins/builtins.h"
#include "vm/core/format.h"
#include "vm/core/operators.h"

namespace quorvel {

using Args = std::span<const Variant>;

inline constexpr uint8_t kManyArgs = UINT8_MAX;

// One row of a built-in family's table. The dispatcher checks the argument
// count against it before any handler runs, so a handler may index its
// arguments up to the row's minimum freely.
template <class Id>
struct BuiltinSpec {
  std::string_view name;  // lower case, as the parser stores it
  Id id;
  uint8_t min_args;
  // The most arguments the handler reads (kManyArgs: no bound); a call may
  // pass more, which are evaluated and not read.
  uint8_t max_args;
  std::string_view speaks_as;  // the name its count message speaks
  // Replaces the derived count message where the built-in words its own.
  std::string_view count_message = {};
};

using VbaBuiltinSpec = BuiltinSpec<VbaFunc>;
using VbaBuiltinTable = std::span<const VbaBuiltinSpec>;

// The failure for a call of `count` arguments: "<speaks_as> requires [at
// least] N argument(s)", or the row's own message.
Result<void> check_count(size_t count, size_t min_args, size_t max_args, std::string_view speaks_as,
                         std::string_view count_message);

template <class Id>
Result<void> check_count(const BuiltinSpec<Id>& spec, size_t count) {
  if (count >= spec.min_args) return {};
  return check_count(count, spec.min_args, spec.max_args, spec.speaks_as, spec.count_message);
}

// Every family's table, and the row of a built-in (one for each VbaFunc;
// null for one without, which then refuses every call).
std::span<const VbaBuiltinTable* const> vba_builtin_families();
const VbaBuiltinSpec* vba_builtin_spec(VbaFunc f);

// builtins_conversion.cpp
extern const VbaBuiltinTable kConversionBuiltins;
Result<Variant> builtin_cint(Args args);  // CInt and CLng
Result<Variant> builtin_cdbl(Args args);  // CDbl and CSng
Result<Variant> builtin_cstr(Args args);
Result<Variant> builtin_cbool(Args args);
Result<Variant> builtin_val(Args args);
Result<Variant> builtin_str(Args args);

// builtins_text.cpp
extern const VbaBuiltinTable kTextBuiltins;
Result<Variant> builtin_len(Args args);
Result<Variant> builtin_left(Args args);
Result<Variant> builtin_right(Args args);
Result<Variant> builtin_mid(Args args);
Result<Variant> builtin_instr(Args args);
Result<Variant> builtin_trim(Args args);
Result<Variant> builtin_ltrim(Args args);
Result<Variant> builtin_rtrim(Args args);
Result<Variant> builtin_ucase(Args args);
Result<Variant> builtin_lcase(Args args);
Result<Variant> builtin_replace(Args args);
Result<Variant> builtin_chr(Args args);
Result<Variant> builtin_asc(Args args);
Result<Variant> builtin_split(Args args);
Result<Variant> builtin_join(Args args);
Result<Variant> builtin_format(Args args);
Result<Variant> builtin_space(Args args);
Result<Variant> builtin_string(Args args);

// builtins_maths.cpp
extern const VbaBuiltinTable kMathsBuiltins;
Result<Variant> builtin_int(Args args);
Result<Variant> builtin_fix(Args args);
Result<Variant> builtin_abs(Args args);
Result<Variant> builtin_sgn(Args args);
Result<Variant> builtin_sqr(Args args);
Result<Variant> builtin_round(Args args);

// builtins_clock.cpp
extern const VbaBuiltinTable kClockBuiltins;
Result<Variant> builtin_date();
Result<Variant> builtin_time();
Result<Variant> builtin_now();

// builtins_arrays.cpp
extern const VbaBuiltinTable kArraysBuiltins;
Result<Variant> builtin_array(Args args);
Result<Variant> builtin_ubound(Args args, const VbaCallSite& site);
Result<Variant> builtin_lbound(Args args, const VbaCallSite& site);
Result<Variant> builtin_range(Args args, const VbaCallSite& site);

// builtins_inspection.cpp
extern const VbaBuiltinTable kInspectionBuiltins;
Result<Variant> builtin_isempty(Args args);
Result<Variant> builtin_isnull(Args args);
Result<Variant> builtin_isarray(Args args);
Result<Variant> builtin_isnumeric(Args args);
Result<Variant> builtin_vartype(Args args);
Result<Variant> builtin_typename(Args args);
Result<Variant> builtin_iif(Args args);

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
