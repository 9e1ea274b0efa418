// Logical functions. Arguments are evaluated lazily, in order, and only when
// needed.
#include "formula/functions/functions.h"

namespace quorvel::formula {

constexpr std::string_view kIfsShape = "IFS requires an even number of arguments";

constexpr FuncSpec kLogical[] = {
    {"AND", 0, kManyArgs, Reads::Named},
    {"IF", 2, 3, Reads::Named},
    {"IFERROR", 2, 2, Reads::Named},
    {"IFS", 2, kManyArgs, Reads::Named, {}, kIfsShape},
    {"NOT", 1, 1, Reads::Named},
    {"OR", 0, kManyArgs, Reads::Named},
    {"SWITCH", 3, kManyArgs, Reads::Named},
    {"XOR", 1, kManyArgs, Reads::Named},
};

const FuncTable kLogicalFuncs = kLogical;

// IF(condition, value_if_true, [value_if_false]): the branch taken, FALSE without one.
Result<Variant> func_if(Args args, const CellMap& cells) {
  QV_TRY(Variant cond, evaluate(args[0], cells));
  if (is_truthy(cond)) return evaluate(args[1], cells);
  if (args.size() == 3) return evaluate(args[2], cells);
  return Variant(false);
}

// IFS(condition1, value1, ...): the value of the first true condition.
Result<Variant> func_ifs(Args args, const CellMap& cells) {
  if (args.size() % 2 != 0) return fail(std::string(kIfsShape));
  for (size_t i = 0; i < args.size(); i += 2) {
    QV_TRY(Variant cond, evaluate(args[i], cells));
    if (is_truthy(cond)) return evaluate(args[i + 1], cells);
  }
  return fail("IFS: no condition matched");
}

// IFERROR(value, value_if_error): the value, or the fallback on an error or failure.
Result<Variant> func_iferror(Args args, const CellMap& cells) {
  auto v = evaluate(args[0], cells);
  if (v && !v->is<ExcelError>()) return v;
  return evaluate(args[1], cells);
}

// SWITCH(expression, case1, result1, ..., [default]): the result of the first equal case.
Result<Variant> func_switch(Args args, const CellMap& cells) {
  QV_TRY(Variant value, evaluate(args[0], cells));
  size_t i = 1;
  for (; i + 1 < args.size(); i += 2) {
    QV_TRY(Variant c, evaluate(args[i], cells));
    if (variant_eq(value, c)) return evaluate(args[i + 1], cells);
  }
  if (args.size() % 2 == 0) return evaluate(args.back(), cells);
  return fail("SWITCH: no match found");
}

// AND(conditions...): TRUE unless one is false; stops at the first false one.
Result<Variant> func_and(Args args, const CellMap& cells) {
  for (const FormulaExpr& a : args) {
    QV_TRY(Variant v, evaluate(a, cells));
    if (!is_truthy(v)) return Variant(false);
  }
  return Variant(true);
}

// OR(conditions...): TRUE when one is true; stops at the first true one.
Result<Variant> func_or(Args args, const CellMap& cells) {
  for (const FormulaExpr& a : args) {
    QV_TRY(Variant v, evaluate(a, cells));
    if (is_truthy(v)) return Variant(true);
  }
  return Variant(false);
}

// NOT(condition): the opposite truth.
Result<Variant> func_not(Args args, const CellMap& cells) {
  QV_TRY(Variant v, evaluate(args[0], cells));
  return Variant(!is_truthy(v));
}

// XOR(conditions...): TRUE for an odd number of true ones; all are evaluated.
Result<Variant> func_xor(Args args, const CellMap& cells) {
  bool odd = false;
  for (const FormulaExpr& a : args) {
    QV_TRY(Variant v, evaluate(a, cells));
    odd ^= is_truthy(v);
  }
  return Variant(odd);
}

}  // namespace quorvel::formula
