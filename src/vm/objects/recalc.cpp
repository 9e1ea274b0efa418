// Recalculation: decide whether the pass is whole or follows the writes,
// then evaluate each formula of the pass once, in the planner's order.
#include "vm/objects/recalc.h"

#include <algorithm>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "formula/grid.h"
#include "formula/recalc_pass.h"
#include "types/interrupt.h"
#include "vm/core/vm.h"
#include "vm/objects/formula_cells.h"

namespace quorvel {

namespace {

// The readers of the Arrays that turned blocked or shown.
PassReason note_spill_flips(formula::FollowedWrites& writes, const CellMap& cells, const SpillFlips& flips) {
  std::vector<CellKey> turned = flips.cells;
  if (flips.lost) {
    SpillTable scratch;
    for (const Spill& s : formula::spills_of(cells, scratch).spills) turned.push_back(s.at);
  }
  for (const CellKey& at : turned) {
    const PassReason reason = writes.note_readers(at.row, at.col);
    if (reason != PassReason::FollowsWrites) return reason;
  }
  return PassReason::FollowsWrites;
}

// Whether an Array cell's new value lays its items over another rectangle.
bool reshapes(const Variant& before, const Variant& after) {
  const Array* a = before.get_if<Array>();
  const Array* b = after.get_if<Array>();
  if (!a || !b) return a != nullptr || b != nullptr;
  return array_shape(*a) != array_shape(*b);
}

// Rounds of one recalculation past the first, for Arrays whose showing
// changed while it ran.
constexpr size_t kMaxSpillRounds = 8;

}  // namespace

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
  // A write may block an Array or free it without touching its cell.
  const PassReason flipped = note_spill_flips(writes, cells, cells.take_spill_flips());
  if (flipped != PassReason::FollowsWrites) return flipped;
  followed = writes.take();
  return PassReason::FollowsWrites;
}

namespace {

// One round of a recalculation: the formulas of `run` in the order the plan
// gives. Sets `reshaped` when an Array cell's items came to lie over another
// rectangle.
Result<void> run_round(Vm& vm, const CellMap& cells, std::span<const uint32_t> run_entries,
                       const formula::OrderView& order, bool& reshaped) {
  RecalcPlan& plan = vm.recalc_plan;
  const bool quick = formula::recalc_quick_path;
  std::vector<std::pair<uint32_t, uint32_t>> waits;
  bool met_cycle = false;
  {
    // Lookups of one table and reads of one column from many formulas share
    // what this pass keeps.
    formula::RecalcPass pass;
    formula::PassRun run(plan, cells, run_entries, order, quick);
    while (auto i = run.next()) {
      const FormulaEntry& entry = plan.entries[*i];
      const formula::CallingCell calling(entry.row, entry.col);
      auto value = formula::evaluate(entry.tree, cells);
      if (interrupt_pending()) return fail(std::string(kInterrupted));
      // It reached formula cells due in this pass: those first, then it again.
      if (run.retry()) continue;
      if (!value) return fail(std::move(value.error()));
      const CellContent& slot = *plan.slots[plan.entry_cell[*i]];
      if (reshapes(slot.value, *value)) reshaped = true;
      QV_TRY_VOID(vm.wb.store_result(entry.row, entry.col, slot, std::move(*value)));
      formula::recalc_pass_cell_written(entry.row, entry.col);
      run.done();
    }
    waits = run.take_waits();
    met_cycle = run.met_cycle();
  }
  // Later passes evaluate first what this one had to wait for.
  formula::remember_waits(plan, std::move(waits), met_cycle);
  return {};
}

Result<void> run_pass(Vm& vm) {
  const CellMap& cells = vm.wb.cells_as_stored();
  RecalcPlan& plan = vm.recalc_plan;
  std::vector<uint32_t> followed;
  const PassReason reason = whole_pass_reason(plan, vm.wb, cells, followed);
  // What changed where Arrays show before this pass, the pass follows.
  (void)cells.take_spill_flips();
  bool follow = reason == PassReason::FollowsWrites;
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
  // Where an Array shows may change with the value of another Array cell,
  // which a formula reading it need not name: a formula evaluated before the
  // change read the grid as it stood. Another round evaluates again what
  // read an Array whose showing changed (the quick path, told by the
  // sheet's spills), or every formula after a round that moved an Array's
  // items (the plain path), until a round changes none.
  for (size_t round = 0;; ++round) {
    bool reshaped = false;
    QV_TRY_VOID(run_round(vm, cells, follow ? std::span<const uint32_t>(followed) : order.order, order, reshaped));
    if (round == kMaxSpillRounds) break;
    if (!quick) {
      if (!reshaped) break;
      follow = false;
      continue;
    }
    const SpillFlips flips = cells.take_spill_flips();
    if (flips.cells.empty() && !flips.lost) break;
    if (plan.whole_only) {
      follow = false;
      continue;
    }
    formula::FollowedWrites writes(plan);
    if (note_spill_flips(writes, cells, flips) != PassReason::FollowsWrites) {
      follow = false;
      continue;
    }
    followed = writes.take();
    follow = true;
  }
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
