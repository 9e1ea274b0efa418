// Character and length functions.
#include "formula/functions/functions.h"
#include "types/unicode.h"

namespace quorvel::formula {

// LEFT(text, [count = 1]): the first count characters.
Result<Variant> func_left(Args args, const CellMap& cells) {
  if (args.size() != 1 && args.size() != 2) return fail(requires_either("LEFT", 1, 2));
  QV_TRY(Variant v, evaluate(args[0], cells));
  std::string text = to_str(v);
  uint64_t n = 1;
  if (args.size() == 2) {
    QV_TRY(double d, arg_number(args[1], cells));
    n = to_count(d);
  }
  if (n >= text.size()) return Variant(std::move(text));  // never more characters than bytes
  text.resize(utf8_offset(text, static_cast<size_t>(n)));
  return Variant(std::move(text));
}

}  // namespace quorvel::formula
