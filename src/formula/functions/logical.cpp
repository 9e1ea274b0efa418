// Logical functions.
#include "formula/functions/functions.h"

namespace quorvel::formula {

// IF(condition, value_if_true, [value_if_false]): only the branch taken runs.
Result<Variant> func_if(Args args, const CellMap& cells) {
  if (args.size() != 2 && args.size() != 3) return fail(requires_either("IF", 2, 3));
  QV_TRY(Variant cond, evaluate(args[0], cells));
  if (is_truthy(cond)) return evaluate(args[1], cells);
  if (args.size() == 3) return evaluate(args[2], cells);
  return Variant(false);
}

}  // namespace quorvel::formula
