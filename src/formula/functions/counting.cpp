// Counting, averaging and extremes.
#include "formula/functions/functions.h"

namespace quorvel::formula {

// COUNT(values...): collected Integer and Float values.
Result<Variant> func_count(Args args, const CellMap& cells) {
  QV_TRY(std::vector<Variant> values, collect_all(args, cells));
  int64_t n = 0;
  for (const Variant& v : values) n += v.is_number() ? 1 : 0;
  return Variant(n);
}

// COUNTA(values...): collected values that are not Empty.
Result<Variant> func_counta(Args args, const CellMap& cells) {
  QV_TRY(std::vector<Variant> values, collect_all(args, cells));
  int64_t n = 0;
  for (const Variant& v : values) n += v.is_empty() ? 0 : 1;
  return Variant(n);
}

}  // namespace quorvel::formula
