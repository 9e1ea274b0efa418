// Array, UBound, LBound, and Range("a") read as a flat list of cell values (a
// one-cell range as its value).
#include <algorithm>
#include <cstdint>

#include "formula/grid.h"
#include "types/numtext.h"
#include "vm/builtins/builtins_internal.h"
#include "vm/core/messages.h"
#include "vm/core/vm.h"
#include "vm/objects/formula_cells.h"
#include "vm/objects/objects.h"

namespace quorvel {

constexpr VbaBuiltinSpec kArrays[] = {
    {"array", VbaFunc::Array, 0, kManyArgs, "Array"},
    {"lbound", VbaFunc::LBound, 1, 2, "LBound", "LBound requires 1 argument"},
    {"range", VbaFunc::Range, 1, 1, "Range", "Range: requires a string address argument"},
    {"ubound", VbaFunc::UBound, 1, 2, "UBound", "UBound requires 1 argument"},
};

const VbaBuiltinTable kArraysBuiltins = kArrays;

Result<Variant> range_cells(const CellMap& cells, const Rect& rect, std::string_view address) {
  if (rect.first_row > rect.last_row || rect.first_col > rect.last_col) return Variant(Array{});
  uint64_t cols = uint64_t{rect.last_col} - rect.first_col + 1;
  unsigned __int128 area = rect_area(rect.first_row, rect.first_col, rect.last_row, rect.last_col);
  if (area > kBuiltinArrayCap) {
    return fail("Range: '" + std::string(address) + "' has " + count_text(area) +
                " cells, more than the limit of " + count_text(kBuiltinArrayCap));
  }
  // Empty everywhere, then what the range's grid holds, as a formula reads
  // it: the walk follows what is stored.
  Array out(static_cast<size_t>(area));
  formula::visit_grid<false>(cells, rect, rect, formula::every_cell,
                             [&] [[gnu::always_inline]] (uint32_t r, uint32_t c, const Variant& v) {
                               out[static_cast<size_t>((uint64_t{r} - rect.first_row) * cols + (c - rect.first_col))] = v;
                             });
  return Variant(std::move(out));
}

namespace {

Result<Variant> range_values(const Variant& address, const VbaCallSite& site) {
  const std::string* text = address.get_if<std::string>();
  if (!text) return fail("Range: requires a string address argument");
  std::optional<Rect> rect = site.vm ? resolve_range_addr(*site.vm, *text) : std::nullopt;
  if (!rect) return fail(msg::invalid_address("Range", *text));
  QV_TRY(const CellMap* cells, cells_to_read(*site.vm, site.vm->active(), *rect));
  // One cell reads as its value, as Range(a).Value does.
  if (rect->first_row == rect->last_row && rect->first_col == rect->last_col) {
    return formula::cell_val(*cells, rect->first_row, rect->first_col);
  }
  return range_cells(*cells, *rect, *text);
}

// The array UBound and LBound measure: anything else is a type mismatch,
// and the only dimension there is is the first.
Result<const Array*> bounded_array(Args args) {
  const Array* a = args[0].get_if<Array>();
  if (!a) return fail(std::string(msg::kTypeMismatch));
  if (args.size() > 1) {
    QV_TRY(double dimension, to_f64(args[1]));
    if (round_sat(dimension) != 1) return fail(std::string(msg::kSubscript));
  }
  return a;
}

}  // namespace

Result<Variant> builtin_array(Args args) { return Variant(Array(args.begin(), args.end())); }

Result<Variant> builtin_ubound(Args args, const VbaCallSite& site) {
  QV_TRY(const Array* a, bounded_array(args));
  __int128 upper = static_cast<__int128>(site.first_arg_lower_bound) + static_cast<__int128>(a->size()) - 1;
  upper = std::clamp<__int128>(upper, INT64_MIN, INT64_MAX);
  return Variant(static_cast<int64_t>(upper));
}

Result<Variant> builtin_lbound(Args args, const VbaCallSite& site) {
  QV_TRY_VOID(bounded_array(args));
  return Variant(site.first_arg_lower_bound);
}

Result<Variant> builtin_range(Args args, const VbaCallSite& site) { return range_values(args[0], site); }

}  // namespace quorvel
