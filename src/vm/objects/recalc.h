// Recalculation of the active sheet's formula cells and the calculation mode.
// The planner (order, readers, the order of one pass) is the formula
// engine's (formula/recalc_plan.h).
#pragma once

#include <cstdint>
#include <vector>

#include "formula/recalc_plan.h"
#include "types/result.h"

namespace quorvel {

struct Vm;
class Workbook;

using formula::FormulaEntry;
using formula::PassReason;
using formula::RecalcPlan;

// Why the recalculation about to run over `cells` (the active sheet) must
// evaluate every formula; FollowsWrites when it may evaluate only what the
// workbook's journaled writes reach, which `followed` then holds in
// evaluation order. The one place that decides it.
PassReason whole_pass_reason(RecalcPlan& plan, const Workbook& wb, const CellMap& cells,
                             std::vector<uint32_t>& followed);

// Evaluates every formula cell of the active sheet once, in reference order,
// a formula cell whose value another reads before that one, whether it reads
// it by name or reaches it while running (INDIRECT, OFFSET); a cell met again
// while it waits (a cycle of values) is read as it stands. The first failure
// ends the pass and is returned. After a pass that ran to its end, the next
// evaluates only the formulas that depend on the cells written since, with
// the same results.
Result<void> recalculate_all(Vm& vm);

// Switching from manual to automatic recalculates; switching to manual
// first brings the formulas up to date with the writes made in automatic
// mode (recalc_if_written). The new mode stays even when that fails.
Result<void> set_calc_mode(Vm& vm, bool manual);

}  // namespace quorvel
