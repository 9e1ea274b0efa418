// Information functions.
#include "formula/functions/functions.h"

namespace quorvel::formula {

// N(value): numbers stay, Booleans and Dates become Integers, errors pass,
// everything else is 0 (a numeric text included).
Result<Variant> func_n(Args args, const CellMap& cells) {
  if (args.size() != 1) return fail(requires_exactly("N", 1));
  QV_TRY(Variant v, evaluate(args[0], cells));
  switch (v.kind()) {
    case Kind::Integer:
    case Kind::Float:
    case Kind::Error: return v;
    case Kind::Boolean: return Variant(int64_t{v.as<bool>() ? 1 : 0});
    case Kind::Date: return Variant(v.as<Date>().serial);
    default: return Variant(int64_t{0});
  }
}

Result<Variant> func_na(Args args, const CellMap&) {
  if (!args.empty()) return fail(takes_none("NA"));
  return Variant(ExcelError::NA);
}

}  // namespace quorvel::formula
