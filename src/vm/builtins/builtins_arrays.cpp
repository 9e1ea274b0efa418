// Array, UBound, LBound, and Range("a") read as a flat list of cell values.
#include <algorithm>
#include <cstdint>

#include "types/numtext.h"
#include "vm/builtins/builtins_internal.h"
#include "vm/core/messages.h"
#include "vm/core/vm.h"
#include "vm/objects/formula_cells.h"
#include "vm/objects/objects.h"

namespace quorvel {

Result<Variant> range_cells(const CellMap& cells, const Rect& rect, std::string_view address) {
  if (rect.first_row > rect.last_row || rect.first_col > rect.last_col) return Variant(Array{});
  uint64_t cols = uint64_t{rect.last_col} - rect.first_col + 1;
  unsigned __int128 area = rect_area(rect.first_row, rect.first_col, rect.last_row, rect.last_col);
  if (area > kBuiltinArrayCap) {
    return fail("Range: '" + std::string(address) + "' has " + count_text(area) +
                " cells, more than the limit of " + count_text(kBuiltinArrayCap));
  }
  // Empty everywhere, then the stored cells: the walk follows what is stored.
  Array out(static_cast<size_t>(area));
  visit_rect(cells, rect.first_row, rect.first_col, rect.last_row, rect.last_col,
             [&](uint32_t r, uint32_t c, const CellContent& content) {
               out[static_cast<size_t>((uint64_t{r} - rect.first_row) * cols + (c - rect.first_col))] = content.value;
             });
  return Variant(std::move(out));
}

namespace {

Result<Variant> range_values(const Variant& address, const VbaCallSite& site) {
  const std::string* text = address.get_if<std::string>();
  if (!text) return fail("Range: requires a string address argument");
  std::optional<Rect> rect = site.vm ? resolve_range_addr(*site.vm, *text) : std::nullopt;
  if (!rect) return fail(msg::invalid_address("Range", *text));
  QV_TRY_VOID(recalc_before_read(*site.vm, site.vm->active(), *rect));
  return range_cells(site.vm->wb.cells(), *rect, *text);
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

Result<Variant> builtin_arrays(VbaFunc f, Args args, const VbaCallSite& site) {
  switch (f) {
    case VbaFunc::Array: return Variant(Array(args.begin(), args.end()));
    case VbaFunc::UBound: {
      if (args.empty()) return fail("UBound requires 1 argument");
      QV_TRY(const Array* a, bounded_array(args));
      __int128 upper = static_cast<__int128>(site.first_arg_lower_bound) + static_cast<__int128>(a->size()) - 1;
      upper = std::clamp<__int128>(upper, INT64_MIN, INT64_MAX);
      return Variant(static_cast<int64_t>(upper));
    }
    case VbaFunc::LBound: {
      if (args.empty()) return fail("LBound requires 1 argument");
      QV_TRY_VOID(bounded_array(args));
      return Variant(site.first_arg_lower_bound);
    }
    case VbaFunc::Range:
      if (args.empty()) return fail("Range: requires a string address argument");
      return range_values(args[0], site);
    default:
      return fail(std::string(msg::kUnknownFunction));
  }
}

}  // namespace quorvel
