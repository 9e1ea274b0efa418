// Sums, products and list functions.
#include <algorithm>
#include <numeric>

#include "formula/column_cache.h"
#include "formula/functions/functions.h"
#include "formula/pass_memo.h"

namespace quorvel::formula {

constexpr FuncSpec kSums[] = {
    {"GCD", 1, kManyArgs, Reads::Named},
    {"LCM", 1, kManyArgs, Reads::Named},
    {"PRODUCT", 1, kManyArgs, Reads::Named},
    {"SUM", 0, kManyArgs, Reads::Named},
    {"SUMPRODUCT", 1, kManyArgs, Reads::Named},
};

const FuncTable kSumsFuncs = kSums;

// Negative zero first, so a list of negative zeros keeps its sign.
double sum_of(std::span<const double> nums) {
  double sum = -0.0;
  for (double d : nums) sum += d;
  return sum;
}

double product_of(std::span<const double> nums) {
  double product = 1.0;
  for (double d : nums) product *= d;
  return product;
}

namespace {

std::optional<FormulaExpr::Range> range_of(const FormulaExpr& arg) {
  if (auto* g = arg.get_if<FormulaExpr::Range>()) return *g;
  if (auto* c = arg.get_if<FormulaExpr::CellRef>()) return FormulaExpr::Range{c->col, c->row, c->col, c->row};
  return std::nullopt;
}

// A SUM of ranges and cells of which one holds an Array cell: the pass keeps
// its result until a cell of them is written, as it keeps running sums of
// stored columns. None for any other SUM, and off the quick path.
std::optional<MemoCall> arrays_call(Args args, const CellMap& cells) {
  bool arrays = false;
  for (const FormulaExpr& arg : args) {
    const auto r = range_of(arg);
    if (!r) return std::nullopt;
    arrays = arrays || holds_array_cells(cells, ordered_rect(r->row1, r->col1, r->row2, r->col2)) == true;
  }
  if (!arrays) return std::nullopt;
  MemoCall call("SUM", cells);
  for (const FormulaExpr& arg : args) call.add_range(*range_of(arg));
  return call;
}

// The sum of the numbers of the arguments' values.
Result<Variant> sum_of_args(Args args, const CellMap& cells) {
  // One range is read straight from its grid, with no size cap, in
  // row-major order, as the additions need.
  if (args.size() == 1) {
    if (auto* r = args[0].get_if<FormulaExpr::Range>()) {
      return whole_or_float(stored_sum(cells, r->row1, r->col1, r->row2, r->col2));
    }
  }
  double sum = -0.0;
  for (const FormulaExpr& arg : args) {
    QV_TRY(CollectedView view, view_values(arg, cells));
    walk_values(view, cells, [&](size_t, const Variant& v) {
      if (v.is<std::string>()) return;
      if (auto d = to_float_or_none(v)) sum += *d;
    });
  }
  return whole_or_float(sum);
}

}  // namespace

// SUM(values...): the sum of the numbers, by the whole-number rule.
Result<Variant> func_sum(Args args, const CellMap& cells) {
  if (args.size() == 1) {
    // The usual SUM of one range on a sheet holding no Array cell.
    if (auto* r = args[0].get_if<FormulaExpr::Range>(); r && holds_no_array_cells(cells)) {
      return whole_or_float(stored_sum(cells, r->row1, r->col1, r->row2, r->col2, true));
    }
  }
  auto call = arrays_call(args, cells);
  if (call) {
    if (auto kept = pass_memo_find(*call)) return std::move(*kept);
  }
  QV_TRY(Variant result, sum_of_args(args, cells));
  if (call) pass_memo_keep(std::move(*call), result);
  return result;
}

// PRODUCT(values...): the product of the Integer and Float values.
Result<Variant> func_product(Args args, const CellMap& cells) {
  QV_TRY(std::vector<Variant> values, collect_all(args, cells));
  return whole_or_float(product_of(as_f64(values)));
}

// SUMPRODUCT(arrays...): the sum of the positionwise products.
Result<Variant> func_sumproduct(Args args, const CellMap& cells) {
  // Positions are set by the first list; a shorter list makes its missing
  // positions 0.
  std::vector<std::vector<double>> lists;
  for (const FormulaExpr& a : args) {
    QV_TRY(std::vector<Variant> values, collect_values(a, cells));
    std::vector<double> nums;
    nums.reserve(values.size());
    for (const Variant& v : values) {
      auto d = to_float(v);
      nums.push_back(d ? *d : 0.0);
    }
    lists.push_back(std::move(nums));
  }
  double sum = -0.0;
  for (size_t i = 0; i < lists.front().size(); ++i) {
    double term = 1.0;
    for (const auto& l : lists) term *= i < l.size() ? l[i] : 0.0;
    sum += term;
  }
  return whole_or_float(sum);
}

// GCD(values...): Integer greatest common divisor; #NUM! for a negative value.
Result<Variant> func_gcd(Args args, const CellMap& cells) {
  QV_TRY(std::vector<Variant> values, collect_all(args, cells));
  uint64_t g = 0;
  for (const Variant& value : values) {
    QV_TRY(double d, to_float(value));
    const int64_t v = saturate<int64_t>(d);
    if (v < 0) return Variant(ExcelError::Num);
    if (v != 0) g = std::gcd(g, static_cast<uint64_t>(v));
  }
  return Variant(static_cast<int64_t>(g));
}

// LCM(values...): Integer least common multiple; #NUM! on a negative value or overflow.
Result<Variant> func_lcm(Args args, const CellMap& cells) {
  QV_TRY(std::vector<Variant> values, collect_all(args, cells));
  uint64_t m = 1;
  for (const Variant& value : values) {
    QV_TRY(double d, to_float(value));
    const int64_t v = saturate<int64_t>(d);
    if (v < 0) return Variant(ExcelError::Num);
    const uint64_t u = static_cast<uint64_t>(v);
    if (u == 0 && m == 0) return Variant(int64_t{0});
    const uint64_t g = u == 0 ? m : std::gcd(m, u);
    uint64_t next = 0;
    if (__builtin_mul_overflow(g == 0 ? 0 : m / g, u, &next)) return Variant(ExcelError::Num);
    m = next;
  }
  if (m >= (uint64_t{1} << 63)) return Variant(ExcelError::Num);
  return Variant(static_cast<int64_t>(m));
}

}  // namespace quorvel::formula
