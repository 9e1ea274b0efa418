// SUBTOTAL and AGGREGATE: one statistic chosen by a function number. Cells
// whose own formula calls SUBTOTAL or AGGREGATE are left out of their areas,
// so a grand total over subtotals counts each number once.
#include <algorithm>

#include "formula/functions/functions.h"
#include "types/unicode.h"

namespace quorvel::formula {

// clang-format off
constexpr FuncSpec kSubtotal[] = {
    {"AGGREGATE", 3, kManyArgs, Reads::Named},
    {"SUBTOTAL", 2, kManyArgs, Reads::Named},
};
// clang-format on

const FuncTable kSubtotalFuncs = kSubtotal;

namespace {

// The function number: truncated, saturated to 0..4294967295, modulo 100,
// so the hidden-row forms 101..111 act as 1..11.
Result<uint32_t> function_number(const FormulaExpr& arg, const CellMap& cells) {
  QV_TRY(double d, arg_number(arg, cells));
  return saturate<uint32_t>(d) % 100;
}

std::string unsupported(std::string_view name, uint32_t n) {
  return std::string(name) + ": unsupported function_num " + format_int(n);
}

bool name_byte(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_';
}

// Whether a formula text calls SUBTOTAL or AGGREGATE: the name as a whole
// word outside string literals, then "(" after any blanks.
bool calls_total(std::string_view f) {
  size_t i = 0;
  while (i < f.size()) {
    if (f[i] == '"') {
      // "" inside a literal is a quote; the scan resumes after the closing one.
      for (++i; i < f.size(); ++i) {
        if (f[i] != '"') continue;
        if (i + 1 < f.size() && f[i + 1] == '"') {
          ++i;
        } else {
          break;
        }
      }
      ++i;
      continue;
    }
    if (!name_byte(f[i])) {
      ++i;
      continue;
    }
    const size_t start = i;
    while (i < f.size() && name_byte(f[i])) ++i;
    const std::string_view name = f.substr(start, i - start);
    if (!iequals_ascii(name, "SUBTOTAL") && !iequals_ascii(name, "AGGREGATE")) continue;
    size_t j = i;
    while (j < f.size() && (f[j] == ' ' || f[j] == '\t' || f[j] == '\n' || f[j] == '\r')) ++j;
    if (j < f.size() && f[j] == '(') return true;
  }
  return false;
}

bool total_cell(const CellContent& c) { return c.formula && calls_total(*c.formula); }

// Whether any cell of the data arguments' references is a nested total.
bool any_total_cell(Args data, const CellMap& cells) {
  bool found = false;
  for (const FormulaExpr& a : data) {
    if (auto* r = a.get_if<FormulaExpr::Range>()) {
      visit_stored(cells, r->row1, r->col1, r->row2, r->col2, [&](uint32_t, uint32_t, const CellContent& c) {
        found = total_cell(c);
        return !found;
      });
    } else if (auto* ref = a.get_if<FormulaExpr::CellRef>()) {
      const CellContent* c = find_cell(cells, ref->row, ref->col);
      found = c && total_cell(*c);
    }
    if (found) return true;
  }
  return false;
}

// The data arguments' values as collect_all gives them, with the cells of
// nested totals read as Empty.
Result<std::vector<Variant>> values_without_totals(Args data, const CellMap& cells) {
  std::vector<Variant> out;
  for (const FormulaExpr& a : data) {
    if (auto* r = a.get_if<FormulaExpr::Range>()) {
      QV_TRY(CollectedView view, view_values(a, cells));
      const size_t base = out.size();
      out.resize(base + view.size);
      place_stored(cells, r->row1, r->col1, r->row2, r->col2, out.data() + base,
                   [](const CellContent& c) { return !total_cell(c); });
    } else if (auto* ref = a.get_if<FormulaExpr::CellRef>()) {
      const CellContent* c = find_cell(cells, ref->row, ref->col);
      out.push_back(c && !total_cell(*c) ? c->value : Variant());
    } else {
      QV_TRY(std::vector<Variant> part, collect_values(a, cells));
      out.insert(out.end(), std::make_move_iterator(part.begin()), std::make_move_iterator(part.end()));
    }
  }
  return out;
}

int64_t count_if(const std::vector<Variant>& values, bool (*keep)(const Variant&)) {
  return static_cast<int64_t>(std::count_if(values.begin(), values.end(), keep));
}

bool is_number_value(const Variant& v) { return v.is_number(); }
bool is_filled(const Variant& v) { return !v.is_empty(); }

// SUBTOTAL's statistic over values, each as its own handler gives it.
Result<Variant> subtotal_of(uint32_t n, const std::vector<Variant>& values, bool one_range) {
  std::vector<double> nums = as_f64(values);
  switch (n) {
    case 1:
      if (nums.empty()) return fail("AVERAGE: no numeric values");
      return Variant(mean_of(nums));
    case 2: return Variant(count_if(values, is_number_value));
    case 3: return Variant(count_if(values, is_filled));
    case 4:
      if (nums.empty()) return fail("MAX: no numeric values");
      return whole_or_float(extreme_of(nums, true));
    case 5:
      if (nums.empty()) return fail("MIN: no numeric values");
      return whole_or_float(extreme_of(nums, false));
    case 6: return whole_or_float(product_of(nums));
    case 9: {
      // SUM reads one range's numbers only, and other lists by to_float.
      if (one_range) return whole_or_float(sum_of(nums) + 0.0);
      double sum = -0.0;
      for (const Variant& v : values) {
        if (v.is<std::string>()) continue;
        if (auto d = to_float(v)) sum += *d;
      }
      return whole_or_float(sum);
    }
    default: return fail(unsupported("SUBTOTAL", n));
  }
}

// AGGREGATE's codes whose function takes a k: the array is the third
// argument and k the fourth.
Result<Variant> aggregate_with_k(uint32_t n, Args args, const CellMap& cells) {
  if (args.size() < 4) return Variant(ExcelError::Value);
  if (args.size() > 4) return fail("AGGREGATE: function " + format_int(n) + " takes one array and k");
  QV_TRY(std::vector<Variant> values, values_without_totals(args.subspan(2, 1), cells));
  QV_TRY(double k, arg_number(args[3], cells));
  std::vector<double> nums = as_f64(values);
  if (n == 16) return percentile_of(std::move(nums), k);
  const uint64_t pos = to_count(k);
  if (pos == 0 || pos > nums.size()) return Variant(ExcelError::Num);
  return whole_or_float(kth_of(std::move(nums), static_cast<size_t>(pos), n == 14));
}

}  // namespace

// SUBTOTAL(function_num, values...): the chosen statistic's own handler over
// the values, nested totals left out.
Result<Variant> func_subtotal(Args args, const CellMap& cells) {
  QV_TRY(uint32_t n, function_number(args[0], cells));
  Args rest = args.subspan(1);
  if (any_total_cell(rest, cells)) {
    if (n > 6 && n != 9) return fail(unsupported("SUBTOTAL", n));
    QV_TRY(std::vector<Variant> values, values_without_totals(rest, cells));
    return subtotal_of(n, values, rest.size() == 1 && rest[0].is<FormulaExpr::Range>());
  }
  switch (n) {
    case 1: return func_average(rest, cells);
    case 2: return func_count(rest, cells);
    case 3: return func_counta(rest, cells);
    case 4: return func_max(rest, cells);
    case 5: return func_min(rest, cells);
    case 6: return func_product(rest, cells);
    case 9: return func_sum(rest, cells);
    default: return fail(unsupported("SUBTOTAL", n));
  }
}

// AGGREGATE(function_num, options, values...): the chosen statistic of the
// numbers, nested totals left out; LARGE, SMALL and PERCENTILE take
// (array, k).
Result<Variant> func_aggregate(Args args, const CellMap& cells) {
  QV_TRY(uint32_t n, function_number(args[0], cells));
  // Options are read for their failures only: error values are never
  // numbers, and a handler sees no hidden rows.
  QV_TRY_VOID(arg_number(args[1], cells));
  if (n == 14 || n == 15 || n == 16) return aggregate_with_k(n, args, cells);
  QV_TRY(std::vector<Variant> values, values_without_totals(args.subspan(2), cells));
  std::vector<double> nums = as_f64(values);
  const bool needs_numbers = n == 1 || n == 4 || n == 5 || n == 12;
  if (needs_numbers && nums.empty()) return fail("AGGREGATE: no values");
  switch (n) {
    case 1: return Variant(mean_of(nums));
    case 2: return Variant(static_cast<int64_t>(nums.size()));
    case 3: return Variant(count_if(values, is_filled));
    case 4: return whole_or_float(extreme_of(nums, true));
    case 5: return whole_or_float(extreme_of(nums, false));
    case 6: return whole_or_float(product_of(nums));
    case 9: return whole_or_float(sum_of(nums));
    case 12: return whole_or_float(median_of(std::move(nums)));
    default: return fail(unsupported("AGGREGATE", n));
  }
}

}  // namespace quorvel::formula
