// LAMBDA-applying functions. A LAMBDA is never a value: these handlers take
// its call node as written and apply it through call_lambda, which binds the
// parameters in one scope and drops it again whatever the body gives. Nested
// applications re-enter evaluate, whose stack guard bounds them.
#include "formula/functions/functions.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace quorvel::formula {

constexpr FuncSpec kLambdaApply[] = {
    {"BYCOL", 2, kManyArgs, Reads::Named, {}, "BYCOL requires 2 arguments"},
    {"BYROW", 2, kManyArgs, Reads::Named, {}, "BYROW requires 2 arguments"},
    {"LAMBDA", 0, kManyArgs, Reads::Named},
    {"MAP", 2, kManyArgs, Reads::Named},
    {"REDUCE", 3, kManyArgs, Reads::Named, {}, "REDUCE requires 3 arguments: REDUCE(initial, array, LAMBDA(acc,x,body))"},
    {"SCAN", 3, kManyArgs, Reads::Named, {}, "SCAN requires 3 arguments: SCAN(initial, array, LAMBDA(acc,x,body))"},
};

const FuncTable kLambdaApplyFuncs = kLambdaApply;

namespace {

// SCAN and REDUCE: the running accumulator over the list's items, each
// result kept when `keep` is given.
Result<Variant> accumulate(Args args, const CellMap& cells, std::vector<Variant>* keep) {
  QV_TRY(Variant acc, evaluate(args[0], cells));
  QV_TRY(std::vector<Variant> items, collect_values(args[1], cells));
  const FormulaExpr& lambda = args[2];
  for (Variant& item : items) {
    std::vector<Variant> values;
    values.reserve(2);
    values.push_back(std::move(acc));
    values.push_back(std::move(item));
    QV_TRY(acc, call_lambda(lambda, std::move(values), cells));
    if (keep) keep->push_back(acc);
  }
  return acc;
}

// BYROW and BYCOL: one application per row (or column) of the range, the
// cells across it handed over as separate values, read as the range's grid.
Result<Variant> by_lines(Args args, const CellMap& cells, bool rows) {
  const FormulaExpr& lambda = args[1];
  const auto* r = args[0].get_if<FormulaExpr::Range>();
  if (!r) {
    // An Array's items stand in one column: a line each for BYROW, one line
    // of them all for BYCOL.
    QV_TRY(std::vector<Variant> items, collect_values(args[0], cells));
    if (!rows || items.size() == 1) return call_lambda(lambda, std::move(items), cells);
    std::vector<Variant> results;
    results.reserve(items.size());
    for (Variant& item : items) {
      std::vector<Variant> values;
      values.push_back(std::move(item));
      QV_TRY(Variant v, call_lambda(lambda, std::move(values), cells));
      results.push_back(std::move(v));
    }
    return list_result(std::move(results));
  }
  // Lines run from the first corner to the second as written; cells across a
  // line likewise, so a reversed pair across gives every application nothing.
  const uint32_t line_first = rows ? r->row1 : r->col1;
  const uint32_t line_last = rows ? r->row2 : r->col2;
  const uint32_t across_first = rows ? r->col1 : r->row1;
  const uint32_t across_last = rows ? r->col2 : r->row2;
  if (line_first > line_last) return Variant();
  // Every line gives a result, stored or not: the whole grid is read, under
  // the collectors' cap.
  const Rect rect = ordered_rect(r->row1, r->col1, r->row2, r->col2);
  QV_TRY(std::vector<Variant> grid, collect_area(cells, r->row1, r->col1, r->row2, r->col2, every_cell));
  const uint64_t width = uint64_t{rect.last_col} - rect.first_col + 1;
  std::vector<Variant> results;
  results.reserve(static_cast<size_t>(uint64_t{line_last} - line_first + 1));
  for (uint64_t line = line_first; line <= line_last; ++line) {
    std::vector<Variant> values;
    for (uint64_t at = across_first; at <= across_last; ++at) {
      const uint64_t row = rows ? line : at;
      const uint64_t col = rows ? at : line;
      values.push_back(grid[static_cast<size_t>((row - rect.first_row) * width + (col - rect.first_col))]);
    }
    QV_TRY(Variant v, call_lambda(lambda, std::move(values), cells));
    results.push_back(std::move(v));
  }
  // BYROW's results stand in a column, BYCOL's in a row.
  const uint64_t n = results.size();
  return rows ? list_result(std::move(results)) : shaped_result(std::move(results), 1, n);
}

}  // namespace

// LAMBDA(params..., body): "#LAMBDA"; only the applying functions run it.
Result<Variant> func_lambda() { return Variant(std::string("#LAMBDA")); }

// MAP(list1, ..., listN, lambda): lambda(item1, ..., itemN) at each position.
Result<Variant> func_map(Args args, const CellMap& cells) {
  const FormulaExpr& lambda = args.back();
  std::vector<std::vector<Variant>> lists;
  lists.reserve(args.size() - 1);
  // The results stand where the first list's values stood.
  uint64_t height = 0;
  uint64_t width = 0;
  for (size_t i = 0; i + 1 < args.size(); ++i) {
    QV_TRY(GridValues grid, collect_grid(args[i], cells));
    if (i == 0) {
      height = grid.height;
      width = grid.width;
    }
    lists.push_back(std::move(grid.values));
  }
  const size_t length = lists.front().size();
  for (const auto& list : lists) {
    if (list.size() != length) return fail("MAP: all array arguments must have equal length");
  }
  std::vector<Variant> results;
  results.reserve(length);
  for (size_t i = 0; i < length; ++i) {
    std::vector<Variant> values;
    values.reserve(lists.size());
    for (auto& list : lists) values.push_back(std::move(list[i]));
    QV_TRY(Variant v, call_lambda(lambda, std::move(values), cells));
    results.push_back(std::move(v));
  }
  return shaped_result(std::move(results), height, width);
}

// SCAN(initial, list, lambda(acc, x)): every accumulator after the first.
Result<Variant> func_scan(Args args, const CellMap& cells) {
  std::vector<Variant> results;
  QV_TRY_VOID(accumulate(args, cells, &results));
  return list_result(std::move(results));
}

// REDUCE(initial, list, lambda(acc, x)): the last accumulator, unshaped.
Result<Variant> func_reduce(Args args, const CellMap& cells) { return accumulate(args, cells, nullptr); }

// BYROW(range, lambda): one result per row; a non-range applies once.
Result<Variant> func_byrow(Args args, const CellMap& cells) { return by_lines(args, cells, true); }

// BYCOL(range, lambda): one result per column; a non-range applies once.
Result<Variant> func_bycol(Args args, const CellMap& cells) { return by_lines(args, cells, false); }

}  // namespace quorvel::formula
