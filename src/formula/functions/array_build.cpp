// Array construction and reshaping: SEQUENCE builds numbers; TRANSPOSE reads
// a range column by column; the stacking, flattening and wrapping functions
// rearrange collected values. Every result is the row-major list of its
// grid, carrying the grid's rows and columns where the function knows them,
// and user-sized results are checked against the result cap before they are
// allocated.
#include <algorithm>
#include <optional>
#include <vector>

#include "formula/functions/functions.h"

namespace quorvel::formula {

namespace {

constexpr FuncSpec kArrayBuild[] = {
    {"HSTACK", 1, kManyArgs, Reads::Named},
    {"SEQUENCE", 1, kManyArgs, Reads::Named},
    {"TOCOL", 1, kManyArgs, Reads::Named, {}, "TOCOL requires 1 argument"},
    {"TOROW", 1, kManyArgs, Reads::Named, {}, "TOROW requires 1 argument"},
    {"TRANSPOSE", 1, kManyArgs, Reads::Named, {}, "TRANSPOSE requires 1 argument"},
    {"VSTACK", 1, kManyArgs, Reads::Named},
    {"WRAPCOLS", 2, kManyArgs, Reads::Named, {}, "WRAPCOLS requires 2 arguments"},
    {"WRAPROWS", 2, kManyArgs, Reads::Named, {}, "WRAPROWS requires 2 arguments"},
};

}  // namespace

const FuncTable kArrayBuildFuncs = kArrayBuild;

std::vector<Variant> flatten_array_vals(std::vector<Variant> values) {
  size_t total = 0;
  bool any_array = false;
  for (const Variant& v : values) {
    if (const Array* a = v.get_if<Array>()) {
      total += a->size();
      any_array = true;
    } else {
      ++total;
    }
  }
  if (!any_array) return values;
  std::vector<Variant> out;
  out.reserve(total);
  for (Variant& v : values) {
    if (Array* a = v.get_if<Array>()) {
      for (Variant& e : *a) out.push_back(std::move(e));
    } else {
      out.push_back(std::move(v));
    }
  }
  return out;
}

void ignore_filter(std::vector<Variant>& values, uint8_t code) {
  const bool drop_empty = code == 1 || code == 3;
  const bool drop_errors = code == 2 || code == 3;
  if (!drop_empty && !drop_errors) return;
  std::erase_if(values, [&](const Variant& v) {
    return (drop_empty && v.is_empty()) || (drop_errors && v.is<ExcelError>());
  });
}

namespace {

// One argument's values, opened one level.
Result<std::vector<Variant>> flat_values(const FormulaExpr& arg, const CellMap& cells) {
  QV_TRY(std::vector<Variant> values, collect_values(arg, cells));
  return flatten_array_vals(std::move(values));
}

// HSTACK and VSTACK: every argument's values in turn. The total is capped:
// many large arguments could otherwise add up without bound. Stacked
// vertically, areas of one width are the rows of one area.
Result<Variant> stack(Args args, const CellMap& cells, std::string_view name, bool vertical) {
  std::vector<Variant> out;
  uint64_t height = 0;
  std::optional<uint64_t> width;
  for (const FormulaExpr& arg : args) {
    QV_TRY(GridValues grid, collect_grid(arg, cells));
    std::vector<Variant> values = flatten_array_vals(std::move(grid.values));
    QV_TRY_VOID(result_size(name, static_cast<unsigned __int128>(out.size()) + values.size()));
    if (!width) width = grid.width;
    if (grid.width != *width) width = 0;
    height += grid.height;
    if (out.empty()) {
      out = std::move(values);
    } else {
      out.insert(out.end(), std::make_move_iterator(values.begin()), std::make_move_iterator(values.end()));
    }
  }
  if (!vertical || !width || *width == 0) return list_result(std::move(out));
  return shaped_result(std::move(out), height, *width);
}

// TOCOL and TOROW: the ignore code is read before the array.
Result<Variant> to_line(Args args, const CellMap& cells, bool row) {
  uint8_t code = 0;
  if (args.size() >= 2) {
    QV_TRY(double d, arg_number(args[1], cells));
    code = saturate<uint8_t>(d);
  }
  QV_TRY(std::vector<Variant> values, flat_values(args[0], cells));
  ignore_filter(values, code);
  const uint64_t n = values.size();
  return row ? shaped_result(std::move(values), 1, n) : shaped_result(std::move(values), n, 1);
}

// The shared steps of WRAPCOLS and WRAPROWS: n values, w = wrap_count and
// k = ceil(n / w) lines, with the pad value for the slots past the end.
struct Wrapped {
  std::vector<Variant> values;
  uint64_t w = 0;
  uint64_t k = 0;
  size_t size = 0;  // w x k, within the cap
  Variant pad;
};

Result<Wrapped> wrap_args(Args args, const CellMap& cells, std::string_view name) {
  Wrapped wr;
  QV_TRY(wr.values, flat_values(args[0], cells));
  QV_TRY(double count, arg_number(args[1], cells));
  wr.w = to_count(count);
  if (wr.w == 0) return fail(std::string(name) + ": wrap_count must be > 0");
  if (args.size() >= 3) {
    QV_TRY(wr.pad, evaluate(args[2], cells));
  }
  const uint64_t n = wr.values.size();
  // ceil(n / w) without forming n + w - 1, which can wrap for a huge w.
  wr.k = n / wr.w + (n % wr.w != 0 ? 1 : 0);
  QV_TRY(wr.size, result_size(name, static_cast<unsigned __int128>(wr.w) * wr.k));
  return wr;
}

}  // namespace

// SEQUENCE(rows, [columns], [start], [step]): rows x columns numbers from
// start by step, row-major, whole values as Integer.
Result<Variant> func_sequence(Args args, const CellMap& cells) {
  QV_TRY(double rows_f, arg_number(args[0], cells));
  double cols_f = 1;
  double start = 1;
  double step = 1;
  if (args.size() >= 2) {
    QV_TRY(cols_f, arg_number(args[1], cells));
  }
  if (args.size() >= 3) {
    QV_TRY(start, arg_number(args[2], cells));
  }
  if (args.size() >= 4) {
    QV_TRY(step, arg_number(args[3], cells));
  }
  // Two negative counts make a positive product, as a signed product does.
  const int64_t rows = saturate<int64_t>(rows_f);
  const int64_t cols = saturate<int64_t>(cols_f);
  const __int128 count = static_cast<__int128>(rows) * cols;
  if (count <= 0) return Variant();
  QV_TRY(size_t n, result_size("SEQUENCE", static_cast<unsigned __int128>(count)));
  std::vector<Variant> out;
  out.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    const double x = static_cast<double>(i) * step;
    out.push_back(whole_or_float(x + start));
  }
  auto magnitude = [](int64_t c) { return c < 0 ? uint64_t{0} - static_cast<uint64_t>(c) : static_cast<uint64_t>(c); };
  return shaped_result(std::move(out), magnitude(rows), magnitude(cols));
}

// TRANSPOSE(array): a range's grid column by column; any other value as it
// is, a row or column of items turned the other way.
Result<Variant> func_transpose(Args args, const CellMap& cells) {
  const auto* r = args[0].get_if<FormulaExpr::Range>();
  if (!r) {
    QV_TRY(Variant v, evaluate(args[0], cells));
    if (Array* a = v.get_if<Array>()) {
      // The items of one line are in the same order either way.
      const ArrayShape shape = array_shape(*a);
      if (!shape.rows && (shape.height == 1 || shape.width == 1)) {
        a->height = static_cast<uint32_t>(shape.width);
        a->width = static_cast<uint32_t>(shape.height);
      }
    }
    return v;
  }
  const Rect rect = ordered_rect(r->row1, r->col1, r->row2, r->col2);
  const uint64_t height = uint64_t{rect.last_row} - rect.first_row + 1;
  const unsigned __int128 area = rect_area(r->row1, r->col1, r->row2, r->col2);
  QV_TRY(size_t size, result_size("TRANSPOSE", area));
  std::vector<Variant> out(size);
  visit_grid<false>(cells, rect, rect, every_cell, [&](uint32_t row, uint32_t col, const Variant& v) {
    out[(uint64_t{row} - rect.first_row) + (uint64_t{col} - rect.first_col) * height] = v;
  });
  return shaped_result(std::move(out), uint64_t{rect.last_col} - rect.first_col + 1, height);
}

// HSTACK(array, ...): all values of all arguments, opened one level.
Result<Variant> func_hstack(Args args, const CellMap& cells) { return stack(args, cells, "HSTACK", false); }

// VSTACK(array, ...): as HSTACK; areas of one width stand as rows of it.
Result<Variant> func_vstack(Args args, const CellMap& cells) { return stack(args, cells, "VSTACK", true); }

// TOCOL(array, [ignore]): the values opened one level, blanks or errors dropped.
Result<Variant> func_tocol(Args args, const CellMap& cells) { return to_line(args, cells, false); }

// TOROW(array, [ignore]): as TOCOL, in one row.
Result<Variant> func_torow(Args args, const CellMap& cells) { return to_line(args, cells, true); }

// WRAPCOLS(vector, wrap_count, [pad_with]): columns of wrap_count values,
// emitted row by row.
Result<Variant> func_wrapcols(Args args, const CellMap& cells) {
  QV_TRY(Wrapped wr, wrap_args(args, cells, "WRAPCOLS"));
  const uint64_t n = wr.values.size();
  std::vector<Variant> out;
  out.reserve(wr.size);
  for (uint64_t row = 0; row < wr.w; ++row) {
    for (uint64_t col = 0; col < wr.k; ++col) {
      const uint64_t at = row + col * wr.w;
      out.push_back(at < n ? wr.values[at] : wr.pad);
    }
  }
  return shaped_result(std::move(out), wr.w, wr.k);
}

// WRAPROWS(vector, wrap_count, [pad_with]): rows of wrap_count values, so the
// values in order and then the padding.
Result<Variant> func_wraprows(Args args, const CellMap& cells) {
  QV_TRY(Wrapped wr, wrap_args(args, cells, "WRAPROWS"));
  std::vector<Variant> out = std::move(wr.values);
  out.resize(wr.size, wr.pad);
  return shaped_result(std::move(out), wr.k, wr.w);
}

}  // namespace quorvel::formula
