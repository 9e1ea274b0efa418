// The single door from a call node to the worksheet function handlers.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "formula/formula.h"
#include "formula/func_names.h"
#include "formula/functions/family.h"

namespace quorvel::formula {

// Exact, upper-case lookup in the name table (kFuncNames).
std::optional<FuncId> find_function(std::string_view name);

// The table row of a function; every name has one.
const FuncSpec* func_spec(FuncId id);
// Every family table the dispatcher knows.
std::span<const FuncTable* const> func_families();

// Runs the handler of `name` on the unevaluated arguments. Unknown names give
// the value #NAME?.
Result<Variant> eval_func(std::string_view name, Args args, const CellMap& cells);

}  // namespace quorvel::formula
