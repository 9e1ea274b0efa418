// exec_stmt_inner: variables, arrays, records, With over variables, control
// flow, error statements and calls. Workbook statements go to objects.h.
#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "types/numtext.h"
#include "types/stack_guard.h"
#include "types/variant_index.h"
#include "vm/core/format.h"
#include "vm/core/messages.h"
#include "vm/core/operators.h"
#include "vm/core/quick.h"
#include "vm/core/vm.h"
#include "formula/formula.h"
#include "vm/objects/formula_cells.h"

namespace quorvel {

using vba::Stmt;

namespace {

// A pending Exit of the loop's own kind is consumed; any transfer ends it.
bool loop_should_end(Vm& vm, ExitKind own) {
  // An Exit of another kind stays pending after this returns true. With a For inside a Do, Exit Do
  // ends the For here with exit_kind still Do, and the enclosing Do loop then consumes it. A
  // caller must therefore return at once on true.
  if (!transfer_pending(vm)) [[likely]] return false;
  if (vm.exit_kind == own) vm.exit_kind = ExitKind::None;
  return true;
}

// One dimension as its lower bound and element count, so an empty one needs no special upper
// bound: `5 To 7` is {5, 3}.
struct ArrayDims {
  int64_t lower;
  uint64_t count;
};

// Bounds of a dimension for ReDim and DimArray. Option Base supplies the lower bound only when
// none is written: under Option Base 1, `a(3)` gives {1, 3}.
Result<ArrayDims> eval_array_dim0(Vm& vm, const vba::ArrayDim& dim) {
  int64_t lower = vm.option_base;
  if (dim.lower) {
    QV_TRY(lower, eval_index(vm, *dim.lower));
  }
  QV_TRY(int64_t upper, eval_index(vm, dim.upper));
  // Subtracting as unsigned wraps where signed arithmetic would be undefined on overflow. Read
  // back as signed, a reversed pair shows up as zero or less: `5 To 2` gives 2 - 5 + 1 = -2, which
  // becomes an empty array.
  auto count = static_cast<int64_t>(static_cast<uint64_t>(upper) - static_cast<uint64_t>(lower) + 1);
  return ArrayDims{lower, count <= 0 ? 0 : static_cast<uint64_t>(count)};
}

// The first dimension of `Dim a(...) As T`: the upper bound truncated and
// counted from 0 (Option Base plays no part), or from the lower bound, also
// truncated, when one is written.
Result<ArrayDims> record_array_dim0(Vm& vm, const vba::ArrayDim& dim) {
  int64_t lower = 0;
  if (dim.lower) {
    QV_TRY(Variant lv, eval_expr(vm, *dim.lower));
    QV_TRY(double l, to_f64(lv));
    lower = saturate<int64_t>(l);
  }
  QV_TRY(Variant uv, eval_expr(vm, dim.upper));
  QV_TRY(double u, to_f64(uv));
  // The upper bound is the last index, not the count: `a(3)` yields 4 elements, 0 to 3, and
  // `a(2.9)` yields 3.
  if (!dim.lower) return ArrayDims{0, saturate<uint64_t>(u) + 1};
  // The widest pair of 64-bit bounds spans 2^64 elements, one more than uint64_t can hold, so the
  // count is formed in 128 bits and then capped. check_array_size afterwards rejects a count that
  // large.
  const __int128 count = static_cast<__int128>(saturate<int64_t>(u)) - lower + 1;
  if (count <= 0) return ArrayDims{lower, 0};
  return ArrayDims{lower, count > UINT64_MAX ? UINT64_MAX : static_cast<uint64_t>(count)};
}

// A Static or module-level declaration that finds a value of its own kind
// under the name leaves it there (true). Such a name's lower bound outlives
// the run, as its array does.
bool kept_in_place(Vm& vm, uint32_t slot, bool kept, Kind kind) {
  if (!kept) return false;
  // Marked before the value is looked at, so the first execution, which finds nothing and goes on
  // to build the array, has its bound marked too.
  vm.lower_bounds.keep_across_runs(slot);
  const Variant* v = vm.vars.at(slot);
  // A missing value or one of another kind gives false, and the caller then builds a fresh default
  // over it.
  return v && v->kind() == kind;
}

// Callers run this before they allocate, so a huge bound in a macro becomes an ordinary runtime
// error. A count equal to the cap still passes.
Result<void> check_array_size(std::string_view what, uint64_t count) {
  if (count <= kArrayElementCap) return {};
  return fail(std::string(what) + ": array of " + std::to_string(count) + " elements exceeds the limit of " +
              std::to_string(kArrayElementCap));
}

// Element value of a declared type: a user Type's default record, else the
// built-in type's starting value.
Result<Variant> element_default(const Vm& vm, const std::string& type_name) {
  // User types are looked up first, so a Type that shares its name with a built-in one wins.
  if (auto it = vm.user_types.find(type_name); it != vm.user_types.end()) {
    QV_TRY(Record r, make_record_default(vm, it->second));
    return Variant(std::move(r));
  }
  return default_for_type(type_name);
}

// Value and subscript are evaluated before the pointer to the array is taken: an expression can
// run other code, and a pointer held across it could go stale. The value comes first, so its error
// is reported ahead of an indexing one.
Result<void> exec_array_assign(Vm& vm, const Stmt::ArrayAssign& s) {
  Variant value;
  QV_TRY_VOID(eval_into(vm, s.value, value));
  if (s.indices.empty()) return fail(msg::array_needs_index(s.name));
  if (s.indices.size() > 1) return fail(std::string(msg::kMultiDim));
  QV_TRY(int64_t index, eval_index(vm, s.indices.front()));
  uint32_t slot = vm.slot_cache.slot(vm.vars, s.name);
  // Bounds are kept per slot, apart from the array itself. A slot without a recorded bound counts
  // from 0.
  int64_t lb = vm.lower_bounds.get(slot).value_or(0);
  Variant* var = vm.vars.at(slot);
  Array* arr = var ? var->get_if<Array>() : nullptr;
  if (!arr) return fail(msg::not_an_array(s.name));
  // The difference is taken in 128 bits because an extreme index minus a negative bound can
  // overflow int64_t. For an array `5 To 7`, index 7 gives position 2, while index 4 gives -1 and
  // fails.
  __int128 pos = static_cast<__int128>(index) - lb;
  if (pos < 0 || pos >= static_cast<__int128>(arr->size())) return fail(std::string(msg::kSubscript));
  assign_value((*arr)[static_cast<size_t>(pos)], std::move(value));
  return {};
}

// Everything that can return an error (bounds, size limit, default element) is done before the old
// array is touched, so a failed ReDim leaves the variable and its bound as they were.
Result<void> exec_redim(Vm& vm, const Stmt::ReDim& s) {
  if (s.dims.size() > 1) return fail(std::string(msg::kMultiDim));
  // A ReDim without dimensions keeps this start value: no elements, with Option Base as the lower
  // bound.
  ArrayDims d{vm.option_base, 0};
  if (!s.dims.empty()) {
    QV_TRY(d, eval_array_dim0(vm, s.dims.front()));
  }
  QV_TRY_VOID(check_array_size("ReDim", d.count));
  QV_TRY(Variant fill, element_default(vm, s.type_name));
  uint32_t slot = vm.slot_cache.slot(vm.vars, s.name);
  Array out;
  Variant* var = vm.vars.at(slot);
  // Preserve keeps elements by position, not by index: going from `1 To 3` to `0 To 3`, the
  // element that was at 1 is now at 0. Only added places get the fill value, and surplus ones at
  // the end are dropped. If the variable holds no array, Preserve has nothing to keep and a new
  // array is built.
  if (s.preserve && var && var->is<Array>()) {
    out = std::move(var->as<Array>());
    out.resize(static_cast<size_t>(d.count), fill);
  } else {
    out.assign(static_cast<size_t>(d.count), fill);
  }
  vm.lower_bounds.set(slot, d.lower);
  vm.vars.put(slot, Variant(std::move(out)));
  return {};
}

Result<void> exec_member_assign(Vm& vm, const Stmt::MemberAssign& s) {
  // The object model gets the first chance and receives the value as an unevaluated expression. An
  // empty answer means the name is not its concern, and only then is the value evaluated here and
  // stored in a record variable.
  if (auto done = write_object_member(vm, s.variable, std::span(&s.member, 1), s.value)) return std::move(*done);
  QV_TRY(Variant value, eval_expr(vm, s.value));
  // The variable is fetched after the value has been evaluated, so the reference is not held while
  // other code runs.
  Variant& var = vm.vars.ensure(vm.slot_cache.slot(vm.vars, s.variable));
  nested_set(var, std::span(&s.member, 1), std::move(value));
  return {};
}

// Sets one field of an array element, as in `a(2).x = 5`. Value first, then subscript, then the
// array pointer, for the same reasons as in exec_array_assign. An element that is not a record yet
// is turned into one by nested_set.
Result<void> exec_indexed_member_assign(Vm& vm, const Stmt::IndexedMemberAssign& s) {
  QV_TRY(Variant value, eval_expr(vm, s.value));
  if (s.indices.empty()) return fail(msg::array_needs_index(s.name));
  if (s.indices.size() > 1) return fail(std::string(msg::kMultiDim));
  QV_TRY(int64_t index, eval_index(vm, s.indices.front()));
  const uint32_t slot = vm.slot_cache.slot(vm.vars, s.name);
  Variant* var = vm.vars.at(slot);
  Array* arr = var ? var->get_if<Array>() : nullptr;
  if (!arr) return fail(msg::not_an_array(s.name));
  const __int128 pos = static_cast<__int128>(index) - vm.lower_bounds.get(slot).value_or(0);
  if (pos < 0 || pos >= static_cast<__int128>(arr->size())) return fail(std::string(msg::kSubscript));
  nested_set((*arr)[static_cast<size_t>(pos)], std::span(&s.member, 1), std::move(value));
  return {};
}

// Works out what the With block refers to once, on entry, then runs the body with it. Object
// variables are tried before plain ones, so a name present in both is taken as the object.
Result<void> exec_with(Vm& vm, const Stmt::With& s) {
  WithValue target;
  if (const auto* v = s.target.get_if<vba::WithTarget::Var>()) {
    auto it = vm.object_vars.find(v->name);
    if (it == vm.object_vars.end()) {
      // A Set that was skipped leaves the name out of object_vars. Without this test the block
      // would silently treat the name as a record variable.
      if (vm.skipped_sets.contains(v->name)) return fail(never_set_message(vm, v->name));
      // Only the name is stored, not a pointer, because the body may add or replace variables.
      // exec_with_assign looks it up again for each assignment.
      target.data = WithValue::Variable{v->name};
    } else if (const auto* r = std::get_if<ObjectRef::Range>(&it->second.data)) {
      target.data = WithValue::Range{r->range};
    } else if (const auto* w = std::get_if<ObjectRef::Worksheet>(&it->second.data)) {
      target.data = WithValue::Worksheet{w->key};
    } else if (std::holds_alternative<ObjectRef::Workbook>(it->second.data)) {
      target.data = WithValue::Unmodelled{};
    } else {
      // The name is declared as an object but holds none of the kinds above, so the block cannot
      // start.
      return fail(not_set_message(vm, v->name));
    }
  } else if (s.target.is<vba::WithTarget::Unmodelled>()) {
    target.data = WithValue::Unmodelled{};
  } else {
    QV_TRY(target, eval_with_target(vm, s.target));
  }
  return run_with_body(vm, std::move(target), s.body);
}

Result<void> exec_with_assign(Vm& vm, const Stmt::WithAssign& s) {
  // A member the model does not keep is skipped before its value runs.
  if (auto skipped = with_member_skip(vm, s.member)) return report_skipped(vm, *skipped);
  QV_TRY(Variant value, eval_expr(vm, s.value));
  if (const auto* p = s.member.get_if<vba::WithMember::Path>()) {
    // Only a member path on a plain variable is written here. Other targets, and members that are
    // not a path, fall through to write_with_member.
    QV_TRY(WithValue w, current_with(vm));
    if (const auto* v = std::get_if<WithValue::Variable>(&w.data)) {
      uint32_t slot = vm.vars.intern(v->name);
      Variant* var = vm.vars.at(slot);
      // Assigning a member to a variable that does not exist yet creates it as an empty record,
      // which nested_set then fills.
      if (!var) var = &vm.vars.put(slot, Variant(Record{}));
      nested_set(*var, p->path, std::move(value));
      return {};
    }
  }
  return write_with_member(vm, s.member, std::move(value));
}

// --- Control flow ---------------------------------------------------------------

// The counter is the variable: each step starts from what the body left in
// it (a body may skip passes or repeat one).
Result<double> read_counter(Vm& vm, uint32_t slot) {
  const Variant* v = vm.vars.at(slot);
  // A counter with no value counts as 0. One the body left as something not convertible to a
  // number yields an error, which ends the loop.
  return v ? to_f64(*v) : 0.0;
}

// Whether a pass runs with the counter at `c`.
bool for_test(double c, double end, double step) { return (step > 0 && c <= end) || (step < 0 && c >= end); }

// The counter after `now`, what the body left, plus the step. Only a loop
// that would run its next pass on the counter its last pass started on
// cannot move on (the step too small to change a counter the body left as
// it was); a body that moves the counter itself moves the loop with it.
Result<double> advance(double started, double now, double step, double end) {
  // At large magnitudes a double cannot hold the next whole number: with started and now at 1e17
  // and step 1, the sum rounds back to 1e17. Without this error such a loop would repeat the same
  // pass forever.
  const double next = now + step;
  if (next == started && now == started && for_test(next, end, step))
    return fail("For loop: counter cannot advance past " + format_shortest(now));
  return next;
}

// From counter `c` on, in doubles.
Result<void> for_floats(Vm& vm, const Stmt::For& s, uint32_t slot, double c, double end, double step) {
  // The counter is stored before each pass and read back after it, so changes made by the body
  // count. `For x = 0 To 1 Step 0.5` runs with 0, 0.5 and 1 and leaves 1.5. A NaN bound fails both
  // comparisons, so no pass runs.
  while (for_test(c, end, step)) {
    vm.vars.put(slot, whole_or_float(c));
    QV_TRY_VOID(run_block(vm, s.body));
    if (loop_should_end(vm, ExitKind::For)) return {};
    QV_TRY(double now, read_counter(vm, slot));
    QV_TRY(c, advance(c, now, step, end));
  }
  // Run to its end, the counter holds the value that failed the test.
  vm.vars.put(slot, whole_or_float(c));
  return {};
}

// How a count in whole numbers ended: left by an Exit or a transfer; past
// its last counter (the counter holds the first one past it); or handed to
// the count in doubles because the body left the counter no exact Integer,
// or one whose next would leave the exact range (`started` then holds the
// counter that last pass started on).
enum class Counted : uint8_t { Done, Past, InDoubles };

// The passes of a For loop from `c` while the counter is an exact Integer,
// upwards to `last` or downwards; `last` is at most a step inside the exact
// range, so a counter counted from one that passed stays inside it. Its own
// function so the loop's few values stay in registers across the body's run.
template <bool kUp>
[[gnu::noinline]] Result<Counted> count_whole(Vm& vm, const vba::Body& body, VarMap::Cell& counter, int64_t c,
                                              int64_t last, int64_t st, int64_t& started) {
  // The counter is set even if no pass follows: `For i = 5 To 1` leaves i at 5.
  vm.vars.put_int(counter, c);
  if (kUp ? c > last : c < last) return Counted::Past;
  for (;;) {
    QV_TRY_VOID(run_block(vm, body));
    if (loop_should_end(vm, ExitKind::For)) return Counted::Done;
    // The cell is read again after each pass, since the body may have removed the value or changed
    // its type. This relies on the cell keeping its address while the body creates other
    // variables.
    int64_t* i = counter.present ? counter.value.get_if<int64_t>() : nullptr;
    if (i && *i == c) [[likely]] {
      // No range check is needed here: this pass ran with c no further than `last`, and `last`
      // lies a step inside the exact range.
      c += st;
    } else if (i && exact(*i) && exact(*i + st)) {
      // The body moved the counter, so the step is added to its value: with step 2, a pass that
      // started at 3 and set the counter to 10 goes on at 12. The first exact() test comes before
      // the sum, which keeps the addition from overflowing.
      c = *i + st;
    } else {
      // The counter has not been stepped yet in this case. The caller adds the step itself and
      // needs the pass's starting value for the check in advance.
      started = c;
      return Counted::InDoubles;
    }
    *i = c;  // present and an Integer: what put_int would do
    if (kUp ? c > last : c < last) return Counted::Past;
  }
}

// Start, end and step are evaluated once, in that order, before the counter is written. A body
// that changes a variable used in the bounds does not change the number of passes.
Result<void> exec_for(Vm& vm, const Stmt::For& s) {
  QV_TRY(Variant sv, eval_expr(vm, s.start));
  QV_TRY(double start, to_f64(sv));
  QV_TRY(Variant ev, eval_expr(vm, s.end));
  QV_TRY(double end, to_f64(ev));
  double step = 1;
  if (s.step) {
    QV_TRY(Variant stv, eval_expr(vm, *s.step));
    QV_TRY(step, to_f64(stv));
  }
  // With a zero step for_test is false in both directions and the counter could not move, so this
  // is reported as an error instead of skipping the loop.
  if (step == 0) return fail("For loop: step cannot be zero");
  uint32_t slot = vm.slot_cache.slot(vm.vars, s.var);
  // Whole start and step inside the exact range: the float counter would
  // hold exactly these integers, so count in integers while the body leaves
  // the counter such an Integer and the count stays in the exact range.
  constexpr auto kExactF = static_cast<double>(kExact);
  // Integer counting also needs an end that is not NaN, because converting NaN to an integer is
  // undefined. An infinite end is accepted, as the clamp below makes it finite.
  if (vba_quick_path && is_whole(start) && is_whole(step) && std::fabs(start) < kExactF &&
      std::fabs(step) < kExactF && !std::isnan(end)) {
    auto c = static_cast<int64_t>(start);
    auto st = static_cast<int64_t>(step);
    // The clamp keeps the cast to int64_t defined, yet leaves a far end outside the exact range so
    // that it still differs from whole_last. Rounding goes towards the start: counting up to 10.7
    // stops at 10, counting down to 1.2 stops at 2.
    double lim = std::clamp(end, -2 * kExactF, 2 * kExactF);
    auto last = static_cast<int64_t>(step > 0 ? std::floor(lim) : std::ceil(lim));
    // Counters past the exact range are doubles, which round: the count in
    // doubles takes them over.
    const int64_t whole_last = st > 0 ? std::min(last, kExact - 1 - st) : std::max(last, -kExact + 1 - st);
    VarMap::Cell& counter = vm.vars.cell(slot);
    int64_t started = c;
    QV_TRY(Counted counted, st > 0 ? count_whole<true>(vm, s.body, counter, c, whole_last, st, started)
                                   : count_whole<false>(vm, s.body, counter, c, whole_last, st, started));
    // Past is the real end of the loop only if the limit was not shortened. The counter already
    // holds the first value beyond the end, so nothing is left to store.
    if (counted == Counted::Done || (counted == Counted::Past && whole_last == last)) return {};
    QV_TRY(double d, read_counter(vm, slot));
    // The exact range ran out before the loop's own end. count_whole has already stored the next
    // counter, so it is used as it stands; adding the step again would skip a pass.
    if (counted == Counted::Past) return for_floats(vm, s, slot, d, end, step);
    // Here the last pass has run but its step has not been added, so advance does that before the
    // count goes on in doubles.
    QV_TRY(double next, advance(static_cast<double>(started), d, step, end));
    return for_floats(vm, s, slot, next, end, step);
  }
  return for_floats(vm, s, slot, start, end, step);
}

// For Each over the elements of an array variable (a copy taken at the
// start), or over the cells of a Range object variable.
Result<void> exec_for_each_name(Vm& vm, const Stmt::ForEach& s) {
  uint32_t slot = vm.slot_cache.slot(vm.vars, s.var);
  if (const Variant* v = vm.slot_cache.value(vm.vars, s.collection); v && v->is<Array>()) {
    Array items = v->as<Array>();
    // The elements are moved out of the private copy, so the body may change or redim the original
    // array without affecting the passes. An empty array runs none, and afterwards the variable
    // keeps its last value.
    for (Variant& item : items) {
      vm.vars.put(slot, std::move(item));
      QV_TRY_VOID(run_block(vm, s.body));
      if (loop_should_end(vm, ExitKind::For)) break;
    }
    return {};
  }
  auto it = vm.object_vars.find(s.collection);
  const auto* obj = it == vm.object_vars.end() ? nullptr : std::get_if<ObjectRef::Range>(&it->second.data);
  if (!obj) return fail(msg::for_each_range(s.address));
  // The range is copied out because the loop writes to object_vars on each pass. If the loop
  // variable has the same name as the collection, that write replaces the very entry obj points
  // into.
  RangeRef range = obj->range;
  for (const Rect& a : range.areas) {
    // 64-bit counters let the loop end even when the last row is the largest 32-bit value, where a
    // 32-bit counter would wrap to 0. Cells are visited area by area and row by row.
    for (uint64_t r = a.first_row; r <= a.last_row; ++r) {
      for (uint64_t c = a.first_col; c <= a.last_col; ++c) {
        auto row = static_cast<uint32_t>(r), col = static_cast<uint32_t>(c);
        // The cell map is asked for again at each cell, because the body may have changed the
        // workbook since the previous pass.
        QV_TRY(const CellMap* cells, cells_to_read(vm, range.sheet, Rect{row, col, row, col}));
        vm.vars.put(slot, cells ? formula::cell_val(*cells, row, col) : Variant());
        // The loop variable lives in two places: its value in vars and a one-cell Range in
        // object_vars. Both must be updated together, or the body would read one cell's value and
        // act on another's range.
        vm.object_vars.insert_or_assign(s.var,
                                        ObjectRef{ObjectRef::Range{RangeRef::single(range.sheet, Rect{row, col, row, col})}});
        QV_TRY_VOID(run_block(vm, s.body));
        if (loop_should_end(vm, ExitKind::For)) return {};
      }
    }
  }
  return {};
}

Result<void> exec_for_each(Vm& vm, const Stmt::ForEach& s) {
  if (s.address.empty() && !s.collection.empty()) return exec_for_each_name(vm, s);
  // The address is resolved once, so the rectangle stays fixed for the whole loop even if the body
  // changes variables.
  auto rect = resolve_range_addr(vm, s.address);
  if (!rect) return fail(msg::for_each_range(s.address));
  uint32_t slot = vm.slot_cache.slot(vm.vars, s.var);
  // Row by row, left to right: A1:B2 gives A1, B1, A2, B2. The counters are 64-bit for the same
  // reason as in exec_for_each_name.
  for (uint64_t r = rect->first_row; r <= rect->last_row; ++r) {
    for (uint64_t c = rect->first_col; c <= rect->last_col; ++c) {
      auto row = static_cast<uint32_t>(r), col = static_cast<uint32_t>(c);
      QV_TRY(const CellMap* cells, cells_to_read(vm, vm.active(), Rect{row, col, row, col}));
      vm.vars.put(slot, formula::cell_val(*cells, row, col));
      vm.object_vars.insert_or_assign(
          s.var, ObjectRef{ObjectRef::Range{RangeRef::single(vm.active(), Rect{row, col, row, col})}});
      QV_TRY_VOID(run_block(vm, s.body));
      if (loop_should_end(vm, ExitKind::For)) return {};
    }
  }
  return {};
}

Result<bool> loop_test(Vm& vm, const vba::LoopCond& t) {
  QV_TRY(bool holds, eval_condition(vm, t.cond));
  // True means go on. While goes on when the condition holds, Until when it does not: `Until x >
  // 3` with x = 2 gives false != true, so the loop continues.
  return holds != t.until;
}

// A Do loop's test: a missing one lets the loop go on; a whole-number
// comparison is settled here, anything else by loop_test.
enum class Test : uint8_t { Go, Stop, General };

Test quick_test(Vm& vm, const std::optional<vba::LoopCond>& t) {
  if (!t) return Test::Go;
  bool holds;
  // `holds` is read only after quick_condition has returned true; until then it has no value.
  if (!vba_quick_path || !quick_condition(vm, t->cond, holds)) return Test::General;
  return holds != t->until ? Test::Go : Test::Stop;
}

// Either test may be missing. `Do ... Loop Until c` has no test at the top, so its body runs at
// least once. With neither test, only an Exit, another transfer or an error ends the loop. The
// test at the bottom is not evaluated after an Exit.
Result<void> exec_loop(Vm& vm, const Stmt::Loop& s) {
  for (;;) {
    Test pre = quick_test(vm, s.pre);
    if (pre == Test::General) {
      // quick_test answers General only for a test that is present, so the optional can be
      // dereferenced here and in the test at the bottom.
      QV_TRY(bool go, loop_test(vm, *s.pre));
      pre = go ? Test::Go : Test::Stop;
    }
    if (pre == Test::Stop) return {};
    QV_TRY_VOID(run_block(vm, s.body));
    if (loop_should_end(vm, ExitKind::Do)) return {};
    Test post = quick_test(vm, s.post);
    if (post == Test::General) {
      QV_TRY(bool again, loop_test(vm, *s.post));
      post = again ? Test::Go : Test::Stop;
    }
    if (post == Test::Stop) return {};
  }
}

Result<bool> case_matches(Vm& vm, const Variant& subject, const vba::CaseMatch& m) {
  if (const auto* v = m.get_if<vba::CaseMatch::Value>()) {
    QV_TRY(Variant x, eval_expr(vm, v->value));
    return vba_eq(subject, x);
  }
  if (const auto* r = m.get_if<vba::CaseMatch::Range>()) {
    // Both bounds are evaluated before either comparison, so an error in the upper one surfaces
    // even if the subject lies below the range. Both ends are included: `1 To 5` matches 1 and 5,
    // while `5 To 1` matches nothing.
    QV_TRY(Variant lo, eval_expr(vm, r->low));
    QV_TRY(Variant hi, eval_expr(vm, r->high));
    QV_TRY(Ordering a, vba_cmp(subject, lo));
    if (a == Ordering::Less) return false;
    QV_TRY(Ordering b, vba_cmp(subject, hi));
    return b != Ordering::Greater;
  }
  const auto& is = m.as<vba::CaseMatch::Is>();
  QV_TRY(Variant x, eval_expr(vm, is.value));
  switch (is.op) {
    // Equality yields a plain bool, whereas the ordering cases below go through vba_cmp, which can
    // fail; that error then ends the whole Select.
    case vba::BinOp::Eq: return vba_eq(subject, x);
    case vba::BinOp::Ne: return !vba_eq(subject, x);
    case vba::BinOp::Lt:
    case vba::BinOp::Le:
    case vba::BinOp::Gt:
    case vba::BinOp::Ge: {
      QV_TRY(Ordering o, vba_cmp(subject, x));
      if (is.op == vba::BinOp::Lt) return o == Ordering::Less;
      if (is.op == vba::BinOp::Le) return o != Ordering::Greater;
      if (is.op == vba::BinOp::Gt) return o == Ordering::Greater;
      return o != Ordering::Less;
    }
    // An operator that is not a comparison matches nothing.
    default: return false;
  }
}

Result<void> exec_select(Vm& vm, const Stmt::SelectCase& s) {
  // The subject is evaluated once and compared with the clauses in written order. The first match
  // wins, and the expressions of later matches are not evaluated.
  QV_TRY(Variant subject, eval_expr(vm, s.subject));
  for (const vba::CaseClause& c : s.cases) {
    for (const vba::CaseMatch& m : c.matches) {
      QV_TRY(bool hit, case_matches(vm, subject, m));
      if (hit) return run_block(vm, c.body);
    }
  }
  return run_block(vm, s.else_body);
}

// --- Errors and calls -------------------------------------------------------------

Result<void> exec_err_raise(Vm& vm, const Stmt::ErrRaise& s) {
  QV_TRY(Variant nv, eval_expr(vm, s.number));
  QV_TRY(double nd, to_f64(nv));
  int64_t number = round_sat(nd);
  if (s.source) {
    // The source text is not kept, but its expression is still evaluated so that its errors and
    // side effects occur.
    QV_TRY(Variant ignored, eval_expr(vm, *s.source));
    (void)ignored;
  }
  std::string description;
  if (s.description) {
    QV_TRY(Variant dv, eval_expr(vm, *s.description));
    description = display_text(dv);
  } else {
    description = default_description_for_vba_error_number(number);
  }
  // The failure returned below carries only text, so the number travels in pending_raise. It is
  // set last, after all the expressions have succeeded, and the pair takes its copy of the
  // description before the next line moves it away.
  vm.pending_raise = std::make_pair(number, description);
  return fail(std::move(description));
}

Result<void> exec_call(Vm& vm, const Stmt::Call& s) {
  // Arguments are evaluated before the name is looked up, so an error in one is reported ahead of
  // "not found".
  QV_TRY(CallArgs args, eval_call_args(vm, s.args));
  // Functions are searched before Subs, so a Function wins if both share a name. Called as a
  // statement, its result is dropped.
  if (auto f = vm.functions.find(s.name); f != vm.functions.end()) {
    QV_TRY(Variant ignored, call_func_def(vm, f->second, std::move(args.values), args.lower_bounds));
    (void)ignored;
    return {};
  }
  if (auto sub = vm.subs.find(s.name); sub != vm.subs.end())
    return call_sub_def(vm, sub->second, std::move(args.values), args.lower_bounds);
  return fail("Sub/Function '" + s.name + "' not found");
}

}  // namespace

// Shortcut for an assignment whose value quick_int can settle as a whole number. On false the
// variable has not been written, and the statement still has to run the general way.
bool quick_assign(Vm& vm, const Stmt::Assign& s) {
  int64_t v;
  if (!quick_int(vm, s.value, v)) return false;
  vm.vars.put_int(*vm.slot_cache.lookup(vm.vars, s.name).cell, v);
  return true;
}

// Shortcut for `a(i) = n` with one subscript and whole numbers. The element is written only after
// value, subscript and element have all been obtained; false leaves the array as it was, including
// when element_at finds no element.
bool quick_array_assign(Vm& vm, const Stmt::ArrayAssign& s) {
  int64_t v, index;
  if (s.indices.size() != 1 || !quick_int(vm, s.value, v) || !quick_int(vm, s.indices.front(), index)) return false;
  Variant* el = element_at(vm, vm.slot_cache.lookup(vm.vars, s.name), index);
  if (!el) return false;
  assign_int(*el, v);
  return true;
}

// The comparison is exact, so type names must arrive in lower case. A name not listed gives an
// empty Variant. All the whole-number types share int64_t, and Currency and Decimal start as
// doubles.
Variant default_for_type(std::string_view t) {
  if (t.empty()) return Variant();  // Dim x: the usual case
  if (t == "long" || t == "integer" || t == "longlong" || t == "byte") return Variant(int64_t{0});
  if (t == "single" || t == "double" || t == "currency" || t == "decimal") return Variant(0.0);
  if (t == "string") return Variant(std::string());
  if (t == "boolean") return Variant(false);
  if (t == "date") return Variant(Date{0});
  return Variant();
}

namespace {

// Builds a record field by field, descending into fields that are user types themselves. `open`
// holds the types under construction, outermost first: if A has a field of type B and B one of
// type A, the search finds A in {A, B} and fails instead of recursing forever.
Result<Record> record_default(const Vm& vm, const TypeFields& fields, std::vector<const TypeFields*>& open) {
  // The `open` list stops only circular types; a very long chain of distinct types could still use
  // up the stack.
  if (stack_exhausted()) return fail(std::string(msg::kOutOfStack));
  Record rec;
  for (const auto& [name, type] : fields) {
    auto it = vm.user_types.find(type);
    if (it == vm.user_types.end()) {
      rec.set(name, default_for_type(type));
      continue;
    }
    // Types are compared by address, so the fields passed in must be the entries of vm.user_types
    // themselves, not copies.
    for (const TypeFields* o : open)
      if (o == &it->second) return fail("Type '" + type + "' contains itself");
    open.push_back(&it->second);
    QV_TRY(Record inner, record_default(vm, it->second, open));
    // Removed once the field is complete, so two sibling fields of the same type are not mistaken
    // for a cycle.
    open.pop_back();
    rec.set(name, Variant(std::move(inner)));
  }
  return rec;
}

}  // namespace

Result<Record> make_record_default(const Vm& vm, const TypeFields& fields) {
  // The outermost type is entered from the start, so a Type with a field of its own type is caught
  // at the first level.
  std::vector<const TypeFields*> open{&fields};
  return record_default(vm, fields, open);
}

// Walks the path and creates what is missing. On an empty Variant, path {a, b} with value 5 yields
// a record whose field a is a record with b = 5. An empty path replaces the target itself.
void nested_set(Variant& target, std::span<const std::string> path, Variant value) {
  Variant* cur = &target;
  for (const std::string& name : path) {
    // A value in the way that is not a record is overwritten: if x holds 3, `x.a = 1` turns x into
    // a record and the 3 is lost.
    if (!cur->is<Record>()) *cur = Variant(Record{});
    Record& rec = cur->as<Record>();
    Variant* field = rec.find(name);
    if (!field) field = &rec.set(name, Variant());
    cur = field;
  }
  *cur = std::move(value);
}

// Runs one statement. Exit and GoTo do not jump from here: they record the request in vm and
// return success, and the loops and blocks around them notice it through transfer_pending.
Result<void> exec_stmt_inner(Vm& vm, const Stmt& stmt) {
  using K = Stmt::Node;
  switch (stmt.index()) {
    case alt<K, Stmt::Assign>: {
      const auto& s = stmt.as<Stmt::Assign>();
      const uint32_t slot = vm.slot_cache.slot(vm.vars, s.name);
      if (vba_quick_path) {
        // When this reports true the assignment is complete and the general path must not run, or
        // the value would be appended twice.
        QV_TRY(bool appended, append_in_place(vm, slot, s.name, s.value));
        if (appended) return {};
      }
      Variant v;
      QV_TRY_VOID(eval_into(vm, s.value, v));
      // The lower bound is stored beside the slot, not in the array value, so assigning an array
      // has to carry the bound over. Otherwise, after `b = a` with a declared `5 To 7`, b(5) would
      // be looked up with b's previous bound.
      if (v.is<Array>())
        if (auto lb = expr_lower_bound(vm, s.value)) vm.lower_bounds.set(slot, *lb);
      vm.vars.put(slot, std::move(v));
      return {};
    }
    // Object model: cells, ranges, sheets, Set, Application settings.
    case alt<K, Stmt::CellWrite>: return exec_object(vm, stmt.as<Stmt::CellWrite>());
    case alt<K, Stmt::SetCalculation>: return exec_object(vm, stmt.as<Stmt::SetCalculation>());
    case alt<K, Stmt::ApplicationSet>: return exec_object(vm, stmt.as<Stmt::ApplicationSet>());
    case alt<K, Stmt::RangeWrite>: return exec_object(vm, stmt.as<Stmt::RangeWrite>());
    case alt<K, Stmt::RangeCopy>: return exec_object(vm, stmt.as<Stmt::RangeCopy>());
    case alt<K, Stmt::ObjectCopy>: return exec_object(vm, stmt.as<Stmt::ObjectCopy>());
    case alt<K, Stmt::SetObject>: return exec_object(vm, stmt.as<Stmt::SetObject>());
    case alt<K, Stmt::RangePaste>: return exec_object(vm, stmt.as<Stmt::RangePaste>());
    case alt<K, Stmt::SheetPaste>: return exec_object(vm, stmt.as<Stmt::SheetPaste>());
    case alt<K, Stmt::SheetProtect>: return exec_object(vm, stmt.as<Stmt::SheetProtect>());
    case alt<K, Stmt::RangeClear>: return exec_object(vm, stmt.as<Stmt::RangeClear>());
    case alt<K, Stmt::RangeOffsetWrite>: return exec_object(vm, stmt.as<Stmt::RangeOffsetWrite>());
    case alt<K, Stmt::RangeDelete>: return exec_object(vm, stmt.as<Stmt::RangeDelete>());
    case alt<K, Stmt::RangeInsert>: return exec_object(vm, stmt.as<Stmt::RangeInsert>());
    case alt<K, Stmt::RangeSort>: return exec_object(vm, stmt.as<Stmt::RangeSort>());
    case alt<K, Stmt::RangeName>: return exec_object(vm, stmt.as<Stmt::RangeName>());
    case alt<K, Stmt::SheetCellWrite>: return exec_object(vm, stmt.as<Stmt::SheetCellWrite>());
    case alt<K, Stmt::SheetRangeWrite>: return exec_object(vm, stmt.as<Stmt::SheetRangeWrite>());
    case alt<K, Stmt::WithSheet>: return exec_object(vm, stmt.as<Stmt::WithSheet>());
    case alt<K, Stmt::SheetsAdd>: return exec_object(vm, stmt.as<Stmt::SheetsAdd>());
    case alt<K, Stmt::SheetDelete>: return exec_object(vm, stmt.as<Stmt::SheetDelete>());
    case alt<K, Stmt::For>: return exec_for(vm, stmt.as<Stmt::For>());
    case alt<K, Stmt::ForEach>: return exec_for_each(vm, stmt.as<Stmt::ForEach>());
    case alt<K, Stmt::If>: {
      const auto& s = stmt.as<Stmt::If>();
      QV_TRY(bool holds, eval_condition(vm, s.cond));
      return run_block(vm, holds ? s.then_body : s.else_body);
    }
    case alt<K, Stmt::Loop>: return exec_loop(vm, stmt.as<Stmt::Loop>());
    case alt<K, Stmt::SelectCase>: return exec_select(vm, stmt.as<Stmt::SelectCase>());
    case alt<K, Stmt::ExitFor>: vm.exit_kind = ExitKind::For; return {};
    case alt<K, Stmt::ExitDo>: vm.exit_kind = ExitKind::Do; return {};
    case alt<K, Stmt::ExitSub>:
      vm.exit_kind = ExitKind::Sub;
      clear_err(vm);
      return {};
    case alt<K, Stmt::ExitFunction>:
      vm.exit_kind = ExitKind::Function;
      clear_err(vm);
      return {};
    case alt<K, Stmt::OnErrorMode>:
      // Label and mode are two separate handlers, and each On Error form clears the other's
      // setting so that only one is in force.
      vm.on_error_mode = stmt.as<Stmt::OnErrorMode>().resume_next ? OnError::ResumeNext : OnError::Propagate;
      vm.on_error_label.reset();
      clear_err(vm);
      return {};
    case alt<K, Stmt::OnErrorGoTo>:
      vm.on_error_label = stmt.as<Stmt::OnErrorGoTo>().label;
      vm.on_error_mode = OnError::Propagate;
      clear_err(vm);
      return {};
    case alt<K, Stmt::ErrClear>: clear_err(vm); return {};
    case alt<K, Stmt::ErrRaise>: return exec_err_raise(vm, stmt.as<Stmt::ErrRaise>());
    case alt<K, Stmt::Label>: return {};
    case alt<K, Stmt::GoTo>:
      vm.pending_goto = stmt.as<Stmt::GoTo>().label;
      // The position of the GoTo itself is kept together with the label, since stmt_start changes
      // as further statements run.
      vm.goto_start = vm.stmt_start;
      return {};
    case alt<K, Stmt::Resume>:
      vm.on_error_label.reset();
      clear_err(vm);
      return {};
    case alt<K, Stmt::Call>: return exec_call(vm, stmt.as<Stmt::Call>());
    case alt<K, Stmt::NoOp>: return {};
    case alt<K, Stmt::Dim>: {
      const auto& s = stmt.as<Stmt::Dim>();
      uint32_t slot = vm.slot_cache.slot(vm.vars, s.name);
      // Running a Dim again, for example inside a loop, leaves an existing value alone.
      if (!vm.vars.at(slot)) vm.vars.put(slot, default_for_type(s.type_name));
      return {};
    }
    case alt<K, Stmt::DimArray>: {
      const auto& s = stmt.as<Stmt::DimArray>();
      uint32_t slot = vm.slot_cache.slot(vm.vars, s.name);
      if (s.dims.size() > 1) return fail(std::string(msg::kMultiDim));
      // Tested before the bounds, so a kept array's dimension expressions are not evaluated again.
      if (kept_in_place(vm, slot, s.kept, Kind::Array)) return {};
      if (s.dims.empty()) {
        vm.vars.put(slot, Variant(Array{}));
        return {};
      }
      QV_TRY(ArrayDims d, eval_array_dim0(vm, s.dims.front()));
      QV_TRY_VOID(check_array_size("Dim", d.count));
      QV_TRY(Variant fill, element_default(vm, s.type_name));
      // Bound and array are replaced together after the last step that can return an error, so
      // they stay matched if the declaration fails.
      vm.lower_bounds.set(slot, d.lower);
      vm.vars.put(slot, Variant(Array(static_cast<size_t>(d.count), fill)));
      return {};
    }
    case alt<K, Stmt::ReDim>: return exec_redim(vm, stmt.as<Stmt::ReDim>());
    case alt<K, Stmt::ArrayAssign>: return exec_array_assign(vm, stmt.as<Stmt::ArrayAssign>());
    case alt<K, Stmt::Erase>: {
      Variant* v = vm.vars.at(vm.slot_cache.slot(vm.vars, stmt.as<Stmt::Erase>().name));
      // The array keeps its size and lower bound, so the same indices stay valid; each element
      // becomes an empty Variant. A variable that is not an array is left alone.
      if (v && v->is<Array>())
        for (Variant& e : v->as<Array>()) e = Variant();
      return {};
    }
    case alt<K, Stmt::With>: return exec_with(vm, stmt.as<Stmt::With>());
    case alt<K, Stmt::WithAssign>: return exec_with_assign(vm, stmt.as<Stmt::WithAssign>());
    case alt<K, Stmt::MsgBox>: {
      // The prompt is evaluated even though nothing is displayed, so its errors still surface.
      // With msgbox_raises set, the text is returned as a failure.
      QV_TRY(Variant v, eval_expr(vm, stmt.as<Stmt::MsgBox>().prompt));
      if (vm.msgbox_raises) return fail("MsgBox: " + display_text(v));
      return {};
    }
    case alt<K, Stmt::MemberAssign>: return exec_member_assign(vm, stmt.as<Stmt::MemberAssign>());
    case alt<K, Stmt::DimAs>: {
      const auto& s = stmt.as<Stmt::DimAs>();
      // Unless it is kept, a record variable is reset to its defaults each time its declaration
      // runs. An object type is only declared; other type names create nothing here.
      if (auto it = vm.user_types.find(s.type_name); it != vm.user_types.end()) {
        const uint32_t slot = vm.slot_cache.slot(vm.vars, s.name);
        if (kept_in_place(vm, slot, s.kept, Kind::Record)) return {};
        QV_TRY(Record r, make_record_default(vm, it->second));
        vm.vars.put(slot, Variant(std::move(r)));
      } else if (names_object_type(s.type_name)) {
        declare_object(vm, s.name);
      }
      return {};
    }
    case alt<K, Stmt::DimArrayAs>: {
      const auto& s = stmt.as<Stmt::DimArrayAs>();
      const uint32_t slot = vm.slot_cache.slot(vm.vars, s.name);
      if (s.dims.size() > 1) return fail(std::string(msg::kMultiDim));
      if (kept_in_place(vm, slot, s.kept, Kind::Array)) return {};
      // Without dimensions the array is empty with lower bound 0.
      ArrayDims d{0, 0};
      if (!s.dims.empty()) {
        QV_TRY(d, record_array_dim0(vm, s.dims.front()));
      }
      QV_TRY_VOID(check_array_size("Dim", d.count));
      QV_TRY(Variant fill, element_default(vm, s.type_name));
      vm.lower_bounds.set(slot, d.lower);
      vm.vars.put(slot, Variant(Array(static_cast<size_t>(d.count), fill)));
      return {};
    }
    case alt<K, Stmt::DimList>:
      // Declarations run in written order, so a later bound can use an earlier name. The first
      // failure stops the list, and those before it stay declared.
      for (const Stmt& d : stmt.as<Stmt::DimList>().decls) QV_TRY_VOID(exec_stmt_inner(vm, d));
      return {};
    case alt<K, Stmt::NestedMemberAssign>: {
      const auto& s = stmt.as<Stmt::NestedMemberAssign>();
      // Same order as in exec_member_assign, with a path of several names: the object model first,
      // then the value, and only then the variable's pointer.
      if (auto done = write_object_member(vm, s.variable, s.path, s.value)) return std::move(*done);
      QV_TRY(Variant v, eval_expr(vm, s.value));
      uint32_t slot = vm.slot_cache.slot(vm.vars, s.variable);
      Variant* var = vm.vars.at(slot);
      if (!var) var = &vm.vars.put(slot, Variant(Record{}));
      nested_set(*var, s.path, std::move(v));
      return {};
    }
    case alt<K, Stmt::IndexedMemberAssign>: return exec_indexed_member_assign(vm, stmt.as<Stmt::IndexedMemberAssign>());
    case alt<K, Stmt::Notice>: {
      const auto& s = stmt.as<Stmt::Notice>();
      // The line of a skipped Set is remembered under the variable's name. exec_with consults this
      // record to explain why the variable has no object.
      if (!s.skipped_set.empty())
        vm.skipped_sets.insert_or_assign(s.skipped_set, vba::source_line(vm.line_starts, vm.stmt_start));
      return report_skipped(vm, s.text);
    }
    case alt<K, Stmt::SheetActivate>: return exec_object(vm, stmt.as<Stmt::SheetActivate>());
    case alt<K, Stmt::SheetRename>: return exec_object(vm, stmt.as<Stmt::SheetRename>());
  }
  // The switch has no default, so a new alternative would otherwise compile and fail only when
  // run. Raise the count together with adding the case.
  static_assert(std::variant_size_v<K> == 57, "a new statement kind needs its case above");
  return fail("internal: statement kind without a case");
}

}  // namespace quorvel
