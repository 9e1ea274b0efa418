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
bool no_total_cell(const CellContent& c) { return !total_cell(c); }

// A data argument as the nested-total rule reads it: the area it names (a
// range, or a call of INDEX, OFFSET or INDIRECT, however its area was
// reached), one cell, or any other argument, read as a value.
struct DataArg {
  const FormulaExpr* arg = nullptr;
  std::optional<AreaRef> area;
  const char* name = nullptr;  // the function that named a called area
  bool cell = false;           // a cell reference, read as a single value
};

// Every data argument's area, the calls among them evaluated once, in order.
Result<std::vector<DataArg>> data_args(Args data, const CellMap& cells) {
  std::vector<DataArg> out;
  out.reserve(data.size());
  for (const FormulaExpr& a : data) {
    DataArg d{&a, std::nullopt, nullptr};
    if (auto* r = a.get_if<FormulaExpr::Range>()) {
      d.area = AreaRef{std::min(r->row1, r->row2), std::min(r->col1, r->col2), std::max(r->row1, r->row2),
                       std::max(r->col1, r->col2), std::nullopt, std::nullopt};
    } else if (auto* c = a.get_if<FormulaExpr::CellRef>()) {
      d.area = AreaRef{c->row, c->col, c->row, c->col, std::nullopt, std::nullopt};
      d.cell = true;
    } else {
      QV_TRY(d.area, called_area(a, cells, AreaUse::Cells));
      if (d.area) d.name = a.as<FormulaExpr::Call>().name.c_str();
    }
    out.push_back(std::move(d));
  }
  return out;
}

// Whether any cell of the data arguments' areas is a nested total.
bool any_total_cell(const std::vector<DataArg>& data, const CellMap& cells) {
  bool found = false;
  for (const DataArg& d : data) {
    if (!d.area || d.area->value) continue;
    const AreaRef& a = *d.area;
    visit_stored(cells, a.top, a.left, a.bottom, a.right, [&](uint32_t, uint32_t, const CellContent& c) {
      found = total_cell(c);
      return !found;
    });
    if (found) return true;
  }
  return false;
}

// The data arguments' values as collect_all gives them (a called area as the
// values its function gives), with the cells of nested totals, and the items
// their Arrays lay out, read as Empty when `skip_totals`.
Result<std::vector<Variant>> data_values(const std::vector<DataArg>& data, const CellMap& cells, bool skip_totals) {
  std::vector<Variant> out;
  for (const DataArg& d : data) {
    std::vector<Variant> part;
    if (!d.area) {
      QV_TRY(part, collect_values(*d.arg, cells));
    } else if (d.area->value) {
      append_items(part, *d.area->value);
    } else {
      const AreaRef& a = *d.area;
      // A called area keeps its function's own cap, as its handler would.
      if (d.name) QV_TRY_VOID(result_size(d.name, rect_area(a.top, a.left, a.bottom, a.right)));
      if (a.one_cell() && (d.cell || (d.name && !a.table))) {
        // One cell referred to on its own gives its whole value.
        const CellContent* c = find_cell(cells, a.top, a.left);
        if (c && !(skip_totals && total_cell(*c))) {
          append_items(part, c->value);
        } else {
          part.emplace_back();
        }
      } else if (skip_totals) {
        QV_TRY(part, collect_window(cells, a.grid(), a.rect(), no_total_cell));
      } else {
        QV_TRY(part, collect_window(cells, a.grid(), a.rect(), every_cell));
      }
    }
    if (out.empty()) {
      out = std::move(part);
    } else {
      out.insert(out.end(), std::make_move_iterator(part.begin()), std::make_move_iterator(part.end()));
    }
  }
  return out;
}

bool any_called_area(const std::vector<DataArg>& data) {
  return std::any_of(data.begin(), data.end(), [](const DataArg& d) { return d.name != nullptr; });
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
Result<Variant> aggregate_with_k(uint32_t n, Args args, const CellMap& cells, bool skip_totals) {
  if (args.size() < 4) return Variant(ExcelError::Value);
  if (args.size() > 4) return fail("AGGREGATE: function " + format_int(n) + " takes one array and k");
  QV_TRY(std::vector<DataArg> data, data_args(args.subspan(2, 1), cells));
  QV_TRY(std::vector<Variant> values, data_values(data, cells, skip_totals));
  QV_TRY(double k, arg_number(args[3], cells));
  std::vector<double> nums = as_f64(values);
  if (n == 16) return percentile_of(std::move(nums), k);
  const uint64_t pos = to_count(k);
  if (pos == 0 || pos > nums.size()) return Variant(ExcelError::Num);
  return whole_or_float(kth_of(std::move(nums), static_cast<size_t>(pos), n == 14));
}

}  // namespace

// SUBTOTAL(function_num, values...): the chosen statistic's own handler over
// the values, nested totals left out wherever their areas come from.
Result<Variant> func_subtotal(Args args, const CellMap& cells) {
  QV_TRY(uint32_t n, function_number(args[0], cells));
  if (n > 6 && n != 9) return fail(unsupported("SUBTOTAL", n));
  Args rest = args.subspan(1);
  QV_TRY(std::vector<DataArg> data, data_args(rest, cells));
  // A called area is read here, once: its handler would evaluate its
  // arguments again.
  if (any_called_area(data) || any_total_cell(data, cells)) {
    QV_TRY(std::vector<Variant> values, data_values(data, cells, true));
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
// numbers; options 0 to 3 leave nested totals out, 4 to 7 count them.
// LARGE, SMALL and PERCENTILE take (array, k).
Result<Variant> func_aggregate(Args args, const CellMap& cells) {
  QV_TRY(uint32_t n, function_number(args[0], cells));
  // Options say only whether nested totals count: error values are never
  // numbers, and a handler sees no hidden rows.
  QV_TRY(double options, arg_number(args[1], cells));
  const int64_t option = saturate<int64_t>(options);
  const bool skip_totals = option >= 0 && option <= 3;
  if (n == 14 || n == 15 || n == 16) return aggregate_with_k(n, args, cells, skip_totals);
  QV_TRY(std::vector<DataArg> data, data_args(args.subspan(2), cells));
  QV_TRY(std::vector<Variant> values, data_values(data, cells, skip_totals));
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
