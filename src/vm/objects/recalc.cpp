// Recalculation: decide whether the pass is whole or follows the writes,
// then evaluate each formula of the pass once, in the planner's order.
#include "vm/objects/recalc.h"

#include <algorithm>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "formula/recalc_pass.h"
#include "types/interrupt.h"
#include "vm/core/vm.h"
#include "vm/objects/formula_cells.h"

namespace quorvel {

PassReason whole_pass_reason(RecalcPlan& plan, const Workbook& wb, const CellMap& cells,
                             std::vector<uint32_t>& followed) {
  if (!formula::recalc_quick_path) return PassReason::PlainPath;
  if (plan.sheet != &cells) return plan.sheet ? PassReason::SheetChanged : PassReason::FirstPass;
  if (plan.whole_only) return PassReason::TooManyLinks;
  if (plan.next != PassReason::FollowsWrites) return plan.next;
  if (wb.journal_lost()) {
    switch (wb.journal_loss()) {
      case Workbook::JournalLoss::Full: return PassReason::JournalFull;
      case Workbook::JournalLoss::Unopened:
      case Workbook::JournalLoss::CellsReplaced: return PassReason::JournalLost;
    }
    return PassReason::JournalLost;
  }
  formula::FollowedWrites writes(plan);
  for (const Workbook::CellWrite& w : wb.journal()) {
    if (w.sheet != &cells) continue;
    const PassReason reason = writes.note(cells, w.row, w.col);
    if (reason != PassReason::FollowsWrites) return reason;
  }
  followed = writes.take();
  return PassReason::FollowsWrites;
}

namespace {

Result<void> run_pass(Vm& vm) {
  const CellMap& cells = vm.wb.cells_as_stored();
  RecalcPlan& plan = vm.recalc_plan;
  std::vector<uint32_t> followed;
  const PassReason reason = whole_pass_reason(plan, vm.wb, cells, followed);
  const bool follow = reason == PassReason::FollowsWrites;
  if (!follow && !plan_matches(plan, cells)) build_plan(plan, cells);
  // Trees kept for this build go, taken or not.
  std::vector<formula::WrittenFormula>().swap(plan.written);
  plan.reason = reason;
  // Until this pass runs to its end, the next one is a whole pass.
  plan.next = PassReason::LastPassUnfinished;
  if (plan.graph.too_many)
    return fail("Recalculation: formula cells refer to each other more than " +
                std::to_string(formula::kMaxFormulaLinks) + " times");
  // The plain path keeps the text's order and learns nothing from its waits.
  const bool quick = formula::recalc_quick_path;
  const formula::OrderView order = quick ? formula::quick_order(plan) : formula::text_order(plan);
  std::vector<std::pair<uint32_t, uint32_t>> waits;
  bool met_cycle = false;
  {
    // Lookups of one table and reads of one column from many formulas share
    // what this pass keeps.
    formula::RecalcPass pass;
    formula::PassRun run(plan, cells, follow ? std::span<const uint32_t>(followed) : order.order, order, quick);
    while (auto i = run.next()) {
      const FormulaEntry& entry = plan.entries[*i];
      const formula::CallingCell calling(entry.row, entry.col);
      auto value = formula::evaluate(entry.tree, cells);
      if (interrupt_pending()) return fail(std::string(kInterrupted));
      // It reached formula cells due in this pass: those first, then it again.
      if (run.retry()) continue;
      if (!value) return fail(std::move(value.error()));
      QV_TRY_VOID(vm.wb.store_result(entry.row, entry.col, *plan.slots[plan.entry_cell[*i]], std::move(*value)));
      formula::recalc_pass_cell_written(entry.row, entry.col);
      run.done();
    }
    waits = run.take_waits();
    met_cycle = run.met_cycle();
  }
  // Later passes evaluate first what this one had to wait for.
  formula::remember_waits(plan, std::move(waits), met_cycle);
  if (!formula::recalc_quick_path) {
    plan.next = PassReason::AfterPlainPath;
  } else if (!plan.whole_only) {
    plan.next = PassReason::FollowsWrites;
    vm.wb.open_journal(std::max<size_t>(4096, 2 * plan.entries.size()));
  }
  return {};
}

}  // namespace

Result<void> recalculate_all(Vm& vm) {
  vm.wb.begin_recalc();
  Result<void> r = run_pass(vm);
  // A pass the host stopped leaves formula cells behind: the next read
  // follows the writes again.
  if (!r && interrupt_pending()) vm.wb.recalc_stopped();
  return r;
}

Result<void> set_calc_mode(Vm& vm, bool manual) {
  const CalcMode previous = vm.calc_mode;
  // Writes made in automatic mode wait for a read to bring their formulas up
  // to date; manual mode reads old values, so they are brought up to date
  // now, as automatic mode promised.
  Result<void> caught_up = manual ? recalc_if_written(vm) : Result<void>();
  vm.calc_mode = manual ? CalcMode::Manual : CalcMode::Automatic;
  if (!manual && previous == CalcMode::Manual) return recalculate_all(vm);
  return caught_up;
}

}  // namespace quorvel
