// What every worksheet function handler shares: the count-message shapes,
// scalar argument reading, the saturating conversion and result shaping.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "formula/bindings.h"
#include "formula/collect.h"
#include "formula/criteria.h"
#include "formula/formula.h"
#include "types/numtext.h"

namespace quorvel::formula {

// "ABS requires 1 argument", "MID requires 3 arguments".
std::string requires_exactly(std::string_view name, size_t n);
// "MATCH requires 2 or 3 arguments".
std::string requires_either(std::string_view name, size_t n, size_t m);
// "XLOOKUP requires 3 to 6 arguments".
std::string requires_range(std::string_view name, size_t n, size_t m);
// "GCD requires at least 1 argument", "CHOOSE requires at least 2 arguments".
std::string requires_at_least(std::string_view name, size_t n);
// "PI takes no arguments".
std::string takes_none(std::string_view name);

// The longest text a function builds (REPT, CONCAT, TEXTJOIN).
inline constexpr size_t kMaxTextBytes = 10'000'000;
// The most values an array result holds: as many as a range may be read with.
inline constexpr uint64_t kMaxResultValues = kMaxRangeCells;
// "REPT: result longer than 10,000,000 bytes".
std::string text_too_long(std::string_view name);
// "RANDARRAY: result too large (2000000 values); maximum is 1,000,000".
std::string result_too_large(std::string_view name, unsigned __int128 count);

// Evaluates a scalar argument and reads it as a number.
Result<double> arg_number(const FormulaExpr& arg, const CellMap& cells);
// Evaluates a scalar argument and reads it as text (to_str).
Result<std::string> arg_text(const FormulaExpr& arg, const CellMap& cells);

// No values: Empty; one value: itself; more: an Array in order.
Variant list_result(std::vector<Variant> values);
// As list_result, for values that are the rows of `height` x `width` one
// after the other: the Array carries that shape, unless any value is itself
// a list (a list of lists lays out as its own rows).
Variant shaped_result(std::vector<Variant> values, uint64_t height, uint64_t width);

// `count` as a size when it is within kMaxResultValues, else the failure of
// result_too_large. Callers form the count in 128 bits, so it never wraps,
// and check it before allocating anything.
Result<size_t> result_size(std::string_view name, unsigned __int128 count);

}  // namespace quorvel::formula
