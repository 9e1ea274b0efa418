// LET and LAMBDA: a per-thread stack of name scopes, searched innermost first
// for every bare name before it is taken as a function call.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "formula/eval_state.h"
#include "formula/formula.h"
#include "formula/functions/family.h"

namespace quorvel::formula {

// The scopes live in this thread's evaluation state (eval_state.h).
void push_bindings(Scope scope);
void pop_bindings();
std::optional<Variant> lookup_binding(std::string_view name);
// Number of scopes on this thread's stack (zero between evaluations).
size_t bindings_depth();

// LET is a family of its own, its handler living with the scope stack.
extern const FuncTable kLetFuncs;
Result<Variant> func_let(Args args, const CellMap& cells);
// Applies a LAMBDA call node to values (taken over whatever the outcome).
Result<Variant> call_lambda(const FormulaExpr& lambda, std::vector<Variant> values, const CellMap& cells);

struct LambdaParts {
  std::vector<std::string_view> params;
  const FormulaExpr* body = nullptr;
};
Result<LambdaParts> extract_lambda(const FormulaExpr& lambda);

}  // namespace quorvel::formula
