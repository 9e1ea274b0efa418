// Turning argument nodes into flat value lists, with the engine's one size
// limit: no range of more than 1,000,000 cells is read.
#pragma once

#include <string_view>
#include <utility>
#include <vector>

#include "formula/formula.h"

namespace quorvel::formula {

inline constexpr uint64_t kMaxRangeCells = 1'000'000;

// A range yields its cells row by row (absent cells Empty); any other node is
// evaluated and yields one value.
Result<std::vector<Variant>> collect_values(const FormulaExpr& arg, const CellMap& cells);
Result<std::vector<Variant>> collect_all(Args args, const CellMap& cells);
// Two equally long, non-empty number lists for the two-list functions.
Result<std::pair<std::vector<double>, std::vector<double>>> collect_paired(Args args, const CellMap& cells,
                                                                           std::string_view name);
// Integer and Float values as doubles; every other kind dropped.
std::vector<double> as_f64(const std::vector<Variant>& values);
std::vector<double> collect_nums(std::vector<Variant> values);

}  // namespace quorvel::formula
