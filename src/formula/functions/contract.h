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

// Evaluates a scalar argument and reads it as a number.
Result<double> arg_number(const FormulaExpr& arg, const CellMap& cells);
// Evaluates a scalar argument and reads it as text (to_str).
Result<std::string> arg_text(const FormulaExpr& arg, const CellMap& cells);

// No values: Empty; one value: itself; more: an Array in order.
Variant list_result(std::vector<Variant> values);

// The one limit on results whose size the user's numbers choose (SEQUENCE,
// WRAPROWS, TRANSPOSE, FILTER...): checked before anything is allocated.
inline constexpr uint64_t kMaxResultValues = 10'000'000;

// `count` as a size when it is within kMaxResultValues; otherwise a failure
// naming the function: "SEQUENCE: result too large (N values); maximum is
// 10,000,000". Callers form the count in 128 bits, so it never wraps.
Result<size_t> result_size(std::string_view name, unsigned __int128 count);

}  // namespace quorvel::formula
