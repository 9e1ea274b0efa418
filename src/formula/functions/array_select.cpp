// Array selection: CHOOSECOLS and CHOOSEROWS pick values by position, DROP
// and TAKE cut a run from either end. Arrays carry no shape, so positions and
// counts are of single values in row-major order. Counts may be anywhere in
// the 64-bit range: a negative count's magnitude is taken unsigned, so
// INT64_MIN is never negated.
#include <algorithm>
#include <vector>

#include "formula/functions/functions.h"

namespace quorvel::formula {

namespace {

constexpr FuncSpec kArraySelect[] = {
    {"CHOOSECOLS", 2, kManyArgs, Reads::Named},
    {"CHOOSEROWS", 2, kManyArgs, Reads::Named},
    {"DROP", 2, kManyArgs, Reads::Named},
    {"TAKE", 2, kManyArgs, Reads::Named},
};

}  // namespace

const FuncTable kArraySelectFuncs = kArraySelect;

namespace {

Result<int64_t> arg_int64(const FormulaExpr& arg, const CellMap& cells) {
  QV_TRY(double d, arg_number(arg, cells));
  return saturate<int64_t>(d);
}

// |c| of a negative count, exact for INT64_MIN.
uint64_t magnitude(int64_t c) { return uint64_t{0} - static_cast<uint64_t>(c); }

// The values and the count argument, read in that order; the count is
// clamped to the number of values and split into its end and its size.
struct Cut {
  std::vector<Variant> values;
  bool from_end = false;  // a negative count counts from the last value
  size_t count = 0;       // at most values.size()
};

Result<Cut> cut_args(Args args, const CellMap& cells) {
  Cut cut;
  QV_TRY(std::vector<Variant> values, collect_values(args[0], cells));
  cut.values = flatten_array_vals(std::move(values));
  QV_TRY(int64_t c, arg_int64(args[1], cells));
  cut.from_end = c < 0;
  const uint64_t m = cut.from_end ? magnitude(c) : static_cast<uint64_t>(c);
  cut.count = static_cast<size_t>(std::min<uint64_t>(m, cut.values.size()));
  return cut;
}

Variant slice(std::vector<Variant>& values, size_t begin, size_t end) {
  std::vector<Variant> out(std::make_move_iterator(values.begin() + static_cast<std::ptrdiff_t>(begin)),
                           std::make_move_iterator(values.begin() + static_cast<std::ptrdiff_t>(end)));
  return list_result(std::move(out));
}

}  // namespace

// CHOOSECOLS / CHOOSEROWS(array, position, ...): one value per position, 1 the
// first and -1 the last; a position outside gives #VALUE!.
Result<Variant> choose_elements(Args args, const CellMap& cells, std::string_view name) {
  (void)name;  // only the count message names the function; the dispatcher words it
  QV_TRY(std::vector<Variant> collected, collect_values(args[0], cells));
  const std::vector<Variant> values = flatten_array_vals(std::move(collected));
  const uint64_t n = values.size();
  std::vector<Variant> out;
  out.reserve(args.size() - 1);
  for (size_t i = 1; i < args.size(); ++i) {
    QV_TRY(int64_t p, arg_int64(args[i], cells));
    if (p > 0 && static_cast<uint64_t>(p) <= n) {
      out.push_back(values[static_cast<size_t>(p - 1)]);
    } else if (p < 0 && magnitude(p) <= n) {
      out.push_back(values[static_cast<size_t>(n - magnitude(p))]);
    } else {
      out.emplace_back(ExcelError::Value);
    }
  }
  return list_result(std::move(out));
}

// DROP(array, count): the values without the first count, or without the
// last |count| when count is negative.
Result<Variant> func_drop(Args args, const CellMap& cells) {
  QV_TRY(Cut cut, cut_args(args, cells));
  const size_t n = cut.values.size();
  if (cut.from_end) return slice(cut.values, 0, n - cut.count);
  return slice(cut.values, cut.count, n);
}

// TAKE(array, count): the first count values, or the last |count| when count
// is negative.
Result<Variant> func_take(Args args, const CellMap& cells) {
  QV_TRY(Cut cut, cut_args(args, cells));
  const size_t n = cut.values.size();
  if (cut.from_end) return slice(cut.values, n - cut.count, n);
  return slice(cut.values, 0, cut.count);
}

}  // namespace quorvel::formula
